#include "JsonFields.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

namespace corvessan::detail {

namespace {

DecodingError missing(const QString &key)
{
    return {QStringLiteral("No value for the required key \"%1\".").arg(key)};
}

DecodingError mismatch(const QString &key, const char *expected)
{
    return {QStringLiteral("The value of \"%1\" is not %2.").arg(key, QLatin1String(expected))};
}

DecodingError outOfRange(const QString &key)
{
    return {QStringLiteral("The value of \"%1\" is out of range.").arg(key)};
}

} // namespace

Result<QJsonObject, DecodingError> JsonFields::parseObject(QByteArrayView json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError)
        return DecodingError{QStringLiteral("The data is not valid JSON: %1.").arg(error.errorString())};
    if (!document.isObject())
        return DecodingError{QStringLiteral("The data is not a JSON object.")};
    return document.object();
}

Result<QString, DecodingError> JsonFields::string(const QString &key) const
{
    const auto it = object_.constFind(key);
    if (it == object_.constEnd())
        return missing(key);
    if (!it->isString())
        return mismatch(key, "a string");
    return it->toString();
}

Result<std::optional<QString>, DecodingError> JsonFields::optionalString(const QString &key) const
{
    const auto it = object_.constFind(key);
    if (it == object_.constEnd() || it->isNull())
        return std::optional<QString>();
    if (!it->isString())
        return mismatch(key, "a string");
    return std::optional<QString>(it->toString());
}

Result<double, DecodingError> JsonFields::number(const QString &key) const
{
    const auto it = object_.constFind(key);
    if (it == object_.constEnd())
        return missing(key);
    if (!it->isDouble())
        return mismatch(key, "a number");
    const double value = it->toDouble();
    if (!std::isfinite(value))
        return outOfRange(key);
    return value;
}

Result<std::int64_t, DecodingError> JsonFields::element(const QJsonValue &value, const QString &key, std::int64_t min,
                                                        std::int64_t max)
{
    if (!value.isDouble())
        return mismatch(key, "an integer");
    // Qt keeps integers written without fraction or exponent exactly.
    const QVariant variant = value.toVariant();
    if (variant.typeId() == QMetaType::LongLong) {
        const qint64 exact = variant.toLongLong();
        if (exact < min || exact > max)
            return outOfRange(key);
        return std::int64_t(exact);
    }
    const double number = value.toDouble();
    if (!std::isfinite(number) || number != std::floor(number))
        return mismatch(key, "an integer");
    if (number < double(min) || number > double(max))
        return outOfRange(key);
    return std::int64_t(number);
}

Result<std::int64_t, DecodingError> JsonFields::integer(const QString &key, std::int64_t min, std::int64_t max) const
{
    const auto it = object_.constFind(key);
    if (it == object_.constEnd())
        return missing(key);
    return element(*it, key, min, max);
}

Result<std::optional<std::int64_t>, DecodingError> JsonFields::optionalInteger(const QString &key, std::int64_t min,
                                                                               std::int64_t max) const
{
    const auto it = object_.constFind(key);
    if (it == object_.constEnd() || it->isNull())
        return std::optional<std::int64_t>();
    auto value = element(*it, key, min, max);
    if (!value)
        return value.error();
    return std::optional<std::int64_t>(*value);
}

Result<QJsonArray, DecodingError> JsonFields::array(const QString &key) const
{
    const auto it = object_.constFind(key);
    if (it == object_.constEnd())
        return missing(key);
    if (!it->isArray())
        return mismatch(key, "an array");
    return it->toArray();
}

QString toBase64(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

QByteArray fromBase64OrEmpty(const QString &text)
{
    const qsizetype n = text.size();
    if (n % 4 != 0)
        return QByteArray();
    qsizetype padding = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        const bool alphabet =
            (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+' || c == u'/';
        if (c == u'=') {
            // Padding only in the last two places of the text.
            if (i < n - 2)
                return QByteArray();
            ++padding;
        } else if (!alphabet || padding > 0) {
            return QByteArray();
        }
    }
    auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return QByteArray();
    return *decoded;
}

QByteArray compactJson(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace corvessan::detail
