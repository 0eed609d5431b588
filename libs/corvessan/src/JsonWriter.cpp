#include "JsonWriter.h"

#include <QLocale>

#include <charconv>
#include <cmath>
#include <cstring>

namespace corvessan::detail {

namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool isHigh(char16_t u)
{
    return u >= 0xD800 && u < 0xDC00;
}

bool isLow(char16_t u)
{
    return u >= 0xDC00 && u < 0xE000;
}

// Bytes of the escaped text of one string (without its quotes).
qsizetype escapedSize(QStringView text)
{
    qsizetype size = 0;
    const char16_t *p = text.utf16();
    const char16_t *const end = p + text.size();
    while (p != end) {
        const char16_t u = *p++;
        if (u < 0x80) {
            if (u == '"' || u == '\\' || u == '\b' || u == '\f' || u == '\n' || u == '\r' || u == '\t')
                size += 2;
            else if (u < 0x20)
                size += 6;
            else
                size += 1;
        } else if (u < 0x800) {
            size += 2;
        } else if (isHigh(u) && p != end && isLow(*p)) {
            ++p;
            size += 4;
        } else if (isHigh(u) || isLow(u)) {
            size += 6;
        } else {
            size += 3;
        }
    }
    return size;
}

char *writeEscape(char *out, char16_t u)
{
    *out++ = '\\';
    *out++ = 'u';
    *out++ = kHex[(u >> 12) & 0xF];
    *out++ = kHex[(u >> 8) & 0xF];
    *out++ = kHex[(u >> 4) & 0xF];
    *out++ = kHex[u & 0xF];
    return out;
}

char *writeEscaped(char *out, QStringView text)
{
    const char16_t *p = text.utf16();
    const char16_t *const end = p + text.size();
    while (p != end) {
        const char16_t u = *p++;
        if (u < 0x80) {
            char shortForm = 0;
            switch (u) {
            case '"':
                shortForm = '"';
                break;
            case '\\':
                shortForm = '\\';
                break;
            case '\b':
                shortForm = 'b';
                break;
            case '\f':
                shortForm = 'f';
                break;
            case '\n':
                shortForm = 'n';
                break;
            case '\r':
                shortForm = 'r';
                break;
            case '\t':
                shortForm = 't';
                break;
            default:
                break;
            }
            if (shortForm) {
                *out++ = '\\';
                *out++ = shortForm;
            } else if (u < 0x20) {
                out = writeEscape(out, u);
            } else {
                *out++ = char(u);
            }
        } else if (u < 0x800) {
            *out++ = char(0xC0 | (u >> 6));
            *out++ = char(0x80 | (u & 0x3F));
        } else if (isHigh(u) && p != end && isLow(*p)) {
            const char32_t c = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(*p++) - 0xDC00);
            *out++ = char(0xF0 | (c >> 18));
            *out++ = char(0x80 | ((c >> 12) & 0x3F));
            *out++ = char(0x80 | ((c >> 6) & 0x3F));
            *out++ = char(0x80 | (c & 0x3F));
        } else if (isHigh(u) || isLow(u)) {
            // Not valid UTF-16: no UTF-8 form exists.
            out = writeEscape(out, u);
        } else {
            *out++ = char(0xE0 | (u >> 12));
            *out++ = char(0x80 | ((u >> 6) & 0x3F));
            *out++ = char(0x80 | (u & 0x3F));
        }
    }
    return out;
}

// Grows out by size bytes; the start of the new room.
char *grow(QByteArray &out, qsizetype size)
{
    const qsizetype at = out.size();
    out.resize(at + size);
    return out.data() + at;
}

} // namespace

JsonObjectWriter::JsonObjectWriter(QByteArray &out) : out_(out)
{
    out_.truncate(0);
    out_.append('{');
}

void JsonObjectWriter::key(const char *name)
{
    const auto length = qsizetype(std::strlen(name));
    char *p = grow(out_, length + (first_ ? 3 : 4));
    if (!first_)
        *p++ = ',';
    first_ = false;
    *p++ = '"';
    std::memcpy(p, name, size_t(length));
    p += length;
    *p++ = '"';
    *p = ':';
}

void JsonObjectWriter::string(const char *name, QStringView value)
{
    key(name);
    char *p = grow(out_, escapedSize(value) + 2);
    *p++ = '"';
    p = writeEscaped(p, value);
    *p = '"';
}

void JsonObjectWriter::base64(const char *name, QByteArrayView bytes)
{
    key(name);
    const qsizetype n = bytes.size();
    char *p = grow(out_, (n + 2) / 3 * 4 + 2);
    *p++ = '"';
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.data());
    qsizetype i = 0;
    for (; i + 3 <= n; i += 3) {
        const std::uint32_t v = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8) | in[i + 2];
        *p++ = kBase64[(v >> 18) & 0x3F];
        *p++ = kBase64[(v >> 12) & 0x3F];
        *p++ = kBase64[(v >> 6) & 0x3F];
        *p++ = kBase64[v & 0x3F];
    }
    if (const qsizetype rest = n - i; rest > 0) {
        std::uint32_t v = std::uint32_t(in[i]) << 16;
        if (rest == 2)
            v |= std::uint32_t(in[i + 1]) << 8;
        *p++ = kBase64[(v >> 18) & 0x3F];
        *p++ = kBase64[(v >> 12) & 0x3F];
        *p++ = rest == 2 ? kBase64[(v >> 6) & 0x3F] : '=';
        *p++ = '=';
    }
    *p = '"';
}

void JsonObjectWriter::integer(const char *name, std::int64_t value)
{
    key(name);
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    out_.append(digits, written.ptr - digits);
}

void JsonObjectWriter::number(const char *name, double value)
{
    // Qt keeps a whole number that a double holds exactly (up to 2^53) as
    // an integer and writes all its digits; 1e15 is "1000000000000000".
    constexpr double exact = 9007199254740992.0;
    if (value == std::trunc(value) && value >= -exact && value <= exact) {
        integer(name, std::int64_t(value));
        return;
    }
    key(name);
    out_.append(QByteArray::number(value, 'g', QLocale::FloatingPointShortest));
}

void JsonObjectWriter::finish()
{
    out_.append('}');
}

} // namespace corvessan::detail
