#pragma once

// URLSessionTransport: the client's end of a remote connection, over a
// WebSocket it opens itself.
//
//     velmorane::URLSessionTransport transport(config, std::make_shared<velmorane::PassthroughTransform>(),
//                                              velmorane::ReconnectPolicy{1.0, 2.0, 30.0, 10});
//     transport.setOnReceive(...);
//     transport.connect([](velmorane::Result<void> r) { ... });
//
// connect() opens a socket to config.url() and confirms it with a ping: it
// succeeds on the pong, fails with timeout when none came within
// config.connectTimeout seconds (at most one day; a time-out that is not a
// positive finite number fails at once), or with the socket's error (domain
// "Velmorane.Socket") when opening failed. A socket that could not be opened
// is dropped. Each payload of send() goes out as one binary message; messages
// sent while the socket is still opening wait for it. Every received text or
// binary message is delivered as bytes. Incoming messages are capped at
// WebSocketLimits::maxMessageSize.
//
// When the open socket is lost: without a reconnect policy the state becomes
// closed(cause); with one the transport reports reconnecting(n) and reopens
// after policy.delay(n - 1) seconds, until a reopen succeeds (the count starts
// again) or the attempts run out: closed("reconnect attempts exhausted").
// close() cancels the socket with code 1000 and any pending reopen, and
// reports closed() every time it is called.
//
// Callbacks and completions run on the client transports' network thread
// ("com.velmorane.send"), which every URLSessionTransport of the process
// shares (it starts with the first and ends with the last), so that a
// connection costs no thread of its own: a callback must not block. Delays
// and time-outs run on the given Clock.
// Releasing the transport drops its socket; call close() first to end it
// politely.

#include "velmorane/Clock.h"
#include "velmorane/ConnectionConfig.h"
#include "velmorane/ConnectionTransform.h"
#include "velmorane/ReconnectPolicy.h"
#include "velmorane/TransportBase.h"

#include <QUrl>

#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace velmorane {

namespace detail {
class WebSocketLink;
} // namespace detail

class URLSessionTransport final : public TransportBase {
public:
    URLSessionTransport(ConnectionConfig config, std::shared_ptr<const ConnectionTransform> transform,
                        std::optional<ReconnectPolicy> reconnectPolicy = std::nullopt,
                        std::shared_ptr<Clock> clock = Clock::system());
    ~URLSessionTransport() override;

    const ConnectionConfig &config() const { return config_; }

    // Fails with invalidURL (state unchanged), timeout, or the opening
    // socket's error (the state then stays `connecting`).
    void connect(Completion done) override;
    // Fails with the transform's error, notConnected (no current socket:
    // before connecting, while reconnecting, after close()), closed (the
    // transport was released first) or sendFailed around the socket's error.
    void send(const QByteArray &data, Completion done) override;
    void close() override;

private:
    struct Task;

    void openTask(const QUrl &url, std::function<void(Result<void>)> done);
    void finishOpening(detail::WebSocketLink *socket, Result<void> result);
    // After a confirmed open: `connected`, the attempt count starts again;
    // the current socket.
    detail::WebSocketLink *opened();
    void arm(detail::WebSocketLink *socket);
    void lost(detail::WebSocketLink *socket);
    void handleDisconnect(const Error &error, bool afterFailedReopen);
    void reopen(const QUrl &url);
    void retire(detail::WebSocketLink *socket, const Error &reason, bool politely);
    void deliver(const QByteArray &message);
    Task *find(detail::WebSocketLink *socket);

    const ConnectionConfig config_;
    const std::shared_ptr<const ConnectionTransform> transform_;
    const std::optional<ReconnectPolicy> reconnectPolicy_;
    const std::shared_ptr<Clock> clock_;

    // Under lock_.
    detail::WebSocketLink *task_ = nullptr;
    bool isClosedByUser_ = false;
    std::shared_ptr<ClockTimer> reopenTimer_;

    // Owned by the transport's thread.
    qint64 reconnectAttempt_ = 0;
    std::map<detail::WebSocketLink *, std::unique_ptr<Task>> tasks_;
};

} // namespace velmorane
