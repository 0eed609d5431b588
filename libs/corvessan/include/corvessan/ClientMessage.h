#pragma once

#include "corvessan/FrameType.h"
#include "corvessan/TimePoint.h"

#include <QByteArray>
#include <QString>

#include <variant>

namespace corvessan {

// A message from a remote client to a host. Its JSON form (MessageCodec) is
// one object whose "type" is the case name:
//   exec    {"type":"exec","id":…,"cmd":…,"timeout":seconds}
//   cancel  {"type":"cancel","id":…}
//   ping    {"type":"ping","timestamp":seconds since 1970}
//   custom  {"type":"custom","customType":…,"payload":base64}
struct ClientMessage {
    struct Exec {
        QString id;
        QString cmd;
        double timeout = 0; // seconds
        friend bool operator==(const Exec &, const Exec &) = default;
    };
    struct Cancel {
        QString id;
        friend bool operator==(const Cancel &, const Cancel &) = default;
    };
    struct Ping {
        TimePoint timestamp;
        friend bool operator==(const Ping &, const Ping &) = default;
    };
    // The application's own messages (handshake, extended requests).
    struct Custom {
        QString type;
        QByteArray payload;
        friend bool operator==(const Custom &, const Custom &) = default;
    };

    std::variant<Exec, Cancel, Ping, Custom> value;

    static ClientMessage exec(const QString &id, const QString &cmd, double timeout)
    {
        return {Exec{id, cmd, timeout}};
    }
    static ClientMessage cancel(const QString &id) { return {Cancel{id}}; }
    static ClientMessage ping(TimePoint timestamp) { return {Ping{timestamp}}; }
    static ClientMessage custom(const QString &type, const QByteArray &payload) { return {Custom{type, payload}}; }

    template <class T>
    const T *get() const
    {
        return std::get_if<T>(&value);
    }

    // exec, cancel, ping; custom travels in handshake frames.
    FrameType frameType() const;

    friend bool operator==(const ClientMessage &, const ClientMessage &) = default;
};

} // namespace corvessan
