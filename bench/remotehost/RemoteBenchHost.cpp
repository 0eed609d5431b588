// A remote host on loopback in a process of its own, for the benchmarks
// that watch each side's resources separately (remote_bench starts it).
// With "--clients N" it pairs N clients of its own first (as if each had
// paired by code) and prints "token TOKEN" for each. Prints "ports WEBSOCKET
// PAIRING" once it listens and "code CODE" for every pairing code it issues,
// one line each; ends when its standard input closes.
#include "remote/RemotePeers.h"

#include "corvessan/KeyDerivation.h"
#include "corvessan/PairingToken.h"
#include "support/TestEnvironment.h"

#include <QDateTime>

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace vazu::remote::test;

int main(int argc, char **argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    vazu::test::TestEnvironment::install();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("Zendarlowe-Vazu");

    HostSide host;
    QObject::connect(host.server.get(), &vazu::remote::RemoteServerManager::pairingCodeIssued, [](const QString &code) {
        std::printf("code %s\n", qPrintable(code));
        std::fflush(stdout);
    });
    const QStringList arguments = QCoreApplication::arguments();
    const qsizetype at = arguments.indexOf(QStringLiteral("--clients"));
    const int clients = at >= 0 ? arguments.value(at + 1).toInt() : 0;
    for (int i = 0; i < clients; ++i) {
        const QString token = QString::fromLatin1(corvessan::KeyDerivation::randomBytes(32).toHex());
        host.paired.upsertPairedClient(vazu::PairedClient{QStringLiteral("Bench %1").arg(i),
                                                          corvessan::PairingToken::hashOf(token),
                                                          QDateTime::currentDateTimeUtc()});
        std::printf("token %s\n", qPrintable(token));
    }
    if (clients > 0)
        host.server->pairedClientsChanged();
    std::printf("ports %u %u\n", unsigned(host.server->listeningPort()), unsigned(host.server->pairingListeningPort()));
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            input.setEnabled(false);
            QCoreApplication::exit(0);
        }
    });
    const int status = app.exec();
    host.server.reset(); // ends what still runs there before the stores go
    return status;
}
