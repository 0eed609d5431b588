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

#include <QByteArray>
#include <QString>

namespace vazu {

class OutputBuffer {
public:
    static constexpr qsizetype DefaultCap = 10485760;
    static const QByteArray &truncationNotice();

    explicit OutputBuffer(qsizetype cap = DefaultCap) : cap_(cap) {}

    void append(const QByteArray &chunk);
    void clear()
    {
        data_.clear();
        orphans_ = 0;
    }
    const QByteArray &bytes() const { return data_; }
    qsizetype size() const { return data_.size(); }

private:
    qsizetype cap_;
    QByteArray data_;
    int orphans_ = 0; // continuation bytes still to skip after a drop
};

// UTF-8 text of `bytes`; each byte that is not part of a valid sequence
// reads as U+FFFD, so the rest of the text is kept. Valid input is unchanged.
QString decodeUtf8Lossy(const QByteArray &bytes);

// `bytes` without a multi-byte character cut off at its end.
qsizetype wholeUtf8Prefix(const QByteArray &bytes);

// Trims line breaks ('\n', '\r') from both ends, or only from the end.
QString trimLineBreaks(const QString &text);
QString trimTrailingLineFeeds(const QString &text);

} // namespace vazu
