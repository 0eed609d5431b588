/*
 * Checks how RemoteShortcutActions prepares, permits, sends and retries remote commands, without a
 * network. Bench builds the actions over temporary stores holding one host, one alias and two
 * allowed capabilities, and a ScriptedRemote takes the place of the transport. A call passes the
 * policy checks, then a cleanup, then execute, whose scripted outcome comes back through the
 * callback that Bench::wait is waiting for. The tests compare that result and also what the remote
 * recorded, since a refused call must leave no trace there.
 */
#include "app/RemoteShortcutActions.h"

#include "platform/InMemorySecretStore.h"
#include "platform/Localization.h"
#include "stores/AliasStore.h"
#include "stores/KeychainHelper.h"
#include "stores/RemoteAccessPolicyStore.h"
#include "stores/RemoteHostStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <deque>

using namespace vazu;

namespace {

// Answers each execute with the next scripted outcome and records the call.
class ScriptedRemote final : public RemoteExecution {
public:
    std::deque<Outcome> script;
    QStringList commands;
    QList<RemoteCommandKind> kinds;
    int cleanups = 0;
    bool staleClosed = false; // what cleanup answers
    bool answeringCleanup = false;
    QList<bool> fromCleanupAnswer; // per call: sent from within cleanup's answer, no pause between

    void execute(const QString &command, const RemoteHost &, RemoteCommandKind kind, double timeout,
                 Completion completion) override
    {
        EXPECT_EQ(timeout, 10.0);
        commands.append(command);
        kinds.append(kind);
        fromCleanupAnswer.append(answeringCleanup);
        // Taken off the script before completion is called, because the completion may send a
        // retry at once and re-enter execute, which must then find the second outcome. An
        // exhausted script answers with an empty success.
        Outcome next = script.empty() ? Outcome(QString()) : script.front();
        if (!script.empty())
            script.pop_front();
        completion(next);
    }
    void cleanupStaleTransport(const QString &, std::function<void(bool)> done) override
    {
        ++cleanups;
        // True only while done runs, so an execute sent straight from the answer records true and
        // one sent later from a timer records false.
        answeringCleanup = true;
        done(staleClosed);
        answeringCleanup = false;
    }
};

// Declaration order matters: the stores are built from folder and keychain, and actions holds
// pointers to the stores, so it is built last and destroyed first.
struct Bench {
    QTemporaryDir folder;
    platform::InMemorySecretStore secrets;
    KeychainHelper keychain{secrets};
    RemoteHostStore hosts{keychain, folder.path()};
    AliasStore aliases{folder.path()};
    RemoteAccessPolicyStore policy{folder.path()};
    std::shared_ptr<ScriptedRemote> remote = std::make_shared<ScriptedRemote>();
    RemoteShortcutActions actions{{remote, &hosts, &aliases, &policy}};

    Bench()
    {
        hosts.hosts.append(RemoteHost{"Office", "10.0.0.5", 52731});
        aliases.setAliases({{"ll", "ls -la"}});
        std::lock_guard guard(policy.lock);
        policy.allowedCapabilities = {RemoteCapability::execCommand, RemoteCapability::modifyHistory};
    }

    template <typename T, typename Call>
    T wait(Call call)
    {
        // The caller has to name T, as it cannot be deduced from the call. An answer given at once
        // skips the loop; otherwise events are processed for up to five seconds, which lets the
        // timer of the cleanup pause fire.
        std::optional<T> result;
        call([&](T r) { result = std::move(r); });
        QElapsedTimer clock;
        clock.start();
        while (!result && clock.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return *result;
    }
    RemoteShortcutActions::RunOutcome run(const QString &command, bool throwOnFailure = false)
    {
        return wait<RemoteShortcutActions::RunOutcome>(
            [&](auto done) { actions.runRemoteCommand("10.0.0.5#52731", command, throwOnFailure, done); });
    }
};

using RunOutcome = RemoteShortcutActions::RunOutcome;

} // namespace

TEST(RemoteShortcutActions, RunsExpandedCommandsAndRetriesConnectionErrorsOnce)
{
    // Only a connection error earns a second attempt: "down" and then "second" gives "second",
    // while "a" and then "b" reports the later error. Server and command failures end after one
    // attempt. With throwOnFailure a failure comes back as an error value, otherwise as text
    // behind the cross.
    struct Case {
        const char *command;
        bool throwOnFailure;
        std::vector<RemoteExecution::Outcome> script;
        RunOutcome expected;
        int attempts;
    } cases[] = {
        {"ll /tmp", false, {QString("out")}, QString("out"), 1},
        {"true", false, {QString()}, platform::localized("output.success"), 1},
        {"x", false, {RemoteExecError::connection("down"), QString("second")}, QString("second"), 2},
        {"x", false, {RemoteExecError::connection("a"), RemoteExecError::connection("b")}, QString("❌ b"), 2},
        {"x", true, {RemoteExecError::server("late")}, RunCommandIntentError::executionFailed("late"), 1},
        {"x", false, {RemoteExecError::commandFailed(2, "bad")}, QString("❌ bad"), 1},
    };
    for (const Case &c : cases) {
        Bench bench;
        bench.remote->script.assign(c.script.begin(), c.script.end());
        EXPECT_EQ(bench.run(c.command, c.throwOnFailure), c.expected) << c.command;
        EXPECT_EQ(bench.remote->commands.size(), c.attempts) << c.command;
        // Each attempt, the retry included, has a cleanup of its own.
        EXPECT_EQ(bench.remote->cleanups, c.attempts) << c.command;
    }
    Bench bench;
    (void)bench.run("ll /tmp");
    EXPECT_EQ(bench.remote->commands, QStringList{"ls -la /tmp"});
    // Blank input is an error value even with throwOnFailure off, unlike the refusals below, which
    // come back as text.
    EXPECT_EQ(bench.run("  \n "), RunOutcome(RunCommandIntentError::emptyCommand()));
    {
        std::lock_guard guard(bench.policy.lock);
        bench.policy.blockedWords = {"reboot"};
    }
    EXPECT_EQ(bench.run("reboot"),
              RunOutcome(QStringLiteral("❌ ")
                         + platform::localizedFormat("error.remote.blocked.word", QString("reboot")) + " "
                         + platform::localized("error.intent.remote.blocked.where")));
    // A client that has just paired allows nothing yet: the refusal says
    // where this machine's own permission is given.
    {
        std::lock_guard guard(bench.policy.lock);
        bench.policy.allowedCapabilities.clear();
    }
    const QString where = platform::localizedFormat("error.intent.remote.capability.where",
                                                    platform::localized("settings.remote.capability.exec"));
    EXPECT_EQ(bench.run("uname"),
              RunOutcome(QStringLiteral("❌ ") + platform::localized("error.remote.capability.denied") + " " + where));
    EXPECT_TRUE(where.contains("Settings → Remote → Permissions")) << where.toStdString();
    EXPECT_FALSE(where.contains("settings.remote.capability.exec"));
    EXPECT_EQ(bench.remote->commands.size(), 1); // nothing sent for the empty or refused ones
}

TEST(RemoteShortcutActions, PausesOnlyAfterAStaleTransportWasClosed)
{
    // One execute is expected in both rounds: the record is {true} when nothing was stale and
    // {false} when the pause came between.
    for (const bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "stale transport closed" : "nothing stale");
        Bench bench;
        bench.remote->staleClosed = closed;
        bench.remote->script = {QString("out")};
        EXPECT_EQ(bench.run("uname"), RunOutcome(QString("out")));
        // A closed transport puts the pause (a timer) between cleanup and command.
        EXPECT_EQ(bench.remote->fromCleanupAnswer, QList<bool>{!closed});
    }
}

TEST(RemoteShortcutActions, SearchesARemoteHistoryWithinTheLimit)
{
    Bench bench;
    // Blank lines are not entries, so the first answer yields just a and b. The two empty answers
    // serve the searches that only test the limit.
    bench.remote->script = {QString("a\n\nb\n"), QString(), QString()};
    auto search = [&](const QString &query, int limit) {
        return bench.wait<RemoteShortcutActions::SearchOutcome>(
            [&](auto done) { bench.actions.searchRemoteHistory("10.0.0.5#52731", query, limit, done); });
    };
    EXPECT_EQ(search("git", 5), RemoteShortcutActions::SearchOutcome(QStringList{"a", "b"}));
    (void)search("git", 500);
    (void)search("", -3);
    // The limit is held between 0 and 50, so 500 is sent as 50 and -3 as 0. The empty query leaves
    // two spaces before the zero.
    EXPECT_EQ(bench.remote->commands, (QStringList{"search git 5", "search git 50", "search  0"}));
    EXPECT_EQ(bench.remote->kinds.front(), RemoteCommandKind::history);

    EXPECT_EQ(bench.wait<RemoteShortcutActions::SearchOutcome>(
                  [&](auto done) { bench.actions.searchRemoteHistory("gone#1", "git", 5, done); }),
              RemoteShortcutActions::SearchOutcome(
                  RunCommandIntentError::executionFailed(platform::localized("error.intent.remote.host.missing"))));
    {
        std::lock_guard guard(bench.policy.lock);
        // Searching needs modifyHistory: execCommand is still allowed here and does not suffice.
        bench.policy.allowedCapabilities.erase(RemoteCapability::modifyHistory);
    }
    const auto denied = search("git", 5);
    ASSERT_TRUE(std::holds_alternative<RunCommandIntentError>(denied));
    // The three are the searches further up; the unknown host added none either.
    EXPECT_EQ(bench.remote->commands.size(), 3); // refused here, never sent
    EXPECT_EQ(bench.actions.remoteHosts(), QStringList{"10.0.0.5#52731\tOffice"});
}
