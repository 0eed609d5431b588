#include "execution/OutputBuffer.h"

namespace vazu {

const QByteArray &OutputBuffer::truncationNotice()
{
    static const QByteArray notice = QStringLiteral("\n[⚠️ 输出过长，已截断]").toUtf8();
    return notice;
}

namespace {
bool isContinuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}
} // namespace

void OutputBuffer::append(const QByteArray &chunk)
{
    if (chunk.isEmpty())
        return;
    if (data_.size() + chunk.size() <= cap_) {
        // The first bytes that fit after a drop may end a character whose
        // first byte went with the dropped chunk: they are skipped too.
        qsizetype from = 0;
        while (orphans_ > 0 && from < chunk.size() && isContinuation(chunk[from])) {
            ++from;
            --orphans_;
        }
        if (from < chunk.size())
            orphans_ = 0;
        data_.append(chunk.constData() + from, chunk.size() - from);
        return;
    }
    orphans_ = 3; // at most the three last bytes of a character
    // The kept part ends in whole characters, also when the notice is in.
    data_.truncate(wholeUtf8Prefix(data_));
    const QByteArray tail = data_.right(100);
    if (QString::fromUtf8(tail).contains(QString::fromUtf8(truncationNotice())))
        return;
    data_.append(truncationNotice());
}

qsizetype wholeUtf8Prefix(const QByteArray &bytes)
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

QString decodeUtf8Lossy(const QByteArray &bytes)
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

QString trimTrailingLineFeeds(const QString &text)
{
    qsizetype end = text.size();
    while (end > 0 && text[end - 1] == u'\n')
        --end;
    return text.left(end);
}

} // namespace vazu
