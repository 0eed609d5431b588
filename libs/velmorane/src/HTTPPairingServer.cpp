/*
 * Runs a small HTTP server on one EventThread, answering a single request per connection. The
 * listener passes adopted sockets to accept(), which enters them in connections_ and starts three
 * timers. Arriving bytes gather in the entry's buffer until the parser reports a request or a
 * rejection; answer() then writes the reply and begins closing, while drop() ends a connection
 * without one. The listener and connections_ have no lock because they are touched only on that
 * thread, which start() and stop() enter through runSync().
 */
#include "velmorane/HTTPPairingServer.h"

#include "EventThread.h"
#include "LowDelay.h"
#include "PeerAddress.h"
#include "SocketError.h"
#include "velmorane/HTTPRequestParser.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace velmorane {

namespace {

// The size limit is checked after each chunk, so a buffer overshoots maxBufferSize by at most this
// many bytes before the connection is dropped.
constexpr qint64 readChunk = 65536;

// A server that adopts each accepted descriptor into a socket of its thread.
class PairingListener final : public QTcpServer {
public:
    PairingListener(QObject *parent, std::function<void(QTcpSocket *)> accepted)
        : QTcpServer(parent), accepted_(std::move(accepted))
    {
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        // The socket's parent is the listener's parent, the thread's context, so deleting the
        // listener leaves accepted connections alive.
        auto *socket = new QTcpSocket(parent());
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        detail::setLowDelay(*socket);
        accepted_(socket);
    }

private:
    std::function<void(QTcpSocket *)> accepted_;
};

} // namespace

HTTPPairingServer::HTTPPairingServer(Handler handler) : HTTPPairingServer(std::move(handler), Limits{})
{
}

HTTPPairingServer::HTTPPairingServer(Handler handler, Limits limits)
    : handler_(std::move(handler)), limits_(limits),
      thread_(std::make_unique<detail::EventThread>(QStringLiteral("com.velmorane.httpserver")))
{
}

HTTPPairingServer::~HTTPPairingServer()
{
    // Connections are closed while the thread still takes jobs; after thread_->stop() the
    // runSync() inside stop() would do nothing.
    stop();
    thread_->stop();
}

QString HTTPPairingServer::reasonPhrase(qint64 status)
{
    switch (status) {
    case 200:
        return QStringLiteral("OK");
    case 400:
        return QStringLiteral("Bad Request");
    case 401:
        return QStringLiteral("Unauthorized");
    case 403:
        return QStringLiteral("Forbidden");
    case 404:
        return QStringLiteral("Not Found");
    case 405:
        return QStringLiteral("Method Not Allowed");
    case 413:
        return QStringLiteral("Payload Too Large");
    case 429:
        return QStringLiteral("Too Many Requests");
    case 500:
        return QStringLiteral("Internal Server Error");
    default:
        return QStringLiteral("Unknown");
    }
}

QByteArray HTTPPairingServer::serialize(const Response &response)
{
    QMap<QString, QString> headers = response.headers;
    // These two are set last, so they replace values the handler gave under the same names. The
    // length counts the bytes of the body: "{}" gives 2.
    headers.insert(QStringLiteral("Content-Length"), QString::number(response.body.size()));
    headers.insert(QStringLiteral("Connection"), QStringLiteral("close"));
    QString head = QStringLiteral("HTTP/1.1 ") + QString::number(response.status) + QLatin1Char(' ')
                   + reasonPhrase(response.status) + QStringLiteral("\r\n");
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        head += it.key() + QStringLiteral(": ") + it.value() + QStringLiteral("\r\n");
    head += QStringLiteral("\r\n");
    return head.toUtf8() + response.body;
}

Result<quint16> HTTPPairingServer::start(quint16 port)
{
    // Stays empty when runSync() refuses the job because the thread has stopped, which is the
    // error returned at the end.
    std::optional<Result<quint16>> outcome;
    thread_->runSync([&] {
        // A listener started before is closed, not left accepting.
        if (listener_) {
            listener_->close();
            listener_->deleteLater();
            listener_ = nullptr;
        }
        auto *listener = new PairingListener(thread_->context(), [this](QTcpSocket *socket) { accept(socket); });
        if (!listener->listen(QHostAddress::Any, port)) {
            outcome = Result<quint16>(detail::socketError(listener->serverError(), listener->errorString()));
            listener->deleteLater();
            return;
        }
        listener_ = listener;
        // With port 0 the system picks a free port, so the port actually bound is reported instead
        // of the argument.
        outcome = Result<quint16>(listener->serverPort());
    });
    if (!outcome)
        return Error(QString::fromLatin1(detail::socketErrorDomain), -1, QStringLiteral("The server has stopped"));
    return *outcome;
}

void HTTPPairingServer::stop()
{
    // The thread itself keeps running, so start() can be called again afterwards.
    thread_->runSync([this] {
        QTcpServer *listener = std::exchange(listener_, nullptr);
        std::map<QTcpSocket *, Connection> connections = std::exchange(connections_, {});
        if (listener) {
            listener->close();
            listener->deleteLater();
        }
        for (auto &[socket, connection] : connections) {
            // Cut first, because abort() emits disconnected and its handler would run for a
            // connection already taken out of the map.
            QObject::disconnect(socket, nullptr, thread_->context(), nullptr);
            socket->abort();
            socket->deleteLater();
        }
    });
}

void HTTPPairingServer::accept(QTcpSocket *socket)
{
    const QString address = detail::printableAddress(socket->peerAddress());
    const auto fromAddress = std::count_if(connections_.begin(), connections_.end(),
                                           [&address](const auto &entry) { return entry.second.address == address; });
    // The new socket is not in the map yet, hence the >=: with a limit of 4 per address, the fifth
    // connection is refused. No handler is attached at this point, so a plain abort is enough.
    if (static_cast<int>(connections_.size()) >= limits_.maxConnections
        || fromAddress >= limits_.maxConnectionsPerAddress) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    Connection &connection = connections_[socket];
    // The timers are children of the socket and go with it; the entry only borrows the pointers.
    connection.idle = new QTimer(socket);
    connection.deadline = new QTimer(socket);
    connection.headerDeadline = new QTimer(socket);
    connection.address = address;
    QTimer *idle = connection.idle;
    idle->setSingleShot(true);
    // Seconds become whole milliseconds, from 1 to one day: 0.5 gives 500 and 0 gives 1. The cap
    // also keeps the value within an int.
    const double idleMs = std::clamp(limits_.idleTimeout * 1000.0, 1.0, 86400000.0);
    idle->setInterval(static_cast<int>(std::lround(idleMs)));
    // Unlike the two deadlines below, this one also fires after the answer, which ends a
    // connection whose peer never finishes closing.
    QObject::connect(idle, &QTimer::timeout, thread_->context(), [this, socket] { drop(socket); });
    idle->start();
    // A client that sends a byte now and then keeps the idle timer quiet;
    // this one ends its turn all the same.
    QTimer *deadline = connection.deadline;
    deadline->setSingleShot(true);
    const double deadlineMs = std::clamp(limits_.requestTimeout * 1000.0, 1.0, 86400000.0);
    deadline->setInterval(static_cast<int>(std::lround(deadlineMs)));
    QObject::connect(deadline, &QTimer::timeout, thread_->context(), [this, socket] {
        if (Connection *d = find(socket); d && !d->answered)
            drop(socket);
    });
    deadline->start();
    // Nor does a header block sent a byte at a time hold a connection.
    QTimer *headerDeadline = connection.headerDeadline;
    headerDeadline->setSingleShot(true);
    const double headerMs = std::clamp(limits_.headerTimeout * 1000.0, 1.0, 86400000.0);
    headerDeadline->setInterval(static_cast<int>(std::lround(headerMs)));
    QObject::connect(headerDeadline, &QTimer::timeout, thread_->context(), [this, socket] {
        if (Connection *d = find(socket); d && !d->answered && !d->headerIn)
            drop(socket);
    });
    headerDeadline->start();

    QObject *context = thread_->context();
    QObject::connect(socket, &QTcpSocket::disconnected, context, [this, socket] {
        Connection *d = find(socket);
        // The normal end: the answer was sent and the socket has closed, so there is nothing to
        // abort.
        if (d && d->answered) {
            connections_.erase(socket);
            socket->deleteLater();
            return;
        }
        drop(socket); // ended before the request was complete
    });
    QObject::connect(socket, &QTcpSocket::readyRead, context, [this, socket] {
        Connection *d = find(socket);
        // The idle timer is not restarted here, so a peer that goes on sending after its answer
        // cannot prolong the connection.
        if (!d || d->answered) {
            socket->readAll(); // bytes after the request are ignored
            return;
        }
        d->idle->start();
        const qsizetype before = d->buffer.size();
        while (socket->bytesAvailable() > 0) {
            d->buffer += socket->read(readChunk);
            // drop() erases the entry d points to, so the handler has to return at once.
            if (d->buffer.size() > maxBufferSize)
                return drop(socket);
        }
        // The blank line may be split between two reads, so the search steps back three bytes. If
        // 100 bytes ended in "\r\n\r", it starts at 97 and finds the end once "\n" arrives.
        if (!d->headerIn && d->buffer.indexOf("\r\n\r\n", std::max<qsizetype>(0, before - 3)) >= 0) {
            d->headerIn = true;
            d->headerDeadline->stop();
        }
        // The whole buffer is parsed again on every arrival until the request is complete.
        const HTTPRequestParser::Outcome parsed = HTTPRequestParser::parse(d->buffer);
        switch (parsed.kind) {
        case HTTPRequestParser::Kind::incomplete:
            return;
        case HTTPRequestParser::Kind::reject:
            return answer(
                socket,
                Response{parsed.status, {{QStringLiteral("Content-Type"), QStringLiteral("application/json")}}, {}});
        case HTTPRequestParser::Kind::request:
            // A WebSocket upgrade is not served here; the connection ends without a reply.
            if (parsed.request.headers.value(QStringLiteral("upgrade"))
                    .compare(QLatin1String("websocket"), Qt::CaseInsensitive)
                == 0)
                return drop(socket);
            HTTPPairingServer::Request request = parsed.request;
            request.peerAddress = detail::printableAddress(socket->peerAddress());
            // The handler runs on the server's thread, so the other connections and their timers
            // wait until it returns.
            return answer(socket, handler_(request));
        }
    });
    // Bytes that came in before the handler was connected would raise no signal of their own. The
    // call is queued, so it runs after accept() has returned.
    if (socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(socket, "readyRead", Qt::QueuedConnection);
}

void HTTPPairingServer::answer(QTcpSocket *socket, const Response &response)
{
    // Looked up afresh because a handler that called stop() has emptied the map, leaving no entry
    // here.
    Connection *d = find(socket);
    if (d) {
        d->answered = true;
        d->buffer.clear();
        d->deadline->stop();
        d->headerDeadline->stop();
        d->idle->start(); // the peer has the idle time to read the answer
    }
    socket->write(serialize(response));
    socket->flush();
    // Qt closes the socket only after the pending bytes are written; the disconnected handler then
    // removes the entry.
    socket->disconnectFromHost();
}

HTTPPairingServer::Connection *HTTPPairingServer::find(QTcpSocket *socket)
{
    auto it = connections_.find(socket);
    return it == connections_.end() ? nullptr : &it->second;
}

void HTTPPairingServer::drop(QTcpSocket *socket)
{
    // The erase decides who cleans up: a second call for the same socket finds no entry and does
    // nothing.
    if (!connections_.erase(socket))
        return;
    QObject::disconnect(socket, nullptr, thread_->context(), nullptr);
    socket->abort();
    // Deletion waits for the event loop because drop() is often called from a signal of this
    // socket or of a timer it owns.
    socket->deleteLater();
}

} // namespace velmorane
