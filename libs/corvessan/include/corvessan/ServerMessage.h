#pragma once

#include "corvessan/FrameType.h"
#include "corvessan/TimePoint.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <variant>

namespace corvessan {

// A message from a host to a remote client. Its JSON form (MessageCodec) is
// one object whose "type" is the case name:
//   output  {"type":"output","id":…,"stream":"stdout"|"stderr","data":base64}
//   done    {"type":"done","id":…,"exit":int32,"cwd":…}
//   error   {"type":"error","id":… (only when present),"message":…}
//   pong    {"type":"pong","timestamp":seconds since 1970}
//   cwd     {"type":"cwd","path":…}
//   custom  {"type":"custom","customType":…,"payload":base64}
struct ServerMessage {
    enum class Stream { Stdout, Stderr };

    struct Output {
        QString id;
        Stream stream = Stream::Stdout;
        QByteArray data;
        friend bool operator==(const Output &, const Output &) = default;
    };
    struct Done {
        QString id;
        std::int32_t exit = 0;
        QString cwd;
        friend bool operator==(const Done &, const Done &) = default;
    };
    struct Error {
        std::optional<QString> id;
        QString message;
        friend bool operator==(const Error &, const Error &) = default;
    };
    struct Pong {
        TimePoint timestamp;
        friend bool operator==(const Pong &, const Pong &) = default;
    };
    struct Cwd {
        QString path;
        friend bool operator==(const Cwd &, const Cwd &) = default;
    };
    struct Custom {
        QString type;
        QByteArray payload;
        friend bool operator==(const Custom &, const Custom &) = default;
    };

    std::variant<Output, Done, Error, Pong, Cwd, Custom> value;

    static ServerMessage output(const QString &id, Stream stream, const QByteArray &data)
    {
        return {Output{id, stream, data}};
    }
    static ServerMessage done(const QString &id, std::int32_t exit, const QString &cwd)
    {
        return {Done{id, exit, cwd}};
    }
    static ServerMessage error(const std::optional<QString> &id, const QString &message)
    {
        return {Error{id, message}};
    }
    static ServerMessage pong(TimePoint timestamp) { return {Pong{timestamp}}; }
    static ServerMessage cwd(const QString &path) { return {Cwd{path}}; }
    static ServerMessage custom(const QString &type, const QByteArray &payload) { return {Custom{type, payload}}; }

    template <class T>
    const T *get() const
    {
        return std::get_if<T>(&value);
    }

    // output, done, error, pong, cwd; custom travels in handshake frames.
    FrameType frameType() const;

    friend bool operator==(const ServerMessage &, const ServerMessage &) = default;
};

// "stdout" or "stderr".
QString streamName(ServerMessage::Stream stream);

} // namespace corvessan
