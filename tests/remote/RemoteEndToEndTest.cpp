#include "RemotePeers.h"

#include "corvessan/PairingToken.h"
#include "platform/Localization.h"

#include <QTcpServer>
#include <gtest/gtest.h>

using namespace vazu;
using namespace vazu::remote;
using namespace vazu::remote::test;

namespace {

RemoteExecution::Outcome output(const QString &text)
{
    return text;
}

} // namespace

TEST(RemoteEndToEnd, PairsByCodeAndRunsCommands)
{
    HostSide host;
    ASSERT_NE(host.server->listeningPort(), 0);
    ClientSide client;
    const RemoteHost target = hostOf(host);

    ASSERT_EQ(client.pair(host, target), std::nullopt);
    EXPECT_EQ(host.lastCode.size(), 6);
    ASSERT_TRUE(waitFor([&] { return host.paired.clients.size() == 1; }));
    EXPECT_EQ(host.paired.clients[0].deviceName, "Laptop");
    const auto token = client.keychain.readToken(target.id());
    ASSERT_TRUE(token);
    EXPECT_EQ(host.paired.clients[0].tokenHash, corvessan::PairingToken::hashOf(*token));

    struct Case {
        const char *command;
        RemoteCommandKind kind;
        RemoteExecution::Outcome expected;
    } cases[] = {
        {"printf abc", RemoteCommandKind::command, output("abc")},
        {"printf 'one\\ntwo\\nthree\\n'; exit 2", RemoteCommandKind::command,
         RemoteExecError::commandFailed(2, "one\ntwo\nthree\n")},
        {"printf err >&2", RemoteCommandKind::command, output("err")},
        {"exit 3", RemoteCommandKind::command,
         RemoteExecError::commandFailed(3, platform::localizedFormat("error.exit.code", qint64(3)))},
        {"printf 'a\\377b'", RemoteCommandKind::command, output(QStringLiteral("a\uFFFDb"))},
        {"printf wf", RemoteCommandKind::workflow, output("wf")},
    };
    for (const Case &c : cases) {
        const auto outcome = client.run(QString::fromUtf8(c.command), target, c.kind);
        EXPECT_EQ(outcome, c.expected) << c.command << " -> " << describe(outcome).toStdString();
    }
    EXPECT_TRUE(client.manager.hasSession(target.id()));
    EXPECT_EQ(host.server->core()->pendingSessionCount(), 1);
    EXPECT_TRUE(waitFor([&] { return host.server->core()->channelCount() == 0; }));
}

TEST(RemoteEndToEnd, PairsAndRunsOverIPv6Loopback)
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHostIPv6, 0))
        GTEST_SKIP() << "no IPv6 loopback on this machine";
    probe.close();
    RemoteServerManager::Options options;
    options.address = QHostAddress::LocalHostIPv6;
    HostSide host(options);
    ASSERT_NE(host.server->listeningPort(), 0);
    ClientSide client;
    const RemoteHost target = hostOf(host, QStringLiteral("::1"));
    EXPECT_EQ(target.id(), QStringLiteral("::1#%1").arg(target.port));
    ASSERT_EQ(client.pair(host, target), std::nullopt);
    EXPECT_EQ(client.run("printf abc", target), RemoteExecution::Outcome(QStringLiteral("abc")));
    // The v6 peer's pending session binds its own v6 connections.
    EXPECT_EQ(client.run("printf again", target), RemoteExecution::Outcome(QStringLiteral("again")));
}
