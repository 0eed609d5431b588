#include "JsonFields.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>
#include <type_traits>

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

namespace {

// Standard alphabet, padding only in the last two places, length a multiple
// of four.
template <class Char>
bool isStrictBase64(const Char *text, qsizetype n)
{
    if (n % 4 != 0)
        return false;
    qsizetype padding = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const auto c = static_cast<char16_t>(static_cast<std::make_unsigned_t<Char>>(text[i]));
        const bool alphabet =
            (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+' || c == u'/';
        if (c == u'=') {
            if (i < n - 2)
                return false;
            ++padding;
        } else if (!alphabet || padding > 0) {
            return false;
        }
    }
    return true;
}

QByteArray decodeBase64(const QByteArray &ascii)
{
    auto decoded = QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return QByteArray();
    return *decoded;
}

} // namespace

QByteArray fromBase64OrEmpty(const QString &text)
{
    if (!isStrictBase64(text.utf16(), text.size()))
        return QByteArray();
    return decodeBase64(text.toLatin1());
}

QByteArray fromBase64OrEmpty(QByteArrayView text)
{
    if (text.isEmpty() || !isStrictBase64(text.data(), text.size()))
        return QByteArray();
    // Read in place: only the decoded bytes are allocated.
    return decodeBase64(QByteArray::fromRawData(text.data(), text.size()));
}

QByteArray compactJson(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace corvessan::detail
