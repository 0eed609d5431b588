#pragma once

// TransportBase: what both WebSocket transports (NWTransport on the host,
// URLSessionTransport on the client) keep alike: the state, the two
// callbacks, the lock over them and the transport's thread, and the one
// way a state change is told.
//
// assign() replaces the state under the lock and calls onStateChange after
// unlocking with the new state, every time, also for an unchanged state: at
// once when it runs on the transport's thread, else through that thread, and
// then not at all once the transport has been released.
//
// A transport's destructor calls release() first (no callback runs after
// it), then stops the thread with its own clean-up.

#include "velmorane/ConnectionState.h"
#include "velmorane/RemoteConnection.h"

#include <QString>

#include <memory>
#include <mutex>

namespace velmorane {

namespace detail {
class EventLoop;
class EventThread;
} // namespace detail

class TransportBase : public RemoteConnection {
public:
    ConnectionState state() const override;
    StateHandler onStateChange() const override;
    void setOnStateChange(StateHandler handler) override;
    ReceiveHandler onReceive() const override;
    void setOnReceive(ReceiveHandler handler) override;

protected:
    // `threadLabel` names the transport's thread ("com.velmorane." + role).
    explicit TransportBase(const QString &threadLabel);
    // Runs on a shared loop instead (the listener's, for accepted connections).
    explicit TransportBase(std::shared_ptr<detail::EventLoop> loop);
    ~TransportBase() override;

    TransportBase(const TransportBase &) = delete;
    TransportBase &operator=(const TransportBase &) = delete;

    void assign(const ConnectionState &state);
    // Marks the transport released and drops both callbacks.
    void release();

    // Guards the fields below and the shared fields of the transport itself.
    mutable std::mutex lock_;
    ConnectionState state_;
    StateHandler onStateChange_;
    ReceiveHandler onReceive_;
    bool released_ = false;

    const std::unique_ptr<detail::EventThread> thread_;
};

} // namespace velmorane
