#include "TestBytes.h"

#include "corvessan/PairedDevice.h"
#include "corvessan/PairingHandshake.h"
#include "corvessan/PairingToken.h"
#include "corvessan/SessionKeyContext.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace corvessan;
using Handshake = PairingHandshake;

namespace {

QStringList keysOf(const QByteArray &json)
{
    QStringList keys = QJsonDocument::fromJson(json).object().keys();
    keys.sort();
    return keys;
}

} // namespace

TEST(PairingRecords, OptionalFieldsAreLeftOutAndReadBack)
{
    const Handshake::HelloResponse hello{"host#52731", "ab12", {1}, std::nullopt};
    EXPECT_EQ(keysOf(hello.toJson()), (QStringList{"nonce", "serverId", "supportedCiphers"}));
    EXPECT_EQ(*Handshake::HelloResponse::fromJson(hello.toJson()), hello);
    auto nullName = Handshake::HelloResponse::fromJson(
        R"({"serverId":"s","nonce":"n","supportedCiphers":[1,2],"serverName":null,"extra":true})");
    ASSERT_TRUE(nullName.ok());
    EXPECT_FALSE(nullName->serverName);
    EXPECT_EQ(nullName->supportedCiphers, (std::vector<std::uint16_t>{1, 2}));
    const Handshake::HelloResponse named{"s", "n", {1, 2}, QString("Büro")};
    EXPECT_EQ(*Handshake::HelloResponse::fromJson(named.toJson()), named);

    const Handshake::VerifyRequest request{"proof", 1, std::nullopt};
    EXPECT_EQ(keysOf(request.toJson()), (QStringList{"cipherId", "proof"}));
    EXPECT_EQ(*Handshake::VerifyRequest::fromJson(request.toJson()), request);

    const Handshake::VerifyResponse response{"tok", std::nullopt, "tok"};
    EXPECT_EQ(keysOf(response.toJson()), (QStringList{"deviceId", "token"}));
    EXPECT_EQ(*Handshake::VerifyResponse::fromJson(response.toJson()), response);

    const Handshake::ErrorResponse error{"Too many failed attempts.", std::nullopt};
    EXPECT_EQ(keysOf(error.toJson()), QStringList{"error"});
    const Handshake::ErrorResponse retry{"locked", 60};
    EXPECT_EQ(*Handshake::ErrorResponse::fromJson(retry.toJson()), retry);
}

TEST(PairingRecords, RequiredKeysAndTypesAreChecked)
{
    EXPECT_FALSE(Handshake::VerifyRequest::fromJson(R"({"proof":"p"})").ok());
    EXPECT_FALSE(Handshake::VerifyRequest::fromJson(R"({"proof":"p","cipherId":65536})").ok());
    EXPECT_FALSE(Handshake::VerifyRequest::fromJson(R"({"proof":"p","cipherId":-1})").ok());
    EXPECT_FALSE(Handshake::VerifyRequest::fromJson(R"({"proof":"p","cipherId":"1"})").ok());
    EXPECT_FALSE(Handshake::VerifyRequest::fromJson(R"({"proof":"p","cipherId":1,"deviceName":3})").ok());
    auto noDevice = Handshake::VerifyRequest::fromJson(R"({"proof":"p","cipherId":65535})");
    ASSERT_TRUE(noDevice.ok());
    EXPECT_FALSE(noDevice->deviceName);
    EXPECT_EQ(noDevice->cipherId, 65535);

    EXPECT_FALSE(Handshake::HelloResponse::fromJson(R"({"serverId":"s","nonce":"n","supportedCiphers":1})").ok());
    EXPECT_FALSE(Handshake::HelloResponse::fromJson(R"({"serverId":"s","nonce":"n","supportedCiphers":[1,"2"]})").ok());
    EXPECT_FALSE(Handshake::HelloResponse::fromJson(R"({"serverId":"s","nonce":"n","supportedCiphers":[70000]})").ok());
    EXPECT_FALSE(Handshake::HelloResponse::fromJson(R"({"nonce":"n","supportedCiphers":[]})").ok());
    EXPECT_FALSE(Handshake::VerifyResponse::fromJson(R"({"token":"t"})").ok());
    EXPECT_FALSE(Handshake::ErrorResponse::fromJson(R"({"error":"e","retryAfter":1.5})").ok());
    EXPECT_FALSE(Handshake::ErrorResponse::fromJson("not json").ok());
}

TEST(PairingRecords, PairKeyAndProof)
{
    const QByteArray nonce = hex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
    const QByteArray key = Handshake::derivePairKey("123456", "host#52731", nonce);
    EXPECT_EQ(key.size(), 32);
    EXPECT_EQ(key, Handshake::derivePairKey("123456", "host#52731", nonce));
    EXPECT_NE(key, Handshake::derivePairKey("123457", "host#52731", nonce));
    EXPECT_NE(key, Handshake::derivePairKey("123456", "host#52732", nonce));
    EXPECT_NE(key, Handshake::derivePairKey("123456", "host#52731", nonce.left(31)));
    // The two texts are joined without separator.
    EXPECT_EQ(key, Handshake::derivePairKey("12345", "6host#52731", nonce));

    const QByteArray proof = Handshake::computeProof(key, nonce);
    EXPECT_EQ(proof.size(), 32);
    EXPECT_TRUE(Handshake::verifyProof(key, nonce, proof));
    EXPECT_FALSE(Handshake::verifyProof(key, nonce.left(31), proof));
    EXPECT_FALSE(Handshake::verifyProof(key, nonce, proof.left(31)));
    EXPECT_FALSE(Handshake::verifyProof(key, nonce, proof + '\0'));
    QByteArray flipped = proof;
    flipped[31] = char(flipped[31] ^ 1);
    EXPECT_FALSE(Handshake::verifyProof(key, nonce, flipped));
}

TEST(PairingRecords, Tokens)
{
    const QRegularExpression lowerHex("^[0-9a-f]{64}$");
    const PairingToken a = PairingToken::generate(QString("laptop"));
    const PairingToken b = PairingToken::generate(std::nullopt);
    EXPECT_TRUE(lowerHex.match(a.rawValue).hasMatch()) << a.rawValue.toStdString();
    EXPECT_NE(a.rawValue, b.rawValue);
    EXPECT_EQ(a.deviceName, QString("laptop"));

    const QString hash = a.hash();
    EXPECT_TRUE(lowerHex.match(hash).hasMatch());
    EXPECT_NE(hash, a.rawValue);
    EXPECT_TRUE(PairingToken::verify(a.rawValue, hash));
    EXPECT_FALSE(PairingToken::verify(a.rawValue, hash.toUpper()));
    EXPECT_FALSE(PairingToken::verify(b.rawValue, hash));
    EXPECT_FALSE(PairingToken::verify(a.rawValue, hash.left(63)));
    EXPECT_FALSE(PairingToken::verify(a.rawValue, QString()));

    EXPECT_EQ(keysOf(b.toJson()), (QStringList{"issuedAt", "rawValue"}));
    auto back = PairingToken::fromJson(a.toJson());
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->rawValue, a.rawValue);
    EXPECT_EQ(back->deviceName, a.deviceName);
    EXPECT_LT(std::chrono::abs(back->issuedAt - a.issuedAt), std::chrono::microseconds(1));
}

TEST(PairingRecords, PairedDeviceJson)
{
    const PairedDevice device{"id", "hash", std::nullopt, *timePointFromSeconds(1766745600.5), std::nullopt};
    EXPECT_EQ(keysOf(device.toJson()), (QStringList{"id", "pairedAt", "tokenHash"}));
    EXPECT_EQ(*PairedDevice::fromJson(device.toJson()), device);
    PairedDevice seen = device;
    seen.deviceName = "phone";
    seen.lastSeenAt = *timePointFromSeconds(1766745700);
    EXPECT_EQ(*PairedDevice::fromJson(seen.toJson()), seen);
    EXPECT_FALSE(PairedDevice::fromJson(R"({"id":"i","tokenHash":"h"})").ok());
}

TEST(PairingRecords, SessionKeyDependsOnTheNonceOrder)
{
    const QByteArray secret = "shared secret";
    const SessionKeyContext forward{"client nonce", "server nonce", 1};
    const SessionKeyContext swapped{"server nonce", "client nonce", 1};
    const SessionKeyContext otherCipher{"client nonce", "server nonce", 2};
    EXPECT_EQ(forward.deriveSessionKey(secret).size(), 32);
    EXPECT_NE(forward.deriveSessionKey(secret), swapped.deriveSessionKey(secret));
    EXPECT_EQ(forward.deriveSessionKey(secret), otherCipher.deriveSessionKey(secret));
    EXPECT_NE(forward.deriveSessionKey(secret), forward.deriveSessionKey("other secret"));
}
