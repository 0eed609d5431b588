/*
 * Runs one WebSocket connection on the event loop, for either end. Plain connections are served on
 * a non-blocking descriptor with an output queue of their own, while wss goes through QSslSocket.
 * Input passes from readable() to the handshake and later to the frame reader, whose events
 * dispatch() turns into signals; output passes from sendFrame() to the queue or the TLS socket.
 * stage_ decides what is allowed at each point, and ended() leads through a short linger to
 * letGo(). Slots may delete the link, hence the QPointer checks after signals.
 */
#include "WebSocketLink.h"

#include "LowDelay.h"
#include "velmorane/WebSocketHandshake.h"

#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace velmorane::detail {

namespace {

constexpr qsizetype readChunk = 64 * 1024;
// Read straight into a message when at least this much of its payload is due.
constexpr qsizetype directReadFloor = 4 * 1024;
// Must stay within readChunk, because these bytes land in readBuffer_.
constexpr qint64 boundaryRead = 512;
// How much one wake-up reads before it lets the other connections of the
// thread have their turn.
constexpr qint64 readBudget = 4 * 1024 * 1024;
constexpr int lingerMs = 3000;
// Bounds the iovec array on the stack; a longer queue takes several sendmsg calls.
constexpr int maxPieces = 16;
constexpr qsizetype maxOutgoingFrame = 512 * 1024;

QString remoteClosedText()
{
    return QStringLiteral("The remote host closed the connection");
}

// A socket error number as QAbstractSocket names it.
QAbstractSocket::SocketError socketErrorFor(int error)
{
    switch (error) {
    // Both mean that the peer is gone, so they get the same error as an orderly end of stream in
    // readable().
    case ECONNRESET:
    case EPIPE:
        return QAbstractSocket::RemoteHostClosedError;
    case ETIMEDOUT:
        return QAbstractSocket::SocketTimeoutError;
    case ENOMEM:
    case ENOBUFS:
        return QAbstractSocket::SocketResourceError;
    default:
        return QAbstractSocket::NetworkError;
    }
}

QString socketErrorText(int error)
{
    if (error == ECONNRESET || error == EPIPE)
        return remoteClosedText();
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray closePayload(quint16 code, const char *reason)
{
    QByteArray payload;
    payload.append(char(code >> 8)).append(char(code & 0xff));
    // Two bytes of the control payload limit are taken by the code, so the reason is cut to what
    // remains.
    payload.append(reason, qsizetype(std::min<size_t>(std::strlen(reason), ws::maxControlPayload - 2)));
    return payload;
}

} // namespace

WebSocketLink::WebSocketLink(ws::Role role, quint64 maxMessageSize, QObject *parent)
    : QObject(parent), role_(role), reader_(role, maxMessageSize)
{
}

WebSocketLink::~WebSocketLink()
{
    if (connecting_)
        connecting_->abort();
    if (tls_)
        tls_->abort();
    closeDescriptor();
}

void WebSocketLink::serve(int descriptor)
{
    // The link owns the descriptor from here and closes it in closeDescriptor(). Non-blocking mode
    // is essential: the read and write loops rely on EAGAIN to stop.
    fd_ = descriptor;
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    readNotifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    QObject::connect(readNotifier_, &QSocketNotifier::activated, this, [this] { readable(); });
    writeNotifier_ = new QSocketNotifier(fd_, QSocketNotifier::Write, this);
    // An idle socket is nearly always writable, so the notifier is enabled just while queued bytes
    // wait; otherwise it would keep waking the loop.
    writeNotifier_->setEnabled(false);
    QObject::connect(writeNotifier_, &QSocketNotifier::activated, this, [this] { writable(); });
}

void WebSocketLink::adopt(int descriptor)
{
    // The peer speaks first on an adopted connection, so nothing is sent until its request is
    // complete.
    stage_ = Stage::handshaking;
    serve(descriptor);
}

void WebSocketLink::open(const QUrl &url)
{
    url_ = url;
    // Kept for the whole handshake, because the server's accept value is checked against it.
    key_ = ws::newClientKey();
    stage_ = Stage::connecting;
    const bool secure = url.scheme() == QLatin1String("wss");
    QTcpSocket *socket;
    if (secure) {
        tls_ = new QSslSocket(this);
        socket = tls_;
    } else {
        connecting_ = new QTcpSocket(this);
        socket = connecting_;
    }
    QObject::connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError code) {
        if (stage_ == Stage::ended || stage_ == Stage::gone)
            return;
        fail(code, socket->errorString());
    });
    if (secure) {
        QObject::connect(tls_, &QSslSocket::connected, this, [this] { setLowDelay(*tls_); });
        // The upgrade request waits for encryption, not just for the TCP connection.
        QObject::connect(tls_, &QSslSocket::encrypted, this, [this] { serveTls(); });
        tls_->connectToHostEncrypted(url.host(), quint16(url.port(443)));
        return;
    }
    QObject::connect(connecting_, &QTcpSocket::connected, this, [this] {
        setLowDelay(*connecting_);
        // Served on its own descriptor from here on; Qt's socket only connected it.
        const int descriptor = ::fcntl(int(connecting_->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
        // The duplicate made above keeps the connection open when Qt's socket closes its own
        // descriptor. Its signals are cut first so that abort() cannot reach this link, and
        // deletion is deferred because one of its signals is running.
        QTcpSocket *done = connecting_;
        QObject::disconnect(done, nullptr, this, nullptr);
        done->abort();
        done->deleteLater();
        connecting_ = nullptr;
        if (descriptor < 0)
            return fail(QAbstractSocket::SocketResourceError, socketErrorText(errno));
        stage_ = Stage::handshaking;
        serve(descriptor);
        sendRaw(ws::clientRequest(url_, key_));
    });
    connecting_->connectToHost(url.host(), quint16(url.port(80)));
}

void WebSocketLink::serveTls()
{
    stage_ = Stage::handshaking;
    QObject::connect(tls_, &QSslSocket::readyRead, this, [this] { readable(); });
    QObject::connect(tls_, &QSslSocket::bytesWritten, this, [this] { emit bytesWritten(); });
    // Once the link has ended, this completes the linger early; before that it means the peer left
    // unexpectedly.
    QObject::connect(tls_, &QSslSocket::disconnected, this, [this] {
        if (stage_ == Stage::ended || stage_ == Stage::gone)
            return lingerDone();
        fail(QAbstractSocket::RemoteHostClosedError, remoteClosedText());
    });
    sendRaw(ws::clientRequest(url_, key_));
}

// Fills a first and then b, so a result above na means the excess is in b. Zero with finished
// unset means nothing is there yet. With TLS finished stays unset, as the end arrives through the
// disconnected signal.
qint64 WebSocketLink::readSome(char *a, qint64 na, char *b, qint64 nb, bool &finished)
{
    if (tls_) {
        qint64 n = tls_->read(a, na);
        // Reading into b after a short read would leave a gap in a and break the caller's
        // arithmetic.
        if (n == na && nb > 0) {
            const qint64 more = tls_->read(b, nb);
            n += std::max<qint64>(more, 0);
        }
        return std::max<qint64>(n, 0);
    }
    if (fd_ < 0) {
        finished = true;
        return 0;
    }
    iovec pieces[2] = {{a, size_t(na)}, {b, size_t(nb)}};
    for (;;) {
        const ssize_t n = ::readv(fd_, pieces, nb > 0 ? 2 : 1);
        if (n > 0)
            return n;
        if (n == 0) {
            finished = true;
            return 0;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        const int error = errno;
        // Set before fail(), whose signal may delete the link; after it nothing of the link is
        // touched.
        finished = true;
        if (stage_ != Stage::ended)
            fail(socketErrorFor(error), socketErrorText(error));
        return 0;
    }
}

void WebSocketLink::readable()
{
    QPointer<WebSocketLink> self(this);
    if (readBuffer_.size() < readChunk)
        readBuffer_.resize(readChunk);
    // Bytes left on a descriptor when the budget runs out make its notifier fire again, so they
    // are not lost.
    qint64 budget = readBudget;
    while (self && budget > 0) {
        bool finished = false;
        qint64 n = 0;
        switch (stage_) {
        case Stage::idle:
        case Stage::connecting:
        case Stage::gone:
            return;
        case Stage::ended: {
            // Draining until the peer closes its side.
            n = readSome(readBuffer_.data(), readBuffer_.size(), nullptr, 0, finished);
            if (finished)
                return lingerDone();
            if (n == 0)
                return;
            break;
        }
        case Stage::handshaking:
            n = readSome(readBuffer_.data(), readBuffer_.size(), nullptr, 0, finished);
            if (n > 0)
                handshakeBytes(readBuffer_.constData(), n);
            break;
        case Stage::open:
        case Stage::closing: {
            // Empty between frames, which sends control to the branch for ordinary reads.
            const std::span<char> space = reader_.payloadSpace();
            if (qsizetype(space.size()) >= directReadFloor) {
                // The rest of the payload straight into the message, and the
                // start of what follows.
                n = readSome(space.data(), qint64(space.size()), readBuffer_.data(), boundaryRead, finished);
                if (n > 0) {
                    // With 10000 bytes due and 10300 read, 10000 are committed to the message and
                    // the other 300 go through frameBytes().
                    const qint64 direct = std::min<qint64>(n, qint64(space.size()));
                    reader_.commitPayload(direct);
                    // The finished event must leave the reader first, because feed() consumes
                    // nothing while one is pending.
                    if (auto event = reader_.take())
                        if (!dispatch(std::move(*event)))
                            return;
                    if (n > direct && !frameBytes(readBuffer_.constData(), n - direct))
                        return;
                }
                largeFrames_ = true;
            } else {
                // Between frames of a stream of large messages, read little more
                // than the next header, so that its payload can go straight
                // into the message; otherwise a whole chunk, for many small frames.
                const qint64 want = largeFrames_ ? boundaryRead : readBuffer_.size();
                n = readSome(readBuffer_.data(), want, nullptr, 0, finished);
                if (n > 0 && !frameBytes(readBuffer_.constData(), n))
                    return;
                largeFrames_ = reader_.lastDataFrameLength() >= quint64(directReadFloor);
            }
            break;
        }
        }
        if (!self)
            return;
        // Reached after the bytes of this read were handled. A read error has already passed
        // through fail(), so then the stage is ended and just the cleanup remains.
        if (finished) {
            if (stage_ != Stage::ended && stage_ != Stage::gone)
                fail(QAbstractSocket::RemoteHostClosedError, remoteClosedText());
            else if (stage_ == Stage::ended)
                lingerDone();
            return;
        }
        if (n == 0)
            return;
        budget -= n;
    }
}

void WebSocketLink::handshakeBytes(const char *data, qsizetype size)
{
    // The block may arrive in pieces, and the whole collected buffer is examined each time.
    handshake_.append(data, size);
    const ws::HandshakeOutcome outcome =
        role_ == ws::Role::host ? ws::readClientRequest(handshake_) : ws::readServerResponse(handshake_, key_);
    if (outcome.kind == ws::HandshakeOutcome::Kind::incomplete)
        return;
    if (outcome.kind == ws::HandshakeOutcome::Kind::refused) {
        // Queued before fail(), because ended() shuts the sending side once the queue is empty. A
        // client's outcome has no reply.
        if (!outcome.reply.isEmpty())
            sendRaw(outcome.reply);
        return fail(QAbstractSocket::ConnectionRefusedError, outcome.error);
    }
    // The reply goes out before the signal, so frames sent by a slot follow it on the wire.
    if (role_ == ws::Role::host)
        sendRaw(outcome.reply);
    // The peer may send frames right behind its header block; these bytes would be lost if they
    // were not saved before the buffer is cleared.
    const QByteArray rest = handshake_.mid(outcome.consumed);
    handshake_ = QByteArray();
    stage_ = Stage::open;
    QPointer<WebSocketLink> self(this);
    if (role_ == ws::Role::host)
        emit upgraded();
    else
        emit connected();
    // The slot may have deleted or ended the link, and then the rest must not be parsed.
    if (self && !rest.isEmpty() && (stage_ == Stage::open || stage_ == Stage::closing))
        frameBytes(rest.constData(), rest.size());
}

// Each feed() yields at most one event, so the loop hands it on before feeding the rest. False
// tells the caller to stop, as the link has ended or is gone.
bool WebSocketLink::frameBytes(const char *data, qsizetype size)
{
    QPointer<WebSocketLink> self(this);
    while (size > 0) {
        const qsizetype used = reader_.feed(data, size);
        data += used;
        size -= used;
        // A failed reader consumes nothing more, so without this return the loop would not finish.
        if (reader_.failed()) {
            failProtocol(reader_.failCode(), reader_.failReason());
            return false;
        }
        if (auto event = reader_.take())
            if (!dispatch(std::move(*event)))
                return false;
        if (!self)
            return false;
    }
    return true;
}

bool WebSocketLink::dispatch(ws::FrameEvent event)
{
    QPointer<WebSocketLink> self(this);
    switch (event.kind) {
    case ws::FrameEvent::Kind::message:
        if (event.text)
            emit textMessageReceived(event.payload);
        else
            emit binaryMessageReceived(event.payload);
        break;
    case ws::FrameEvent::Kind::ping:
        // Once our close frame is sent no pong may follow it, so pings are ignored while closing.
        if (stage_ == Stage::open)
            sendFrame(ws::Opcode::pong, event.payload);
        break;
    case ws::FrameEvent::Kind::pong:
        emit pong(event.payload);
        break;
    case ws::FrameEvent::Kind::close:
        closeCode_ = event.code;
        // If we closed first, this frame is the answer and gets none. Otherwise the code is
        // echoed, with an empty payload when the peer gave none, as noStatus must not appear on
        // the wire.
        if (!sentClose_) {
            sentClose_ = true;
            sendFrame(ws::Opcode::close,
                      event.code == ws::CloseCode::noStatus ? QByteArray() : closePayload(event.code, ""));
        }
        ended();
        return false;
    }
    // self is tested first, because stage_ cannot be read after a slot has deleted the link.
    return self && (stage_ == Stage::open || stage_ == Stage::closing);
}

qint64 WebSocketLink::sendBinaryMessage(const QByteArray &payload)
{
    if (stage_ != Stage::open) {
        if (errorString_.isEmpty())
            errorString_ = QStringLiteral("Socket is not connected");
        return -1;
    }
    sendFrame(ws::Opcode::binary, payload);
    // The size means accepted, not delivered: bytes may still be queued. A write failure during
    // the send changes the stage and gives -1.
    return stage_ == Stage::open ? payload.size() : -1;
}

void WebSocketLink::ping(const QByteArray &payload)
{
    if (stage_ == Stage::open)
        sendFrame(ws::Opcode::ping, payload.left(ws::maxControlPayload));
}

void WebSocketLink::close(quint16 code)
{
    if (stage_ != Stage::open)
        return;
    // Set before sending, so the peer's answer is not answered again. Reading goes on in the
    // closing stage until that answer arrives.
    sentClose_ = true;
    stage_ = Stage::closing;
    sendFrame(ws::Opcode::close, closePayload(code, ""));
}

void WebSocketLink::abort()
{
    // Signals are cut before the sockets abort, so this path reports neither an error nor
    // disconnected().
    if (connecting_) {
        QObject::disconnect(connecting_, nullptr, this, nullptr);
        connecting_->abort();
    }
    if (tls_) {
        QObject::disconnect(tls_, nullptr, this, nullptr);
        tls_->abort();
    }
    letGo();
}

void WebSocketLink::dispose()
{
    // Cuts the signals this link sends; those of its timer, notifiers and sockets still reach it,
    // so a linger in progress can finish and delete it.
    QObject::disconnect(this, nullptr, nullptr, nullptr);
    disposed_ = true;
    if (stage_ == Stage::ended && linger_ && linger_->isActive())
        return; // lingerDone() deletes it
    abort();
    deleteLater();
}

qint64 WebSocketLink::bytesToWrite() const
{
    // TLS holds bytes in two places, those not yet encrypted and those encrypted but unsent, and
    // both count.
    return queued_ + (tls_ ? tls_->bytesToWrite() + tls_->encryptedBytesToWrite() : 0);
}

void WebSocketLink::sendFrame(ws::Opcode opcode, const QByteArray &payload)
{
    // A message larger than a frame goes out in frames of maxOutgoingFrame
    // bytes, as Qt's peers send it.
    const qsizetype size = payload.size();
    if (role_ == ws::Role::client) {
        // A client masks every frame with a fresh key: all of them in one
        // buffer, headers and masked payload.
        const qsizetype frames = std::max<qsizetype>(1, (size + maxOutgoingFrame - 1) / maxOutgoingFrame);
        QByteArray out(frames * ws::maxHeaderSize + size, Qt::Uninitialized);
        qsizetype written = 0;
        qsizetype at = 0;
        do {
            const qsizetype n = std::min(size - at, maxOutgoingFrame);
            // Random keys are fetched in a batch, and each is used for a single frame.
            if (masksLeft_ == 0) {
                QRandomGenerator::system()->fillRange(masks_);
                masksLeft_ = int(std::size(masks_));
            }
            quint8 mask[4];
            std::memcpy(mask, &masks_[--masksLeft_], 4);
            written += ws::writeHeader(out.data() + written, at == 0 ? opcode : ws::Opcode::continuation, quint64(n),
                                       mask, at + n == size);
            if (n > 0) {
                std::memcpy(out.data() + written, payload.constData() + at, size_t(n));
                ws::applyMask(out.data() + written, n, mask);
            }
            written += n;
            at += n;
        } while (at < size);
        out.truncate(written);
        return sendRaw(out);
    }
    // Compared with the stage at the start rather than with open, because close() has already
    // moved to closing when its frame is sent.
    const Stage stage = stage_;
    qsizetype at = 0;
    do {
        const qsizetype n = std::min(size - at, maxOutgoingFrame);
        char header[ws::maxHeaderSize];
        const int headerSize =
            ws::writeHeader(header, at == 0 ? opcode : ws::Opcode::continuation, quint64(n), nullptr, at + n == size);
        writeSlice(QByteArray(header, headerSize), payload, at, at + n);
        at += n;
    } while (at < size && stage_ == stage); // a write that failed ends the link
}

void WebSocketLink::writeSlice(const QByteArray &header, const QByteArray &payload, qsizetype begin, qsizetype end)
{
    if (tls_) {
        tls_->write(header);
        tls_->write(payload.constData() + begin, end - begin);
        return;
    }
    if (fd_ < 0)
        return;
    const qsizetype total = header.size() + (end - begin);
    ssize_t n = 0;
    // Writing directly while older bytes wait would put this frame ahead of them.
    if (queue_.empty()) {
        // Header and payload in one scatter write, the payload not copied.
        iovec pieces[2] = {{const_cast<char *>(header.constData()), size_t(header.size())},
                           {const_cast<char *>(payload.constData()) + begin, size_t(end - begin)}};
        msghdr message{};
        message.msg_iov = pieces;
        message.msg_iovlen = end > begin ? 2 : 1;
        // MSG_NOSIGNAL makes a write to a closed peer return EPIPE instead of raising SIGPIPE.
        do
            n = ::sendmsg(fd_, &message, MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                const int error = errno;
                return fail(socketErrorFor(error), socketErrorText(error));
            }
            n = 0;
        }
        if (n == total)
            return;
    }
    // After a 10-byte header and 1000 payload bytes with 300 written, the header is done and into
    // is 290, so the last 710 bytes are queued. Had just 4 been written, the header's other 6
    // would be queued first.
    if (n < header.size())
        queue_.push_back({header, qsizetype(n), header.size()});
    const qsizetype into = std::max<qsizetype>(0, qsizetype(n) - header.size());
    if (begin + into < end)
        queue_.push_back({payload, begin + into, end});
    queued_ += total - n;
    writeNotifier_->setEnabled(true);
}

void WebSocketLink::sendRaw(const QByteArray &bytes)
{
    if (tls_) {
        tls_->write(bytes);
        return;
    }
    if (fd_ < 0 || bytes.isEmpty())
        return;
    queue_.push_back({bytes, 0, bytes.size()});
    queued_ += bytes.size();
    // A size of one means the queue was empty before. Otherwise earlier bytes already wait for the
    // notifier, which will reach these too.
    if (queue_.size() == 1)
        flushQueue();
}

// False means that a write failed. True covers both an empty queue and one waiting for the socket
// to take more.
bool WebSocketLink::flushQueue()
{
    while (!queue_.empty() && fd_ >= 0) {
        iovec pieces[maxPieces];
        int count = 0;
        for (auto it = queue_.begin(); it != queue_.end() && count < maxPieces; ++it, ++count)
            pieces[count] = {const_cast<char *>(it->bytes.constData()) + it->begin, size_t(it->end - it->begin)};
        msghdr message{};
        message.msg_iov = pieces;
        message.msg_iovlen = size_t(count);
        const ssize_t n = ::sendmsg(fd_, &message, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                writeNotifier_->setEnabled(true);
                return true;
            }
            const int error = errno;
            // Cleared before fail(), so that ended() finds nothing left to send.
            queue_.clear();
            queued_ = 0;
            // fail() does nothing once the link has ended, so the descriptor is closed here.
            if (stage_ == Stage::ended)
                closeDescriptor();
            else
                fail(socketErrorFor(error), socketErrorText(error));
            return false;
        }
        queued_ -= n;
        qsizetype left = n;
        // With pieces of 10 and 100 bytes and 40 written, the first is removed and the second
        // starts 30 bytes further on.
        while (left > 0) {
            Piece &front = queue_.front();
            const qsizetype rest = front.end - front.begin;
            if (left < rest) {
                front.begin += left;
                break;
            }
            left -= rest;
            queue_.pop_front();
        }
    }
    if (writeNotifier_)
        writeNotifier_->setEnabled(false);
    // Only the sending side is shut, after the last queued byte, so the peer's remaining data can
    // still be drained.
    if (shutAfterFlush_ && fd_ >= 0) {
        shutAfterFlush_ = false;
        ::shutdown(fd_, SHUT_WR);
    }
    return true;
}

void WebSocketLink::writable()
{
    QPointer<WebSocketLink> self(this);
    if (flushQueue() && self)
        emit bytesWritten();
}

void WebSocketLink::failProtocol(quint16 code, const char *reason)
{
    // The peer learns the reason from the close frame; the owner gets disconnected() without
    // errorOccurred().
    if (!sentClose_) {
        sentClose_ = true;
        sendFrame(ws::Opcode::close, closePayload(code, reason));
    }
    ended();
}

void WebSocketLink::fail(QAbstractSocket::SocketError error, const QString &text)
{
    if (stage_ == Stage::ended || stage_ == Stage::gone)
        return;
    // Stored before the signal so that a slot can already read them. errorOccurred() comes before
    // disconnected().
    error_ = error;
    errorString_ = text;
    QPointer<WebSocketLink> self(this);
    emit errorOccurred(error);
    if (self)
        ended();
}

void WebSocketLink::ended()
{
    if (stage_ == Stage::ended || stage_ == Stage::gone)
        return;
    // Remembered because stage_ changes next: a TLS connection still being set up is aborted, an
    // established one closes in order.
    const bool wasConnecting = stage_ == Stage::connecting;
    stage_ = Stage::ended;
    if (connecting_) {
        QObject::disconnect(connecting_, nullptr, this, nullptr);
        connecting_->abort();
    }
    if (tls_) {
        if (wasConnecting) {
            QObject::disconnect(tls_, nullptr, this, nullptr);
            tls_->abort();
        } else {
            tls_->disconnectFromHost();
        }
    }
    if (fd_ >= 0) {
        // Finish writing, shut our side, and give the peer a moment to close
        // its own: closing on unread bytes would reset the connection.
        shutAfterFlush_ = true;
        // With nothing queued the shutdown happens at once; otherwise flushQueue() does it when
        // the notifier has drained the queue.
        if (queue_.empty())
            flushQueue();
    }
    if (fd_ >= 0 || (tls_ && !wasConnecting)) {
        linger_ = new QTimer(this);
        linger_->setSingleShot(true);
        QObject::connect(linger_, &QTimer::timeout, this, [this] { lingerDone(); });
        // Bounds the wait to three seconds for a peer that does not close its side.
        linger_->start(lingerMs);
    }
    // Emitted last, since a slot may delete the link, and without waiting for the linger to end.
    emit disconnected();
}

void WebSocketLink::lingerDone()
{
    letGo();
    if (disposed_)
        deleteLater(); // its owner let go of it while it lingered
}

// May run more than once: the queue is simply emptied again, and closeDescriptor() leaves nothing
// behind to close twice.
void WebSocketLink::letGo()
{
    if (linger_)
        linger_->stop();
    closeDescriptor();
    queue_.clear();
    queued_ = 0;
    stage_ = Stage::gone;
}

void WebSocketLink::flush()
{
    // Tries the queue now instead of waiting for the notifier. It does not block, so bytes may
    // remain afterwards.
    if (!queue_.empty())
        flushQueue();
    if (tls_)
        tls_->flush();
}

void WebSocketLink::closeDescriptor()
{
    // The notifiers may be the ones whose signal is running.
    for (QSocketNotifier *notifier : {readNotifier_, writeNotifier_})
        if (notifier) {
            // Disabled before the descriptor is closed, so the event loop does not watch a number
            // the system may hand out again.
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    readNotifier_ = nullptr;
    writeNotifier_ = nullptr;
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

} // namespace velmorane::detail
