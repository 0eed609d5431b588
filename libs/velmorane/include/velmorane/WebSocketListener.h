#pragma once

// WebSocketListener: the host's WebSocket listener. It accepts TCP
// connections on a port and hands every one to the owner as a new, not yet
// connected NWTransport, which completes the WebSocket handshake itself.
//
//     velmorane::WebSocketListener listener;
//     listener.setOnConnection([](std::shared_ptr<velmorane::NWTransport> t) { ... t->connect(...); });
//     auto port = listener.listen(QHostAddress::Any, 52731);
//     ...
//     listener.stop();
//
// The connection callback runs on the listener's own thread
// ("com.velmorane.wslistener"). Listening again replaces the previous
// listening socket, which is closed. Releasing the listener stops it; the
// transports it handed out live on and are closed by their owners.

#include "velmorane/NWTransport.h"
#include "velmorane/Result.h"

#include <QHostAddress>

#include <functional>
#include <memory>
#include <mutex>

class QTcpServer;

namespace velmorane {

namespace detail {
class EventThread;
}

class WebSocketListener {
public:
    using ConnectionHandler = std::function<void(std::shared_ptr<NWTransport>)>;

    explicit WebSocketListener(std::shared_ptr<Clock> clock = Clock::system());
    ~WebSocketListener();
    WebSocketListener(const WebSocketListener &) = delete;
    WebSocketListener &operator=(const WebSocketListener &) = delete;

    void setOnConnection(ConnectionHandler handler);

    // Starts listening (port 0: any free port); returns the port listened on,
    // or the socket's error (domain "Velmorane.Socket").
    Result<quint16> listen(const QHostAddress &address, quint16 port);
    // Closes the listening socket. Idempotent.
    void stop();

private:
    mutable std::mutex lock_;
    ConnectionHandler onConnection_;
    std::shared_ptr<Clock> clock_;
    QTcpServer *server_ = nullptr; // owned by the thread
    std::unique_ptr<detail::EventThread> thread_;
};

} // namespace velmorane
