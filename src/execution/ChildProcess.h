#pragma once

// ChildProcess: one child of the program, started with posix_spawn in a
// process group of its own, and watched by a Reactor: the ProcessReactor's
// thread unless the options name another, such as the main loop.
//
//     ChildProcess::Options options;
//     options.program = "/bin/zsh";
//     options.arguments = {"-l", "-c", "printf abc"};
//     ChildProcess::Handlers handlers;
//     handlers.onData = [](ChildProcess::Stream, const QByteArray &chunk) { ... };
//     handlers.onExit = [](int status) { ... };
//     auto child = ChildProcess::spawn(options, std::move(handlers));
//
// The child starts with an empty signal mask and every signal at its default
// disposition, in the process group whose id is its pid (set before exec,
// so no grandchild escapes the group). Every pipe end of the parent is
// close-on-exec, so no other child inherits it, and the child gets no
// descriptor besides its standard streams. Handlers run on the reactor's
// thread; they must not block and should hold their owner weakly. Standard
// error that was written before a chunk of standard output is delivered
// before that chunk.
//
// The child is reaped exactly once, by its pidfd, never by waitpid(-1). Its
// zombie is kept until a pending SIGKILL of terminateGroup() has been sent,
// so the group id cannot have been reused by then. That holds for a
// terminateGroup() that starts before the reap; one that comes later still
// signals the group, which a background job may hold, and nothing holds for
// a child that another part of the program reaped. Signals go out from the
// calling thread at once, and the SIGKILL from the reactor thread, whatever
// the child's own reactor is doing.
//
// Reading can be paused (pauseReading) and resumed: while paused, neither
// output pipe is watched, so a child that keeps writing blocks once its
// pipe is full (64 KiB) and holds no memory of this program; the exit is
// still watched and reported. A reader whose consumer falls behind pauses
// this way instead of keeping what it reads.
//
// A child object lives until its process is reaped and its pipes are
// closed, even when its owner lets go of it (a paused child keeps its pipes
// open until it is resumed or stopReading() runs).

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <variant>

namespace vazu {

class Reactor;

class ChildProcess : public std::enable_shared_from_this<ChildProcess> {
public:
    enum class Input {
        Inherit, // the program's own standard input; /dev/null when that is
                 // a terminal and the child has a group of its own (it
                 // could only stop on reading it)
        Null,    // /dev/null
        Pipe,    // a pipe written through writeInput()
    };
    enum class Stream { Output, Error };

    struct Options {
        QString program;
        QStringList arguments;    // without the program name
        QString workingDirectory; // empty: the program's own
        Input input = Input::Inherit;
        bool mergeErrorIntoOutput = false; // standard error into the output pipe
        // A process group of its own (the default). Off only for a child that
        // must reach the terminal of the program, such as a password prompt.
        bool ownProcessGroup = true;
        // Where the child is watched and its handlers run; null: the
        // ProcessReactor.
        Reactor *reactor = nullptr;
    };

    struct Handlers {
        std::function<void(Stream, const QByteArray &)> onData;
        // Instead of onData, when both are set: each read of a stream lands
        // straight in the memory that readSpace returns (a reader's spare
        // capacity; at least one byte), and onRead tells how many bytes did.
        std::function<std::span<char>(Stream)> readSpace;
        std::function<void(Stream, qsizetype)> onRead;
        std::function<void(Stream)> onClosed;   // end of file of a stream
        std::function<void(int status)> onExit; // exit status, or the signal's number
    };

    struct SpawnError {
        int error = 0; // errno
        QString description;
    };
    using SpawnResult = std::variant<std::shared_ptr<ChildProcess>, SpawnError>;

    static SpawnResult spawn(const Options &options, Handlers handlers);

    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    pid_t pid() const { return pid_; }
    bool hasExited() const { return exited_.load(); }
    std::optional<int> exitStatus() const;

    // Blocks the calling thread (never the reactor's) until the process has
    // ended or `seconds` have passed. True when it has ended. It asks the
    // process descriptor, so it holds while the child's reactor is busy, and
    // reaps the child it saw end (unless a kill of terminateGroup() is
    // pending); the exit is reported on the reactor all the same.
    bool waitForExit(double seconds);

    // Writes all of `data` into the input pipe (blocking). False with errno
    // set when there is no input pipe or the write fails.
    bool writeInput(const QByteArray &data);
    void closeInput();

    // Stops watching and closes both output pipes; no onData or onClosed
    // follows once the step has run on the reactor.
    void stopReading();

    // Any thread. Stop and restart watching both output pipes; the pipes stay
    // open and nothing is lost. Each takes effect at once when called on the
    // reactor's thread (from onData: no further chunk follows in that
    // handler's round), else as a step posted there, in call order. Not
    // counted: one resume ends any number of pauses.
    void pauseReading();
    void resumeReading();

    // Any thread. Signals the whole group (kill(-pid)); a child without a
    // group of its own is signalled alone, and only until it is reaped.
    void signalGroup(int signal);
    // Any thread. SIGTERM to the group now and SIGKILL `killAfter` seconds
    // later, whether or not the group has ended meanwhile.
    void terminateGroup(double killAfter = 0.1);

private:
    ChildProcess() = default;
    void watchPipes();
    void watchPidfd();
    void onReadable(Stream stream);
    void onPidfd();
    void closeStream(Stream stream, bool report);
    void reapIfDone();
    void releaseIfDone();
    void signalLocked(int signal);
    void watchStream(Stream stream);
    void setPaused(bool paused);
    int &fdFor(Stream stream) { return stream == Stream::Output ? outFd_ : errFd_; }

    Reactor *reactor_ = nullptr;
    pid_t pid_ = -1;
    bool ownGroup_ = true;
    int pidfd_ = -1;
    int outFd_ = -1; // the reactor's thread only after start
    int errFd_ = -1;
    bool paused_ = false; // the reactor's thread only
    std::mutex inputMutex_;
    int inFd_ = -1;

    Handlers handlers_; // the reactor's thread only
    std::atomic<bool> exited_{false};
    mutable std::mutex
        killMutex_; // guards pendingKills_, the closing of pidfd_, and reaped_ against a signal in flight
    std::atomic<bool> reaped_{false}; // written on the reactor's thread
    int pendingKills_ = 0;
    std::optional<int> reapedStatus_; // set by a waitForExit that reaped, under killMutex_
    mutable std::mutex exitMutex_;
    mutable std::condition_variable exitChanged_;
    std::optional<int> status_;
    std::shared_ptr<ChildProcess> keepAlive_; // until reaped and closed
};

} // namespace vazu
