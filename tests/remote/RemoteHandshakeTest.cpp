#include "FirstVersionPeers.h"

#include "remote/RemoteHandshake.h"

#include "corvessan/PairingToken.h"

#include <gtest/gtest.h>

using namespace vazu;
using namespace vazu::remote;
using namespace vazu::remote::test;

namespace {

const QString token = QStringLiteral("ab").repeated(32);
const QByteArray clientNonce(32, '\x07');
const QByteArray serverNonce(32, '\x09');

QByteArray challenge(std::optional<int> authVersion)
{
    QJsonObject payload{{"serverNonce", QString::fromLatin1(serverNonce.toHex())}, {"cipherId", 1}};
    if (authVersion)
        payload.insert("authVersion", *authVersion);
    return partsCustom("server-challenge", payload);
}

} // namespace

TEST(RemoteHandshake, TheClientAnswersEachFirstPacketAsItsHostAndPinAllow)
{
    const QString tokenHash = corvessan::PairingToken::hashOf(token);
    const QByteArray firstVersionKey = firstVersionSessionKey(tokenHash, clientNonce, serverNonce);
    struct Case {
        const char *what;
        QByteArray packet;
        bool pinned;
        const char *sends; // the custom type sent, or nothing
        RemoteExecError::Case failure;
        QString domain;
    } cases[] = {
        {"first-version host", challenge(std::nullopt), false, "client-auth", {}, {}},
        {"second-version host", challenge(2), false, "client-auth-v2", {}, {}},
        {"pinned, second version", challenge(2), true, "client-auth-v2", {}, {}},
        {"pinned, offer removed", challenge(std::nullopt), true, nullptr, RemoteExecError::Case::server, {}},
        {"pinned, offer lowered", challenge(1), true, nullptr, RemoteExecError::Case::server, {}},
        {"not JSON", "\x01\x02", false, nullptr, RemoteExecError::Case::other, "MessageError"},
        {"a pong", R"({"type":"pong","timestamp":0})", false, nullptr, RemoteExecError::Case::connection, {}},
        {"no nonce", partsCustom("server-challenge", {{"cipherId", 1}}), false, nullptr, RemoteExecError::Case::other,
         "DecodingError"},
        {"other custom", partsCustom("hello", {}), false, nullptr, RemoteExecError::Case::connection, {}},
    };
    for (const Case &c : cases) {
        const auto answer = handshake::answerChallenge(c.packet, token, c.pinned, clientNonce);
        if (!c.sends) {
            ASSERT_TRUE(std::holds_alternative<RemoteExecError>(answer)) << c.what;
            const auto &error = std::get<RemoteExecError>(answer);
            EXPECT_EQ(error.kind, c.failure) << c.what;
            EXPECT_EQ(error.domain, c.domain) << c.what;
            EXPECT_FALSE(error.text.isEmpty()) << c.what;
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<handshake::ClientAnswer>(answer)) << c.what;
        const auto &sent = std::get<handshake::ClientAnswer>(answer);
        auto payload = partsCustomPayload(sent.message, c.sends);
        ASSERT_TRUE(payload) << c.what;
        EXPECT_EQ(payload->value("clientNonce").toString(), QString::fromLatin1(clientNonce.toHex())) << c.what;
        // Both sides derive the first version's key from the same inputs.
        EXPECT_EQ(sent.sessionKey, firstVersionKey) << c.what;
        EXPECT_EQ(sent.ordered, QLatin1String(c.sends) == "client-auth-v2") << c.what;
        // Only the first version's answer carries the hash; none the token.
        EXPECT_EQ(payload->value("tokenHash").toString() == tokenHash, !sent.ordered) << c.what;
        EXPECT_FALSE(QJsonDocument(*payload).toJson().contains(token.toLatin1())) << c.what;
    }
}
