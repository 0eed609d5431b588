/*
 * Converts a paired device to compact JSON and back. fromJson() reads the fields one at a time and
 * returns the first error it meets, so a device is built only once they have all passed. Times
 * travel as seconds since 1970, and optional fields that are not set are left out of the text.
 */
#include "corvessan/PairedDevice.h"

#include "JsonFields.h"

#include <QJsonObject>

namespace corvessan {

using detail::JsonFields;

namespace {

DecodingError outOfRange(const char *key)
{
    return {QStringLiteral("The value of \"%1\" is out of range.").arg(QLatin1String(key))};
}

} // namespace

QByteArray PairedDevice::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("tokenHash"), tokenHash);
    if (deviceName)
        o.insert(QStringLiteral("deviceName"), *deviceName);
    o.insert(QStringLiteral("pairedAt"), secondsSince1970(pairedAt));
    if (lastSeenAt)
        o.insert(QStringLiteral("lastSeenAt"), secondsSince1970(*lastSeenAt));
    return detail::compactJson(o);
}

Result<PairedDevice, DecodingError> PairedDevice::fromJson(QByteArrayView json)
{
    auto object = JsonFields::parseObject(json);
    if (!object)
        return object.error();
    const JsonFields fields(*object);
    auto id = fields.string(QStringLiteral("id"));
    if (!id)
        return id.error();
    auto hash = fields.string(QStringLiteral("tokenHash"));
    if (!hash)
        return hash.error();
    auto name = fields.optionalString(QStringLiteral("deviceName"));
    if (!name)
        return name.error();
    auto paired = fields.number(QStringLiteral("pairedAt"));
    if (!paired)
        return paired.error();
    const auto pairedAt = timePointFromSeconds(*paired);
    if (!pairedAt)
        return outOfRange("pairedAt");
    std::optional<TimePoint> lastSeenAt;
    // Both tests are needed, because value() of a missing key is undefined rather than null. A
    // missing key and an explicit null alike leave lastSeenAt empty.
    if (object->contains(QStringLiteral("lastSeenAt")) && !object->value(QStringLiteral("lastSeenAt")).isNull()) {
        auto seen = fields.number(QStringLiteral("lastSeenAt"));
        if (!seen)
            return seen.error();
        lastSeenAt = timePointFromSeconds(*seen);
        // An empty result has to be caught here, or a time out of range would pass for a device
        // without lastSeenAt.
        if (!lastSeenAt)
            return outOfRange("lastSeenAt");
    }
    return PairedDevice{*id, *hash, *name, *pairedAt, lastSeenAt};
}

} // namespace corvessan
