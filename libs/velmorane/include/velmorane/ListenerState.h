#pragma once

// ListenerState: what the WebSocket listener reports as it goes.
//
//     ready(port)       listening and accepting on `port`
//     waiting(error)    still listening, but accepting fails for now (for
//                       example no descriptor left); retried until an accept
//                       succeeds, which reports ready again
//     failed(error)     could not listen (the port is taken, say); not retried
//     cancelled         stop() closed the listening socket
//
// Two states are equal when they are the same case with equal payloads.

#include "velmorane/Error.h"

#include <QMetaType>
#include <QtGlobal>

#include <optional>

namespace velmorane {

class ListenerState {
public:
    enum class Kind { ready, waiting, failed, cancelled };

    ListenerState() = default; // cancelled
    static ListenerState ready(quint16 port);
    static ListenerState waiting(Error error);
    static ListenerState failed(Error error);
    static ListenerState cancelled();

    Kind kind() const { return kind_; }
    // The port of ready; 0 for the other cases.
    quint16 port() const { return port_; }
    // The error of waiting and failed; absent for the other cases.
    const std::optional<Error> &error() const { return error_; }

    bool operator==(const ListenerState &other) const = default;

private:
    Kind kind_ = Kind::cancelled;
    quint16 port_ = 0;
    std::optional<Error> error_;
};

} // namespace velmorane

Q_DECLARE_METATYPE(velmorane::ListenerState)
