/*
 * Holds the JSON forms of the pairing messages and the key and proof calculations that go with
 * them. Each fromJson() parses the object, reads its fields in turn through TAKE and returns the
 * first error, while toJson() leaves out optional fields that are not set. For the proof,
 * derivePairKey() turns code, server id and nonce into a key, computeProof() authenticates a nonce
 * with that key, and verifyProof() repeats the calculation and compares.
 */
#include "corvessan/PairingHandshake.h"

#include "CryptoPrimitives.h"
#include "JsonFields.h"
#include "corvessan/KeyDerivation.h"

#include <QJsonArray>
#include <QJsonObject>

#include <limits>

#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 takes the copies of std::optional<QString> below for reads of
// uninitialised memory.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace corvessan {

using detail::JsonFields;

namespace {

// Unwraps a Result, or leaves the enclosing function with its error: TAKE(id, ...) declares
// idField and then id. It expands to several statements, so it cannot be the body of an if or a
// loop without braces, and both names must be free in that scope.
#define TAKE(var, expr)                                                                                                \
    auto var##Field = (expr);                                                                                          \
    if (!var##Field)                                                                                                   \
        return var##Field.error();                                                                                     \
    auto var = var##Field.value()

// The upper bound given when cipher ids are read, so that the casts to std::uint16_t keep the
// value; 65536 would turn into 0.
constexpr std::int64_t kU16Max = 65535;

} // namespace

QByteArray PairingHandshake::HelloResponse::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("serverId"), serverId);
    o.insert(QStringLiteral("nonce"), nonce);
    QJsonArray ciphers;
    for (std::uint16_t id : supportedCiphers)
        ciphers.append(qint64(id));
    o.insert(QStringLiteral("supportedCiphers"), ciphers);
    if (serverName)
        o.insert(QStringLiteral("serverName"), *serverName);
    return detail::compactJson(o);
}

Result<PairingHandshake::HelloResponse, DecodingError> PairingHandshake::HelloResponse::fromJson(QByteArrayView json)
{
    TAKE(object, JsonFields::parseObject(json));
    const JsonFields fields(object);
    TAKE(id, fields.string(QStringLiteral("serverId")));
    TAKE(nonce, fields.string(QStringLiteral("nonce")));
    TAKE(array, fields.array(QStringLiteral("supportedCiphers")));
    std::vector<std::uint16_t> ciphers;
    ciphers.reserve(size_t(array.size()));
    for (const QJsonValue &value : array) {
        // Here TAKE returns from fromJson() itself, so one bad element rejects the whole message.
        // An empty array passes and gives an empty list; order and duplicates are kept.
        TAKE(cipher, JsonFields::element(value, QStringLiteral("supportedCiphers"), 0, kU16Max));
        ciphers.push_back(std::uint16_t(cipher));
    }
    TAKE(name, fields.optionalString(QStringLiteral("serverName")));
    return HelloResponse{id, nonce, std::move(ciphers), name};
}

QByteArray PairingHandshake::VerifyRequest::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("proof"), proof);
    o.insert(QStringLiteral("cipherId"), qint64(cipherId));
    if (deviceName)
        o.insert(QStringLiteral("deviceName"), *deviceName);
    return detail::compactJson(o);
}

Result<PairingHandshake::VerifyRequest, DecodingError> PairingHandshake::VerifyRequest::fromJson(QByteArrayView json)
{
    TAKE(object, JsonFields::parseObject(json));
    const JsonFields fields(object);
    TAKE(proof, fields.string(QStringLiteral("proof")));
    TAKE(cipher, fields.integer(QStringLiteral("cipherId"), 0, kU16Max));
    TAKE(device, fields.optionalString(QStringLiteral("deviceName")));
    return VerifyRequest{proof, std::uint16_t(cipher), device};
}

QByteArray PairingHandshake::VerifyResponse::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("token"), token);
    if (serverPublicKey)
        o.insert(QStringLiteral("serverPublicKey"), *serverPublicKey);
    o.insert(QStringLiteral("deviceId"), deviceId);
    return detail::compactJson(o);
}

Result<PairingHandshake::VerifyResponse, DecodingError> PairingHandshake::VerifyResponse::fromJson(QByteArrayView json)
{
    TAKE(object, JsonFields::parseObject(json));
    const JsonFields fields(object);
    TAKE(token, fields.string(QStringLiteral("token")));
    TAKE(key, fields.optionalString(QStringLiteral("serverPublicKey")));
    TAKE(device, fields.string(QStringLiteral("deviceId")));
    return VerifyResponse{token, key, device};
}

QByteArray PairingHandshake::ErrorResponse::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("error"), error);
    if (retryAfter)
        o.insert(QStringLiteral("retryAfter"), qint64(*retryAfter));
    return detail::compactJson(o);
}

Result<PairingHandshake::ErrorResponse, DecodingError> PairingHandshake::ErrorResponse::fromJson(QByteArrayView json)
{
    TAKE(object, JsonFields::parseObject(json));
    const JsonFields fields(object);
    TAKE(error, fields.string(QStringLiteral("error")));
    // Bounds spanning all of std::int64_t leave size and sign open, so a caller may be handed a
    // negative retryAfter.
    TAKE(retry, fields.optionalInteger(QStringLiteral("retryAfter"), std::numeric_limits<std::int64_t>::min(),
                                       std::numeric_limits<std::int64_t>::max()));
    return ErrorResponse{error, retry};
}

// Both sides must build the same bytes, code first and then serverId: "123456" and "srv" give
// "123456srv". A change of order, nonce, label or length yields another key, and proofs made with
// the old one stop matching.
QByteArray PairingHandshake::derivePairKey(const QString &code, const QString &serverId, QByteArrayView nonce)
{
    const QByteArray material = code.toUtf8() + serverId.toUtf8();
    // 32 bytes is always within HKDF's limits.
    return KeyDerivation::deriveKey(material, nonce, QByteArrayView(pairingLabel), 32).value();
}

QByteArray PairingHandshake::computeProof(QByteArrayView pairKey, QByteArrayView nonce)
{
    return detail::hmacSha256(pairKey, nonce);
}

// Expects the proof as raw HMAC bytes, 32 of them for SHA-256, and not as text like
// VerifyRequest::proof. The constant-time comparison keeps the time taken from showing how many
// leading bytes were right.
bool PairingHandshake::verifyProof(QByteArrayView pairKey, QByteArrayView nonce, QByteArrayView proof)
{
    return detail::constantTimeEquals(computeProof(pairKey, nonce), proof);
}

} // namespace corvessan
