#include "app/CommandLine.h"

#include "app/ShortcutActions.h"
#include "app/client/BusNames.h"
#include "app/client/LauncherClient.h"
#include "stores/AliasStore.h"
#include "stores/CommandHistory.h"
#include "stores/YamlStore.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QEventLoop>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <fcntl.h>
#include <unistd.h>

namespace vazu {

namespace {

constexpr int Success = 0;
constexpr int UsageError = 2;

SubcommandOutcome performInProcess(const Subcommand &request)
{
    ShortcutActions actions;
    SubcommandOutcome outcome;
    switch (request.kind) {
    case Subcommand::Kind::run: {
        std::optional<ShortcutActions::RunOutcome> result;
        QEventLoop loop;
        actions.runCommand(request.command, request.root, request.throwOnFailure,
                           [&](ShortcutActions::RunOutcome r) {
                               result = std::move(r);
                               loop.quit();
                           });
        if (!result)
            loop.exec();
        if (auto *text = std::get_if<QString>(&*result))
            outcome.lines = {*text};
        else
            outcome = {false, {}, std::get<RunCommandIntentError>(*result).localizedDescription()};
        break;
    }
    case Subcommand::Kind::search:
        outcome.lines = actions.searchHistory(request.query, request.limit);
        break;
    case Subcommand::Kind::addAlias:
        if (auto error = actions.addAlias(request.name, request.expansion))
            outcome = {false, {}, error->localizedDescription()};
        AliasStore::shared().flush();
        break;
    case Subcommand::Kind::clear:
        actions.clearHistory();
        CommandHistory::shared().flush();
        break;
    case Subcommand::Kind::help:
        break;
    }
    return outcome;
}

// Standard output is kept for the results: the process's descriptor 1
// becomes its standard error, so that every other line printed (the stores'
// log lines) lands there, and the results go to a copy of the old one.
// Null when there is no standard output to keep.
FILE *keepStandardOutputForResults()
{
    std::fflush(stdout);
    const int results = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (results < 0)
        return nullptr;
    if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        ::close(results);
        return nullptr;
    }
    return ::fdopen(results, "w");
}

} // namespace

int runCommandLine(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    const auto parsed = parseSubcommand(arguments);
    if (auto *problem = std::get_if<QString>(&parsed)) {
        err << "vazu: " << *problem << "\n\n" << commandLineUsage();
        err.flush();
        return UsageError;
    }
    const Subcommand &request = std::get<Subcommand>(parsed);
    if (request.kind == Subcommand::Kind::help) {
        out << commandLineUsage();
        out.flush();
        return Success;
    }
    // A connection of our own, closed before the application object goes
    // away (the shared session connection would be torn down after it).
    const QString connectionName = QStringLiteral("vazu-command-line");
    std::optional<SubcommandOutcome> outcome;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
        outcome = performThroughLauncher(bus, request, QString::fromLatin1(bus::ServiceName));
    }
    QDBusConnection::disconnectFromBus(connectionName);
    if (!outcome)
        outcome = performInProcess(request);
    return reportOutcome(*outcome, out, err);
}

int runCommandLine(int argc, char **argv)
{
    const QStringList arguments = argumentsOf(argc, argv);
    if (!isActionSubcommand(arguments))
        return NoSubcommand;
    std::unique_ptr<QCoreApplication> app;
    if (!QCoreApplication::instance()) {
        app = std::make_unique<QCoreApplication>(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Zendarlowe-Vazu"));
    }
    FILE *results = keepStandardOutputForResults();
    int status;
    {
        QTextStream out(results ? results : stdout);
        QTextStream err(stderr);
        status = runCommandLine(arguments, out, err);
    }
    // Done: every store write lands, then the process ends here. Tearing
    // down Qt's D-Bus thread after the application object at static
    // destruction prints stray warnings into the command's error output.
    YamlStore::flushAll();
    if (results)
        std::fflush(results);
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

} // namespace vazu
