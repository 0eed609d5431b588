#pragma once

// NWTransport: the host's end of one remote connection. The host's
// WebSocketListener accepts a TCP connection and hands it over as a new
// transport; the transport completes the WebSocket handshake itself
// (version 13, within WebSocketLimits::handshakeTimeoutMs on its Clock, or
// the connection is dropped), answers pings automatically and caps incoming
// messages at WebSocketLimits::maxMessageSize.
//
//     // inside WebSocketListener's connection callback:
//     transport->setOnReceive(firstPacketHandler);
//     transport->setOnStateChange(watchForEnd);
//     transport->connect([](Result<void>) {});
//
// connect() waits at most 3 seconds (on the transport's Clock) for the
// handshake, then reports `connected` whatever the outcome: a handshake that
// fails or never completes is reported afterwards as closed(reason).
//
// Each payload of send() goes out as one binary message; every received text
// or binary message is delivered as bytes (empty ones and those the transform
// cannot decode are dropped); pings are answered and not delivered. Messages
// that arrive before connect() are held and delivered once it has run;
// messages sent before the handshake completes wait for it. The
// end of the connection is reported exactly once as `closed`: no reason after
// close() or cancel(), "Connection closed." after the peer's close or the end
// of its stream, or the socket error's description.
//
// unsentBytes() counts the payloads of send() calls that have not been
// written yet and what the socket has not sent of them (messages held for
// the handshake are not counted); it drops to 0 once the connection ends.
//
// Threads: a transport the listener accepted runs on the listener's network
// thread ("com.velmorane.wslistener"), which serves every connection of that
// listener and never blocks; one made with the public constructor runs on a
// thread of its own ("com.velmorane.nwtransport"). The callbacks run on that
// thread and must not block it: heavy work goes to the owner's own workers.
// Releasing the transport does not close it politely: call close() or
// cancel() first (the socket is dropped with the transport). Released
// inside one of its own callbacks, the transport tears down at once and its
// sockets go when control returns to the thread's loop.

#include "velmorane/Clock.h"
#include "velmorane/ConnectionTransform.h"
#include "velmorane/TransportBase.h"

#include <QList>
#include <QPointer>

#include <atomic>
#include <memory>
#include <mutex>

namespace velmorane {

namespace detail {
class WebSocketLink;
} // namespace detail

class WebSocketListener;

class NWTransport final : public TransportBase {
public:
    // Takes over an accepted TCP connection (its descriptor); the transport
    // owns it from here on.
    NWTransport(qintptr socketDescriptor, std::shared_ptr<const ConnectionTransform> transform,
                std::shared_ptr<Clock> clock = Clock::system());
    ~NWTransport() override;

    // Fails with receiveFailed (the connection had already failed) or closed
    // (it had already ended, or close() came first) and then leaves the
    // state `connecting`.
    void connect(Completion done) override;
    // Fails with closed after the transport closed, with the transform's
    // error, or with sendFailed around the socket's error.
    void send(const QByteArray &data, Completion done) override;
    // Sends a close message (code 1000) and reports `closed` at once; later
    // calls do nothing.
    void close() override;
    qint64 unsentBytes() const override;
    // Drops the connection at once, without a close message: the socket is
    // aborted and the peer sees the connection end abnormally. Fails what is
    // still waiting to be sent with closed and reports `closed` (no reason)
    // at once; later calls, and close() after it, do nothing.
    void cancel();

    // The peer's address as the socket reports it; an IPv4 peer of a
    // dual-stack listener as a.b.c.d.
    QString peerAddress() const;

    // How long connect() waits for the handshake (seconds).
    static constexpr double readinessWait = 3.0;

private:
    friend class WebSocketListener;
    enum class Stage { handshaking, ready, failed, cancelled };

    // An accepted connection served on the listener's loop.
    NWTransport(qintptr socketDescriptor, std::shared_ptr<const ConnectionTransform> transform,
                std::shared_ptr<Clock> clock, std::shared_ptr<detail::EventLoop> loop);

    void setUp(qintptr socketDescriptor);
    void abortNow();
    void upgraded();
    void handshakeEnded(const QString &error);
    void readinessEnded();
    void deliver(const QByteArray &message);
    void handleEnd();
    void arm();
    void writeNow(const QByteArray &encoded, const Completion &done);

    // Any thread: what unsentBytes() adds up.
    std::atomic<qint64> postedBytes_{0}; // taken by send(), not yet written
    std::atomic<qint64> socketBytes_{0}; // the socket's unsent buffer, as last seen on the thread

    // Under lock_.
    bool isClosedByUser_ = false;
    bool isClosed_ = false;
    QString peerAddress_;

    // Owned by the transport's thread.
    std::shared_ptr<const ConnectionTransform> transform_;
    std::shared_ptr<Clock> clock_;
    QPointer<detail::WebSocketLink> socket_;
    Stage stage_ = Stage::handshaking;
    Completion waiting_;
    std::shared_ptr<ClockTimer> readinessTimer_;
    std::shared_ptr<ClockTimer> handshakeTimer_;
    QList<std::pair<QByteArray, Completion>> queuedSends_;
    bool armed_ = false;
    bool ended_ = false;
    QString endError_;
    qint64 endErrorCode_ = 0;
    QList<QByteArray> held_;
};

} // namespace velmorane
