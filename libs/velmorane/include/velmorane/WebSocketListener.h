#pragma once

// WebSocketListener: the host's WebSocket listener. It accepts TCP
// connections on a port and hands every one to the owner as a new, not yet
// connected NWTransport, which completes the WebSocket handshake itself.
//
//     velmorane::WebSocketListener listener;
//     listener.setOnConnection([](std::shared_ptr<velmorane::NWTransport> t) { ... t->connect(...); });
//     QObject::connect(&listener, &velmorane::WebSocketListener::stateChanged, ...);
//     auto port = listener.listen(QHostAddress::Any, 52731);
//     ...
//     listener.stop();
//
// Threads: one network thread ("com.velmorane.wslistener") accepts and
// serves every connection of the listener, however many: the transports it
// hands out run there (no thread per connection), and so do the connection
// callback and stateChanged. Whatever runs there must not block it; command
// work belongs on the owner's workers. The thread lives as long as the
// listener or a transport it handed out.
//
// States (ListenerState): listen() reports ready(port), or failed(error) and
// returns the error; stop() reports cancelled, as does listening again, which
// replaces the previous listening socket. When accepting fails (no
// descriptor left, say) the listener reports waiting(error) once and retries
// every acceptRetryDelay seconds on its Clock; the next accepted connection
// reports ready again. Releasing the listener stops it without a report; the
// transports it handed out live on and are closed by their owners.

#include "velmorane/ListenerState.h"
#include "velmorane/NWTransport.h"
#include "velmorane/Result.h"

#include <QHostAddress>
#include <QObject>

#include <functional>
#include <memory>
#include <mutex>

class QSocketNotifier;
class QTcpServer;

namespace velmorane {

namespace detail {
class EventLoop;
class EventThread;
} // namespace detail

class WebSocketListener : public QObject {
    Q_OBJECT
public:
    using ConnectionHandler = std::function<void(std::shared_ptr<NWTransport>)>;

    // How long a listener whose accepting failed waits before trying again (seconds).
    static constexpr double acceptRetryDelay = 1.0;

    explicit WebSocketListener(std::shared_ptr<Clock> clock = Clock::system(), QObject *parent = nullptr);
    ~WebSocketListener() override;
    WebSocketListener(const WebSocketListener &) = delete;
    WebSocketListener &operator=(const WebSocketListener &) = delete;

    void setOnConnection(ConnectionHandler handler);

    // Starts listening (port 0: any free port); returns the port listened on,
    // or the socket's error (domain "Velmorane.Socket").
    Result<quint16> listen(const QHostAddress &address, quint16 port);
    // Closes the listening socket. Idempotent.
    void stop();

    // The last state reported; cancelled before the first listen().
    ListenerState state() const;

signals:
    // Each change, on the network thread.
    void stateChanged(const velmorane::ListenerState &state);

private:
    // At most this many accepts per wake-up, so that a flood of connections
    // leaves room for the ones already open.
    static constexpr int maxAcceptsPerWake = 32;

    void acceptPending();
    void accepted(qintptr descriptor);
    void closeServer(bool announce);
    void report(const ListenerState &state);

    mutable std::mutex lock_; // guards onConnection_ and state_
    ConnectionHandler onConnection_;
    ListenerState state_;

    const std::shared_ptr<Clock> clock_;
    const std::shared_ptr<detail::EventLoop> loop_;
    const std::unique_ptr<detail::EventThread> thread_;

    // Owned by the network thread.
    QTcpServer *server_ = nullptr; // listens only
    QSocketNotifier *notifier_ = nullptr;
    quint16 port_ = 0;
    bool waiting_ = false;
    std::shared_ptr<ClockTimer> retry_;
};

} // namespace velmorane
