/*
 * Issues random tokens and checks presented ones against a hash. generate() makes the raw value,
 * hash() gives the form to compare with later, and verify() hashes a presented value the same way
 * before comparing. The JSON form carries rawValue itself, not its hash.
 */
#include "corvessan/PairingToken.h"

#include "CryptoPrimitives.h"
#include "JsonFields.h"

#include <QJsonObject>

namespace corvessan {

using detail::JsonFields;

PairingToken PairingToken::generate(const std::optional<QString> &deviceName)
{
    unsigned char bytes[32];
    detail::fillRandom(bytes, sizeof bytes);
    // The 32 random bytes become 64 hex characters.
    PairingToken token{detail::hexLower(QByteArrayView(bytes, sizeof bytes)), std::chrono::system_clock::now(),
                       deviceName};
    return token;
}

// Hashes the UTF-8 text of the token, not the bytes its hex stands for, so "ab" goes in as two
// characters.
QString PairingToken::hashOf(const QString &rawValue)
{
    return detail::hexLower(detail::sha256(rawValue.toUtf8()));
}

QString PairingToken::hash() const
{
    return hashOf(rawValue);
}

// Compares hashes as lower-case hex text, so the same digest written in capitals does not match.
bool PairingToken::verify(const QString &rawValue, const QString &againstHash)
{
    return detail::constantTimeEquals(hashOf(rawValue).toUtf8(), againstHash.toUtf8());
}

QByteArray PairingToken::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("rawValue"), rawValue);
    o.insert(QStringLiteral("issuedAt"), secondsSince1970(issuedAt));
    if (deviceName)
        o.insert(QStringLiteral("deviceName"), *deviceName);
    return detail::compactJson(o);
}

Result<PairingToken, DecodingError> PairingToken::fromJson(QByteArrayView json)
{
    auto object = JsonFields::parseObject(json);
    if (!object)
        return object.error();
    const JsonFields fields(*object);
    auto raw = fields.string(QStringLiteral("rawValue"));
    if (!raw)
        return raw.error();
    auto seconds = fields.number(QStringLiteral("issuedAt"));
    if (!seconds)
        return seconds.error();
    const auto issued = timePointFromSeconds(*seconds);
    if (!issued)
        return DecodingError{QStringLiteral("The value of \"issuedAt\" is out of range.")};
    auto device = fields.optionalString(QStringLiteral("deviceName"));
    if (!device)
        return device.error();
    return PairingToken{*raw, *issued, *device};
}

} // namespace corvessan
