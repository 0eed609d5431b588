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
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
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

// While a command runs in this process: the signals that end a program
// from its terminal or by kill stop the command first. The command runs in
// a process group of its own, out of reach of the terminal's Ctrl+C;
// without this it ran on by itself after this program had gone. A second
// signal ends the program at once.
class EndSignalWatch {
public:
    explicit EndSignalWatch(std::function<void()> onSignal)
    {
        if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        writeEnd_ = pipe_[1];
        notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                         [this, onSignal = std::move(onSignal)] {
                             unsigned char number = 0;
                             while (::read(pipe_[0], &number, 1) == 1) {
                                 if (caught_ != 0) {
                                     // Asked again (a run that cannot be
                                     // stopped): end now.
                                     std::signal(number, SIG_DFL);
                                     ::raise(number);
                                 }
                                 caught_ = number;
                                 onSignal();
                             }
                         });
        struct sigaction action {};
        action.sa_handler = [](int number) {
            const auto byte = static_cast<unsigned char>(number);
            [[maybe_unused]] const ssize_t written = ::write(writeEnd_, &byte, 1);
        };
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(signals_); ++i)
            sigaction(signals_[i], &action, &previous_[i]);
    }
    ~EndSignalWatch()
    {
        if (!notifier_)
            return;
        for (std::size_t i = 0; i < std::size(signals_); ++i)
            sigaction(signals_[i], &previous_[i], nullptr);
        notifier_.reset();
        writeEnd_ = -1;
        ::close(pipe_[0]);
        ::close(pipe_[1]);
    }
    EndSignalWatch(const EndSignalWatch &) = delete;
    EndSignalWatch &operator=(const EndSignalWatch &) = delete;

    // The first signal that came, or 0.
    int caught() const { return caught_; }

private:
    static constexpr int signals_[] = {SIGINT, SIGTERM, SIGHUP};
    static inline int writeEnd_ = -1;
    int pipe_[2] = {-1, -1};
    struct sigaction previous_[std::size(signals_)]{};
    std::unique_ptr<QSocketNotifier> notifier_;
    int caught_ = 0;
};

SubcommandOutcome performInProcess(const Subcommand &request)
{
    ShortcutActions actions;
    SubcommandOutcome outcome;
    switch (request.kind) {
    case Subcommand::Kind::run: {
        std::optional<ShortcutActions::RunOutcome> result;
        QEventLoop loop;
        ShortcutActions::RunTicket ticket;
        EndSignalWatch watch([&] { actions.cancelRun(ticket); });
        ticket = actions.runCommand(text(request.command), request.root, request.throwOnFailure,
                                    [&](ShortcutActions::RunOutcome r) {
                                        result = std::move(r);
                                        loop.quit();
                                    });
        if (!result) {
            loop.exec();
            if (const int number = watch.caught()) {
                // The command has been stopped: this program ends by the
                // signal it was sent, as it would have without the watch.
                YamlStore::flushAll();
                std::signal(number, SIG_DFL);
                ::raise(number);
            }
        }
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
    // One line each; a remote command's output brings its own last line
    // break, which a local run's trimmed output does not.
    for (const std::string &line : outcome->lines) {
        out << text(line);
        if (!line.ends_with('\n'))
            out << '\n';
    }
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
