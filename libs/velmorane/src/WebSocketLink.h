#pragma once

// WebSocketLink: one WebSocket (version 13) over a socket, either end, on
// the thread it was made on (the transport's network thread).
//
// Host: WebSocketLink(host, fd) takes an accepted descriptor and waits for
// the client's opening request; a good one is answered with 101 and
// `upgraded` follows, a bad one is refused (400) and the link ends.
// Client: open(url) connects (TLS for wss), sends the opening request and
// reports `connected` once the host's 101 checks out.
//
// Plain sockets are served straight on their descriptor: a frame goes out as
// its header and payload in one scatter write (a client's masked frame as one
// pre-sized buffer), and a data frame's payload is read from the socket
// straight into the message handed out, with no copy in between. A TLS
// socket goes through QSslSocket.
//
// Pings are answered with a pong carrying the same payload. A close frame
// from the peer is answered with one carrying its code, a protocol fault with
// a close frame carrying the fault's code (WebSocketFrame.h); either way, and
// at the end of the stream or a socket error, `disconnected` is emitted once,
// after `errorOccurred` when there was an error. The link then finishes
// writing, shuts its side down and waits up to a few seconds for the peer to
// close before it lets the descriptor go. close(code) sends a close frame and
// reports `disconnected` once the peer answers or the stream ends. abort()
// drops the socket at once and reports nothing.

#include "velmorane/WebSocketFrame.h"

#include <QAbstractSocket>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <deque>
#include <memory>

class QSocketNotifier;
class QSslSocket;
class QTcpSocket;
class QTimer;

namespace velmorane::detail {

class WebSocketLink : public QObject {
    Q_OBJECT
public:
    WebSocketLink(ws::Role role, quint64 maxMessageSize, QObject *parent);
    ~WebSocketLink() override;

    // Host: serves an accepted, connected descriptor (owned from here on).
    void adopt(int descriptor);
    // Client: connects to a ws or wss URL.
    void open(const QUrl &url);

    bool isOpen() const { return stage_ == Stage::open; }
    // Queues one binary message; returns its size, or -1 when the link is
    // not open.
    qint64 sendBinaryMessage(const QByteArray &payload);
    void ping(const QByteArray &payload = {});
    void close(quint16 code);
    void abort();
    // Lets go of the link: nothing more is reported, and it is deleted, at
    // once unless it ended by itself and is still finishing its closing.
    void dispose();
    // Writes what it can of the queued frames without waiting.
    void flush();

    // What is still to be written (queued frames and, for TLS, the socket's buffer).
    qint64 bytesToWrite() const;
    QAbstractSocket::SocketError error() const { return error_; }
    QString errorString() const { return errorString_; }
    // The peer's close code; 1006 (abnormal) when the stream ended without one.
    quint16 closeCode() const { return closeCode_; }
    int descriptor() const { return fd_; }

signals:
    void upgraded();  // host: the opening handshake completed
    void connected(); // client: the opening handshake completed
    void binaryMessageReceived(const QByteArray &message);
    void textMessageReceived(const QByteArray &message); // the text's UTF-8 bytes
    void pong(const QByteArray &payload);
    void errorOccurred(QAbstractSocket::SocketError error);
    void bytesWritten();
    void disconnected();

private:
    enum class Stage { idle, connecting, handshaking, open, closing, ended, gone };

    void serve(int descriptor);
    void serveTls();
    void readable();
    void writable();
    void handshakeBytes(const char *data, qsizetype size);
    bool frameBytes(const char *data, qsizetype size);
    bool dispatch(ws::FrameEvent event);
    void sendFrame(ws::Opcode opcode, const QByteArray &payload);
    void writeSlice(const QByteArray &header, const QByteArray &payload, qsizetype begin, qsizetype end);
    void sendRaw(const QByteArray &bytes);
    bool flushQueue();
    void failProtocol(quint16 code, const char *reason);
    void fail(QAbstractSocket::SocketError error, const QString &text);
    void ended();
    void lingerDone();
    // The ending abort() and the end of lingering share: the descriptor
    // closed, nothing left to write, the link gone.
    void letGo();
    void closeDescriptor();
    qint64 readSome(char *a, qint64 na, char *b, qint64 nb, bool &finished);

    const ws::Role role_;
    ws::FrameReader reader_;
    Stage stage_ = Stage::idle;

    // A plain socket.
    int fd_ = -1;
    QSocketNotifier *readNotifier_ = nullptr;
    QSocketNotifier *writeNotifier_ = nullptr;
    struct Piece {
        QByteArray bytes; // shared, not copied
        qsizetype begin;  // what is still to be written of it
        qsizetype end;
    };
    std::deque<Piece> queue_; // unwritten, never empty pieces
    qint64 queued_ = 0;

    // A socket being connected, or a TLS one.
    QPointer<QTcpSocket> connecting_;
    QPointer<QSslSocket> tls_;

    QUrl url_;
    QByteArray key_;
    QByteArray handshake_;
    QByteArray readBuffer_;
    bool largeFrames_ = false; // the last read ended inside a large payload
    bool shutAfterFlush_ = false;
    bool sentClose_ = false;
    QTimer *linger_ = nullptr;
    bool disposed_ = false;

    QAbstractSocket::SocketError error_ = QAbstractSocket::UnknownSocketError;
    QString errorString_;
    quint16 closeCode_ = ws::CloseCode::abnormal;

    // Client masks, drawn in blocks from the system's CSPRNG.
    quint32 masks_[64] = {};
    int masksLeft_ = 0;
};

} // namespace velmorane::detail
