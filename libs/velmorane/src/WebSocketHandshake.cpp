/*
 * Builds and checks the HTTP upgrade exchange for both ends of a WebSocket. A client sends
 * clientRequest() with a key from newClientKey() and later gives the same key to
 * readServerResponse(); a server calls readClientRequest() and sends the reply it returns. Both
 * readers keep no state: they look at the whole buffer received so far and are called again when
 * more arrives. On acceptance they report where the header block ends, as frames may follow
 * directly.
 */
#include "velmorane/WebSocketHandshake.h"

#include <QCryptographicHash>
#include <QList>
#include <QRandomGenerator>

#include <map>

namespace velmorane::ws {

namespace {

// The WebSocket standard fixes this text; both ends must append the same bytes or the accept
// values differ.
constexpr char guid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

struct HeaderBlock {
    QByteArray startLine;
    std::map<QByteArray, QByteArray> fields; // lower-cased names; repeated fields joined with ", "
};

// Splits the block before its blank line; false when it is malformed.
bool parseBlock(const QByteArray &block, HeaderBlock &out)
{
    // Callers pass the block with the last field's line end still on it, so the split leaves one
    // empty piece at the end, which is dropped.
    QList<QByteArray> lines = block.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    bool first = true;
    for (QByteArray line : lines) {
        if (!line.endsWith('\r'))
            return false;
        line.chop(1);
        if (first) {
            out.startLine = line;
            first = false;
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        // Refuses both a line without a colon (-1) and one with an empty name (0).
        if (colon <= 0)
            return false;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        // Two Connection lines, "keep-alive" and "Upgrade", become "keep-alive, Upgrade", which
        // hasToken() can split again. A repeated key fails the later length check for the same
        // reason.
        auto [it, inserted] = out.fields.try_emplace(name, value);
        if (!inserted)
            it->second += ", " + value;
    }
    return !first;
}

// Whether a comma-separated field names `token`, compared without case.
bool hasToken(const HeaderBlock &block, const QByteArray &name, const QByteArray &token)
{
    auto it = block.fields.find(name);
    if (it == block.fields.end())
        return false;
    for (const QByteArray &part : it->second.split(','))
        if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QByteArray field(const HeaderBlock &block, const QByteArray &name)
{
    auto it = block.fields.find(name);
    return it == block.fields.end() ? QByteArray() : it->second;
}

// The header block before the blank line, or empty while it is incomplete.
qsizetype blockEnd(const QByteArray &buffer)
{
    // Yields an offset: just past the blank line, or -1 while there is none. A match at 100 gives
    // 104, and callers cut at end - 2 to drop just the blank line.
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    return end < 0 ? -1 : end + 4;
}

HandshakeOutcome refuse(QByteArray reply, QString error)
{
    return {HandshakeOutcome::Kind::refused, 0, std::move(reply), std::move(error)};
}

} // namespace

// Hashes the key as the base64 text that was sent, not its decoded bytes, and encodes the raw
// digest.
QByteArray acceptKey(const QByteArray &key)
{
    return QCryptographicHash::hash(key + guid, QCryptographicHash::Sha1).toBase64();
}

// Four 32-bit words are 16 bytes, which encode to the 24 characters that readClientRequest()
// demands.
QByteArray newClientKey()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char *>(words), sizeof words).toBase64();
}

QByteArray clientRequest(const QUrl &url, const QByteArray &key)
{
    // The encoded form turns a space into %20, so the request line still splits into three words.
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    // An IPv6 host contains colons itself and needs brackets to set it apart from the port, as in
    // [::1]:80.
    if (host.contains(':'))
        host = '[' + host + ']';
    const int defaultPort = url.scheme() == QLatin1String("wss") ? 443 : 80;
    host += ':' + QByteArray::number(url.port(defaultPort));
    return "GET " + target + " HTTP/1.1\r\nHost: " + host
           + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key
           + "\r\nSec-WebSocket-Version: 13\r\n\r\n";
}

HandshakeOutcome readClientRequest(const QByteArray &buffer)
{
    static const QByteArray badRequest = "HTTP/1.1 400 Bad Request\r\n\r\n";
    const qsizetype end = blockEnd(buffer);
    if (end < 0) {
        // Without this limit a peer that sends no blank line could make the caller's buffer grow
        // without end. The empty outcome below asks for more bytes.
        if (buffer.size() > maxHeaderBlock)
            return refuse(badRequest, QStringLiteral("The WebSocket handshake request is too long"));
        return {};
    }
    // One read can bring both the excess and the blank line, so the limit is tested again.
    if (end > maxHeaderBlock)
        return refuse(badRequest, QStringLiteral("The WebSocket handshake request is too long"));
    HeaderBlock block;
    if (!parseBlock(buffer.left(end - 2), block))
        return refuse(badRequest, QStringLiteral("Malformed WebSocket handshake request"));
    const QList<QByteArray> words = block.startLine.split(' ');
    if (words.size() != 3 || words[0] != "GET" || words[1].isEmpty() || words[2] != "HTTP/1.1")
        return refuse(badRequest, QStringLiteral("Malformed WebSocket handshake request"));
    if (!block.fields.count("host") || !hasToken(block, "upgrade", "websocket")
        || !hasToken(block, "connection", "upgrade"))
        return refuse(badRequest, QStringLiteral("The request does not ask for a WebSocket upgrade"));
    if (field(block, "sec-websocket-version") != "13")
        return refuse("HTTP/1.1 400 Bad Request\r\nSec-WebSocket-Version: 13\r\n\r\n",
                      QStringLiteral("Unsupported WebSocket version"));
    const QByteArray key = field(block, "sec-websocket-key");
    const auto decoded = QByteArray::fromBase64Encoding(key, QByteArray::AbortOnBase64DecodingErrors);
    // The text must have 24 characters, the padded form of 16 bytes, as well as decode to 16.
    if (!decoded || decoded.decoded.size() != 16 || key.size() != 24)
        return refuse(badRequest, QStringLiteral("Invalid Sec-WebSocket-Key"));
    return {HandshakeOutcome::Kind::accepted,
            end,
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: "
                + acceptKey(key) + "\r\n\r\n",
            {}};
}

HandshakeOutcome readServerResponse(const QByteArray &buffer, const QByteArray &key)
{
    const qsizetype end = blockEnd(buffer);
    if (end < 0 || end > maxHeaderBlock) {
        if (buffer.size() > maxHeaderBlock || end > maxHeaderBlock)
            return refuse({}, QStringLiteral("The WebSocket handshake response is too long"));
        return {};
    }
    HeaderBlock block;
    if (!parseBlock(buffer.left(end - 2), block))
        return refuse({}, QStringLiteral("Malformed WebSocket handshake response"));
    const QList<QByteArray> words = block.startLine.split(' ');
    // Two words are enough here, as the reason phrase may be missing or contain spaces.
    if (words.size() < 2 || !words[0].startsWith("HTTP/"))
        return refuse({}, QStringLiteral("Malformed WebSocket handshake response"));
    // The error keeps the status line after the protocol word: "HTTP/1.1 403 Forbidden" ends as
    // "403 Forbidden".
    if (words[1] != "101")
        return refuse({}, QStringLiteral("The server refused the WebSocket upgrade: ")
                              + QString::fromLatin1(block.startLine.mid(words[0].size() + 1)));
    if (!hasToken(block, "upgrade", "websocket") || !hasToken(block, "connection", "upgrade"))
        return refuse({}, QStringLiteral("The server's response is not a WebSocket upgrade"));
    if (field(block, "sec-websocket-accept") != acceptKey(key))
        return refuse({}, QStringLiteral("The server's Sec-WebSocket-Accept does not match"));
    // clientRequest() offers neither, and FrameReader refuses the reserved bits an extension would
    // use.
    if (block.fields.count("sec-websocket-extensions") || block.fields.count("sec-websocket-protocol"))
        return refuse({}, QStringLiteral("The server chose an extension or subprotocol that was not offered"));
    return {HandshakeOutcome::Kind::accepted, end, {}, {}};
}

} // namespace velmorane::ws
