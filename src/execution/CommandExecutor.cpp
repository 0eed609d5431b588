/*
 * Runs command lines through a shell as captured child processes and hands each result, the output
 * text or an error, to a completion on the main thread. Plain and sudo runs share one launch path,
 * which enters a token into a mutex-guarded table, starts the run and leaves a finish callback to
 * remove the entry and choose the result. Cancelling marks the table entry and stops the run, but
 * the finish callback still does the reporting. The callback holds the table weakly, so a run that
 * outlives its executor reports nothing.
 */
#include "execution/CommandExecutor.h"

#include "execution/CapturedRun.h"
#include "execution/LineSettings.h"
#include "execution/MainLoopReactor.h"
#include "execution/MainThread.h"
#include "execution/ShellLine.h"
#include "platform/Localization.h"

#include <QHash>

#include <cmath>
#include <mutex>
#include <optional>

namespace vazu {

namespace {
constexpr double ExitWaitSeconds = 3.0;

// Drops the fraction for the timeout message: a limit of 2.9 is shown as 2.
qint64 wholeSeconds(double limit)
{
    return static_cast<qint64>(std::trunc(limit));
}
} // namespace

// The run table: what the state queue guards in the original design; a
// mutex here, so cancel can be called from anywhere without deadlock.
struct CommandExecutor::Shared {
    // A null run with cancelled false is still being launched; once cancel() has marked the entry,
    // run is null and cancelled is true until the entry is erased.
    struct State {
        std::shared_ptr<CapturedRun> run; // set once it has started
        bool cancelled = false;
    };
    mutable std::mutex mutex;
    QHash<QUuid, State> executions;
};

CommandExecutor &CommandExecutor::shared()
{
    static CommandExecutor *executor = new CommandExecutor; // lives for the whole program
    return *executor;
}

CommandExecutor::CommandExecutor() : CommandExecutor(Programs{})
{
}

CommandExecutor::CommandExecutor(Programs programs)
    : programs_(std::move(programs)), shared_(std::make_shared<Shared>())
{
}

CommandExecutor::~CommandExecutor() = default;

// Counts table entries, so a run is included from just before its launch, and a cancelled one
// until its finish callback erases it.
int CommandExecutor::activeRunCount() const
{
    std::lock_guard lock(shared_->mutex);
    return static_cast<int>(shared_->executions.size());
}

QString CommandExecutor::wrapWithCustomPath(const QString &command)
{
    const QString suffix = ShellLine::customPathSuffix();
    return wrapWithCustomPath(command, !suffix.isEmpty(), suffix);
}

QString CommandExecutor::wrapWithCustomPath(const QString &command, bool enabled, const QString &suffix)
{
    if (!enabled || suffix.isEmpty())
        return command;
    QString quoted = suffix;
    // Each single quote closes the quoted string, adds an escaped quote and reopens it: a'b
    // becomes a'\''b, which the shell reads back as a'b.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    // Only $PATH is expanded by the shell; the suffix stays literal. With suffix /opt/x, the
    // command ls becomes export PATH="$PATH":'/opt/x'; ls.
    return QStringLiteral("export PATH=\"$PATH\":'") + quoted + QStringLiteral("'; ") + command;
}

// start() asks this only for a sudo run that ended with a non-zero status, so a successful command
// that prints "sorry" keeps its output.
bool CommandExecutor::isWrongSudoPassword(const QString &output)
{
    const QString text = output.toLower();
    if (text.contains(QLatin1String("sorry")))
        return true;
    if (text.contains(QLatin1String("incorrect password")))
        return true;
    return text.contains(QLatin1String("password")) && text.contains(QLatin1String("try again"));
}

CommandExecutor::Execution CommandExecutor::run(const QString &command, double timeLimit, Completion completion)
{
    return start(command, nullptr, timeLimit, std::move(completion));
}

CommandExecutor::Execution CommandExecutor::runSudo(const QString &command, const QString &password, double timeLimit,
                                                    Completion completion)
{
    // The pointer, not the text, marks a sudo run, so an empty password still counts as one. It is
    // read only before start() returns.
    return start(command, &password, timeLimit, std::move(completion));
}

CommandExecutor::Execution CommandExecutor::start(const QString &command, const QString *password, double timeLimit,
                                                  Completion completion)
{
    Execution execution{QUuid::createUuid()};
    const bool sudo = password != nullptr;

    const LineSettings settings = LineSettings::current();
    ShellLine line;
    line.shell = programs_.zsh;
    line.command = command;
    line.pathSuffix = settings.pathSuffix;
    line.workingDirectory = settings.workingDirectory;
    line.timeLimit = timeLimit;
    // With -S sudo reads the password from standard input, and -k beside a command makes it ignore
    // cached credentials, so an earlier successful login does not stand in for this password.
    if (sudo) {
        // An empty prompt: sudo's own "[sudo] password for …:" would land
        // in the output.
        line.elevation = {programs_.sudo, QStringLiteral("-p"), QString(), QStringLiteral("-S"), QStringLiteral("-k")};
        line.closeInputFirst = true;
    }
    CapturedRun::Options options = line.runOptions();
    if (sudo) {
        options.input = ChildProcess::Input::Pipe;
        options.inputBytes = password->toUtf8(); // wiped by the run once written
        // The newline ends the line that sudo reads as the password.
        options.inputBytes.append('\n');
    } else {
        options.input = ChildProcess::Input::Inherit;
    }
    options.outputCap = maxOutputSize;
    // A process still alive after both pipes closed is stopped; one that
    // keeps the pipes open is let go at the limit.
    options.exitWaitAfterClose = ExitWaitSeconds;
    options.endAtLimit = true;
    // Watched on the main loop, where the results go: the end of a run then
    // wakes this thread alone.
    options.reactor = &MainLoopReactor::shared();

    {
        std::lock_guard lock(shared_->mutex);
        // Entered before the launch, so finish has an entry to erase however early it runs; one
        // added afterwards could stay in the table for good.
        shared_->executions.insert(execution.token, Shared::State{});
    }

    // The completion is copied here, not moved, because the spawn failure path below still needs
    // it.
    auto finish = [weak = std::weak_ptr<Shared>(shared_), token = execution.token, sudo, timeLimit,
                   completion](CapturedRun::Outcome outcome) mutable {
        auto state = weak.lock();
        if (!state)
            return; // the executor is gone: nobody to report to
        bool cancelled = outcome.cancelled;
        {
            std::lock_guard lock(state->mutex);
            auto it = state->executions.find(token);
            if (it != state->executions.end()) {
                // The table's flag also covers a cancel() that came before the run was stored.
                cancelled = cancelled || it->cancelled;
                state->executions.erase(it);
            }
        }
        QString text = std::move(outcome).text();
        const int status = outcome.status;
        std::optional<ExecutionError> failure;
        // The order decides: a run that both timed out and was cancelled reports the timeout, and
        // a cancelled one reports Busy whatever its exit status.
        if (outcome.timedOut) {
            failure = ExecutionError::localized(
                ExecutionError::Timeout, sudo ? QStringLiteral("error.timeout.short") : QStringLiteral("error.timeout"),
                wholeSeconds(timeLimit));
        } else if (cancelled) {
            failure = ExecutionError::localized(ExecutionError::Busy, QStringLiteral("output.cancelled"));
        } else if (status != 0) {
            // For status 2, any output becomes the error's message with code 2; without output, a
            // general message names the 2.
            if (sudo && isWrongSudoPassword(text))
                failure = ExecutionError::localized(status, QStringLiteral("error.sudo.wrong.password"));
            else if (!text.isEmpty())
                failure = ExecutionError::make(status, text);
            else
                failure = ExecutionError::localized(status, QStringLiteral("error.exit.code"), qint64(status));
        }
        onMainThread([done = std::move(completion), failure = std::move(failure), text = std::move(text)] {
            if (!done)
                return;
            if (failure)
                done(*failure);
            else
                done(text);
        });
    };

    auto started = CapturedRun::start(std::move(options), std::move(finish));
    if (auto *failure = std::get_if<ChildProcess::SpawnError>(&started)) {
        cleanup(execution.token);
        onMainThread(
            [done = std::move(completion), error = ExecutionError::posix(failure->error, failure->description)] {
                if (done)
                    done(error);
            });
        return execution;
    }
    auto run = std::get<std::shared_ptr<CapturedRun>>(started);
    {
        std::lock_guard lock(shared_->mutex);
        auto it = shared_->executions.find(execution.token);
        // The run may have finished already and erased its entry. Looking it up with find, not
        // operator[], avoids putting back an entry that nothing would remove.
        if (it != shared_->executions.end()) {
            if (it->cancelled)
                run->cancel(); // cancelled while it was being launched
            else
                it->run = run;
        }
    }
    return execution;
}

// An unknown or finished token is ignored. During a launch only the mark is left, and start()
// cancels the run when it sees it; a second call finds no run and changes nothing.
void CommandExecutor::cancel(const Execution &execution)
{
    std::lock_guard lock(shared_->mutex);
    auto it = shared_->executions.find(execution.token);
    if (it == shared_->executions.end())
        return;
    if (it->run)
        it->run->cancel();
    *it = Shared::State{nullptr, true};
}

void CommandExecutor::cleanup(const QUuid &token)
{
    std::lock_guard lock(shared_->mutex);
    shared_->executions.remove(token);
}

} // namespace vazu
