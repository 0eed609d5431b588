#pragma once

// CapturedRun: one program run to its end with both output streams kept,
// reported once as an Outcome. The runner (CommandExecutor) and the
// session's one-shot road are built on it. A run started with an output
// sink hands each chunk to it as read instead of keeping it, and reports
// only the end: the remote host's shell road streams its output that way.
//
//     CapturedRun::Options options;
//     options.program = "/bin/zsh";
//     options.arguments = {"-l", "-c", "ls -l"};
//     options.timeLimit = 10.0;
//     options.reactor = &vazu::MainLoopReactor::shared(); // or null: the ProcessReactor
//     auto started = CapturedRun::start(std::move(options), [](CapturedRun::Outcome outcome) {
//         ... outcome.status, outcome.text() ... // on the reactor's thread
//     });
//     if (auto *run = std::get_if<std::shared_ptr<CapturedRun>>(&started))
//         (*run)->cancel();
//     else
//         ... std::get<ChildProcess::SpawnError>(started) ...
//
// The program is a ChildProcess in a process group of its own (see there
// for signals, reaping and descriptors). Standard input is inherited,
// /dev/null, or the bytes of `input`, written once right after the start
// and then closed (the run wipes its copy: keep none of your own for a
// secret). Each stream keeps at most `outputCap` bytes (see OutputBuffer).
//
// When a run ends:
// - normally, once the process has exited and both streams are at their
//   end of file;
// - `drainAfterExit` seconds after the exit when a descendant still holds a
//   stream open: what it writes later is not read (unset: the streams are
//   waited for, up to the time limit);
// - when both streams have ended and the process is still alive
//   `exitWaitAfterClose` seconds later, its group is stopped and the run
//   ends as it exits (unset: the time limit stops it).
// With a sink, the chunks of each stream reach it in the order read, and
// standard error written before a chunk of standard output comes before it
// (see ChildProcess); the outcome's output and error stay empty.
//
// Reading can be paused and resumed (pauseReading): a consumer that falls
// behind, such as a slow network peer, stops the reads, and a child that
// keeps writing then blocks on its full pipe. While paused, the drain wait
// after the exit does not run (what the pipes hold is the child's own
// output, not lost to a slow reader); it starts again on resume. The time
// limit runs on regardless. A paused run ends only once it is resumed, or
// at its limit with `endAtLimit`: cancel() and terminate() do not resume it.
//
// At `timeLimit` the group is stopped (SIGTERM, SIGKILL 0.1 s later) and
// the outcome tells that the limit passed; with `endAtLimit` the streams
// are let go there too, so that the run ends as soon as the process has
// exited, even when a process outside its group holds a stream. The limit is
// dropped once the run ended with both streams closed, or once the exit
// wait has taken over; after an end by the drain limit it still stops the
// group at its time, since the descendant that holds the streams may be in
// it. The limit and the exit wait are timed on the ProcessReactor's thread,
// so they hold while the run's own reactor (the main loop, say) is busy.
// A `timeLimit` that is not a positive number sets no limit.
//
// Threads: start, cancel and terminate may be called from any thread. The
// output, the end and the completion are handled on the run's reactor (the
// options' one, else the ProcessReactor); the completion runs there exactly
// once, never from within start, and must not block: hand the outcome to
// another thread from it when needed. A run that cannot be spawned has no
// completion; start returns the spawn error instead.
//
// Lifetime: a run keeps itself until it has ended and its limit has been
// dropped or has fired, whether or not its caller still holds it. Limits:
// at most `outputCap` bytes plus one truncation notice per stream.

#include "execution/ChildProcess.h"
#include "execution/OutputBuffer.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

namespace vazu {

class Reactor;

class CapturedRun : public std::enable_shared_from_this<CapturedRun> {
public:
    struct Options {
        QString program;
        QStringList arguments;    // without the program name
        QString workingDirectory; // empty: the program's own
        ChildProcess::Input input = ChildProcess::Input::Inherit;
        QByteArray inputBytes;             // with Input::Pipe: written once, then the pipe is closed
        bool mergeErrorIntoOutput = false; // see ChildProcess::Options
        bool ownProcessGroup = true;       // see ChildProcess::Options
        double timeLimit = 10.0;
        qsizetype outputCap = OutputBuffer::DefaultCap;
        std::optional<double> drainAfterExit;
        std::optional<double> exitWaitAfterClose;
        bool endAtLimit = false;
        // Where the run is watched and its completion runs; null: the
        // ProcessReactor.
        Reactor *reactor = nullptr;
    };

    struct Outcome {
        QByteArray output;      // standard output as kept
        QByteArray error;       // standard error as kept
        int status = -1;        // the exit status, or the number of the signal that ended it
        bool timedOut = false;  // the time limit passed before the end and stopped the group
        bool cancelled = false; // cancel() came before the end
        // The text of output and error, decoded as they were read (see
        // OutputBuffer); empty with a sink.
        QString outputText;
        QString errorText;

        // Standard output, then a line feed and standard error when there is
        // any, trimmed of line breaks at both ends. The second form takes
        // the texts instead of copying them.
        QString text() const &;
        QString text() &&;
    };
    using Completion = std::function<void(Outcome)>;
    // Gets each chunk of output as read, on the run's reactor; must not block.
    using OutputSink = std::function<void(ChildProcess::Stream, const QByteArray &)>;
    using StartResult = std::variant<std::shared_ptr<CapturedRun>, ChildProcess::SpawnError>;

    static StartResult start(Options options, Completion completion);
    static StartResult start(Options options, OutputSink sink, Completion completion);

    CapturedRun(const CapturedRun &) = delete;
    CapturedRun &operator=(const CapturedRun &) = delete;

    pid_t pid() const;
    bool hasExited() const;

    // Stops the group now (SIGTERM, SIGKILL 0.1 s later) unless the process
    // has exited; the run ends as the process does, with the signal's
    // number as its status. The time limit stays.
    void terminate();
    // Until the run has ended: drops the time limit, stops the group as
    // terminate() does (unless the limit did so already; SIGKILL `killAfter`
    // seconds after the SIGTERM) and marks the outcome cancelled. Nothing
    // after the end.
    void cancel(double killAfter = 0.1);

    // Any thread. Stop and restart reading the output streams (see
    // ChildProcess::pauseReading); on the run's reactor at once, from
    // elsewhere in call order. One resume ends any number of pauses.
    void pauseReading();
    void resumeReading();

private:
    struct Private {};

public:
    CapturedRun(Private, Options options, Completion completion);

private:
    void onData(ChildProcess::Stream stream, const QByteArray &chunk);
    std::span<char> readSpace(ChildProcess::Stream stream);
    void onRead(ChildProcess::Stream stream, qsizetype count);
    OutputBuffer &buffer(ChildProcess::Stream stream)
    {
        return stream == ChildProcess::Stream::Output ? output_ : error_;
    }
    void onClosed(ChildProcess::Stream stream);
    void onExit(int status);
    void atLimit();
    void letGoAtLimit();
    void atExitWait();
    void maybeFinish(bool drainOver);
    void dropLimitLocked();
    void setPaused(bool paused);

    Options options_;
    Reactor *reactor_ = nullptr;

    // The run's reactor only.
    Completion completion_;
    OutputSink sink_;
    OutputBuffer output_;
    OutputBuffer error_;
    bool outputDone_ = false;
    bool errorDone_ = false;
    bool exited_ = false;
    int status_ = -1;
    bool finished_ = false;
    bool exitWaitArmed_ = false;
    bool paused_ = false;
    std::uint64_t drainTimer_ = 0;

    // Any thread, under the mutex: what the limit, the exit wait and the
    // callers' signals decide on. The limit and the end are one step each,
    // so the limit never signals a run that ended before it.
    mutable std::mutex mutex_;
    std::shared_ptr<ChildProcess> child_;
    bool ended_ = false;
    bool limitPassed_ = false;
    bool limitDropped_ = false;
    bool cancelled_ = false;
    std::uint64_t limitTimer_ = 0;
    std::uint64_t exitWaitTimer_ = 0;
};

} // namespace vazu
