#include "FirstVersionPeers.h"

#include "base/QueuedCall.h"
#include "corvessan/PairingToken.h"
#include "velmorane/HTTPPairingClient.h"

#include <QMessageAuthenticationCode>
#include <gtest/gtest.h>

using namespace vazu;
using namespace vazu::remote;
using namespace vazu::remote::test;

namespace {

// A host with one paired client whose token the test knows.
struct PairedHost {
    HostSide host;
    QString token = QStringLiteral("ab").repeated(32);
    QString tokenHash = corvessan::PairingToken::hashOf(token);

    PairedHost()
    {
        host.paired.clients.append(PairedClient{"first-version", tokenHash, QDateTime::currentDateTimeUtc()});
        host.server->pairedClientsChanged();
    }
};

QString outputOf(const std::vector<corvessan::ServerMessage> &replies)
{
    QByteArray data;
    for (const auto &reply : replies)
        if (const auto *output = reply.get<corvessan::ServerMessage::Output>())
            data += output->data;
    return QString::fromUtf8(data);
}

} // namespace

TEST(RemoteInterop, AFirstVersionClientRunsCommandsOnOurHost)
{
    PairedHost paired;
    FirstVersionClient client{paired.tokenHash, {}, {}};
    const quint16 port = paired.host.server->listeningPort();
    ASSERT_TRUE(client.authenticate(port));
    auto replies = client.send(port, client.commandFrames("A", "printf abc"));
    ASSERT_TRUE(replies);
    EXPECT_EQ(outputOf(*replies), "abc");
    const auto *done = replies->back().get<corvessan::ServerMessage::Done>();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->id, "A");
    EXPECT_EQ(done->exit, 0);
    EXPECT_EQ(done->cwd, "/");

    // The same key binds further connections.
    replies = client.send(port, client.commandFrames("B", "exit 4"));
    ASSERT_TRUE(replies);
    EXPECT_EQ(replies->back().get<corvessan::ServerMessage::Done>()->exit, 4);
}

TEST(RemoteInterop, OurClientRunsCommandsOnAFirstVersionHost)
{
    FirstVersionHost host;
    const quint16 port = host.listen();
    ClientSide client;
    const RemoteHost target{"first-version", "127.0.0.1", port};
    const QString token = QStringLiteral("cd").repeated(32);
    host.tokenHash = corvessan::PairingToken::hashOf(token);
    ASSERT_TRUE(client.keychain.saveToken(token, target.id()));

    EXPECT_EQ(client.run("printf abc", target), RemoteExecution::Outcome(QStringLiteral("abc")));
    // The first version's client-auth, with the token hash, as that host expects.
    ASSERT_EQ(host.plainReceived.size(), 1);
    EXPECT_TRUE(partsCustomPayload(host.plainReceived[0], "client-auth"));
    // The ping binds, then the exec.
    ASSERT_EQ(host.requests.size(), 2);
    EXPECT_TRUE(host.requests[0].get<corvessan::ClientMessage::Ping>());
    EXPECT_EQ(host.requests[1].get<corvessan::ClientMessage::Exec>()->cmd, "printf abc");

    // A second command reuses the key: one more connection, no handshake.
    EXPECT_EQ(client.run("printf abc", target), RemoteExecution::Outcome(QStringLiteral("abc")));
    EXPECT_EQ(host.plainReceived.size(), 1);
    EXPECT_EQ(host.connections, 3);
}

TEST(RemoteInterop, WithASecondVersionHostTheTokenHashNeverTravels)
{
    FirstVersionHost host;
    host.announceV2 = true;
    const quint16 port = host.listen();
    ClientSide client;
    const RemoteHost target{"V2", "127.0.0.1", port};
    const QString token = QStringLiteral("ef").repeated(32);
    host.tokenHash = corvessan::PairingToken::hashOf(token);
    ASSERT_TRUE(client.keychain.saveToken(token, target.id()));

    EXPECT_EQ(client.run("printf abc", target), RemoteExecution::Outcome(QStringLiteral("abc")));
    ASSERT_EQ(host.plainReceived.size(), 1);
    const QByteArray wire = host.plainReceived[0];
    EXPECT_FALSE(wire.contains(host.tokenHash.toLatin1()));
    EXPECT_FALSE(wire.contains(token.toLatin1()));
    auto proof = partsCustomPayload(wire, "client-auth-v2");
    ASSERT_TRUE(proof);
    EXPECT_FALSE(proof->contains("tokenHash"));
    EXPECT_EQ(
        proof->value("keyId").toString(),
        QString::fromLatin1(QCryptographicHash::hash(host.tokenHash.toUtf8(), QCryptographicHash::Sha256).toHex()));
    const QByteArray clientNonce = QByteArray::fromHex(proof->value("clientNonce").toString().toLatin1());
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, host.tokenHash.toUtf8());
    mac.addData(QByteArray("vazu-client-auth-v2") + clientNonce + host.peers.front()->serverNonce);
    EXPECT_EQ(proof->value("proof").toString(), QString::fromLatin1(mac.result().toHex()));
}

TEST(RemoteInterop, AFirstVersionClientPairsWithOurHostAndRuns)
{
    // Its own hello and proof over HTTP, as the first version speaks them:
    // the host's extra "pairVersion" is a key it ignores.
    HostSide host;
    velmorane::ConnectionConfig config = RemoteConnectionManager::configFor(hostOf(host));
    config.pairingPort = host.server->pairingListeningPort();
    velmorane::HTTPPairingClient http(config);
    std::optional<velmorane::Result<QByteArray>> hello;
    // The client answers on its session's thread: the result is taken on this one.
    http.hello([&](velmorane::Result<QByteArray> body) { base::postTo(qApp, [&hello, body] { hello = body; }); });
    ASSERT_TRUE(waitFor([&] { return hello.has_value() && !host.lastCode.isEmpty(); }));
    ASSERT_TRUE(*hello);
    const QJsonObject challenge = QJsonDocument::fromJson(**hello).object();
    const QByteArray salt = QByteArray::fromHex(challenge.value("nonce").toString().toLatin1());
    const QByteArray pairKey = corvessan::KeyDerivation::deriveKey(
                                   (host.lastCode + challenge.value("serverId").toString()).toUtf8(), salt, "pair", 32)
                                   .value();
    QMessageAuthenticationCode proof(QCryptographicHash::Sha256, pairKey);
    proof.addData(salt);
    std::optional<velmorane::Result<QByteArray>> answer;
    http.verify(QJsonDocument(QJsonObject{{"proof", QString::fromLatin1(proof.result().toHex())},
                                          {"cipherId", 1},
                                          {"deviceName", "first-version"}})
                    .toJson(),
                [&](velmorane::Result<QByteArray> body) { base::postTo(qApp, [&answer, body] { answer = body; }); });
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
    ASSERT_TRUE(*answer) << answer->error().localizedDescription().toStdString();
    const QString token = QJsonDocument::fromJson(**answer).object().value("token").toString();
    ASSERT_EQ(token.size(), 64);
    ASSERT_TRUE(waitFor([&] { return host.paired.clients.size() == 1; }));
    EXPECT_FALSE(host.paired.clients[0].protectedSignIn);

    FirstVersionClient client{corvessan::PairingToken::hashOf(token), {}, {}};
    const quint16 port = host.server->listeningPort();
    ASSERT_TRUE(client.authenticate(port));
    auto replies = client.send(port, client.commandFrames("P", "printf abc"));
    ASSERT_TRUE(replies);
    EXPECT_EQ(outputOf(*replies), "abc");
}
