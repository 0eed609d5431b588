#include "execution/CapturedRun.h"

#include "execution/ProcessReactor.h"

#include <cstring>
#include <limits>
#include <utility>

namespace vazu {

namespace {

constexpr double KillGrace = 0.1;

void wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty())
        explicit_bzero(bytes.data(), static_cast<size_t>(bytes.size()));
    bytes.clear();
}

// Limits and exit waits are timed here, whatever the run's own reactor is
// doing.
Reactor &timerReactor()
{
    return ProcessReactor::shared();
}

} // namespace

namespace {
QString joined(QString output, const QString &error)
{
    if (!error.isEmpty()) {
        output += QLatin1Char('\n');
        output += error;
    }
    return trimLineBreaks(std::move(output));
}
} // namespace

QString CapturedRun::Outcome::text() const &
{
    return Outcome(*this).text();
}

QString CapturedRun::Outcome::text() &&
{
    // Bytes without their text (an outcome made by hand) are decoded here.
    if (outputText.isEmpty() && !output.isEmpty())
        outputText = decodeUtf8Lossy(output);
    if (errorText.isEmpty() && !error.isEmpty())
        errorText = decodeUtf8Lossy(error);
    return joined(std::move(outputText), errorText);
}

CapturedRun::CapturedRun(Private, Options options, Completion completion)
    : options_(std::move(options)), reactor_(options_.reactor ? options_.reactor : &ProcessReactor::shared()),
      completion_(std::move(completion)), output_(options_.outputCap, true), error_(options_.outputCap, true)
{
}

CapturedRun::StartResult CapturedRun::start(Options options, Completion completion)
{
    return start(std::move(options), OutputSink(), std::move(completion));
}

CapturedRun::StartResult CapturedRun::start(Options options, OutputSink sink, Completion completion)
{
    QByteArray input = std::exchange(options.inputBytes, QByteArray());
    auto run = std::make_shared<CapturedRun>(Private{}, std::move(options), std::move(completion));
    run->sink_ = std::move(sink);
    const Options &o = run->options_;
    run->errorDone_ = o.mergeErrorIntoOutput; // no stream of its own

    ChildProcess::Options child;
    child.program = o.program;
    child.arguments = o.arguments;
    child.workingDirectory = o.workingDirectory;
    child.input = o.input;
    child.mergeErrorIntoOutput = o.mergeErrorIntoOutput;
    child.ownProcessGroup = o.ownProcessGroup;
    child.reactor = run->reactor_;
    ChildProcess::Handlers handlers;
    if (run->sink_) {
        handlers.onData = [run](ChildProcess::Stream stream, const QByteArray &chunk) { run->onData(stream, chunk); };
    } else {
        // Kept output is read straight into its buffer.
        handlers.readSpace = [run](ChildProcess::Stream stream) { return run->readSpace(stream); };
        handlers.onRead = [run](ChildProcess::Stream stream, qsizetype count) { run->onRead(stream, count); };
    }
    handlers.onClosed = [run](ChildProcess::Stream stream) { run->onClosed(stream); };
    handlers.onExit = [run](int status) { run->onExit(status); };

    auto spawned = ChildProcess::spawn(child, std::move(handlers));
    if (auto *failure = std::get_if<ChildProcess::SpawnError>(&spawned)) {
        wipe(input);
        return *failure;
    }
    auto process = std::get<std::shared_ptr<ChildProcess>>(spawned);
    {
        // A run started off its reactor may have ended already.
        std::lock_guard lock(run->mutex_);
        run->child_ = process;
        if (!(o.timeLimit > 0) || o.timeLimit == std::numeric_limits<double>::infinity())
            run->limitDropped_ = true; // no limit
        if (!run->limitDropped_)
            run->limitTimer_ = timerReactor().addTimer(o.timeLimit, [run] { run->atLimit(); });
    }
    if (o.input == ChildProcess::Input::Pipe) {
        // After the limit is set: a child that never reads cannot hold this
        // thread past it (the write then fails on the closed pipe).
        process->writeInput(input);
        wipe(input);
        process->closeInput();
    }
    return run;
}

pid_t CapturedRun::pid() const
{
    std::lock_guard lock(mutex_);
    return child_ ? child_->pid() : -1;
}

bool CapturedRun::hasExited() const
{
    std::lock_guard lock(mutex_);
    return !child_ || child_->hasExited();
}

void CapturedRun::terminate()
{
    std::lock_guard lock(mutex_);
    if (child_ && child_->pid() > 0 && !child_->hasExited())
        child_->terminateGroup(KillGrace);
}

void CapturedRun::cancel(double killAfter)
{
    std::lock_guard lock(mutex_);
    if (ended_)
        return;
    const bool stopped = limitPassed_;
    cancelled_ = true;
    dropLimitLocked();
    if (!stopped && child_ && child_->pid() > 0 && !child_->hasExited())
        child_->terminateGroup(killAfter);
}

void CapturedRun::pauseReading()
{
    auto self = shared_from_this();
    reactor_->runOrPost([self] { self->setPaused(true); });
}

void CapturedRun::resumeReading()
{
    auto self = shared_from_this();
    reactor_->runOrPost([self] { self->setPaused(false); });
}

void CapturedRun::setPaused(bool paused)
{
    if (finished_ || paused_ == paused)
        return;
    paused_ = paused;
    std::shared_ptr<ChildProcess> child;
    {
        std::lock_guard lock(mutex_);
        child = child_;
    }
    if (!child)
        return;
    if (paused) {
        child->pauseReading();
        // What the pipes still hold is read once the reader catches up.
        if (drainTimer_)
            reactor_->cancelTimer(drainTimer_);
        drainTimer_ = 0;
    } else {
        child->resumeReading();
        maybeFinish(false); // restarts the drain wait of an exited child
    }
}

void CapturedRun::dropLimitLocked()
{
    limitDropped_ = true;
    if (limitTimer_)
        timerReactor().cancelTimer(limitTimer_);
    limitTimer_ = 0;
}

void CapturedRun::atLimit()
{
    // On the timer thread. The group is stopped here and now; the run
    // itself ends on its own reactor.
    bool letGo = false;
    {
        std::lock_guard lock(mutex_);
        limitTimer_ = 0;
        if (limitDropped_)
            return; // ended with its streams closed, cancelled, or the exit wait took over
        if (!ended_) {
            limitPassed_ = true;
            letGo = options_.endAtLimit;
        }
        if (child_ && child_->pid() > 0)
            child_->terminateGroup(KillGrace);
    }
    if (letGo) {
        auto self = shared_from_this();
        reactor_->post([self] { self->letGoAtLimit(); });
    }
}

void CapturedRun::letGoAtLimit()
{
    if (finished_)
        return;
    // A process outside the group may keep the streams open: the run ends
    // at its limit anyway, as soon as its own process has exited.
    std::shared_ptr<ChildProcess> child;
    {
        std::lock_guard lock(mutex_);
        child = child_;
    }
    if (child)
        child->stopReading();
    outputDone_ = true;
    errorDone_ = true;
    maybeFinish(false);
}

void CapturedRun::atExitWait()
{
    std::lock_guard lock(mutex_);
    exitWaitTimer_ = 0;
    if (!ended_ && child_ && child_->pid() > 0 && !child_->hasExited())
        child_->terminateGroup(KillGrace);
}

void CapturedRun::onData(ChildProcess::Stream stream, const QByteArray &chunk)
{
    if (finished_)
        return;
    if (sink_)
        sink_(stream, chunk);
    else
        (stream == ChildProcess::Stream::Output ? output_ : error_).append(chunk);
}

std::span<char> CapturedRun::readSpace(ChildProcess::Stream stream)
{
    return buffer(stream).readSpace();
}

void CapturedRun::onRead(ChildProcess::Stream stream, qsizetype count)
{
    buffer(stream).commit(finished_ ? 0 : count);
}

void CapturedRun::onClosed(ChildProcess::Stream stream)
{
    (stream == ChildProcess::Stream::Output ? outputDone_ : errorDone_) = true;
    maybeFinish(false);
}

void CapturedRun::onExit(int status)
{
    exited_ = true;
    status_ = status;
    maybeFinish(false);
}

void CapturedRun::maybeFinish(bool drainOver)
{
    if (finished_)
        return;
    const bool streamsDone = outputDone_ && errorDone_;
    if (!exited_) {
        if (streamsDone && options_.exitWaitAfterClose && !exitWaitArmed_) {
            exitWaitArmed_ = true;
            auto self = shared_from_this();
            std::lock_guard lock(mutex_);
            dropLimitLocked();
            exitWaitTimer_ = timerReactor().addTimer(*options_.exitWaitAfterClose, [self] { self->atExitWait(); });
        }
        return;
    }
    if (!streamsDone && !drainOver) {
        if (options_.drainAfterExit && !drainTimer_ && !paused_) {
            auto self = shared_from_this();
            drainTimer_ = reactor_->addTimer(*options_.drainAfterExit, [self] { self->maybeFinish(true); });
        }
        return;
    }
    finished_ = true;
    if (drainTimer_)
        reactor_->cancelTimer(drainTimer_);

    Outcome outcome;
    std::shared_ptr<ChildProcess> child;
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
        if (streamsDone)
            dropLimitLocked();
        if (exitWaitTimer_)
            timerReactor().cancelTimer(exitWaitTimer_);
        exitWaitTimer_ = 0;
        outcome.timedOut = limitPassed_;
        outcome.cancelled = cancelled_;
        child = child_;
    }
    if (!streamsDone && child)
        child->stopReading(); // a descendant holds the streams: let them go
    outcome.output = output_.bytes();
    outcome.error = error_.bytes();
    outcome.outputText = output_.takeText();
    outcome.errorText = error_.takeText();
    outcome.status = status_;
    sink_ = nullptr;
    auto done = std::move(completion_);
    completion_ = nullptr;
    if (done)
        done(std::move(outcome));
}

} // namespace vazu
