#pragma once

// The WebSocket opening handshake (version 13), without any I/O.
//
// Client: clientRequest() is the GET that opens a socket (Host, Upgrade,
// Connection, a fresh Sec-WebSocket-Key, Sec-WebSocket-Version 13, nothing
// else); readServerResponse() accepts only a 101 with the matching
// Sec-WebSocket-Accept and no extension or subprotocol it did not ask for.
//
// Host: readClientRequest() accepts a GET over HTTP/1.1 with a Host, an
// Upgrade naming websocket, a Connection naming upgrade and a key of 16
// bytes in base64; a version other than 13 is refused with 400 and
// "Sec-WebSocket-Version: 13", any other fault with a plain 400. The answer
// is a 101 with Upgrade, Connection and Sec-WebSocket-Accept.
//
// Both readers wait for the blank line that ends the header block; a block
// longer than maxHeaderBlock is refused.

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace velmorane::ws {

inline constexpr qsizetype maxHeaderBlock = 16 * 1024;

// base64(SHA-1(key + the protocol's GUID)).
QByteArray acceptKey(const QByteArray &key);
// 16 random bytes from the system's CSPRNG, in base64.
QByteArray newClientKey();

QByteArray clientRequest(const QUrl &url, const QByteArray &key);

struct HandshakeOutcome {
    enum class Kind { incomplete, accepted, refused };
    Kind kind = Kind::incomplete;
    qsizetype consumed = 0; // accepted: the header block's size
    QByteArray reply;       // host: the response to write (101 or the refusal)
    QString error;          // refused: why
};

HandshakeOutcome readClientRequest(const QByteArray &buffer);
HandshakeOutcome readServerResponse(const QByteArray &buffer, const QByteArray &key);

} // namespace velmorane::ws
