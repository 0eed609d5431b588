#include "window/core/HeldOutput.h"

#include <QStringDecoder>
#include <QStringView>

#include <algorithm>
#include <cstring>
#include <string>

namespace vazu {

namespace {

void appendVarint(std::string &out, quint64 value)
{
    while (value >= 0x80) {
        out.push_back(char((value & 0x7f) | 0x80));
        value >>= 7;
    }
    out.push_back(char(value));
}

// Reads a varint at `at`, which it moves past it; false past the end.
bool readVarint(const std::string &in, size_t &at, quint64 &value)
{
    value = 0;
    for (int shift = 0; at < in.size() && shift < 64; shift += 7) {
        const auto byte = quint8(in[at++]);
        value |= quint64(byte & 0x7f) << shift;
        if (!(byte & 0x80))
            return true;
    }
    return false;
}

// The count of equal units at the start of a and b, of at most n.
qsizetype sameUnits(const char16_t *a, const char16_t *b, qsizetype n)
{
    qsizetype k = 0;
    for (; k + 4 <= n; k += 4) {
        quint64 x;
        quint64 y;
        std::memcpy(&x, a + k, sizeof x);
        std::memcpy(&y, b + k, sizeof y);
        if (x != y)
            break;
    }
    while (k < n && a[k] == b[k])
        ++k;
    return k;
}

// Copies n units; most stretches here are a few units long.
char16_t *copyUnits(const char16_t *from, qsizetype n, char16_t *to)
{
    if (n > 16)
        return std::copy_n(from, n, to);
    for (qsizetype k = 0; k < n; ++k)
        to[k] = from[k];
    return to + n;
}

quint32 hashOf(QStringView stretch)
{
    const auto *units = stretch.utf16();
    const qsizetype n = stretch.size();
    quint64 h = quint64(n) * 0x9e3779b97f4a7c15ull;
    qsizetype k = 0;
    for (; k + 4 <= n; k += 4) {
        quint64 word;
        std::memcpy(&word, units + k, sizeof word);
        h = (h ^ word) * 0xff51afd7ed558ccdull;
    }
    for (; k < n; ++k)
        h = (h ^ units[k]) * 0xc4ceb9fe1a85ec53ull;
    return quint32(h >> 32 ^ h);
}

bool sameStretch(QStringView a, QStringView b)
{
    return a.size() == b.size() && std::memcmp(a.utf16(), b.utf16(), size_t(a.size()) * sizeof(char16_t)) == 0;
}

// Whether `utf8` reads back as exactly `text`: checked piece by piece, so
// that no second whole text is made.
bool readsBackAs(const QByteArray &utf8, QStringView text)
{
    // As text() reads it: a leading byte order mark stays a character.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom);
    constexpr qsizetype piece = 64 * 1024;
    qsizetype compared = 0;
    for (qsizetype from = 0; from < utf8.size(); from += piece) {
        const QString decoded = decoder.decode(QByteArrayView(utf8).sliced(from, std::min(piece, utf8.size() - from)));
        if (decoded.size() > text.size() - compared || text.sliced(compared, decoded.size()) != decoded)
            return false;
        compared += decoded.size();
    }
    return !decoder.hasError() && compared == text.size();
}

} // namespace

void HeldOutput::hold(const QString &raw, const QString &shown)
{
    clear();
    size_ = raw.size();
    if (raw.size() > CompactFrom && !raw.isSharedWith(shown)) {
        text_ = shown;
        if (raw == shown)
            return; // the shown text's buffer serves for both
        if (holdAsLeftOut(raw))
            return;
        clear();
        size_ = raw.size();
        // A text with a lone surrogate has no exact UTF-8 form.
        if (raw.isValidUtf16()) {
            QByteArray utf8 = raw.toUtf8();
            if (utf8.size() < raw.size() * qsizetype(sizeof(char16_t)) && readsBackAs(utf8, raw)) {
                utf8.squeeze(); // the encoder made room for three bytes a unit
                utf8_ = std::move(utf8);
                form_ = Form::utf8;
                return;
            }
        }
    }
    text_ = raw;
}

bool HeldOutput::holdAsLeftOut(QStringView raw)
{
    // The shown text's units, matched to the raw text's from the start,
    // each to the first one equal to it: what lies between the matches is
    // left out. This finds a match for every shown unit whenever the shown
    // text is the raw one with stretches taken out; carriage returns that
    // rewrote a line usually leave units without one.
    const QStringView shown(text_);
    const char16_t *r = raw.utf16();
    const char16_t *s = shown.utf16();
    const qsizetype rawSize = raw.size();
    const qsizetype shownSize = shown.size();
    // Beyond this the UTF-8 form of ASCII output would be smaller.
    const qsizetype budget = rawSize;
    // The distinct stretches by their hash: open addressing, each slot one
    // stretch's number plus one (0: free), kept at most half full.
    std::vector<quint32> table(1024, 0);
    const auto stretchAt = [this](quint32 number) {
        const quint32 from = number == 0 ? 0 : stretchEnds_[number - 1];
        return QStringView(stretches_).sliced(from, stretchEnds_[number] - from);
    };
    qsizetype i = 0;
    qsizetype j = 0;
    qsizetype lastEnd = 0;
    while (i < rawSize) {
        const qsizetype same = sameUnits(r + i, s + j, std::min(rawSize - i, shownSize - j));
        i += same;
        j += same;
        if (i == rawSize)
            break;
        const qsizetype from = i;
        if (j < shownSize) {
            i = std::find(r + i, r + rawSize, s[j]) - r;
            if (i == rawSize)
                return false;
        } else {
            i = rawSize;
        }
        const QStringView stretch = raw.sliced(from, i - from);
        const quint32 hash = hashOf(stretch);
        size_t slot = hash & (table.size() - 1);
        while (table[slot] && !sameStretch(stretchAt(table[slot] - 1), stretch))
            slot = (slot + 1) & (table.size() - 1);
        quint32 number;
        if (table[slot]) {
            number = table[slot] - 1;
        } else {
            number = quint32(stretchEnds_.size());
            stretches_.append(stretch);
            stretchEnds_.push_back(quint32(stretches_.size()));
            table[slot] = number + 1;
            if (2 * stretchEnds_.size() > table.size()) {
                std::vector<quint32> grown(2 * table.size(), 0);
                for (quint32 known = 0; known < stretchEnds_.size(); ++known) {
                    size_t at = hashOf(stretchAt(known)) & (grown.size() - 1);
                    while (grown[at])
                        at = (at + 1) & (grown.size() - 1);
                    grown[at] = known + 1;
                }
                table.swap(grown);
            }
        }
        appendVarint(steps_, quint64(j - lastEnd));
        appendVarint(steps_, number);
        lastEnd = j;
        if (leftOutBytes() > budget)
            return false;
    }
    if (j != shownSize)
        return false;
    steps_.shrink_to_fit();
    stretches_.squeeze();
    std::vector<quint32>(stretchEnds_).swap(stretchEnds_);
    form_ = Form::shownPlusLeftOut;
    return true;
}

QString HeldOutput::text() const
{
    switch (form_) {
    case Form::text:
        return text_;
    case Form::utf8:
        // QString::fromUtf8 would drop a leading byte order mark.
        return QStringDecoder(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom).decode(utf8_);
    case Form::shownPlusLeftOut:
        break;
    }
    QString raw(size_, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(raw.data());
    char16_t *const end = out + size_;
    const char16_t *shown = reinterpret_cast<const char16_t *>(text_.constData());
    const char16_t *const shownEnd = shown + text_.size();
    const char16_t *stretches = reinterpret_cast<const char16_t *>(stretches_.constData());
    size_t at = 0;
    quint64 kept = 0;
    quint64 number = 0;
    // Every count was checked when held; the bounds guard a mismatch all
    // the same.
    while (at < steps_.size()) {
        if (!readVarint(steps_, at, kept) || !readVarint(steps_, at, number) || number >= stretchEnds_.size()
            || kept > quint64(shownEnd - shown))
            return QString();
        const quint32 from = number == 0 ? 0 : stretchEnds_[number - 1];
        const quint32 length = stretchEnds_[number] - from;
        if (qsizetype(kept) + length > end - out)
            return QString();
        out = copyUnits(shown, qsizetype(kept), out);
        shown += kept;
        out = copyUnits(stretches + from, length, out);
    }
    if (shownEnd - shown != end - out)
        return QString();
    std::copy(shown, shownEnd, out);
    return raw;
}

} // namespace vazu
