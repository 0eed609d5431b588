// remote_test_client: the client side of the two-process remote tests, for
// what no `vazu` subcommand does. It runs with the client's HOME and session
// bus, so the token lands in the client's keyring and the host in its
// remote_hosts.yml, where the client's launcher then finds them.
//
//   remote_test_client pair HOST PORT PAIRING_PORT NAME
//       sends the hello, prints "code?" and reads the code from standard
//       input, verifies it, saves the host as NAME and prints "paired".
//   remote_test_client run KIND HOST_ID COMMAND
//       runs COMMAND as KIND ("file", "alias" ...) through the client's remote
//       road and prints the output; a failure is one line on standard error,
//       "connection|commandFailed|server STATUS: TEXT", and exit status 1.
//
// Exit status 2 for a usage error or a pairing that failed.

#include "remote/RemoteExecutionService.h"
#include "remote/RemotePairingClient.h"

#include "stores/RemoteHostStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <unistd.h>

using namespace vazu;

namespace {

// Standard output carries the results alone: the log lines the libraries
// print there go to standard error.
FILE *results = stdout;

constexpr int Failure = 1;
constexpr int UsageError = 2;

int usage()
{
    std::fprintf(stderr, "usage: remote_test_client pair HOST PORT PAIRING_PORT NAME\n"
                         "       remote_test_client run KIND HOST_ID COMMAND\n");
    return UsageError;
}

int pair(const QStringList &arguments)
{
    bool portOk = false;
    bool pairingOk = false;
    const RemoteHost host{arguments[4], arguments[1], arguments[2].toUShort(&portOk)};
    const quint16 pairingPort = arguments[3].toUShort(&pairingOk);
    if (!portOk || !pairingOk)
        return usage();
    auto pairing = std::make_shared<remote::RemotePairingClient>(host, pairingPort);
    int status = UsageError;
    pairing->requestCode([&](std::optional<QString> error) {
        if (error) {
            std::fprintf(stderr, "hello failed: %s\n", qPrintable(*error));
            return QCoreApplication::exit(UsageError);
        }
        std::fprintf(results, "code?\n");
        std::fflush(results);
        std::string code;
        std::getline(std::cin, code);
        pairing->verify(QString::fromStdString(code).trimmed(), QStringLiteral("Test Client"),
                        [&](remote::RemotePairingClient::Result result) {
                            if (const auto *refusal = std::get_if<QString>(&result)) {
                                std::fprintf(stderr, "verify failed: %s\n", qPrintable(*refusal));
                                return QCoreApplication::exit(UsageError);
                            }
                            RemoteHostStore::shared().upsertRemoteHost(host);
                            RemoteHostStore::shared().flush();
                            std::fprintf(results, "paired\n");
                            std::fflush(results);
                            status = 0;
                            QCoreApplication::exit(0);
                        });
    });
    QCoreApplication::exec();
    return status;
}

std::optional<RemoteCommandKind> kindNamed(const QString &name)
{
    for (RemoteCommandKind kind : {RemoteCommandKind::command, RemoteCommandKind::sudo, RemoteCommandKind::workflow,
                                   RemoteCommandKind::alias, RemoteCommandKind::history, RemoteCommandKind::file})
        if (rawValue(kind) == name)
            return kind;
    return std::nullopt;
}

QString caseName(RemoteExecError::Case kind)
{
    switch (kind) {
    case RemoteExecError::Case::connection:
        return QStringLiteral("connection");
    case RemoteExecError::Case::commandFailed:
        return QStringLiteral("commandFailed");
    case RemoteExecError::Case::server:
        return QStringLiteral("server");
    case RemoteExecError::Case::other:
        return QStringLiteral("other");
    }
    return QStringLiteral("connection");
}

int run(const QStringList &arguments)
{
    const std::optional<RemoteCommandKind> kind = kindNamed(arguments[1]);
    const std::optional<RemoteHost> host = RemoteHostStore::shared().hostForID(arguments[2]);
    if (!kind || !host)
        return usage();
    int status = Failure;
    {
        remote::RemoteExecutionService service;
        service.execute(arguments[3], *host, *kind, 10, [&](RemoteExecution::Outcome outcome) {
            if (const auto *output = std::get_if<QString>(&outcome)) {
                const QByteArray bytes = output->toUtf8();
                std::fwrite(bytes.constData(), 1, size_t(bytes.size()), results);
                std::fflush(results);
                status = 0;
            } else {
                const auto &error = std::get<RemoteExecError>(outcome);
                std::fprintf(stderr, "%s %d: %s\n", qPrintable(caseName(error.kind)), error.exitCode,
                             qPrintable(error.text));
            }
            QCoreApplication::exit(0);
        });
        QCoreApplication::exec();
    }
    // A channel dropped on the way (a reply too large, say) is let go of by a
    // deferred call; let those run before the program ends, so that nothing
    // is left behind at exit.
    QElapsedTimer drain;
    drain.start();
    while (drain.elapsed() < 200) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    const int kept = ::dup(STDOUT_FILENO);
    if (kept >= 0 && ::dup2(STDERR_FILENO, STDOUT_FILENO) >= 0)
        results = ::fdopen(kept, "w");
    if (!results)
        return Failure;
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.size() == 5 && arguments[0] == QLatin1String("pair"))
        return pair(arguments);
    if (arguments.size() == 4 && arguments[0] == QLatin1String("run"))
        return run(arguments);
    return usage();
}
