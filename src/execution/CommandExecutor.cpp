#include "execution/CommandExecutor.h"

#include "execution/ChildProcess.h"
#include "execution/MainLoopReactor.h"
#include "execution/MainThread.h"
#include "execution/OutputBuffer.h"
#include "execution/ProcessReactor.h"
#include "platform/Localization.h"
#include "stores/AppSettings.h"
#include "stores/PathStore.h"

#include <QHash>

#include <cmath>
#include <cstring>
#include <mutex>

namespace vazu {

namespace {
constexpr double ExitWaitSeconds = 3.0;
constexpr double KillGrace = 0.1;

void wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty())
        explicit_bzero(bytes.data(), static_cast<size_t>(bytes.size()));
    bytes.clear();
}

qint64 wholeSeconds(double limit)
{
    return static_cast<qint64>(std::trunc(limit));
}

// Runs are watched on the main loop, where their results go: the end of a
// run then wakes this thread alone. Their limits and kills are timed on the
// reactor thread, so they stop a process on time whatever the main loop is
// doing.
Reactor &runReactor()
{
    return MainLoopReactor::shared();
}

Reactor &killReactor()
{
    return ProcessReactor::shared();
}
} // namespace

// The run table: what the state queue guards in the original design; a
// mutex here, so cancel can be called from anywhere without deadlock.
struct CommandExecutor::Shared {
    struct State {
        std::shared_ptr<ChildProcess> task;
        std::uint64_t timeoutWork = 0;
        bool cancelled = false;
    };
    mutable std::mutex mutex;
    QHash<QUuid, State> executions;
};

// One run in flight. After start it is touched on its reactor only (the
// timeout's first step excepted, which goes through the run table).
struct CommandExecutor::Run {
    Reactor &reactor = runReactor();
    QUuid token;
    bool sudo = false;
    double timeLimit = 0;
    Completion completion;
    std::weak_ptr<Shared> shared;
    std::shared_ptr<ChildProcess> child;
    OutputBuffer output;
    OutputBuffer error;
    bool outputDone = false;
    bool errorDone = false;
    bool exited = false;
    int status = 0;
    bool timedOut = false;
    bool finished = false;
    std::uint64_t exitWait = 0;

    explicit Run(qsizetype cap) : output(cap), error(cap) {}
    void maybeFinish();
    void handleTimeout(const std::shared_ptr<Run> &self);
    void cancelTimeout();
};

CommandExecutor &CommandExecutor::shared()
{
    static CommandExecutor *executor = new CommandExecutor; // lives for the whole program
    return *executor;
}

CommandExecutor::CommandExecutor() : CommandExecutor(Programs{}) {}

CommandExecutor::CommandExecutor(Programs programs)
    : programs_(std::move(programs)), shared_(std::make_shared<Shared>())
{
}

CommandExecutor::~CommandExecutor() = default;

int CommandExecutor::activeRunCount() const
{
    std::lock_guard lock(shared_->mutex);
    return static_cast<int>(shared_->executions.size());
}

QString CommandExecutor::wrapWithCustomPath(const QString &command)
{
    if (!AppSettings::customPathsEnabled())
        return command;
    return wrapWithCustomPath(command, true, PathStore::shared().pathSuffix());
}

QString CommandExecutor::wrapWithCustomPath(const QString &command, bool enabled, const QString &suffix)
{
    if (!enabled || suffix.isEmpty())
        return command;
    QString quoted = suffix;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QStringLiteral("export PATH=\"$PATH\":'") + quoted + QStringLiteral("'; ") + command;
}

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
    return start(command, &password, timeLimit, std::move(completion));
}

CommandExecutor::Execution CommandExecutor::start(const QString &command, const QString *password, double timeLimit,
                                                  Completion completion)
{
    Execution execution{QUuid::createUuid()};
    auto run = std::make_shared<Run>(maxOutputSize);
    run->token = execution.token;
    run->sudo = password != nullptr;
    run->timeLimit = timeLimit;
    run->completion = std::move(completion);
    run->shared = shared_;

    const QString line = wrapWithCustomPath(command);
    ChildProcess::Options options;
    if (run->sudo) {
        options.program = programs_.sudo;
        options.arguments = {QStringLiteral("-S"), QStringLiteral("-k"), programs_.zsh, QStringLiteral("-l"),
                             QStringLiteral("-c"), QStringLiteral("exec </dev/null; ") + line};
        options.input = ChildProcess::Input::Pipe;
    } else {
        options.program = programs_.zsh;
        options.arguments = {QStringLiteral("-l"), QStringLiteral("-c"), line};
        options.input = ChildProcess::Input::Inherit;
    }
    options.workingDirectory = AppSettings::defaultWorkingDirectory();
    options.reactor = &run->reactor;

    {
        std::lock_guard lock(shared_->mutex);
        shared_->executions.insert(execution.token, Shared::State{});
    }

    ChildProcess::Handlers handlers;
    handlers.onData = [run](ChildProcess::Stream stream, const QByteArray &chunk) {
        (stream == ChildProcess::Stream::Output ? run->output : run->error).append(chunk);
    };
    handlers.onClosed = [run](ChildProcess::Stream stream) {
        (stream == ChildProcess::Stream::Output ? run->outputDone : run->errorDone) = true;
        run->maybeFinish();
    };
    handlers.onExit = [run](int status) {
        run->exited = true;
        run->status = status;
        run->maybeFinish();
    };

    auto spawned = ChildProcess::spawn(options, std::move(handlers));
    if (auto *failure = std::get_if<ChildProcess::SpawnError>(&spawned)) {
        cleanup(execution.token);
        auto done = std::move(run->completion);
        onMainThread([done = std::move(done), error = ExecutionError::posix(failure->error, failure->description)] {
            if (done)
                done(error);
        });
        return execution;
    }
    auto child = std::get<std::shared_ptr<ChildProcess>>(spawned);

    if (run->sudo) {
        QByteArray secret = password->toUtf8();
        secret.append('\n');
        child->writeInput(secret);
        wipe(secret);
        child->closeInput();
    }

    {
        std::lock_guard lock(shared_->mutex);
        auto it = shared_->executions.find(execution.token);
        if (it != shared_->executions.end() && !it->cancelled) {
            it->task = child;
            it->timeoutWork = killReactor().addTimer(timeLimit, [run] { run->handleTimeout(run); });
        } else if (it != shared_->executions.end()) {
            child->terminateGroup(KillGrace); // cancelled while it was being launched
        }
    }

    run->reactor.runOrPost([run, child] { run->child = child; });
    return execution;
}

void CommandExecutor::Run::cancelTimeout()
{
    auto state = shared.lock();
    if (!state)
        return;
    std::lock_guard lock(state->mutex);
    auto it = state->executions.find(token);
    if (it != state->executions.end() && it->timeoutWork) {
        killReactor().cancelTimer(it->timeoutWork);
        it->timeoutWork = 0;
    }
}

void CommandExecutor::Run::handleTimeout(const std::shared_ptr<Run> &self)
{
    // On the reactor thread, at the limit: the group is stopped now, through
    // the run table; the run itself ends on its own reactor.
    auto state = shared.lock();
    if (!state)
        return;
    std::shared_ptr<ChildProcess> task;
    {
        std::lock_guard lock(state->mutex);
        auto it = state->executions.find(token);
        if (it == state->executions.end() || !it->task)
            return; // finished, cancelled or already timed out
        task = std::move(it->task);
        it->timeoutWork = 0;
    }
    task->terminateGroup(KillGrace);
    reactor.post([self, task] {
        if (self->finished)
            return;
        self->timedOut = true;
        // A descendant may keep the pipes open: the run ends at its limit anyway.
        task->stopReading();
        self->outputDone = true;
        self->errorDone = true;
        self->maybeFinish();
    });
}

void CommandExecutor::Run::maybeFinish()
{
    if (finished || !outputDone || !errorDone)
        return;
    if (!exited) {
        if (!exitWait) {
            cancelTimeout();
            // A run started on another thread may not have its child here
            // yet: then the run table tells which process it is.
            exitWait = killReactor().addTimer(ExitWaitSeconds, [child = child, weak = shared, token = token] {
                std::shared_ptr<ChildProcess> target = child;
                if (auto state = weak.lock(); !target && state) {
                    std::lock_guard lock(state->mutex);
                    auto it = state->executions.find(token);
                    if (it != state->executions.end())
                        target = it->task;
                }
                if (target && !target->hasExited())
                    target->terminateGroup(KillGrace);
            });
        }
        return;
    }
    finished = true;
    if (exitWait)
        killReactor().cancelTimer(exitWait);

    auto state = shared.lock();
    if (!state)
        return; // the executor is gone: nobody to report to
    bool cancelled = false;
    {
        // One step: a limit that comes due meanwhile finds no run left to
        // stop, so it never signals a process that has been reaped.
        std::lock_guard lock(state->mutex);
        auto it = state->executions.find(token);
        if (it != state->executions.end()) {
            if (it->timeoutWork)
                killReactor().cancelTimer(it->timeoutWork);
            cancelled = it->cancelled;
            state->executions.erase(it);
        }
    }

    const QString out = decodeUtf8OrEmpty(output.bytes());
    const QString err = decodeUtf8OrEmpty(error.bytes());
    QString text = out;
    if (!err.isEmpty())
        text += QLatin1Char('\n') + err;
    text = trimLineBreaks(text);

    std::optional<ExecutionError> failure;
    if (timedOut) {
        failure = ExecutionError::localized(ExecutionError::Timeout,
                                            sudo ? QStringLiteral("error.timeout.short") : QStringLiteral("error.timeout"),
                                            wholeSeconds(timeLimit));
    } else if (cancelled) {
        failure = ExecutionError::localized(ExecutionError::Busy, QStringLiteral("output.cancelled"));
    } else if (status != 0) {
        if (sudo && isWrongSudoPassword(text))
            failure = ExecutionError::localized(status, QStringLiteral("error.sudo.wrong.password"));
        else if (!text.isEmpty())
            failure = ExecutionError::make(status, text);
        else
            failure = ExecutionError::localized(status, QStringLiteral("error.exit.code"), qint64(status));
    }

    auto done = std::move(completion);
    completion = nullptr;
    child.reset();
    onMainThread([done = std::move(done), failure = std::move(failure), text = std::move(text)] {
        if (!done)
            return;
        if (failure)
            done(*failure);
        else
            done(text);
    });
}

void CommandExecutor::cancel(const Execution &execution)
{
    std::lock_guard lock(shared_->mutex);
    auto it = shared_->executions.find(execution.token);
    if (it == shared_->executions.end())
        return;
    if (it->timeoutWork)
        killReactor().cancelTimer(it->timeoutWork);
    if (it->task && !it->task->hasExited())
        it->task->terminateGroup(KillGrace);
    *it = Shared::State{nullptr, 0, true};
}

void CommandExecutor::cleanup(const QUuid &token)
{
    std::lock_guard lock(shared_->mutex);
    shared_->executions.remove(token);
}

} // namespace vazu
