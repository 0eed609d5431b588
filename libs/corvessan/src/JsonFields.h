#pragma once

#include "corvessan/DecodingError.h"
#include "corvessan/Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <optional>

namespace corvessan::detail {

// Strict readers of JSON object fields: a missing required key, a value of
// the wrong JSON type or out of range is an error with a plain description.
// An optional key may be missing or null.
class JsonFields {
public:
    static Result<QJsonObject, DecodingError> parseObject(QByteArrayView json);

    explicit JsonFields(const QJsonObject &object) : object_(object) {}

    Result<QString, DecodingError> string(const QString &key) const;
    Result<std::optional<QString>, DecodingError> optionalString(const QString &key) const;
    // Any finite JSON number.
    Result<double, DecodingError> number(const QString &key) const;
    // A JSON number with an integral value within [min, max].
    Result<std::int64_t, DecodingError> integer(const QString &key, std::int64_t min, std::int64_t max) const;
    Result<std::optional<std::int64_t>, DecodingError> optionalInteger(const QString &key, std::int64_t min,
                                                                       std::int64_t max) const;
    Result<QJsonArray, DecodingError> array(const QString &key) const;

    // One array element as an integer within [min, max].
    static Result<std::int64_t, DecodingError> element(const QJsonValue &value, const QString &key, std::int64_t min,
                                                       std::int64_t max);

private:
    QJsonObject object_;
};

// Standard base64 with "=" padding, no line breaks.
QString toBase64(const QByteArray &bytes);

// Strict standard base64 (RFC 4648 alphabet, padded to a multiple of four,
// no line breaks or other characters); anything else gives empty bytes.
QByteArray fromBase64OrEmpty(const QString &text);
QByteArray fromBase64OrEmpty(QByteArrayView text);

// Compact JSON text of an object.
QByteArray compactJson(const QJsonObject &object);

} // namespace corvessan::detail
