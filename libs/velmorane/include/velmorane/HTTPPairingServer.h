#pragma once

// HTTPPairingServer: a minimal HTTP/1.1 server for the pairing routes. Each
// connection carries one request: the server reads until the header block
// and a body of the announced Content-Length are in, hands the request to
// the owner's handler, writes the handler's response with "Content-Length"
// and "Connection: close", and closes the connection.
//
//     velmorane::HTTPPairingServer server([](const HTTPPairingServer::Request &r) {
//         if (r.method == "GET" && r.path == "/pair/hello")
//             return HTTPPairingServer::Response{200, {{"Content-Type", "application/json"}}, body};
//         return HTTPPairingServer::Response{404, {}, {}};
//     });
//     server.start(52732);
//     ...
//     server.stop();
//
// Parsing is lenient (see HTTPRequestParser): a malformed request gets an
// empty 400, a body announced above maxBodySize an empty 413 (both with
// "Content-Type: application/json"). A connection that buffers more than
// maxBufferSize bytes, asks to upgrade to WebSocket, ends its stream early,
// stays idle longer than the idle time-out, has not sent its header block
// within the header time-out or a whole request within the request time-out,
// or arrives while maxConnections are open, or maxConnectionsPerAddress from
// its address, is dropped without a response.
//
// The listener, the connections and the handler run on the server's own
// thread ("com.velmorane.httpserver"); while the handler runs no other
// connection makes progress. Releasing the server stops it.

#include "velmorane/Result.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <map>

class QTcpServer;
class QTimer;
class QTcpSocket;

namespace velmorane {

namespace detail {
class EventThread;
}

class HTTPPairingServer {
public:
    struct Request {
        QString method;                 // upper-cased
        QString path;                   // the request target as sent, query included
        QMap<QString, QString> headers; // names lower-cased; the last of a repeated name wins
        QByteArray body;                // exactly Content-Length bytes
        QString peerAddress;            // the client's address (IPv4 peers as a.b.c.d); set by the server

        bool operator==(const Request &other) const = default;
    };

    struct Response {
        qint64 status = 200;
        QMap<QString, QString> headers;
        QByteArray body;
    };

    using Handler = std::function<Response(const Request &)>;

    // Bounds that keep slow or idle clients from holding the server.
    struct Limits {
        double idleTimeout = 10.0;    // seconds without a byte before a connection is dropped
        int maxConnections = 64;      // open connections; further ones are dropped at once
        double requestTimeout = 30.0; // seconds from accepting to a whole request, however it trickles in
        double headerTimeout = 10.0;  // seconds from accepting to the end of the header block
        int maxConnectionsPerAddress = 8;
    };

    static constexpr qint64 maxBufferSize = 2097152; // bytes buffered per connection
    static constexpr qint64 maxBodySize = 1048576;   // largest accepted Content-Length

    explicit HTTPPairingServer(Handler handler);
    HTTPPairingServer(Handler handler, Limits limits);
    ~HTTPPairingServer();
    HTTPPairingServer(const HTTPPairingServer &) = delete;
    HTTPPairingServer &operator=(const HTTPPairingServer &) = delete;

    // Listens on every address for the port (0: any free port) and returns
    // the port listened on, or the socket's error. A listener started
    // before is closed first.
    Result<quint16> start(quint16 port);
    // Closes the listener and every open connection. Idempotent.
    void stop();

    // The phrase of a status line: "OK", "Bad Request", ... "Unknown".
    static QString reasonPhrase(qint64 status);
    // The bytes written for a response: status line, the response's headers
    // with "Content-Length" and "Connection: close" set, a blank line, the body.
    static QByteArray serialize(const Response &response);

private:
    // One open connection's state (touched only on the server's thread).
    struct Connection {
        QByteArray buffer;
        QTimer *idle = nullptr;
        QTimer *deadline = nullptr;
        QTimer *headerDeadline = nullptr;
        QString address;
        bool headerIn = false;
        bool answered = false;
    };

    Connection *find(QTcpSocket *socket);
    void accept(QTcpSocket *socket);
    void drop(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const Response &response);

    // Everything below is touched on the server's thread only (start() and
    // stop() run there too), so it needs no lock: a Connection found there
    // stays valid until that thread erases it.
    const Handler handler_;
    const Limits limits_;
    QTcpServer *listener_ = nullptr;                 // owned by the thread
    std::map<QTcpSocket *, Connection> connections_; // sockets owned by the thread
    std::unique_ptr<detail::EventThread> thread_;
};

} // namespace velmorane
