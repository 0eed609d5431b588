#include "velmorane/HTTPRequestParser.h"

#include <QStringDecoder>

#include <limits>

namespace velmorane {

namespace {

bool isTrimmed(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString trimmed(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmed(text.at(begin)))
        ++begin;
    while (end > begin && isTrimmed(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// Splits at single spaces, dropping empty pieces, with at most two splits
// counted over the pieces kept; the rest of the line is the last piece.
QStringList splitRequestLine(const QString &line)
{
    QStringList pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line.at(i) != QLatin1Char(' '))
            continue;
        if (i > start) {
            pieces.append(line.mid(start, i - start));
            if (pieces.size() == 2) {
                const QString rest = line.mid(i + 1);
                if (!rest.isEmpty())
                    pieces.append(rest);
                return pieces;
            }
        }
        start = i + 1;
    }
    if (start < line.size())
        pieces.append(line.mid(start));
    return pieces;
}

// A decimal integer with an optional leading sign and nothing else.
std::optional<qint64> parseInteger(const QString &text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    // Accumulate towards the negative side, which holds one more value.
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        const int digit = c.unicode() - '0';
        if (value < (std::numeric_limits<qint64>::min() + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == std::numeric_limits<qint64>::min())
            return std::nullopt;
        value = -value;
    }
    return value;
}

HTTPRequestParser::Outcome reject(qint64 status)
{
    HTTPRequestParser::Outcome outcome;
    outcome.kind = HTTPRequestParser::Kind::reject;
    outcome.status = status;
    return outcome;
}

} // namespace

HTTPRequestParser::Outcome HTTPRequestParser::parse(const QByteArray &buffer)
{
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return {};

    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString head = decoder(QByteArrayView(buffer.constData(), end));
    if (decoder.hasError())
        return reject(400);

    const QStringList lines = head.split(QStringLiteral("\r\n"));
    const QStringList requestLine = splitRequestLine(lines.front());
    if (requestLine.size() < 2)
        return reject(400);

    HTTPPairingServer::Request request;
    request.method = requestLine.at(0).toUpper();
    request.path = requestLine.at(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        request.headers.insert(trimmed(line.left(colon)).toLower(), trimmed(line.mid(colon + 1)));
    }

    const std::optional<qint64> length =
        parseInteger(request.headers.value(QStringLiteral("content-length"), QStringLiteral("0")));
    if (!length || *length < 0)
        return reject(400);
    if (*length > HTTPPairingServer::maxBodySize)
        return reject(413);

    const qint64 bodyStart = end + 4;
    if (buffer.size() < bodyStart + *length)
        return {};
    request.body = buffer.mid(bodyStart, *length);

    Outcome outcome;
    outcome.kind = Kind::request;
    outcome.request = std::move(request);
    outcome.consumed = bodyStart + *length;
    return outcome;
}

} // namespace velmorane
