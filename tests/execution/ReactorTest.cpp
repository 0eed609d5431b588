// The two reactors keep the same promises, and a child behaves the same on
// either: each test runs against the reactor thread and the main loop.

#include "execution/ChildProcess.h"
#include "execution/MainLoopReactor.h"
#include "execution/ProcessReactor.h"

#include "ExecTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QThread>

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace vazu;

namespace {

enum class Kind { thread, mainLoop };

void PrintTo(Kind kind, std::ostream *out)
{
    *out << (kind == Kind::thread ? "the reactor thread" : "the main loop");
}

Reactor &reactorOf(Kind kind)
{
    if (kind == Kind::thread)
        return ProcessReactor::shared();
    return MainLoopReactor::shared();
}

std::string nameOf(const testing::TestParamInfo<Kind> &info)
{
    return info.param == Kind::thread ? "ReactorThread" : "MainLoop";
}

class ReactorTest : public testing::TestWithParam<Kind> {
protected:
    Reactor &reactor() { return reactorOf(GetParam()); }

    // Runs `job` on the reactor's thread and waits for it.
    void onReactor(std::function<void()> job)
    {
        std::atomic<bool> done{false};
        reactor().post([&] {
            job();
            done = true;
        });
        ASSERT_TRUE(test::spinUntil([&] { return done.load(); }));
    }
};

// Collects what the reactor ran, from whichever thread.
struct Trace {
    std::mutex mutex;
    std::vector<int> items;
    void add(int item)
    {
        std::lock_guard lock(mutex);
        items.push_back(item);
    }
    std::vector<int> get()
    {
        std::lock_guard lock(mutex);
        return items;
    }
};

} // namespace

TEST_P(ReactorTest, PostedJobsRunLaterInOrderOnTheReactorsThread)
{
    Trace trace;
    std::atomic<bool> allOnReactor{true};
    onReactor([&] {
        // Posting from a job queues; it never runs the new job inside post().
        reactor().post([&] { trace.add(3); });
        trace.add(1);
        reactor().runOrPost([&] { trace.add(2); }); // on the thread: at once
    });
    std::thread other([&] {
        reactor().runOrPost([&] {
            allOnReactor = allOnReactor && reactor().isCurrent();
            trace.add(4);
        });
    });
    other.join();
    ASSERT_TRUE(test::spinUntil([&] { return trace.get().size() == 4; }));
    EXPECT_EQ(trace.get(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(allOnReactor);
}

TEST_P(ReactorTest, TimersRunByDeadlineAndCancelledOnesNever)
{
    Trace trace;
    reactor().addTimer(0.15, [&] { trace.add(3); });
    const auto cancelled = reactor().addTimer(0.05, [&] { trace.add(-1); });
    reactor().addTimer(0.10, [&] { trace.add(2); });
    reactor().addTimer(0.0, [&] { trace.add(1); });
    reactor().cancelTimer(cancelled);
    ASSERT_TRUE(test::spinUntil([&] { return trace.get().size() == 3; }));
    test::spinUntil([] { return false; }, 0.1);
    EXPECT_EQ(trace.get(), (std::vector<int>{1, 2, 3}));
}

TEST_P(ReactorTest, AnEarlierTimerFromAnotherThreadIsNotHeldUpByALaterOne)
{
    // The reactor sleeps towards a deadline a minute away; a short timer
    // added meanwhile from elsewhere must still run on time.
    std::atomic<bool> late{false}, early{false};
    const auto far = reactor().addTimer(60, [&] { late = true; });
    test::spinUntil([] { return false; }, 0.05);
    std::thread([&] { reactor().addTimer(0.05, [&] { early = true; }); }).join();
    EXPECT_TRUE(test::spinUntil([&] { return early.load(); }, 2.0));
    EXPECT_FALSE(late);
    reactor().cancelTimer(far);
}

TEST_P(ReactorTest, WatchedPipeIsReportedUntilUnwatched)
{
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    std::atomic<int> reports{0};
    bool watched = false, again = true;
    onReactor([&] {
        watched = reactor().watch(fds[0], EPOLLIN, [&, fd = fds[0]](std::uint32_t) {
            char byte;
            while (::read(fd, &byte, 1) == 1)
                ++reports;
        });
        again = reactor().watch(fds[0], EPOLLIN, [](std::uint32_t) {});
    });
    EXPECT_TRUE(watched);
    EXPECT_FALSE(again) << "one descriptor, one watcher";

    ASSERT_EQ(::write(fds[1], "ab", 2), 2);
    EXPECT_TRUE(test::spinUntil([&] { return reports == 2; }));
    onReactor([&] { reactor().unwatch(fds[0]); });
    ASSERT_EQ(::write(fds[1], "c", 1), 1);
    test::spinUntil([] { return false; }, 0.1);
    EXPECT_EQ(reports, 2);
    ::close(fds[0]);
    ::close(fds[1]);
}

namespace {

struct ChildRun {
    std::mutex mutex;
    QByteArray output, error;
    int closed = 0;
    std::optional<int> status;
    bool onReactorThread = true;

    bool finished(bool merged)
    {
        std::lock_guard lock(mutex);
        return status && closed == (merged ? 1 : 2);
    }
};

// `heldByHandlers`: an object the handlers keep, as an owner's would be.
std::shared_ptr<ChildProcess> start(Reactor &reactor, ChildRun &run, const QString &script, bool merge = false,
                                    std::shared_ptr<void> heldByHandlers = nullptr)
{
    ChildProcess::Options options;
    options.program = "/bin/sh";
    options.arguments = {"-c", script};
    options.input = ChildProcess::Input::Null;
    options.mergeErrorIntoOutput = merge;
    options.reactor = &reactor;
    ChildProcess::Handlers handlers;
    handlers.onData = [&run, &reactor](ChildProcess::Stream stream, const QByteArray &chunk) {
        std::lock_guard lock(run.mutex);
        run.onReactorThread = run.onReactorThread && reactor.isCurrent();
        (stream == ChildProcess::Stream::Output ? run.output : run.error) += chunk;
    };
    handlers.onClosed = [&run, heldByHandlers](ChildProcess::Stream) {
        std::lock_guard lock(run.mutex);
        ++run.closed;
    };
    handlers.onExit = [&run, &reactor](int status) {
        std::lock_guard lock(run.mutex);
        run.onReactorThread = run.onReactorThread && reactor.isCurrent();
        run.status = status;
    };
    auto spawned = ChildProcess::spawn(options, std::move(handlers));
    if (auto *child = std::get_if<std::shared_ptr<ChildProcess>>(&spawned))
        return *child;
    ADD_FAILURE() << std::get<ChildProcess::SpawnError>(spawned).description.toStdString();
    return nullptr;
}

} // namespace

TEST_P(ReactorTest, ChildReportsItsStreamsAndExitOnItsReactor)
{
    struct Case {
        const char *script;
        bool merge;
        QByteArray output, error;
        int status;
    };
    const Case cases[] = {
        {"printf out; printf err >&2; exit 3", false, "out", "err", 3},
        {"printf a; printf b >&2; printf c", true, "abc", "", 0},
        {"head -c 300000 /dev/zero", false, QByteArray(300000, '\0'), "", 0},
        {"kill -TERM $$", false, "", "", SIGTERM},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        ChildRun run;
        auto child = start(reactor(), run, c.script, c.merge);
        ASSERT_TRUE(child);
        ASSERT_TRUE(test::spinUntil([&] { return run.finished(c.merge); }));
        std::lock_guard lock(run.mutex);
        EXPECT_EQ(run.output, c.output);
        EXPECT_EQ(run.error, c.error);
        EXPECT_EQ(run.status, c.status);
        EXPECT_TRUE(run.onReactorThread);
        EXPECT_EQ(child->exitStatus(), c.status);
    }
}

TEST_P(ReactorTest, APausedChildBlocksOnItsFullPipeAndLosesNothing)
{
    ChildRun run;
    auto child = start(reactor(), run, "sleep 0.1; head -c 1048576 /dev/zero; printf err >&2");
    ASSERT_TRUE(child);
    child->pauseReading(); // from this thread, before the child writes
    child->pauseReading(); // pauses are not counted
    test::spinUntil([] { return false; }, 0.5);
    {
        std::lock_guard lock(run.mutex);
        EXPECT_TRUE(run.output.isEmpty());
        EXPECT_EQ(run.closed, 0);
    }
    EXPECT_FALSE(child->hasExited()); // `head` waits on the full pipe
    child->resumeReading();
    ASSERT_TRUE(test::spinUntil([&] { return run.finished(false); }));
    std::lock_guard lock(run.mutex);
    EXPECT_EQ(run.output, QByteArray(1048576, '\0'));
    EXPECT_EQ(run.error, "err");
    EXPECT_EQ(run.status, 0);
}

TEST_P(ReactorTest, TerminatingAChildStopsItsWholeGroup)
{
    ChildRun run;
    const QString pidFile = QDir::homePath() + "/reactor-group.pid";
    auto child = start(reactor(), run, "sleep 30 & echo $! > '" + pidFile + "'; wait");
    ASSERT_TRUE(child);
    const pid_t job = test::readPid(pidFile);
    ASSERT_GT(job, 0);
    // From the main thread: on the main loop this is the reactor's own
    // thread and the signal goes at once.
    child->terminateGroup();
    EXPECT_TRUE(test::spinUntil([&] { return run.finished(false); }));
    EXPECT_TRUE(test::groupGone(child->pid()));
    QFile::remove(pidFile);
}

namespace {

// Waits for a file to exist, without running the event loop.
bool appearsWithoutTheLoop(const QString &path)
{
    for (int i = 0; i < 1000 && !QFile::exists(path); ++i)
        QThread::msleep(5);
    return QFile::exists(path);
}

} // namespace

TEST_P(ReactorTest, KillFollowsTheIgnoredTermEvenWhileTheLoopDoesNotRun)
{
    // As at quit, or with a busy main thread: nothing runs the child's own
    // loop, and the group still gets its SIGKILL 0.1 s after the SIGTERM.
    ChildRun run;
    const QString ready = QDir::homePath() + "/reactor-trap.ready";
    QFile::remove(ready);
    auto child = start(reactor(), run, "trap '' TERM; : > '" + ready + "'; exec sleep 30");
    ASSERT_TRUE(child);
    ASSERT_TRUE(appearsWithoutTheLoop(ready));
    child->terminateGroup(0.1);
    EXPECT_EQ(test::endWithoutTheLoop(child->pid(), 5.0, [&] { return child->exitStatus(); }), SIGKILL);
    EXPECT_TRUE(test::spinUntil([&] { return run.finished(false); }));
}

namespace {

// The state letter of a process in /proc ('Z': a zombie); 0 when there is
// no such process.
char processState(pid_t pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = file.readAll();
    const qsizetype end = stat.lastIndexOf(')');
    return end >= 0 && end + 2 < stat.size() ? stat.at(end + 2) : 0;
}

} // namespace

TEST_P(ReactorTest, AChildEndedBeforeAPendingKillKeepsItsGroupIdUntilTheKillThenGoes)
{
    // Ended by the SIGTERM, the child stays a zombie (its pid, and with it
    // the group id, cannot be reused) until the SIGKILL has gone out; then
    // it is reaped, and the object and its handlers are let go, although
    // nobody else holds them.
    constexpr double KillAfter = 3.0;
    auto owner = std::make_shared<int>(0);
    std::weak_ptr<int> heldByHandlers = owner;
    ChildRun run;
    auto child = start(reactor(), run, "exec sleep 30", false, std::move(owner));
    ASSERT_TRUE(child);
    std::weak_ptr<ChildProcess> object = child;
    const pid_t pid = child->pid();
    child->terminateGroup(KillAfter);
    ASSERT_TRUE(test::spinUntil([&] { return run.finished(false); }));
    EXPECT_EQ(child->exitStatus(), SIGTERM);
    EXPECT_EQ(processState(pid), 'Z');
    EXPECT_TRUE(child->waitForExit(0)); // ended, and not reaped by the waiter either
    EXPECT_EQ(processState(pid), 'Z');
    child.reset();
    EXPECT_TRUE(test::spinUntil([&] { return object.expired() && heldByHandlers.expired(); }, KillAfter + 10));
    errno = 0;
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1); // reaped: no child of ours any more
    EXPECT_EQ(errno, ECHILD);
}

TEST(MainLoopChild, ReapedElsewhereStillEndsOnce)
{
    // Another part of the program reaped the child before the loop looked:
    // the end is reported once, with no status, and nothing stays watched.
    ChildRun run;
    int exits = 0;
    ChildProcess::Options options;
    options.program = "/bin/sh";
    options.arguments = {"-c", "exit 3"};
    options.input = ChildProcess::Input::Null;
    options.reactor = &MainLoopReactor::shared();
    ChildProcess::Handlers handlers;
    handlers.onClosed = [&](ChildProcess::Stream) { ++run.closed; };
    handlers.onExit = [&](int status) {
        ++exits;
        run.status = status;
    };
    auto spawned = ChildProcess::spawn(options, std::move(handlers));
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<ChildProcess>>(spawned));
    auto child = std::get<std::shared_ptr<ChildProcess>>(spawned);
    ASSERT_EQ(waitpid(child->pid(), nullptr, 0), child->pid());
    EXPECT_TRUE(test::spinUntil([&] { return exits > 0 && run.closed == 2; }));
    test::spinUntil([] { return false; }, 0.1);
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(run.status, -1);
    EXPECT_TRUE(child->hasExited());
}

TEST_P(ReactorTest, FailedSpawnLeavesNothingWatchedOrOpen)
{
    auto openDescriptors = [] {
        return QDir("/proc/self/fd").entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size();
    };
    onReactor([] {}); // the reactor's own descriptors are there before counting
    const auto before = openDescriptors();
    std::atomic<int> calls{0};
    for (ChildProcess::Input input : {ChildProcess::Input::Null, ChildProcess::Input::Pipe}) {
        std::atomic<bool> done{false};
        // Spawned on the reactor's own thread, where a child is watched at
        // once.
        reactor().post([&] {
            ChildProcess::Options options;
            options.program = QDir::homePath() + "/no-such-program";
            options.input = input;
            options.reactor = &reactor();
            ChildProcess::Handlers handlers;
            handlers.onData = [&](ChildProcess::Stream, const QByteArray &) { ++calls; };
            handlers.onClosed = [&](ChildProcess::Stream) { ++calls; };
            handlers.onExit = [&](int) { ++calls; };
            auto spawned = ChildProcess::spawn(options, std::move(handlers));
            auto *failure = std::get_if<ChildProcess::SpawnError>(&spawned);
            EXPECT_TRUE(failure && failure->error == ENOENT);
            done = true;
        });
        ASSERT_TRUE(test::spinUntil([&] { return done.load(); }));
    }
    test::spinUntil([] { return false; }, 0.1);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(openDescriptors(), before);
}

INSTANTIATE_TEST_SUITE_P(Reactors, ReactorTest, testing::Values(Kind::thread, Kind::mainLoop), nameOf);
