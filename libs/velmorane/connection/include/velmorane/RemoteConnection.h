#pragma once

// RemoteConnection: the transport interface under the secure channel. It
// moves opaque byte messages; NWTransport (the host's end) and
// URLSessionTransport (the client's end) implement it. A transport is shared
// by reference (std::shared_ptr) and must be closed by its owner: releasing
// it does not close it.
//
//     transport->setOnStateChange([](const ConnectionState &s) { ... });
//     transport->setOnReceive([](const QByteArray &message) { ... });
//     transport->connect([](Result<void> r) { if (r) ...; });
//     transport->send(bytes, [](Result<void> r) { ... });
//     transport->close();
//
// Threads: the callbacks and completions run on the transport's own thread
// (never the GUI thread, never under the transport's lock); owners that touch
// GUI objects hop to the GUI thread themselves. The callbacks may be replaced
// at any time, from any thread; a message that arrives while no receive
// callback is set is dropped. Do not release the last reference to a
// transport from inside one of its own callbacks: hand it to another thread.

#include "velmorane/ConnectionState.h"
#include "velmorane/Result.h"

#include <QByteArray>

#include <functional>

namespace velmorane {

class RemoteConnection {
public:
    using StateHandler = std::function<void(const ConnectionState &)>;
    using ReceiveHandler = std::function<void(const QByteArray &)>;
    using Completion = std::function<void(Result<void>)>;

    virtual ~RemoteConnection() = default;

    // The current state, read under the transport's lock.
    virtual ConnectionState state() const = 0;

    // Called after every state assignment with the new state.
    virtual StateHandler onStateChange() const = 0;
    virtual void setOnStateChange(StateHandler handler) = 0;

    // Called once per received message, after the transform's decode.
    virtual ReceiveHandler onReceive() const = 0;
    virtual void setOnReceive(ReceiveHandler handler) = 0;

    // Brings the transport to `connected`; `done` gets the outcome.
    virtual void connect(Completion done) = 0;
    // Applies the transform's encode and writes one message; `done` is
    // called once the message is handed to the socket, or with the error.
    virtual void send(const QByteArray &data, Completion done) = 0;
    // Closes the transport for good; the owner must call it.
    virtual void close() = 0;

    // Any thread. Bytes that send() took and that have not yet left for the
    // network (waiting for the transport's thread, or in the socket's
    // buffer): a sender that must not outrun a slow peer holds back while it
    // is high. A transport that does not count says 0.
    virtual qint64 unsentBytes() const { return 0; }
};

} // namespace velmorane
