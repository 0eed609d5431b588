#include "FirstVersionPeers.h"

#include "remote/RemoteExecutionService.h"

#include "corvessan/PairingToken.h"
#include "platform/Localization.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace vazu;
using namespace vazu::remote;
using namespace vazu::remote::test;

TEST(RemoteFaults, AHostRestartIsMetByOneRenegotiation)
{
    HostSide host;
    ClientSide client;
    const RemoteHost target = hostOf(host);
    ASSERT_EQ(client.pair(host, target), std::nullopt);
    ASSERT_EQ(client.run("printf one", target), RemoteExecution::Outcome(QStringLiteral("one")));
    ASSERT_TRUE(client.manager.hasSession(target.id()));

    host.restart();
    ASSERT_EQ(host.server->listeningPort(), target.port);
    EXPECT_EQ(host.server->core()->pendingSessionCount(), 0);
    // The cached key opens nothing there any more: dropped, renegotiated, run.
    EXPECT_EQ(client.run("printf two", target), RemoteExecution::Outcome(QStringLiteral("two")));
    EXPECT_EQ(host.server->core()->pendingSessionCount(), 1);
}

TEST(RemoteFaults, ConcurrentFirstCommandsShareOneNegotiation)
{
    HostSide host;
    ClientSide client;
    const RemoteHost target = hostOf(host);
    ASSERT_EQ(client.pair(host, target), std::nullopt);
    client.manager.forgetSession(target.id());

    std::vector<std::optional<RemoteExecution::Outcome>> outcomes(3);
    for (size_t i = 0; i < outcomes.size(); ++i)
        RemoteExecutor::execute(client.manager, QStringLiteral("printf %1").arg(i), target, RemoteCommandKind::command,
                                10, [&outcomes, i](RemoteExecution::Outcome o) { outcomes[i] = o; });
    ASSERT_TRUE(waitFor(
        [&] { return std::all_of(outcomes.begin(), outcomes.end(), [](const auto &o) { return o.has_value(); }); }));
    for (size_t i = 0; i < outcomes.size(); ++i)
        EXPECT_EQ(*outcomes[i], RemoteExecution::Outcome(QString::number(i))) << describe(*outcomes[i]).toStdString();
}

TEST(RemoteFaults, ALateChallengeOfAFirstVersionHostIsSkipped)
{
    FirstVersionHost host;
    host.challengeDelayMs = 400; // arrives on the channel after its 200 ms pause
    const quint16 port = host.listen();
    ClientSide client;
    const RemoteHost target{"Slow", "127.0.0.1", port};
    const QString token = QStringLiteral("77").repeated(32);
    host.tokenHash = corvessan::PairingToken::hashOf(token);
    ASSERT_TRUE(client.keychain.saveToken(token, target.id()));
    EXPECT_EQ(client.run("printf abc", target), RemoteExecution::Outcome(QStringLiteral("abc")));
}

TEST(RemoteFaults, AHostThatGoesAwayMidOutputEndsTheCommandAtOnce)
{
    HostSide host;
    ClientSide client;
    const RemoteHost target = hostOf(host);
    ASSERT_EQ(client.pair(host, target), std::nullopt);
    std::optional<RemoteExecution::Outcome> outcome;
    // Each line of output is also counted in a file: a few there, and the
    // command is in the middle of its output.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString lines = dir.filePath("lines");
    RemoteExecutor::execute(client.manager, "while true; do echo x; echo x >> '" + lines + "'; sleep 0.01; done",
                            target, RemoteCommandKind::command, 10, [&](RemoteExecution::Outcome o) { outcome = o; });
    ASSERT_TRUE(waitFor([&] { return host.server->core()->channelCount() == 1; }));
    ASSERT_TRUE(waitFor([&] { return QFileInfo(lines).size() >= 10; }));
    QElapsedTimer elapsed;
    elapsed.start();
    host.server->stopServer();
    ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }, 3000));
    EXPECT_LT(elapsed.elapsed(), 3000);
    ASSERT_TRUE(std::holds_alternative<RemoteExecError>(*outcome));
    EXPECT_EQ(std::get<RemoteExecError>(*outcome).kind, RemoteExecError::Case::server);
}

// A host restart in the middle of a command: the command went out, so the
// call ends as the host's failure and the road does not send it again
// (which ran it twice and then reported success).
TEST(RemoteFaults, ACommandIsDeliveredAtMostOnceAcrossAHostRestart)
{
    HostSide host;
    ClientSide client;
    const RemoteHost target = hostOf(host);
    ASSERT_EQ(client.pair(host, target), std::nullopt);
    ASSERT_EQ(client.run("true", target), RemoteExecution::Outcome(QString())); // the key is cached

    const QString marker = host.folder.filePath("lines.txt");
    auto road = std::make_shared<RemoteExecutionService>(&client.manager);
    std::optional<RemoteExecution::Outcome> outcome;
    runRemoteRetryingOnce(road, "echo x >> '" + marker + "'; sleep 3", target, RemoteCommandKind::command, 10,
                          [&](RemoteExecution::Outcome o) { outcome = o; });
    ASSERT_TRUE(waitFor([&] { return QFileInfo(marker).size() > 0; }));
    host.restart();
    ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }, 8000));
    ASSERT_TRUE(std::holds_alternative<RemoteExecError>(*outcome)) << describe(*outcome).toStdString();
    EXPECT_EQ(std::get<RemoteExecError>(*outcome).kind, RemoteExecError::Case::server);
    QFile file(marker);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "x\n");

    // The next command renegotiates and runs once.
    EXPECT_EQ(client.run("printf after", target), RemoteExecution::Outcome(QStringLiteral("after")));
}

// When the command follows the ping on a new channel, for the channels the
// manager makes to each kind of host: on the pong of a host that signed in
// by the second version (ours binds with one), after the first version's own
// pause to a host that speaks only the first version (no wait added to it).
TEST(RemoteFaults, OnlyAHostThatSignedInByTheSecondVersionIsAwaitedForItsPong)
{
    using Start = RemoteExecutor::CommandStart;
    HostSide ours;
    FirstVersionHost partsOnly, announcing;
    announcing.announceV2 = true;
    ClientSide client;
    const RemoteHost oursTarget = hostOf(ours);
    ASSERT_EQ(client.pair(ours, oursTarget), std::nullopt);
    const QString token = QStringLiteral("79").repeated(32);
    partsOnly.tokenHash = announcing.tokenHash = corvessan::PairingToken::hashOf(token);
    const RemoteHost partsTarget{"Parts", "127.0.0.1", partsOnly.listen()};
    const RemoteHost announcingTarget{"Announcing", "127.0.0.1", announcing.listen()};
    ASSERT_TRUE(client.keychain.saveToken(token, partsTarget.id()));
    ASSERT_TRUE(client.keychain.saveToken(token, announcingTarget.id()));

    const struct {
        const char *host;
        RemoteHost target;
        Start start;
    } cases[] = {
        {"ours", oursTarget, Start::afterPong},
        {"first version only", partsTarget, Start::afterPause},
        {"announces the second version", announcingTarget, Start::afterPong},
    };
    for (const auto &c : cases) {
        for (const bool cached : {false, true}) {
            SCOPED_TRACE(std::string(c.host) + (cached ? ", cached key" : ", new key"));
            if (!cached)
                client.manager.forgetSession(c.target.id());
            std::optional<RemoteConnectionManager::ChannelResult> made;
            client.manager.makeChannel(c.target, [&](RemoteConnectionManager::ChannelResult r) { made = r; });
            ASSERT_TRUE(waitFor([&] { return made.has_value(); }));
            const auto *channel = std::get_if<RemoteConnectionManager::Channel>(&*made);
            ASSERT_TRUE(channel);
            EXPECT_EQ(RemoteExecutor::commandStart(channel->orderedHost), c.start);
            client.manager.removeChannel(channel->channel, c.target.id());
        }
    }
    // The host of the first version never answers the ping, and runs the
    // command that followed the pause.
    EXPECT_EQ(client.run("printf abc", partsTarget), RemoteExecution::Outcome(QStringLiteral("abc")));
    ASSERT_GE(partsOnly.requests.size(), 2);
    EXPECT_TRUE(partsOnly.requests[partsOnly.requests.size() - 2].get<corvessan::ClientMessage::Ping>());
    EXPECT_TRUE(partsOnly.requests.back().get<corvessan::ClientMessage::Exec>());
}

// Our host restarted and forgot the cached key: it refuses the channel
// before its pong, so the command has not gone out; the call drops the key,
// negotiates again and runs the command once.
TEST(RemoteFaults, AChannelRefusedBeforeThePongIsRetriedOnceAndRunsOnce)
{
    HostSide host;
    ClientSide client;
    const RemoteHost target = hostOf(host);
    ASSERT_EQ(client.pair(host, target), std::nullopt);
    ASSERT_EQ(client.run("true", target), RemoteExecution::Outcome(QString())); // the key is cached
    host.restart();

    const QString marker = host.folder.filePath("once.txt");
    const auto outcome = client.run("echo x >> '" + marker + "'; printf ran", target);
    EXPECT_EQ(outcome, RemoteExecution::Outcome(QStringLiteral("ran"))) << describe(outcome).toStdString();
    EXPECT_EQ(host.server->core()->pendingSessionCount(), 1); // one negotiation more
    QFile file(marker);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "x\n");
}

// With a cached key for a host that signed in by the second version, the
// ping leaves from the client transports' thread once the connection opens
// and the command on the host's pong: the whole command reaches the host
// while the main thread takes no event.
TEST(RemoteFaults, TheCommandReachesTheHostWhileTheMainThreadIsBusy)
{
    HostSide host;
    ClientSide client;
    const RemoteHost target = hostOf(host);
    ASSERT_EQ(client.pair(host, target), std::nullopt);
    ASSERT_EQ(client.run("true", target), RemoteExecution::Outcome(QString())); // the key is cached

    const QString marker = host.folder.filePath("ran.txt");
    std::optional<RemoteExecution::Outcome> outcome;
    RemoteExecutor::execute(client.manager, "echo x > '" + marker + "'; printf ran", target, RemoteCommandKind::command,
                            10, [&](RemoteExecution::Outcome o) { outcome = o; });
    // From here this thread blocks until the command has run on the host.
    QElapsedTimer busy;
    busy.start();
    while (!QFileInfo::exists(marker) && busy.elapsed() < 5000)
        QThread::msleep(1);
    EXPECT_TRUE(QFileInfo::exists(marker));
    ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }));
    EXPECT_EQ(*outcome, RemoteExecution::Outcome(QStringLiteral("ran"))) << describe(*outcome).toStdString();
}

// The ping waits in the transport while the connection opens: a host that
// cannot be reached ends the command with the connection's own error, as
// the manager reports it, not the ping's.
TEST(RemoteFaults, AHostThatCannotBeReachedGivesTheConnectionsError)
{
    HostSide host;
    ClientSide client;
    const RemoteHost target = hostOf(host);
    ASSERT_EQ(client.pair(host, target), std::nullopt);
    ASSERT_EQ(client.run("true", target), RemoteExecution::Outcome(QString())); // the key is cached
    host.server->stopServer();

    std::optional<RemoteConnectionManager::ChannelResult> made;
    client.manager.makeChannel(target, [&](RemoteConnectionManager::ChannelResult r) { made = r; });
    ASSERT_TRUE(waitFor([&] { return made.has_value(); }));
    const auto *expected = std::get_if<RemoteExecError>(&*made);
    ASSERT_TRUE(expected);
    EXPECT_EQ(expected->kind, RemoteExecError::Case::connection);

    const auto outcome = client.run("true", target);
    ASSERT_TRUE(std::holds_alternative<RemoteExecError>(outcome)) << describe(outcome).toStdString();
    EXPECT_EQ(std::get<RemoteExecError>(outcome).kind, RemoteExecError::Case::connection);
    EXPECT_EQ(std::get<RemoteExecError>(outcome).text, expected->text);
}

// The output that arrived before the channel ended stands above the error.
TEST(RemoteFaults, OutputThatArrivedIsShownAboveTheErrorWhenTheChannelEnds)
{
    FirstVersionHost host;
    host.dropAfterOutput = true;
    const quint16 port = host.listen();
    ClientSide client;
    const RemoteHost target{"Dropping", "127.0.0.1", port};
    const QString token = QStringLiteral("78").repeated(32);
    host.tokenHash = corvessan::PairingToken::hashOf(token);
    ASSERT_TRUE(client.keychain.saveToken(token, target.id()));
    const auto outcome = client.run("anything", target);
    ASSERT_TRUE(std::holds_alternative<RemoteExecError>(outcome)) << describe(outcome).toStdString();
    const auto &error = std::get<RemoteExecError>(outcome);
    EXPECT_EQ(error.kind, RemoteExecError::Case::server);
    EXPECT_TRUE(error.text.startsWith("abc\n")) << error.text.toStdString();
    EXPECT_GT(error.text.size(), 4);
}

// A command that outlives the client's limit ends there with the timeout
// text, not with the host's "exit code 15" of the same moment, also when
// this thread is busy at that moment and finds both waiting.
TEST(RemoteFaults, ACommandPastTheClientsLimitEndsWithTheTimeoutText)
{
    HostSide host;
    ClientSide client;
    const RemoteHost target = hostOf(host);
    ASSERT_EQ(client.pair(host, target), std::nullopt);
    const auto timedOut =
        RemoteExecution::Outcome(RemoteExecError::server(platform::localized("error.remote.timeout")));
    auto outcome = client.run("sleep 30", target, RemoteCommandKind::command, 0.2);
    EXPECT_EQ(outcome, timedOut) << describe(outcome).toStdString();

    // Busy from before the limit (2.2 s) until after the host's own stop.
    QTimer::singleShot(1900, [] { QThread::msleep(1000); });
    outcome = client.run("sleep 30", target, RemoteCommandKind::command, 0.2);
    EXPECT_EQ(outcome, timedOut) << describe(outcome).toStdString();
}
