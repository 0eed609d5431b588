#include "execution/ChildProcess.h"

#include "execution/ProcessReactor.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

extern char **environ;

namespace vazu {

namespace {

constexpr std::size_t ReadChunk = 64 * 1024;
constexpr int ReadsPerEvent = 16;

void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

ChildProcess::SpawnError errorFrom(int err, const char *what)
{
    return {err, QString::fromUtf8(what) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(err))};
}

// The program writes into pipes whose reader may be gone: a broken pipe is an
// error return, never a signal that ends the program.
void ignoreBrokenPipes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            ::signal(SIGPIPE, SIG_IGN);
    });
}

// A pipe whose ends close with it unless taken.
struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() = default;
    Pipe(const Pipe &) = delete;
    Pipe &operator=(const Pipe &) = delete;
    ~Pipe()
    {
        closeFd(read);
        closeFd(write);
    }
    bool open()
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return false;
        read = fds[0];
        write = fds[1];
        return true;
    }
};

// An object of posix_spawn (its file actions, its attributes), made with
// its init function and destroyed with its owner.
template <typename T, int (*Init)(T *), int (*Destroy)(T *)>
class SpawnObject {
public:
    SpawnObject() { Init(&object_); }
    ~SpawnObject() { Destroy(&object_); }
    SpawnObject(const SpawnObject &) = delete;
    SpawnObject &operator=(const SpawnObject &) = delete;
    T *get() { return &object_; }

private:
    T object_;
};
using SpawnFileActions =
    SpawnObject<posix_spawn_file_actions_t, posix_spawn_file_actions_init, posix_spawn_file_actions_destroy>;
using SpawnAttributes = SpawnObject<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

// A NULL-terminated list of C strings over storage of its own.
struct CStrings {
    std::vector<QByteArray> storage;
    std::vector<char *> pointers;

    char **data() { return pointers.data(); }
};

// The program name followed by the arguments, in the local encoding.
CStrings argumentVector(const QByteArray &program, const QStringList &arguments)
{
    CStrings argv;
    argv.storage.reserve(static_cast<std::size_t>(arguments.size()) + 1);
    argv.storage.push_back(program);
    for (const QString &argument : arguments)
        argv.storage.push_back(argument.toLocal8Bit());
    argv.pointers.reserve(argv.storage.size() + 1);
    for (QByteArray &item : argv.storage)
        argv.pointers.push_back(item.data());
    argv.pointers.push_back(nullptr);
    return argv;
}

// The program's environment, with PWD naming `directory` (absolute) as a
// shell's own `cd` would leave it: a stale PWD sends a starting zsh walking
// up the tree and reading every parent directory to find out where it is.
// Empty (no pointers) when the child starts in the program's own directory:
// it gets `environ` as it is.
CStrings environmentFor(const QByteArray &directory)
{
    CStrings environment;
    if (!directory.startsWith('/'))
        return environment;
    std::size_t count = 0;
    for (char **entry = environ; entry && *entry; ++entry)
        ++count;
    environment.pointers.reserve(count + 2);
    environment.storage.push_back(QByteArrayLiteral("PWD=") + directory);
    char *pwd = environment.storage.front().data();
    bool replaced = false;
    for (char **entry = environ; entry && *entry; ++entry) {
        if (std::strncmp(*entry, "PWD=", 4) != 0) {
            environment.pointers.push_back(*entry);
        } else if (!replaced) {
            environment.pointers.push_back(pwd);
            replaced = true;
        }
    }
    if (!replaced)
        environment.pointers.push_back(pwd);
    environment.pointers.push_back(nullptr);
    return environment;
}

// The child's standard streams and directory. A child in a group of its own
// is a background job of this program's terminal: reading it would stop the
// child (SIGTTIN) until someone kills it, so it reads /dev/null instead, as
// it does when the program was started from the desktop. Nothing but the
// three standard streams reaches the child, also no descriptor that this
// program inherited or a library opened without close-on-exec.
void addStreams(SpawnFileActions &actions, const ChildProcess::Options &options, const Pipe &in, const Pipe &out,
                const Pipe &err, const QByteArray &directory)
{
    const bool terminalInput =
        options.input == ChildProcess::Input::Inherit && options.ownProcessGroup && isatty(STDIN_FILENO);
    if (options.input == ChildProcess::Input::Pipe)
        posix_spawn_file_actions_adddup2(actions.get(), in.read, STDIN_FILENO);
    else if (options.input == ChildProcess::Input::Null || terminalInput)
        posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(actions.get(), out.write, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(actions.get(), options.mergeErrorIntoOutput ? out.write : err.write,
                                     STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
    if (!directory.isEmpty())
        posix_spawn_file_actions_addchdir_np(actions.get(), directory.constData());
}

// An empty signal mask, every signal at its default, and the group.
void setSignalsAndGroup(SpawnAttributes &attributes, bool ownProcessGroup)
{
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(attributes.get(), &none);
    posix_spawnattr_setsigdefault(attributes.get(), &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (ownProcessGroup) {
        posix_spawnattr_setpgroup(attributes.get(), 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(attributes.get(), flags);
}

} // namespace

ChildProcess::SpawnResult ChildProcess::spawn(const Options &options, Handlers handlers)
{
    ignoreBrokenPipes();

    Pipe out, err, in;
    if (!out.open() || (!options.mergeErrorIntoOutput && !err.open()) || (options.input == Input::Pipe && !in.open()))
        return errorFrom(errno, "pipe");

    const QByteArray directory = options.workingDirectory.toLocal8Bit();
    const QByteArray program = options.program.toLocal8Bit();
    SpawnFileActions actions;
    addStreams(actions, options, in, out, err, directory);
    SpawnAttributes attributes;
    setSignalsAndGroup(attributes, options.ownProcessGroup);
    CStrings argv = argumentVector(program, options.arguments);
    CStrings environment = environmentFor(directory);

    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.constData(), actions.get(), attributes.get(), argv.data(),
                               environment.pointers.empty() ? environ : environment.data());
    closeFd(out.write);
    closeFd(err.write);
    closeFd(in.read);
    if (rc != 0)
        return errorFrom(rc, program.constData()); // the pipes close with their owners

    // The rest runs while the child starts: the parent's ends read without
    // blocking, and are watched with the process descriptor.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) {
        const int e = errno;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return errorFrom(e, "pidfd_open");
    }
    fcntl(out.read, F_SETFL, O_NONBLOCK);
    if (err.read >= 0)
        fcntl(err.read, F_SETFL, O_NONBLOCK);

    std::shared_ptr<ChildProcess> child(new ChildProcess);
    child->reactor_ = options.reactor ? options.reactor : &ProcessReactor::shared();
    child->ownGroup_ = options.ownProcessGroup;
    child->handlers_ = std::move(handlers);
    child->outFd_ = std::exchange(out.read, -1);
    child->errFd_ = std::exchange(err.read, -1);
    child->inFd_ = std::exchange(in.write, -1);
    child->pid_ = pid;
    child->pidfd_ = pidfd;
    child->keepAlive_ = child;
    if (child->reactor_->isCurrent()) {
        // Nothing is reported before this thread returns to its loop.
        child->watchPipes();
        child->watchPidfd();
    } else {
        child->reactor_->post([child] {
            child->watchPipes();
            child->watchPidfd();
        });
    }
    return child;
}

ChildProcess::~ChildProcess()
{
    closeFd(outFd_);
    closeFd(errFd_);
    closeFd(inFd_);
    closeFd(pidfd_);
}

std::optional<int> ChildProcess::exitStatus() const
{
    std::lock_guard lock(exitMutex_);
    return status_;
}

bool ChildProcess::waitForExit(double seconds)
{
    const auto deadline = std::chrono::steady_clock::now()
                          + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(std::max(0.0, seconds)));
    // The process descriptor itself tells the end: the child's reactor may
    // be the main loop, held up by the very caller that waits here.
    int fd = -1;
    {
        std::lock_guard lock(killMutex_);
        if (reaped_)
            return true;
        if (pidfd_ >= 0)
            fd = fcntl(pidfd_, F_DUPFD_CLOEXEC, 0);
    }
    if (fd >= 0) {
        bool ended = false;
        while (true) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd ready{fd, POLLIN, 0};
            const int n = ::poll(&ready, 1, static_cast<int>(std::max<std::int64_t>(0, left.count())));
            if (n < 0 && errno == EINTR)
                continue;
            ended = n > 0;
            break;
        }
        ::close(fd);
        if (ended) {
            // Reaped here unless a kill is pending, so that the child is gone
            // even when its reactor does not run again (a program that
            // quits after stopping it); its status still reaches onExit.
            std::lock_guard lock(killMutex_);
            if (!reaped_ && pendingKills_ == 0 && pidfd_ >= 0) {
                siginfo_t info{};
                if (waitid(P_PIDFD, static_cast<id_t>(pidfd_), &info, WEXITED | WNOHANG) == 0 && info.si_pid != 0) {
                    reapedStatus_ = info.si_status;
                    reaped_ = true;
                }
            }
            return true;
        }
    }
    std::unique_lock lock(exitMutex_);
    return exitChanged_.wait_until(lock, deadline, [this] { return status_.has_value(); });
}

bool ChildProcess::writeInput(const QByteArray &data)
{
    std::lock_guard lock(inputMutex_);
    if (inFd_ < 0) {
        errno = EBADF;
        return false;
    }
    const char *p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(inFd_, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

void ChildProcess::closeInput()
{
    std::lock_guard lock(inputMutex_);
    closeFd(inFd_);
}

void ChildProcess::watchPipes()
{
    if (paused_)
        return;
    watchStream(Stream::Output);
    watchStream(Stream::Error);
}

void ChildProcess::watchStream(Stream stream)
{
    const int fd = fdFor(stream);
    if (fd < 0)
        return;
    auto self = shared_from_this();
    reactor_->watch(fd, EPOLLIN, [self, stream](std::uint32_t events) {
        // Hung up and nothing to read: the pipe is empty and has no writer
        // left, so it is at its end without a read (and without room made
        // for one).
        if ((events & EPOLLHUP) && !(events & EPOLLIN))
            self->closeStream(stream, true);
        else
            self->onReadable(stream);
    });
}

void ChildProcess::pauseReading()
{
    auto self = shared_from_this();
    reactor_->runOrPost([self] { self->setPaused(true); });
}

void ChildProcess::resumeReading()
{
    auto self = shared_from_this();
    reactor_->runOrPost([self] { self->setPaused(false); });
}

void ChildProcess::setPaused(bool paused)
{
    if (paused_ == paused)
        return;
    paused_ = paused;
    if (paused) {
        if (outFd_ >= 0)
            reactor_->unwatch(outFd_);
        if (errFd_ >= 0)
            reactor_->unwatch(errFd_);
    } else {
        watchPipes();
    }
}

void ChildProcess::watchPidfd()
{
    auto self = shared_from_this();
    reactor_->watch(pidfd_, EPOLLIN, [self](std::uint32_t) { self->onPidfd(); });
}

void ChildProcess::onReadable(Stream stream)
{
    const bool direct = handlers_.readSpace && handlers_.onRead;
    char buffer[ReadChunk]; // for onData
    for (int i = 0; i < ReadsPerEvent; ++i) {
        const int fd = fdFor(stream);
        if (fd < 0 || paused_)
            return; // closed, or paused by a handler of this round
        const std::span<char> space = direct ? handlers_.readSpace(stream) : std::span<char>(buffer, ReadChunk);
        const ssize_t n = ::read(fd, space.data(), space.size());
        if (n > 0) {
            // What the child wrote to standard error before this output is
            // in its pipe already: hand it over first, so a reader that ends
            // on a line of the output has the errors before it. (A direct
            // reader's space for this stream stays its own meanwhile.)
            if (stream == Stream::Output && errFd_ >= 0)
                onReadable(Stream::Error);
            if (direct)
                handlers_.onRead(stream, n);
            else if (handlers_.onData)
                handlers_.onData(stream, QByteArray(buffer, n));
            continue;
        }
        if (direct)
            handlers_.onRead(stream, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        closeStream(stream, true); // end of file, or a read error
        return;
    }
}

void ChildProcess::closeStream(Stream stream, bool report)
{
    int &fd = fdFor(stream);
    if (fd < 0)
        return;
    if (!paused_)
        reactor_->unwatch(fd);
    closeFd(fd);
    if (report && handlers_.onClosed)
        handlers_.onClosed(stream);
    releaseIfDone();
}

void ChildProcess::stopReading()
{
    auto self = shared_from_this();
    reactor_->post([self] {
        self->closeStream(Stream::Output, false);
        self->closeStream(Stream::Error, false);
    });
}

void ChildProcess::onPidfd()
{
    if (exited_)
        return;
    int status = 0;
    {
        // The status and the reap in one call, unless a kill is pending:
        // then WNOWAIT keeps the zombie, and with it the group id, until the
        // SIGKILL has gone out. Under the lock, as a signal checks reaped_.
        // WNOHANG: a readiness report that was not the end never blocks the
        // reactor's thread (the main loop, for some children).
        std::lock_guard lock(killMutex_);
        const bool keep = pendingKills_ > 0;
        siginfo_t info{};
        if (waitid(P_PIDFD, static_cast<id_t>(pidfd_), &info, WEXITED | WNOHANG | (keep ? WNOWAIT : 0)) == 0) {
            if (info.si_pid == 0)
                return;              // still running
            status = info.si_status; // the exit code, or the number of the signal that ended it
            reaped_ = !keep;
        } else if (errno == EINTR) {
            return; // the descriptor is still readable: the next round asks again
        } else {
            // Nobody can wait for it any more: reaped by waitForExit (which
            // kept its status), or elsewhere (no status to tell). Watching
            // on would report this forever.
            status = reapedStatus_.value_or(-1);
            reaped_ = true;
        }
    }
    {
        std::lock_guard lock(exitMutex_);
        status_ = status;
        exited_ = true;
    }
    exitChanged_.notify_all();
    // The owner hears of the end first (its completion is usually waiting
    // for just this); the bookkeeping after it changes nothing it sees.
    if (handlers_.onExit)
        handlers_.onExit(status);
    // Unwatched before the close: a waitForExit in flight holds a duplicate,
    // which would keep a closed descriptor in the set.
    reactor_->unwatch(pidfd_);
    if (reaped_) {
        std::lock_guard lock(killMutex_);
        closeFd(pidfd_); // nothing left to reap
    }
    reapIfDone(); // a kill is pending: once it has gone out
    releaseIfDone();
}

void ChildProcess::reapIfDone()
{
    if (!exited_ || reaped_)
        return;
    {
        std::lock_guard lock(killMutex_);
        if (pendingKills_ > 0)
            return;
        siginfo_t info{};
        waitid(P_PIDFD, static_cast<id_t>(pidfd_), &info, WEXITED | WNOHANG);
        reaped_ = true;
        closeFd(pidfd_);
    }
}

void ChildProcess::releaseIfDone()
{
    if (!reaped_ || outFd_ >= 0 || errFd_ >= 0)
        return;
    // Nothing more can be reported: drop the owner's handlers (they may hold
    // the owner, which may hold us) and let the object go. At once: every
    // step that gets here runs from a handler, timer or job of the reactor
    // that holds the object itself until it returns, and none of the
    // owner's handlers is running.
    Handlers dropped = std::move(handlers_);
    handlers_ = {};
    keepAlive_.reset();
}

void ChildProcess::signalGroup(int signal)
{
    std::lock_guard lock(killMutex_);
    signalLocked(signal);
}

void ChildProcess::signalLocked(int signal)
{
    if (pid_ <= 0)
        return;
    if (ownGroup_)
        ::kill(-pid_, signal);
    else if (!reaped_)
        ::kill(pid_, signal); // the program's own group: only the child itself
}

void ChildProcess::terminateGroup(double killAfter)
{
    // The signals never wait for the child's own reactor: a main loop that
    // is busy, or that no longer runs because the program is quitting, must
    // not keep a process alive. The pending kill keeps the zombie, and with
    // it the group id, until the SIGKILL has gone out.
    {
        std::lock_guard lock(killMutex_);
        signalLocked(SIGTERM);
        ++pendingKills_;
    }
    auto self = shared_from_this();
    ProcessReactor::shared().addTimer(killAfter, [self] {
        {
            std::lock_guard lock(self->killMutex_);
            self->signalLocked(SIGKILL);
            --self->pendingKills_;
        }
        self->reactor_->post([self] {
            self->reapIfDone();
            self->releaseIfDone();
        });
    });
}

} // namespace vazu
