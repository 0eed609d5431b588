#include "velmorane/NWTransport.h"

#include "EventThread.h"
#include "LowDelay.h"
#include "PeerAddress.h"
#include "SocketError.h"
#include "WebSocketLink.h"
#include "velmorane/WebSocketLimits.h"

#include <QThread>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmorane {

NWTransport::NWTransport(qintptr socketDescriptor, std::shared_ptr<const ConnectionTransform> transform,
                         std::shared_ptr<Clock> clock)
    : TransportBase(QStringLiteral("com.velmorane.nwtransport")), transform_(std::move(transform)),
      clock_(clock ? std::move(clock) : Clock::system())
{
    // Set up before the constructor returns, so that the peer address is
    // known and nothing the peer sends can be missed.
    thread_->runSync([this, socketDescriptor] { setUp(socketDescriptor); });
}

NWTransport::NWTransport(qintptr socketDescriptor, std::shared_ptr<const ConnectionTransform> transform,
                         std::shared_ptr<Clock> clock, std::shared_ptr<detail::EventLoop> loop)
    : TransportBase(std::move(loop)), transform_(std::move(transform)),
      clock_(clock ? std::move(clock) : Clock::system())
{
    thread_->runSync([this, socketDescriptor] { setUp(socketDescriptor); });
}

NWTransport::~NWTransport()
{
    release();
    thread_->stop([this] {
        if (readinessTimer_)
            readinessTimer_->cancel();
        if (handshakeTimer_)
            handshakeTimer_->cancel();
        for (auto &[data, done] : queuedSends_)
            if (done)
                done(ConnectionError::closed());
        queuedSends_.clear();
        if (auto waiting = std::exchange(waiting_, {}))
            waiting(ConnectionError::closed());
        QObject *context = thread_->context();
        if (socket_) {
            QObject::disconnect(socket_, nullptr, context, nullptr);
            socket_->flush();
            socket_->abort();
        }
    });
}

void NWTransport::setUp(qintptr socketDescriptor)
{
    QObject *context = thread_->context();
    const int descriptor = int(socketDescriptor);
    sockaddr_storage peer{};
    socklen_t peerSize = sizeof peer;
    if (::getpeername(descriptor, reinterpret_cast<sockaddr *>(&peer), &peerSize) != 0) {
        const int error = errno;
        ::close(descriptor);
        stage_ = Stage::failed;
        endError_ = QString::fromLocal8Bit(std::strerror(error));
        endErrorCode_ = error == ENOTCONN ? QAbstractSocket::RemoteHostClosedError
                                          : QAbstractSocket::UnsupportedSocketOperationError;
        ended_ = true;
        return;
    }
    detail::setLowDelay(descriptor);
    peerAddress_ = detail::printableAddress(QHostAddress(reinterpret_cast<const sockaddr *>(&peer)));

    socket_ = new detail::WebSocketLink(ws::Role::host, WebSocketLimits::maxMessageSize, context);
    auto received = [this](const QByteArray &message) {
        if (!armed_)
            held_.append(message);
        else
            deliver(message);
    };
    QObject::connect(socket_, &detail::WebSocketLink::upgraded, context, [this] { upgraded(); });
    QObject::connect(socket_, &detail::WebSocketLink::binaryMessageReceived, context, received);
    QObject::connect(socket_, &detail::WebSocketLink::textMessageReceived, context, received);
    QObject::connect(socket_, &detail::WebSocketLink::errorOccurred, context,
                     [this](QAbstractSocket::SocketError code) {
                         if (stage_ == Stage::ready && endError_.isEmpty()) {
                             endError_ = socket_->errorString();
                             endErrorCode_ = code;
                         }
                     });
    QObject::connect(socket_, &detail::WebSocketLink::bytesWritten, context,
                     [this] { socketBytes_ = socket_->bytesToWrite(); });
    QObject::connect(socket_, &detail::WebSocketLink::disconnected, context, [this] {
        if (stage_ == Stage::handshaking) {
            handshakeEnded(socket_->error() != QAbstractSocket::UnknownSocketError
                               ? socket_->errorString()
                               : QStringLiteral("The WebSocket handshake did not complete"));
            return;
        }
        if (stage_ != Stage::ready)
            return;
        socketBytes_ = 0;
        ended_ = true;
        if (armed_)
            handleEnd();
    });
    socket_->adopt(descriptor);

    // The handshake deadline: a peer that opens TCP and never upgrades is dropped.
    handshakeTimer_ =
        clock_->schedule(WebSocketLimits::handshakeTimeoutMs / 1000.0, 0, 0, [poster = thread_->poster(), this] {
            poster->post([this] {
                if (stage_ != Stage::handshaking)
                    return;
                if (socket_) {
                    QObject::disconnect(socket_, nullptr, thread_->context(), nullptr);
                    socket_->abort();
                }
                handshakeEnded(QStringLiteral("The WebSocket handshake timed out"));
            });
        });
}

void NWTransport::upgraded()
{
    if (stage_ != Stage::handshaking)
        return;
    if (handshakeTimer_)
        handshakeTimer_->cancel();
    stage_ = Stage::ready;
    const auto queued = std::exchange(queuedSends_, {});
    for (const auto &[encoded, done] : queued)
        writeNow(encoded, done);
    if (waiting_)
        readinessEnded();
}

void NWTransport::handshakeEnded(const QString &error)
{
    stage_ = Stage::failed;
    ended_ = true;
    endError_ = error;
    endErrorCode_ = socket_ && socket_->error() != QAbstractSocket::UnknownSocketError
                        ? socket_->error()
                        : QAbstractSocket::SocketTimeoutError;
    const auto queued = std::exchange(queuedSends_, {});
    for (const auto &[encoded, done] : queued)
        if (done)
            done(ConnectionError::sendFailed(
                detail::socketError(static_cast<QAbstractSocket::SocketError>(endErrorCode_), endError_)));
    if (waiting_)
        readinessEnded();
    else if (armed_)
        handleEnd();
}

QString NWTransport::peerAddress() const
{
    std::lock_guard lock(lock_);
    return peerAddress_;
}

void NWTransport::connect(Completion done)
{
    thread_->post([this, done = std::move(done)]() mutable {
        auto fail = [&done](Error error) {
            if (done)
                done(std::move(error));
        };
        assign(ConnectionState::connecting());
        bool closed;
        {
            std::lock_guard lock(lock_);
            closed = isClosed_;
        }
        if (stage_ == Stage::failed)
            return fail(ConnectionError::receiveFailed(
                detail::socketError(static_cast<QAbstractSocket::SocketError>(endErrorCode_), endError_)));
        if (stage_ == Stage::cancelled || closed || (stage_ == Stage::ready && ended_ && held_.isEmpty()))
            return fail(ConnectionError::closed());
        if (waiting_)
            return fail(ConnectionError::notConnected()); // a connect() is already waiting
        waiting_ = done ? std::move(done) : Completion([](Result<void>) {});
        if (stage_ == Stage::ready)
            return readinessEnded();
        // Wait for the handshake, but not beyond the readiness wait.
        readinessTimer_ = clock_->schedule(readinessWait, 0, 0, [poster = thread_->poster(), this] {
            poster->post([this] {
                if (waiting_)
                    readinessEnded();
            });
        });
    });
}

void NWTransport::readinessEnded()
{
    if (readinessTimer_)
        readinessTimer_->cancel();
    readinessTimer_.reset();
    Completion done = std::exchange(waiting_, {});
    bool closed;
    {
        std::lock_guard lock(lock_);
        closed = isClosed_;
    }
    // A transport closed meanwhile does not come back as connected.
    if (closed) {
        done(ConnectionError::closed());
        return;
    }
    assign(ConnectionState::connected());
    done(Result<void>::success());
    thread_->post([this] {
        bool closedNow;
        {
            std::lock_guard lock(lock_);
            closedNow = isClosed_;
        }
        if (!closedNow && !armed_)
            arm();
    });
}

void NWTransport::arm()
{
    armed_ = true;
    const QList<QByteArray> held = std::exchange(held_, {});
    for (const QByteArray &message : held)
        deliver(message);
    if (ended_)
        handleEnd();
}

void NWTransport::deliver(const QByteArray &message)
{
    ReceiveHandler handler;
    {
        std::lock_guard lock(lock_);
        if (isClosed_)
            return;
        handler = onReceive_;
    }
    if (message.isEmpty())
        return;
    Result<QByteArray> decoded = transform_->decode(message);
    if (!decoded || !handler)
        return;
    handler(*decoded);
}

void NWTransport::handleEnd()
{
    bool wasClosed;
    {
        std::lock_guard lock(lock_);
        wasClosed = isClosed_;
        isClosed_ = true;
    }
    // A link that ended by itself finishes its closing on its own.
    if (socket_ && socket_->isOpen())
        socket_->abort();
    socketBytes_ = 0;
    if (!wasClosed)
        assign(ConnectionState::closed(endError_.isEmpty() ? ConnectionError::closed().errorDescription() : endError_));
}

qint64 NWTransport::unsentBytes() const
{
    return postedBytes_.load() + socketBytes_.load();
}

void NWTransport::writeNow(const QByteArray &encoded, const Completion &done)
{
    const qint64 written = socket_->sendBinaryMessage(encoded);
    socketBytes_ = socket_->bytesToWrite();
    if (!done)
        return;
    if (written != encoded.size()) {
        QString text = socket_->errorString();
        if (!socket_->isOpen() || text.isEmpty())
            text = QStringLiteral("Socket is not connected");
        done(ConnectionError::sendFailed(detail::socketError(socket_->error(), text)));
        return;
    }
    done(Result<void>::success());
}

void NWTransport::send(const QByteArray &data, Completion done)
{
    postedBytes_ += data.size();
    thread_->post([this, data, done = std::move(done)] {
        // Written, held for the handshake or failed: no longer waiting here.
        struct Uncount {
            std::atomic<qint64> &count;
            qint64 size;
            ~Uncount() { count -= size; }
        } uncount{postedBytes_, data.size()};
        auto finish = [&done](Result<void> result) {
            if (done)
                done(std::move(result));
        };
        {
            std::lock_guard lock(lock_);
            if (isClosed_)
                return finish(ConnectionError::closed());
        }
        Result<QByteArray> encoded = transform_->encode(data);
        if (!encoded)
            return finish(encoded.error());
        switch (stage_) {
        case Stage::handshaking:
            queuedSends_.append({*encoded, done});
            return;
        case Stage::ready:
            return writeNow(*encoded, done);
        case Stage::failed:
        case Stage::cancelled:
            return finish(ConnectionError::sendFailed(
                detail::socketError(static_cast<QAbstractSocket::SocketError>(endErrorCode_),
                                    endError_.isEmpty() ? QStringLiteral("Socket is not connected") : endError_)));
        }
    });
}

void NWTransport::close()
{
    {
        std::lock_guard lock(lock_);
        if (isClosed_)
            return;
        isClosedByUser_ = true;
        isClosed_ = true;
    }
    thread_->post([this] {
        if (stage_ == Stage::ready && socket_->isOpen()) {
            socket_->close(ws::CloseCode::normal);
        } else if (stage_ == Stage::handshaking) {
            stage_ = Stage::cancelled;
            if (socket_) {
                QObject::disconnect(socket_, nullptr, thread_->context(), nullptr);
                socket_->abort();
            }
            const auto queued = std::exchange(queuedSends_, {});
            for (const auto &[encoded, done] : queued)
                if (done)
                    done(ConnectionError::closed());
        }
    });
    assign(ConnectionState::closed());
}

void NWTransport::cancel()
{
    {
        std::lock_guard lock(lock_);
        if (isClosed_)
            return;
        isClosedByUser_ = true;
        isClosed_ = true;
    }
    thread_->post([this] { abortNow(); });
    assign(ConnectionState::closed());
}

void NWTransport::abortNow()
{
    if (stage_ == Stage::handshaking)
        stage_ = Stage::cancelled;
    if (handshakeTimer_)
        handshakeTimer_->cancel();
    QObject *context = thread_->context();
    if (socket_) {
        QObject::disconnect(socket_, nullptr, context, nullptr);
        socket_->abort();
    }
    socketBytes_ = 0;
    const auto queued = std::exchange(queuedSends_, {});
    for (const auto &[encoded, done] : queued)
        if (done)
            done(ConnectionError::closed());
    if (waiting_)
        readinessEnded();
}

} // namespace velmorane
