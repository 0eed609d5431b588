#pragma once

// ConnectionState: the states a transport passes through.
//
//     idle                 freshly built transport (initial value)
//     connecting           connect() has started
//     connected            messages can flow
//     reconnecting(n)      the client transport lost its socket and waits to
//                          retry; n counts from 1
//     closed(reason)       the connection has ended; no reason after close(),
//                          otherwise the text of the cause. A later connect()
//                          may start again.
//
// Two states are equal when they are the same case with equal payloads:
// closed() with no reason differs from closed("").

#include <QString>
#include <QtGlobal>

#include <optional>

namespace velmorane {

class ConnectionState {
public:
    enum class Kind { idle, connecting, connected, reconnecting, closed };

    ConnectionState() = default; // idle
    static ConnectionState idle() { return ConnectionState(Kind::idle); }
    static ConnectionState connecting() { return ConnectionState(Kind::connecting); }
    static ConnectionState connected() { return ConnectionState(Kind::connected); }
    static ConnectionState reconnecting(qint64 attempt);
    static ConnectionState closed(std::optional<QString> reason = std::nullopt);

    Kind kind() const { return kind_; }
    // The attempt of reconnecting; 0 for the other cases.
    qint64 attempt() const { return attempt_; }
    // The reason of closed; absent for the other cases.
    const std::optional<QString> &reason() const { return reason_; }

    bool operator==(const ConnectionState &other) const = default;

    // A readable form for logs and test output, e.g. "closed(Connection closed.)".
    QString toString() const;

private:
    explicit ConnectionState(Kind kind) : kind_(kind) {}

    Kind kind_ = Kind::idle;
    qint64 attempt_ = 0;
    std::optional<QString> reason_;
};

} // namespace velmorane
