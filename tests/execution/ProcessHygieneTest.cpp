#include "execution/ChildProcess.h"
#include "execution/CommandExecutor.h"
#include "execution/PersistentShell.h"
#include "execution/SessionRouter.h"

#include "ExecTestSupport.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

using namespace vazu;

namespace {

int openDescriptors()
{
    return static_cast<int>(QDir("/proc/self/fd").entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

// Children of this process that ended and were never reaped.
int zombieChildren()
{
    int zombies = 0;
    const QString me = QString::number(getpid());
    for (const QString &pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat("/proc/" + pid + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1] == me.toLatin1() && fields[0] == "Z")
            ++zombies;
    }
    return zombies;
}

QString runChild(const QStringList &command, const QString &workingDirectory = {})
{
    // The output comes on the reactor's thread, until after the exit.
    std::mutex outputLock;
    QByteArray output;
    std::atomic<bool> done{false};
    ChildProcess::Options options;
    options.program = command.first();
    options.arguments = command.mid(1);
    options.input = ChildProcess::Input::Null;
    options.workingDirectory = workingDirectory;
    ChildProcess::Handlers handlers;
    handlers.onData = [&](ChildProcess::Stream, const QByteArray &chunk) {
        std::lock_guard guard(outputLock);
        output += chunk;
    };
    handlers.onExit = [&](int) { done = true; };
    auto spawned = ChildProcess::spawn(options, std::move(handlers));
    EXPECT_TRUE(std::holds_alternative<std::shared_ptr<ChildProcess>>(spawned));
    EXPECT_TRUE(test::spinUntil([&] { return done.load(); }));
    test::spinUntil([] { return false; }, 0.1); // the last output chunk
    std::lock_guard guard(outputLock);
    return QString::fromUtf8(output);
}

} // namespace

TEST(ProcessHygiene, NoDescriptorOrZombieIsLeftBehind)
{
    CommandExecutor executor;
    auto runOnce = [&](const QString &command) {
        test::Capture<QString> capture;
        executor.run(command, 20.0, capture.callback());
        EXPECT_TRUE(capture.wait());
    };
    // Each reactor's own descriptors come with its first child: the runner's
    // on the main loop, the reactor thread's with any other.
    runOnce("true");
    runChild({"/bin/true"});
    test::spinUntil([] { return false; }, 0.2);
    const int before = openDescriptors();

    for (int i = 0; i < 5; ++i)
        runOnce(i % 2 ? "echo out; echo err >&2" : "exit 3");
    {
        SessionRouter router(false, {});
        for (int i = 0; i < 5; ++i) {
            test::Capture<QString> capture;
            router.runOneShot("echo hi", capture.callback(), 20.0);
            EXPECT_TRUE(capture.wait());
        }
    }
    {
        PersistentShell shell(QDir::homePath());
        shell.start();
        test::Capture<PersistentShell::ShellResult> capture;
        shell.execute("echo x", 20.0, capture.callback());
        EXPECT_TRUE(capture.wait());
        shell.stop();
    }
    EXPECT_TRUE(test::spinUntil([&] { return openDescriptors() == before && zombieChildren() == 0; }))
        << "descriptors " << openDescriptors() << " (were " << before << "), zombies " << zombieChildren();
}

TEST(ProcessHygiene, ChildrenInheritOnlyTheirStandardStreams)
{
    // Another child's pipes are open in this process meanwhile.
    PersistentShell shell(QDir::homePath());
    shell.start();
    test::Capture<PersistentShell::ShellResult> capture;
    shell.execute("true", 20.0, capture.callback());
    ASSERT_TRUE(capture.wait());

    // ls lists its own descriptors: 0-2 and the one it reads the folder with.
    const QStringList fds = runChild({"/bin/ls", "/proc/self/fd"}).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(fds, (QStringList{"0", "1", "2", "3"}));
    shell.stop();
}

TEST(ProcessHygiene, ChildStartsInItsOwnGroupWithDefaultSignals)
{
    // SigBlk and SigIgn of the child, and its group against its pid.
    const QString status =
        runChild({"/bin/sh", "-c", "grep -E '^(SigBlk|SigIgn)' /proc/self/status; ps -o pid=,pgid= -p $$"});
    SCOPED_TRACE(status.toStdString());
    auto mask = [&](const char *name) {
        const qsizetype at = status.indexOf(QLatin1String(name));
        return at < 0 ? ~0ULL : status.mid(at + qstrlen(name) + 1, 16).toULongLong(nullptr, 16);
    };
    EXPECT_EQ(mask("SigBlk:"), 0u);
    // Signals 1-31 (the C library itself keeps 32 and 33, its own, ignored
    // across posix_spawn); the test process ignores SIGPIPE.
    EXPECT_EQ(mask("SigIgn:") & 0x7fffffffULL, 0u);
    const QStringList ids = status.section('\n', 2, 2).split(' ', Qt::SkipEmptyParts);
    ASSERT_EQ(ids.size(), 2) << status.toStdString();
    EXPECT_EQ(ids[0], ids[1]);
}

// A program started from a terminal: a child in a group of its own would be
// stopped the moment it read that terminal, and sat there until its limit.
// It reads end of file instead; a child that shares the group (a password
// prompt) keeps the terminal, and standard input that is no terminal is
// still handed on.
TEST(ProcessHygiene, AChildInItsOwnGroupNeverReadsTheProgramsTerminal)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int terminal = ::open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    ASSERT_EQ(write(pipeEnds[1], "piped\n", 6), 6);
    ::close(pipeEnds[1]);
    const int savedInput = dup(STDIN_FILENO);
    ASSERT_GE(savedInput, 0);

    const struct {
        const char *name;
        int input;
        bool ownGroup;
        const char *script;
        const char *output;
    } cases[] = {
        {"own group", terminal, true, "[ -t 0 ] && echo tty; cat; echo end", "end\n"},
        {"shared group", terminal, false, "[ -t 0 ] && echo tty", "tty\n"},
        {"pipe", pipeEnds[0], true, "cat; echo end", "piped\nend\n"},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(dup2(c.input, STDIN_FILENO), STDIN_FILENO);
        QByteArray output;
        bool done = false;
        ChildProcess::Options options;
        options.program = "/bin/sh";
        options.arguments = {"-c", c.script};
        options.input = ChildProcess::Input::Inherit;
        options.ownProcessGroup = c.ownGroup;
        ChildProcess::Handlers handlers;
        handlers.onData = [&](ChildProcess::Stream, const QByteArray &chunk) { output += chunk; };
        handlers.onExit = [&](int) {
            QMetaObject::invokeMethod(
                qApp, [&] { done = true; }, Qt::QueuedConnection);
        };
        auto spawned = ChildProcess::spawn(options, std::move(handlers));
        dup2(savedInput, STDIN_FILENO);
        ASSERT_TRUE(std::holds_alternative<std::shared_ptr<ChildProcess>>(spawned)) << c.name;
        EXPECT_TRUE(test::spinUntil([&] { return done; }, 3.0)) << c.name;
        test::spinUntil([] { return false; }, 0.1); // the last output chunk
        EXPECT_EQ(output, QByteArray(c.output)) << c.name;
        if (!done)
            std::get<std::shared_ptr<ChildProcess>>(spawned)->terminateGroup();
    }
    ::close(savedInput);
    ::close(pipeEnds[0]);
    ::close(terminal);
    ::close(master);
}

TEST(ProcessHygiene, ChildInAnotherDirectoryGetsItsPWDAndTheRestOfTheEnvironment)
{
    const QString directory = QDir::homePath() + "/a folder";
    ASSERT_TRUE(QDir().mkpath(directory));
    ASSERT_NE(QDir::currentPath(), directory);
    const QStringList mine = QProcessEnvironment::systemEnvironment().toStringList();

    const QStringList child = runChild({"/usr/bin/env"}, directory).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(child.filter(QRegularExpression("^PWD=")), QStringList{"PWD=" + directory});
    QStringList others = child.filter(QRegularExpression("^(?!PWD=)"));
    QStringList expected = mine.filter(QRegularExpression("^(?!PWD=)"));
    others.sort();
    expected.sort();
    EXPECT_EQ(others, expected);

    // Without a directory of its own the child keeps ours, PWD included.
    const QStringList same = runChild({"/usr/bin/env"}).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(same.filter(QRegularExpression("^PWD=")), mine.filter(QRegularExpression("^PWD=")));
}

TEST(ProcessHygiene, LimitsStopTheGroupOnTimeWhileTheMainLoopIsBusy)
{
    // The roads are watched on the main loop, but their limits must not wait
    // for it: here it does not run at all until the process has gone.
    struct Case {
        const char *road;
        std::function<void(const QString &command, test::Capture<QString> &capture)> start;
    };
    CommandExecutor executor;
    SessionRouter router(false, {});
    const Case cases[] = {
        {"runner", [&](const QString &c, test::Capture<QString> &r) { executor.run(c, 0.3, r.callback()); }},
        {"runner started on another thread",
         [&](const QString &c, test::Capture<QString> &r) {
             std::thread([&] { executor.run(c, 0.3, r.callback()); }).join();
         }},
        {"one-shot road",
         [&](const QString &c, test::Capture<QString> &r) { router.runOneShot(c, r.callback(), 0.3); }},
    };
    const QString pidFile = QDir::homePath() + "/busy-loop.pid";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.road);
        QFile::remove(pidFile);
        test::Capture<QString> capture;
        c.start(QString("echo $$ > '%1.new' && mv '%1.new' '%1' && exec sleep 30").arg(pidFile), capture);

        const pid_t pid = test::readPidWithoutTheLoop(pidFile);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(test::endWithoutTheLoop(pid), SIGTERM) << "still running with the loop stopped";
        ASSERT_TRUE(capture.wait());
        EXPECT_FALSE(capture.result->ok());
    }
}
