#include "app/CommandLine.h"

#include "app/RemoteShortcutActions.h"
#include "app/ShortcutActions.h"
#include "app/client/LauncherClient.h"
#include "remote/RemoteExecutionService.h"
#include "stores/AliasStore.h"
#include "stores/CommandHistory.h"
#include "stores/YamlStore.h"

#include <QCoreApplication>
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
constexpr int Failure = 1;
constexpr int UsageError = 2;

QString text(const std::string &utf8)
{
    return QString::fromStdString(utf8);
}

SubcommandOutcome failure(const QString &error)
{
    return {false, {}, error.toStdString()};
}

SubcommandOutcome performInProcess(const Subcommand &request)
{
    ShortcutActions actions;
    SubcommandOutcome outcome;
    switch (request.kind) {
    case Subcommand::Kind::run: {
        std::optional<ShortcutActions::RunOutcome> result;
        QEventLoop loop;
        actions.runCommand(text(request.command), request.root, request.throwOnFailure,
                           [&](ShortcutActions::RunOutcome r) {
                               result = std::move(r);
                               loop.quit();
                           });
        if (!result)
            loop.exec();
        if (auto *output = std::get_if<QString>(&*result))
            outcome.lines = {output->toStdString()};
        else
            outcome = failure(std::get<RunCommandIntentError>(*result).localizedDescription());
        break;
    }
    case Subcommand::Kind::search:
        for (const QString &command : actions.searchHistory(text(request.query), request.limit))
            outcome.lines.push_back(command.toStdString());
        break;
    case Subcommand::Kind::addAlias:
        if (auto error = actions.addAlias(text(request.name), text(request.expansion)))
            outcome = failure(error->localizedDescription());
        AliasStore::shared().flush();
        break;
    case Subcommand::Kind::clear:
        actions.clearHistory();
        CommandHistory::shared().flush();
        break;
    case Subcommand::Kind::remoteRun:
    case Subcommand::Kind::remoteHistory: {
        // Without a launcher this process is the client itself.
        static const bool installed = [] {
            RemoteExecution::install(std::make_shared<remote::RemoteExecutionService>());
            return true;
        }();
        (void)installed;
        RemoteShortcutActions remote;
        QEventLoop loop;
        bool ended = false;
        auto fail = [&outcome](const RunCommandIntentError &error) { outcome = failure(error.localizedDescription()); };
        if (request.kind == Subcommand::Kind::remoteRun)
            remote.runRemoteCommand(text(request.host), text(request.command), request.throwOnFailure,
                                    [&](RemoteShortcutActions::RunOutcome r) {
                                        if (auto *output = std::get_if<QString>(&r))
                                            outcome.lines = {output->toStdString()};
                                        else
                                            fail(std::get<RunCommandIntentError>(r));
                                        ended = true;
                                        loop.quit();
                                    });
        else
            remote.searchRemoteHistory(text(request.host), text(request.query), request.limit,
                                       [&](RemoteShortcutActions::SearchOutcome r) {
                                           if (auto *lines = std::get_if<QStringList>(&r))
                                               for (const QString &line : *lines)
                                                   outcome.lines.push_back(line.toStdString());
                                           else
                                               fail(std::get<RunCommandIntentError>(r));
                                           ended = true;
                                           loop.quit();
                                       });
        if (!ended)
            loop.exec();
        break;
    }
    case Subcommand::Kind::remoteHosts:
        for (const QString &line : RemoteShortcutActions().remoteHosts())
            outcome.lines.push_back(line.toStdString());
        break;
    case Subcommand::Kind::help:
        break;
    }
    return outcome;
}

// Arguments as the subcommands read them: UTF-8, as Qt decodes them.
Arguments utf8Arguments(const QStringList &arguments)
{
    Arguments words;
    for (const QString &argument : arguments)
        words.push_back(argument.toStdString());
    return words;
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
    const auto parsed = parseSubcommand(utf8Arguments(arguments));
    if (auto *problem = std::get_if<std::string>(&parsed)) {
        err << "vazu: " << text(*problem) << "\n\n" << commandLineUsage();
        err.flush();
        return UsageError;
    }
    const Subcommand &request = std::get<Subcommand>(parsed);
    if (request.kind == Subcommand::Kind::help) {
        out << commandLineUsage();
        out.flush();
        return Success;
    }
    std::optional<SubcommandOutcome> outcome = performThroughLauncher(request);
    if (!outcome)
        outcome = performInProcess(request);
    if (!outcome->ok) {
        err << text(outcome->error) << '\n';
        err.flush();
        return Failure;
    }
    for (const std::string &line : outcome->lines)
        out << text(line) << '\n';
    out.flush();
    return Success;
}

int runCommandLine(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (!isActionSubcommand(utf8Arguments(arguments)))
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
