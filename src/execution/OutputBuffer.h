#pragma once

// OutputBuffer: what a run keeps of one output stream, at most 10 MiB.
//
// A chunk that still fits is appended whole; a chunk that would take the
// buffer past the cap is dropped whole and the truncation notice
// "\n[⚠️ 输出过长，已截断]" is appended instead, unless the last 100 bytes
// already hold it. A later chunk that fits again is appended behind the
// notice. Before the notice goes in, a character that the last stored chunk
// cut in two is taken back, so the kept text stays valid UTF-8.

#include <QByteArray>
#include <QString>

namespace vazu {

class OutputBuffer {
public:
    static constexpr qsizetype DefaultCap = 10485760;
    static const QByteArray &truncationNotice();

    explicit OutputBuffer(qsizetype cap = DefaultCap) : cap_(cap) {}

    void append(const QByteArray &chunk);
    void clear() { data_.clear(); }
    const QByteArray &bytes() const { return data_; }
    qsizetype size() const { return data_.size(); }

private:
    qsizetype cap_;
    QByteArray data_;
};

// UTF-8 text of `bytes`; bytes that are not valid UTF-8 give the empty text.
QString decodeUtf8OrEmpty(const QByteArray &bytes);

// `bytes` without a multi-byte character cut off at its end.
qsizetype wholeUtf8Prefix(const QByteArray &bytes);

// Trims line breaks ('\n', '\r') from both ends, or only from the end.
QString trimLineBreaks(const QString &text);
QString trimTrailingLineFeeds(const QString &text);

} // namespace vazu
