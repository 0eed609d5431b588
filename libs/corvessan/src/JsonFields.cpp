#include "JsonFields.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <array>
#include <cmath>
#include <cstdint>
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

// Each byte's six bits in the standard alphabet, or -1.
constexpr std::array<std::int8_t, 256> kBase64Values = [] {
    std::array<std::int8_t, 256> values{};
    values.fill(-1);
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i)
        values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    return values;
}();

template <class Char>
int base64Value(Char c)
{
    const auto unit = static_cast<std::make_unsigned_t<Char>>(c);
    return unit < 256 ? kBase64Values[unit] : -1;
}

// Strict base64 in one pass: the standard alphabet, a length that is a
// multiple of four, padding only in the last two places. Anything else
// gives empty bytes. Bits left over below the padding are ignored.
template <class Char>
QByteArray decodeStrictBase64(const Char *text, qsizetype n)
{
    if (n == 0 || n % 4 != 0)
        return QByteArray();
    const qsizetype padding = text[n - 1] != Char('=') ? 0 : text[n - 2] != Char('=') ? 1 : 2;
    QByteArray out(n / 4 * 3 - padding, Qt::Uninitialized);
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    const qsizetype whole = padding > 0 ? n - 4 : n;
    for (qsizetype i = 0; i < whole; i += 4) {
        const int a = base64Value(text[i]), b = base64Value(text[i + 1]);
        const int c = base64Value(text[i + 2]), d = base64Value(text[i + 3]);
        if ((a | b | c | d) < 0)
            return QByteArray();
        const std::uint32_t v = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) | (std::uint32_t(c) << 6) | d;
        *o++ = static_cast<unsigned char>(v >> 16);
        *o++ = static_cast<unsigned char>(v >> 8);
        *o++ = static_cast<unsigned char>(v);
    }
    if (padding > 0) {
        const Char *last = text + n - 4;
        const int a = base64Value(last[0]), b = base64Value(last[1]);
        const int c = padding == 1 ? base64Value(last[2]) : 0;
        if ((a | b | c) < 0)
            return QByteArray();
        const std::uint32_t v = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) | (std::uint32_t(c) << 6);
        *o++ = static_cast<unsigned char>(v >> 16);
        if (padding == 1)
            *o++ = static_cast<unsigned char>(v >> 8);
    }
    return out;
}

} // namespace

QByteArray fromBase64OrEmpty(const QString &text)
{
    return decodeStrictBase64(text.utf16(), text.size());
}

QByteArray fromBase64OrEmpty(QByteArrayView text)
{
    return decodeStrictBase64(text.data(), text.size());
}

QByteArray compactJson(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace corvessan::detail
