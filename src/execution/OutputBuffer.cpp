#include "execution/OutputBuffer.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstring>

namespace vazu {

namespace {

// Kept bytes are given room up to this size at once; beyond it (a cap that
// high) the room doubles.
constexpr qsizetype MaxFirstReserve = 256 * 1024 * 1024;

bool isContinuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The next capacity for `needed` bytes when `kept` are there: one chunk at
// first, then the cap at once.
qsizetype nextCapacity(qsizetype kept, qsizetype needed, qsizetype cap)
{
    if (kept == 0)
        return std::max(needed, OutputBuffer::ReadChunk);
    return std::max({needed, std::min(cap, MaxFirstReserve) + OutputBuffer::ReadChunk, 2 * kept});
}

} // namespace

const QByteArray &OutputBuffer::truncationNotice()
{
    static const QByteArray notice = QStringLiteral("\n[⚠️ 输出过长，已截断]").toUtf8();
    return notice;
}

void OutputBuffer::clear()
{
    data_.clear();
    text_.clear();
    decoded_ = 0;
    orphans_ = 0;
    reading_ = -1;
}

void OutputBuffer::reserveFor(qsizetype bytes)
{
    const qsizetype needed = data_.size() + bytes;
    if (data_.capacity() < needed)
        data_.reserve(nextCapacity(data_.size(), needed, cap_));
}

qsizetype OutputBuffer::orphansAt(const char *chunk, qsizetype count)
{
    // The first bytes that fit after a drop may end a character whose first
    // byte went with the dropped chunk: they are skipped too.
    qsizetype from = 0;
    while (orphans_ > 0 && from < count && isContinuation(chunk[from])) {
        ++from;
        --orphans_;
    }
    if (from < count)
        orphans_ = 0;
    return from;
}

void OutputBuffer::append(QByteArrayView chunk)
{
    if (chunk.isEmpty())
        return;
    if (data_.size() + chunk.size() > cap_) {
        drop();
        return;
    }
    const qsizetype from = orphansAt(chunk.data(), chunk.size());
    if (from == chunk.size())
        return;
    reserveFor(chunk.size() - from);
    data_.append(chunk.data() + from, chunk.size() - from);
    decodeSettled();
}

std::span<char> OutputBuffer::readSpace()
{
    reading_ = data_.size();
    reserveFor(ReadChunk);
    data_.resize(reading_ + ReadChunk); // within the capacity: nothing moves or is filled
    return {data_.data() + reading_, static_cast<std::size_t>(ReadChunk)};
}

void OutputBuffer::commit(qsizetype count)
{
    const qsizetype kept = reading_;
    reading_ = -1;
    if (kept < 0)
        return;
    if (count <= 0 || kept + count > cap_) {
        data_.resize(kept);
        if (count > 0)
            drop();
        return;
    }
    char *chunk = data_.data() + kept;
    const qsizetype from = orphansAt(chunk, count);
    if (from > 0)
        std::memmove(chunk, chunk + from, static_cast<std::size_t>(count - from));
    data_.resize(kept + count - from);
    decodeSettled();
}

void OutputBuffer::drop()
{
    orphans_ = 3; // at most the three last bytes of a character
    // The kept part ends in whole characters, also when the notice is in.
    // (What decoding took in is all whole characters: it stays.)
    data_.truncate(wholeUtf8Prefix(data_));
    const QByteArrayView tail = QByteArrayView(data_).last(std::min<qsizetype>(100, data_.size()));
    if (QString::fromUtf8(tail).contains(QString::fromUtf8(truncationNotice())))
        return;
    reserveFor(truncationNotice().size());
    data_.append(truncationNotice());
    decodeSettled();
}

void OutputBuffer::decodeSettled()
{
    if (!decode_)
        return;
    // A character still cut at the end is decoded once its rest is in (or
    // by text() at the end); it may also be taken back by a drop.
    const qsizetype settled = wholeUtf8Prefix(data_);
    const qsizetype count = settled - decoded_;
    if (count <= 0)
        return;
    const QByteArrayView bytes(data_.constData() + decoded_, count);
    // UTF-16 needs at most one unit per byte.
    const qsizetype needed = text_.size() + count;
    if (text_.capacity() < needed)
        text_.reserve(nextCapacity(text_.size(), needed, cap_));
    if (isAscii(bytes)) {
        text_.append(QLatin1StringView(bytes.data(), bytes.size()));
    } else {
        const qsizetype before = text_.size();
        text_.resize(needed);
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QChar *end = decoder.appendToBuffer(text_.data() + before, bytes);
        text_.resize(end - text_.constData());
    }
    decoded_ = settled;
}

QString OutputBuffer::text() const
{
    if (decoded_ == data_.size())
        return text_;
    return text_ + decodeUtf8Lossy(QByteArrayView(data_).sliced(decoded_));
}

QString OutputBuffer::takeText()
{
    QString text = std::move(text_);
    if (decoded_ < data_.size())
        text += decodeUtf8Lossy(QByteArrayView(data_).sliced(decoded_));
    clear();
    // The room reserved up to the cap goes with a text that filled little
    // of it (the copy is small then), not to whoever keeps the text.
    if (text.capacity() > 2 * text.size() + ReadChunk)
        text.squeeze();
    return text;
}

bool isAscii(QByteArrayView bytes)
{
    const char *p = bytes.data();
    qsizetype n = bytes.size();
    std::uint64_t any = 0;
    for (; n >= 32; p += 32, n -= 32) {
        std::uint64_t w[4];
        std::memcpy(w, p, sizeof w);
        any |= w[0] | w[1] | w[2] | w[3];
    }
    for (; n > 0; ++p, --n)
        any |= static_cast<unsigned char>(*p);
    return (any & 0x8080808080808080ULL) == 0;
}

qsizetype wholeUtf8Prefix(QByteArrayView bytes)
{
    // Walk back over at most three continuation bytes to the lead byte of
    // the last character and see whether all of its bytes are there.
    const qsizetype n = bytes.size();
    qsizetype i = n;
    int continuation = 0;
    while (i > 0 && continuation < 4) {
        const auto byte = static_cast<unsigned char>(bytes[i - 1]);
        if ((byte & 0xC0) != 0x80)
            break;
        --i;
        ++continuation;
    }
    if (i == 0)
        return n;
    const auto lead = static_cast<unsigned char>(bytes[i - 1]);
    int length = 1;
    if ((lead & 0xE0) == 0xC0)
        length = 2;
    else if ((lead & 0xF0) == 0xE0)
        length = 3;
    else if ((lead & 0xF8) == 0xF0)
        length = 4;
    if (length > 1 && continuation + 1 < length)
        return i - 1; // the lead byte and its few followers are an unfinished character
    return n;
}

QString decodeUtf8Lossy(QByteArrayView bytes)
{
    return QString::fromUtf8(bytes);
}

QString trimLineBreaks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto isBreak = [](QChar c) { return c == u'\n' || c == u'\r'; };
    while (begin < end && isBreak(text[begin]))
        ++begin;
    while (end > begin && isBreak(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

QString trimLineBreaks(QString &&text)
{
    auto isBreak = [](QChar c) { return c == u'\n' || c == u'\r'; };
    qsizetype end = text.size();
    while (end > 0 && isBreak(text.at(end - 1)))
        --end;
    text.truncate(end);
    qsizetype begin = 0;
    while (begin < end && isBreak(text.at(begin)))
        ++begin;
    if (begin > 0)
        text.remove(0, begin);
    return std::move(text);
}

QString trimTrailingLineFeeds(const QString &text)
{
    qsizetype end = text.size();
    while (end > 0 && text[end - 1] == u'\n')
        --end;
    return text.left(end);
}

} // namespace vazu
