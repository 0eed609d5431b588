#include "corvessan/HexText.h"

namespace corvessan {

namespace {

constexpr char digits[] = "0123456789abcdef";

int nibble(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

} // namespace

QStringList hexByteStrings(QByteArrayView bytes)
{
    QStringList out;
    out.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        const QChar pair[2] = {QLatin1Char(digits[b >> 4]), QLatin1Char(digits[b & 0x0f])};
        out.append(QString(pair, 2));
    }
    return out;
}

QString hexString(QByteArrayView bytes)
{
    QString out(bytes.size() * 2, Qt::Uninitialized);
    QChar *p = out.data();
    for (const char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        *p++ = QLatin1Char(digits[b >> 4]);
        *p++ = QLatin1Char(digits[b & 0x0f]);
    }
    return out;
}

QByteArray dataFromHex(const QString &text)
{
    QByteArray out;
    out.reserve(text.size() / 2);
    for (qsizetype i = 0; i + 1 < text.size(); i += 2) {
        const int high = nibble(text.at(i));
        const int low = nibble(text.at(i + 1));
        if (high >= 0 && low >= 0)
            out.append(static_cast<char>((high << 4) | low));
    }
    return out;
}

} // namespace corvessan
