/*
 * Drives a SessionRouter down its one-shot, sudo, persistent-shell and remote roads and checks the
 * result, error code and text that come back. Harness wires a router to a CommandExecutor and to
 * hooks that record notices and title refreshes; local commands run as real processes, while
 * FakeRemote answers the remote ones from a script. Results arrive through callbacks, so a test
 * hands over a Capture and waits on it while the event loop turns. Where a run may report after
 * its router has gone, the Capture is declared outside the Harness's scope, because the callback
 * writes into it.
 */
#include "execution/SessionRouter.h"

#include "ExecTestSupport.h"
#include "execution/PersistentShell.h"
#include "platform/Localization.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QTimer>

using namespace vazu;

namespace {

// Run limit in seconds for tests that wait for the limit to strike. It is far shorter than the
// sleeps they start, so a process that ends early was stopped and did not finish by itself.
constexpr double Limit = 1.0;

QString home()
{
    return vazu::test::TestEnvironment::home();
}

// A remote client that records its calls and answers from a script.
class FakeRemote : public RemoteExecution {
public:
    struct Call {
        QString command;
        RemoteHost host;
        RemoteCommandKind kind;
        double timeout;
        bool fromCleanupAnswer; // sent from within cleanup's answer: no pause between
    };
    std::vector<Call> calls;
    std::vector<QString> cleanups;
    std::vector<Outcome> answers; // one per call; the last repeats
    bool staleClosed = false;     // what cleanup answers
    // True only while the cleanup's callback runs. A command sent directly from that callback sees
    // it set; one sent from a later timer does not.
    bool answeringCleanup = false;

    void execute(const QString &command, const RemoteHost &host, RemoteCommandKind kind, double timeout,
                 Completion completion) override
    {
        // Recorded before the answer is chosen, so calls.size() is at least 1 below and the index
        // cannot wrap under zero. With two answers, call 1 takes index 0, call 2 index 1, and call
        // 3 index min(3, 2) - 1 = 1 again.
        calls.push_back({command, host, kind, timeout, answeringCleanup});
        Outcome answer =
            answers.empty() ? Outcome(QString("remote ok")) : answers[std::min(calls.size(), answers.size()) - 1];
        // Answers from the event loop instead of inside execute(), as a real transport would. Both
        // captures are copies, so the pending answer does not depend on the fake or on this call's
        // locals.
        QTimer::singleShot(0, [completion, answer] { completion(answer); });
    }
    void cleanupStaleTransport(const QString &hostId, std::function<void(bool)> done) override
    {
        cleanups.push_back(hostId);
        // The answer also comes from a later turn of the loop, and staleClosed is read at that
        // moment, not when the cleanup was asked for.
        QTimer::singleShot(0, [this, done] {
            answeringCleanup = true;
            done(staleClosed);
            answeringCleanup = false;
        });
    }
};

// The one host that Harness can resolve. Its id is the address and the port joined by '#', which
// RemoteRoadKinds checks literally.
const RemoteHost Studio{"Studio", "192.168.1.20", 52731};

// The hooks capture `this` and the router is given a raw pointer to the executor, so a Harness has
// to stay where it was built and both must outlive the router.
struct Harness {
    std::shared_ptr<FakeRemote> remote = std::make_shared<FakeRemote>();
    // Read through a hook each time the router asks, so a test can choose the host after building
    // the harness.
    QString selectedHost;
    std::vector<QString> notices;
    int titleRefreshes = 0;
    std::unique_ptr<CommandExecutor> executor;
    std::unique_ptr<SessionRouter> router;

    explicit Harness(bool sessionMode = false, double limit = 20.0, CommandExecutor::Programs programs = {})
    {
        executor = std::make_unique<CommandExecutor>(programs);
        SessionRouter::Hooks hooks;
        hooks.activeRemoteHostId = [this] { return selectedHost; };
        hooks.showOutputText = [this](const QString &text) { notices.push_back(text); };
        hooks.refreshTitle = [this] { ++titleRefreshes; };
        SessionRouter::Services services;
        services.executor = executor.get();
        services.remote = remote;
        services.hostForID = [](const QString &id) -> std::optional<RemoteHost> {
            if (id == Studio.id())
                return Studio;
            // An id that resolves to nothing is what UnknownHostRunsLocally depends on.
            return std::nullopt;
        };
        services.runLimit = limit;
        router = std::make_unique<SessionRouter>(sessionMode, hooks, services);
    }
    // Ends the router while the strings, counters and executor its hooks and services refer to
    // still exist. Doing it explicitly keeps that order even if the members are rearranged.
    ~Harness() { router.reset(); }
    // Runs one command and turns the event loop until its result is in. The 30 s wait is longer
    // than the default 20 s run limit, so a stuck command is reported by the router first. If
    // nothing comes at all, the expectation fails and a -999 error is returned, which leaves
    // callers an error to inspect.
    ExecResult<QString> run(const QString &command, bool useSudo = false, std::optional<QString> password = {},
                            bool isWorkflow = false)
    {
        test::Capture<QString> capture;
        router->execute(command, isWorkflow, useSudo, password, capture.callback());
        EXPECT_TRUE(capture.wait(30)) << command.toStdString();
        return capture.result.value_or(ExecResult<QString>(ExecutionError::make(-999, "no result")));
    }
};

} // namespace

// The table fixes how output becomes text. Trailing newlines go, standard error follows standard
// output after a blank line, and an invalid UTF-8 byte turns into U+FFFD. On failure the
// description is the output if there is any ("oops"), otherwise "exit code: 3".
TEST(SessionRouter, OneShotOutcomesAndTexts)
{
    Harness h;
    EXPECT_FALSE(h.router->usesSessionMode());
    const struct {
        const char *command;
        bool ok;
        int code;
        const char *text;
    } cases[] = {
        {"true", true, 0, ""},
        {"printf abc", true, 0, "abc"},
        {"echo err >&2", true, 0, "err"},
        {"echo a; echo b >&2", true, 0, "a\n\nb"},
        {"printf 'x\\n\\n\\n'", true, 0, "x"},
        {"exit 3", false, 3, "exit code: 3"},
        {"echo oops; exit 3", false, 3, "oops"},
        {"exit 15", false, 15, "exit code: 15"},
        {"printf 'hello\\377world\\n'", true, 0, "hello\xEF\xBF\xBDworld"},
        {"printf '\\377' >&2; exit 2", false, 2, "\xEF\xBF\xBD"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        auto result = h.run(QString::fromUtf8(c.command));
        ASSERT_EQ(result.ok(), c.ok);
        if (c.ok) {
            EXPECT_EQ(result.value(), QString::fromUtf8(c.text));
        } else {
            EXPECT_EQ(result.error().domain, "Zendarlowe");
            EXPECT_EQ(result.error().code, c.code);
            EXPECT_EQ(result.error().description, QString::fromUtf8(c.text));
        }
    }
}

TEST(SessionRouter, OneShotLimitKillsTheGroup)
{
    Harness h(false, Limit);
    auto result = h.run("sleep 20");
    ASSERT_FALSE(result.ok());
    // The number of SIGTERM, reported in the same form as a plain `exit 15`.
    EXPECT_EQ(result.error().code, 15);
    EXPECT_EQ(result.error().description, "exit code: 15");
}

TEST(SessionRouter, OneShotBackgroundJobDoesNotHoldTheResultAndIsStoppedAtTheLimit)
{
    Harness h(false, Limit);
    const QString pidFile = home() + "/oneshot-bg.pid";
    QFile::remove(pidFile);
    QElapsedTimer clock;
    clock.start();
    // The shell leads its own process group, so the pid it writes is also the group id. That lets
    // the test follow the background sleep after the shell itself has exited.
    auto result = h.run(QString("echo $$ > '%1'; sleep 30 & exit 0").arg(pidFile));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value(), "");
    // Well under the 30 s for which the sleep keeps the output pipe open, so the result cannot
    // have waited for that pipe to close.
    EXPECT_LT(clock.elapsed(), 5000);
    const pid_t pgid = test::readPid(pidFile);
    ASSERT_GT(pgid, 0);
    EXPECT_TRUE(test::groupGone(pgid));
}

TEST(SessionRouter, OneShotOutputIsCapped)
{
    Harness h;
    auto result = h.run("head -c 12000000 /dev/zero | tr '\\0' a");
    ASSERT_TRUE(result.ok());
    // 10485760 bytes is 10 MiB, which the 12000000 bytes produced exceed; the 34 more are the
    // UTF-8 length of the truncation notice, its leading newline included.
    EXPECT_LE(result.value().toUtf8().size(), 10485760 + 34);
    // A small last chunk that fits again may follow the notice.
    EXPECT_TRUE(result.value().contains(QStringLiteral("\n[⚠️ 输出过长，已截断]")));
}

TEST(SessionRouter, CancelStopsTheOneShotRun)
{
    Harness h;
    test::Capture<QString> capture;
    h.router->execute("sleep 30", false, false, std::nullopt, capture.callback());
    // Gives the process time to start, so that the cancel meets a running command.
    test::spinUntil([] { return false; }, 0.3);
    h.router->cancel();
    ASSERT_TRUE(capture.wait());
    ASSERT_FALSE(capture.result->ok());
    EXPECT_EQ(capture.result->error().code, 15);
}

TEST(SessionRouter, KillTimerOutlivesTheSession)
{
    const QString first = home() + "/first.pid";
    QFile::remove(first);
    test::Capture<QString> a, b; // the runs report after the session is gone
    {
        Harness h(false, Limit);
        h.router->execute(QString("echo $$ > '%1'; sleep 30").arg(first), false, false, std::nullopt, a.callback());
        // The first run must be under way before the second replaces it; its pid file is read
        // again after the session has ended.
        ASSERT_GT(test::readPid(first), 0);
        // A second run replaces the first as the session's active task.
        h.router->execute("sleep 30", false, false, std::nullopt, b.callback());
    } // the session ends: only the second run is stopped by it
    // The first run is no longer the active task when the session goes, so only its own 1 s limit
    // can end its 30 s sleep. That limit has to work without the router and the executor, both
    // destroyed by now.
    const pid_t pgid = test::readPid(first);
    EXPECT_TRUE(test::groupGone(pgid));
    ASSERT_TRUE(a.wait() && b.wait());
    EXPECT_EQ(a.result->error().code, 15);
}

TEST(SessionRouter, SessionGoingAwayStopsItsRunWithoutTheEventLoop)
{
    // As when the program quits: the session is destroyed and no event loop
    // runs after it, yet its one-shot process is signalled.
    const QString file = home() + "/quitting.pid";
    QFile::remove(file);
    test::Capture<QString> capture;
    pid_t pid = 0;
    {
        Harness h;
        h.router->execute(QString("echo $$ > '%1'; sleep 30").arg(file), false, false, std::nullopt,
                          capture.callback());
        pid = test::readPid(file);
        ASSERT_GT(pid, 0);
    }
    EXPECT_EQ(test::endWithoutTheLoop(pid), SIGTERM) << "still running after the session went away";
    // Lets the callback run before the Capture it writes to goes out of scope.
    ASSERT_TRUE(capture.wait());
}

TEST(SessionRouter, SudoRoad)
{
    // Without a password: failure at once, on the calling thread.
    {
        Harness h;
        std::optional<ExecResult<QString>> immediate;
        // The result is checked without turning the loop, so a callback delivered later would fail
        // the next assertion.
        h.router->execute("true", false, true, std::nullopt, [&](ExecResult<QString> r) { immediate.emplace(r); });
        ASSERT_TRUE(immediate.has_value());
        EXPECT_EQ(immediate->error().code, -1);
        EXPECT_EQ(immediate->error().description, platform::localized("error.sudo.missing.password"));
    }
    // Stands in for sudo. It drops leading options, shifting once more for -p because that one
    // takes a value, then reads the password as one line from standard input. A wrong one gives
    // sudo's own messages and exit code 1; the right one replaces the script with the command and
    // up to three arguments.
    const QString sudo = test::writeScript(home() + "/router-sudo", R"(#!/bin/bash
while [ "${1#-}" != "$1" ]; do [ "$1" = -p ] && shift; shift; done
IFS= read -r password
if [ "$password" != "pw" ]; then echo "Sorry, try again." >&2; echo "sudo: 1 incorrect password attempt" >&2; exit 1; fi
exec "$1" "$2" "$3" "$4"
)");
    Harness h(false, 20.0, CommandExecutor::Programs{"/bin/zsh", sudo});
    auto ok = h.run("printf root", true, QString("pw"));
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok.value(), "root");
    EXPECT_TRUE(h.router->sudoAuth().activeExecution().has_value());

    // An empty password is a password: it reaches sudo.
    auto wrong = h.run("true", true, QString(""));
    ASSERT_FALSE(wrong.ok());
    // Distinct from the -1 above, which means that no password was given at all.
    EXPECT_EQ(wrong.error().code, -2);
    EXPECT_EQ(wrong.error().description, platform::localized("error.sudo.wrong.password"));
}

TEST(SessionRouter, SessionModeKeepsTheDirectoryAndReportsIt)
{
    QDir().mkpath(home() + "/proj");
    Harness h(true);
    ASSERT_TRUE(h.router->usesSessionMode());
    ASSERT_TRUE(h.run("cd proj").ok());
    auto pwd = h.run("pwd");
    ASSERT_TRUE(pwd.ok());
    EXPECT_EQ(pwd.value(), home() + "/proj");
    // The title hook may run after the results have arrived, so the refreshes are waited for
    // before the router's directory is compared.
    ASSERT_TRUE(test::spinUntil([&] { return h.titleRefreshes >= 2; }));
    EXPECT_EQ(h.router->currentWorkingDirectory(), home() + "/proj");

    // Cancel interrupts the shell's command; the shell lives on.
    test::Capture<QString> capture;
    const QString started = home() + "/router-started";
    QFile::remove(started);
    // The marker file is created by the same command just before its sleep, so once it exists the
    // cancel reaches this command and not an idle shell.
    h.router->execute(QString(": > '%1'; sleep 30").arg(started), false, false, std::nullopt, capture.callback());
    ASSERT_TRUE(test::spinUntil([&] { return QFile::exists(started); }));
    test::spinUntil([] { return false; }, 0.1);
    h.router->cancel();
    ASSERT_TRUE(capture.wait());
    // 128 + 2, the shell convention for a command ended by SIGINT.
    EXPECT_EQ(capture.result->error().code, 130);
    EXPECT_EQ(h.run("pwd").value(), home() + "/proj");
}

TEST(SessionRouter, CrashedShellIsReplacedAndEndlessCrashesAreBounded)
{
    {
        Harness h(true);
        auto ended = h.run("exit");
        EXPECT_EQ(ended.error().description, "会话已结束");
        ASSERT_TRUE(test::spinUntil([&] { return h.notices.size() == 1; }));
        EXPECT_EQ(h.notices[0], platform::localized("session.reset.notice"));
        EXPECT_EQ(h.run("echo back").value(), "back");
    }
    // A shell that a command ended does not count towards the limit: the
    // user may type `exit` as often as they like.
    {
        Harness h(true);
        // Two more than the limit: if typed exits were counted, the loop would run past it and the
        // failure notice would take the place of a reset notice.
        const size_t exits = SessionRouter::MaxConsecutiveShellResets + 2;
        for (size_t i = 1; i <= exits; ++i) {
            EXPECT_EQ(h.run("exit").error().description, "会话已结束");
            ASSERT_TRUE(test::spinUntil([&] { return h.notices.size() == i; }));
        }
        EXPECT_EQ(h.notices, std::vector<QString>(exits, platform::localized("session.reset.notice")));
        ASSERT_NE(h.router->persistentShell(), nullptr);
        EXPECT_EQ(h.run("X=kept").ok(), true);
        EXPECT_EQ(h.run("echo $X").value(), "kept"); // still one shell across commands
    }
    // A start-up file that ends every shell at once.
    test::writeScript(home() + "/.zshrc", "exit 0\n");
    {
        Harness h(true);
        // One notice more than the permitted resets; the last one says that the router has given
        // up. From then on there is no persistent shell and commands take the one-shot road.
        ASSERT_TRUE(test::spinUntil([&] { return h.notices.size() == SessionRouter::MaxConsecutiveShellResets + 1; }));
        EXPECT_EQ(h.notices.back(), platform::localized("session.reset.failed"));
        EXPECT_EQ(h.router->persistentShell(), nullptr);
        // Works with the start-up file still in place, since zsh reads .zshrc only for interactive
        // shells.
        auto oneShot = h.run("printf fallback");
        // Removed ahead of the assertions, because a failing ASSERT returns from the test and
        // would leave the file behind.
        QFile::remove(home() + "/.zshrc");
        ASSERT_TRUE(oneShot.ok());
        EXPECT_EQ(oneShot.value(), "fallback");
    }
    QFile::remove(home() + "/.zshrc");
}

// Sudo takes precedence when a command is also a workflow. No password is passed, yet the remote
// sudo cases go out, whereas the local road refuses them at once. Each run is preceded by one
// cleanup for the host's id.
TEST(SessionRouter, RemoteRoadKinds)
{
    const struct {
        bool useSudo;
        bool isWorkflow;
        RemoteCommandKind kind;
    } cases[] = {
        {false, false, RemoteCommandKind::command},
        {true, false, RemoteCommandKind::sudo},
        {false, true, RemoteCommandKind::workflow},
        {true, true, RemoteCommandKind::sudo},
    };
    for (const auto &c : cases) {
        Harness h;
        h.selectedHost = Studio.id();
        auto result = h.run("uname", c.useSudo, std::nullopt, c.isWorkflow);
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result.value(), "remote ok");
        ASSERT_EQ(h.remote->calls.size(), 1u);
        EXPECT_EQ(h.remote->calls[0].kind, c.kind);
        EXPECT_EQ(h.remote->calls[0].host, Studio);
        EXPECT_EQ(h.remote->calls[0].timeout, 20.0);
        EXPECT_EQ(h.remote->cleanups, std::vector<QString>{"192.168.1.20#52731"});
    }
}

TEST(SessionRouter, RemotePausesOnlyAfterAStaleTransportWasClosed)
{
    for (const bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "stale transport closed" : "nothing stale");
        Harness h;
        h.selectedHost = Studio.id();
        h.remote->staleClosed = closed;
        auto result = h.run("uname");
        ASSERT_TRUE(result.ok());
        ASSERT_EQ(h.remote->calls.size(), 1u);
        // Nothing closed: the command goes out from the cleanup's answer
        // itself; a closed transport puts the pause (a timer) between them.
        EXPECT_EQ(h.remote->calls[0].fromCleanupAnswer, !closed);
    }
}

TEST(SessionRouter, RemoteConnectionErrorIsRetriedOnceOthersAreNot)
{
    Harness h;
    h.selectedHost = Studio.id();
    // The first attempt gets the connection error and the retry gets the text. Each attempt does
    // its own cleanup, hence two calls and two cleanups.
    h.remote->answers = {RemoteExecError::connection("refused"), QString("second try")};
    auto retried = h.run("ls");
    ASSERT_TRUE(retried.ok());
    EXPECT_EQ(retried.value(), "second try");
    EXPECT_EQ(h.remote->calls.size(), 2u);
    EXPECT_EQ(h.remote->cleanups.size(), 2u);

    Harness twice;
    twice.selectedHost = Studio.id();
    // The second error is the one reported. FakeRemote would repeat it for a third attempt, so the
    // call count is what shows that the router stopped after two.
    twice.remote->answers = {RemoteExecError::connection("refused"), RemoteExecError::connection("still refused")};
    auto failed = twice.run("ls");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().description, "still refused");
    EXPECT_EQ(twice.remote->calls.size(), 2u);

    // Errors from the server or from the command itself mean the host was reached, so a retry
    // could run the command twice. They are passed on with their text and exit code after a single
    // call.
    for (const RemoteExecError &error :
         {RemoteExecError::server("timed out"), RemoteExecError::commandFailed(2, "no such file")}) {
        Harness once;
        once.selectedHost = Studio.id();
        once.remote->answers = {error};
        auto result = once.run("ls");
        once.router->cancel(); // a remote run is not stopped by cancel
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().description, error.text);
        EXPECT_EQ(result.error().code, error.exitCode);
        EXPECT_EQ(once.remote->calls.size(), 1u);
    }
}

TEST(SessionRouter, UnknownHostRunsLocally)
{
    Harness h;
    h.selectedHost = "nowhere#1";
    auto result = h.run("printf local");
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value(), "local");
    EXPECT_TRUE(h.remote->calls.empty());
}

TEST(SessionRouter, HandlersDoNothingOnceTheRouterIsGone)
{
    SessionRouter::ExecuteHandler execute;
    SessionRouter::CancelHandler cancel;
    {
        Harness h;
        execute = h.router->executeHandler();
        cancel = h.router->cancelHandler();
    }
    int calls = 0;
    // On a live router, sudo without a password calls back at once, as SudoRoad shows. Zero calls
    // here therefore means that the handler dropped the request, completion included.
    execute("true", false, true, std::nullopt, [&](ExecResult<QString>) { ++calls; });
    cancel();
    test::spinUntil([] { return false; }, 0.1);
    EXPECT_EQ(calls, 0);
}
