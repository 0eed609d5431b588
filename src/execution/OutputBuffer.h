#pragma once

// OutputBuffer: what a run keeps of one output stream, at most 10 MiB.
//
// A chunk that still fits is appended whole; a chunk that would take the
// buffer past the cap is dropped whole and the truncation notice
// "\n[⚠️ 输出过长，已截断]" is appended instead, unless the last 100 bytes
// already hold it. A later chunk that fits again is appended behind the
// notice. The kept bytes stay valid UTF-8 wherever the chunks cut a
// character: at a drop, a character that the last stored chunk cut in two is
// taken back, and the continuation bytes that open the next stored chunk
// (the rest of a character whose first byte was dropped) are skipped.
//
// A reader can read straight into the buffer: readSpace() gives room for one
// read behind the kept bytes, and commit() takes what the read put there as
// one chunk under the same rules. The room grows once to one chunk and then
// once to the cap, so kept bytes are not moved again on their way up to it.
//
// With decoding on, the buffer also keeps the text of its bytes, decoded as
// chunks arrive: each whole character as soon as its last byte is in (a
// character split across chunks is decoded once it is complete), a chunk of
// ASCII without a decoder. text() is always decodeUtf8Lossy(bytes()).
//
// One thread at a time; between readSpace() and commit() only commit().

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <span>

namespace vazu {

class OutputBuffer {
public:
    static constexpr qsizetype DefaultCap = 10485760;
    static constexpr qsizetype ReadChunk = 64 * 1024;
    static const QByteArray &truncationNotice();

    explicit OutputBuffer(qsizetype cap = DefaultCap, bool decode = false) : cap_(cap), decode_(decode) {}

    void append(QByteArrayView chunk);
    // Room for one read of up to ReadChunk bytes, valid until commit().
    std::span<char> readSpace();
    // The first `count` bytes of the room as a chunk (none: nothing read).
    void commit(qsizetype count);

    void clear();
    const QByteArray &bytes() const { return data_; }
    qsizetype size() const { return data_.size(); }

    // With decoding on: the text of bytes(). takeText() hands it over
    // (without the room reserved beyond it, when that is most of it) and
    // leaves the buffer empty.
    QString text() const;
    QString takeText();

private:
    void keep(const char *chunk, qsizetype count);
    void drop();
    qsizetype orphansAt(const char *chunk, qsizetype count);
    void decodeSettled();
    void reserveFor(qsizetype bytes);

    qsizetype cap_;
    bool decode_;
    QByteArray data_;
    int orphans_ = 0;        // continuation bytes still to skip after a drop
    qsizetype reading_ = -1; // the kept size while a read is in progress
    QString text_;           // with decoding: the text of data_ up to decoded_
    qsizetype decoded_ = 0;
};

// UTF-8 text of `bytes`; each byte that is not part of a valid sequence
// reads as U+FFFD, so the rest of the text is kept. Valid input is unchanged.
QString decodeUtf8Lossy(QByteArrayView bytes);

// True when no byte of `bytes` is 0x80 or above.
bool isAscii(QByteArrayView bytes);

// `bytes` without a multi-byte character cut off at its end.
qsizetype wholeUtf8Prefix(QByteArrayView bytes);

// Trims line breaks ('\n', '\r') from both ends, or only from the end. The
// form that takes the text trims it in place.
QString trimLineBreaks(const QString &text);
QString trimLineBreaks(QString &&text);
QString trimTrailingLineFeeds(const QString &text);

} // namespace vazu
