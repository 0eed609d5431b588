#include "corvessan/MessageCodec.h"

#include "JsonFields.h"

#include <cmath>
#include <limits>

namespace corvessan {

using detail::JsonFields;

namespace {

const QString kType = QStringLiteral("type");

// Refuses what JSON cannot carry as a number (NaN and the infinities would
// otherwise come out as null).
bool putNumber(QJsonObject &object, const QString &key, double value, QString &why)
{
    if (!std::isfinite(value)) {
        why = QStringLiteral("The value of \"%1\" is not a finite number.").arg(key);
        return false;
    }
    object.insert(key, value);
    return true;
}

Result<QByteArray, MessageError> finish(const QJsonObject &object, bool ok, const QString &why)
{
    if (!ok)
        return MessageError::encodeFailed(why);
    return detail::compactJson(object);
}

std::optional<TimePoint> readTime(const JsonFields &fields, const QString &key, QString &why)
{
    auto seconds = fields.number(key);
    if (!seconds) {
        why = seconds.error().description;
        return std::nullopt;
    }
    auto time = timePointFromSeconds(*seconds);
    if (!time)
        why = QStringLiteral("The value of \"%1\" is out of range.").arg(key);
    return time;
}

// Unwraps a field or leaves the decode with its error.
#define TAKE(var, expr)                                                                                                \
    auto var##Field = (expr);                                                                                          \
    if (!var##Field)                                                                                                   \
        return MessageError::decodeFailed(var##Field.error().description);                                             \
    auto var = std::move(var##Field).value()

} // namespace

Result<QByteArray, MessageError> MessageCodec::encode(const ClientMessage &message)
{
    QJsonObject o;
    QString why;
    bool ok = true;
    if (const auto *exec = message.get<ClientMessage::Exec>()) {
        o.insert(kType, QStringLiteral("exec"));
        o.insert(QStringLiteral("id"), exec->id);
        o.insert(QStringLiteral("cmd"), exec->cmd);
        ok = putNumber(o, QStringLiteral("timeout"), exec->timeout, why);
    } else if (const auto *cancel = message.get<ClientMessage::Cancel>()) {
        o.insert(kType, QStringLiteral("cancel"));
        o.insert(QStringLiteral("id"), cancel->id);
    } else if (const auto *ping = message.get<ClientMessage::Ping>()) {
        o.insert(kType, QStringLiteral("ping"));
        ok = putNumber(o, QStringLiteral("timestamp"), secondsSince1970(ping->timestamp), why);
    } else if (const auto *custom = message.get<ClientMessage::Custom>()) {
        o.insert(kType, QStringLiteral("custom"));
        o.insert(QStringLiteral("customType"), custom->type);
        o.insert(QStringLiteral("payload"), detail::toBase64(custom->payload));
    }
    return finish(o, ok, why);
}

Result<QByteArray, MessageError> MessageCodec::encode(const ServerMessage &message)
{
    QJsonObject o;
    QString why;
    bool ok = true;
    if (const auto *output = message.get<ServerMessage::Output>()) {
        o.insert(kType, QStringLiteral("output"));
        o.insert(QStringLiteral("id"), output->id);
        o.insert(QStringLiteral("stream"), streamName(output->stream));
        o.insert(QStringLiteral("data"), detail::toBase64(output->data));
    } else if (const auto *done = message.get<ServerMessage::Done>()) {
        o.insert(kType, QStringLiteral("done"));
        o.insert(QStringLiteral("id"), done->id);
        o.insert(QStringLiteral("exit"), qint64(done->exit));
        o.insert(QStringLiteral("cwd"), done->cwd);
    } else if (const auto *error = message.get<ServerMessage::Error>()) {
        o.insert(kType, QStringLiteral("error"));
        if (error->id)
            o.insert(QStringLiteral("id"), *error->id);
        o.insert(QStringLiteral("message"), error->message);
    } else if (const auto *pong = message.get<ServerMessage::Pong>()) {
        o.insert(kType, QStringLiteral("pong"));
        ok = putNumber(o, QStringLiteral("timestamp"), secondsSince1970(pong->timestamp), why);
    } else if (const auto *cwd = message.get<ServerMessage::Cwd>()) {
        o.insert(kType, QStringLiteral("cwd"));
        o.insert(QStringLiteral("path"), cwd->path);
    } else if (const auto *custom = message.get<ServerMessage::Custom>()) {
        o.insert(kType, QStringLiteral("custom"));
        o.insert(QStringLiteral("customType"), custom->type);
        o.insert(QStringLiteral("payload"), detail::toBase64(custom->payload));
    }
    return finish(o, ok, why);
}

Result<ClientMessage, MessageError> MessageCodec::decodeClient(QByteArrayView json)
{
    TAKE(object, JsonFields::parseObject(json));
    const JsonFields fields(object);
    TAKE(type, fields.string(kType));

    if (type == QLatin1String("exec")) {
        TAKE(id, fields.string(QStringLiteral("id")));
        TAKE(cmd, fields.string(QStringLiteral("cmd")));
        TAKE(timeout, fields.number(QStringLiteral("timeout")));
        return ClientMessage::exec(id, cmd, timeout);
    }
    if (type == QLatin1String("cancel")) {
        TAKE(id, fields.string(QStringLiteral("id")));
        return ClientMessage::cancel(id);
    }
    if (type == QLatin1String("ping")) {
        QString why;
        const auto time = readTime(fields, QStringLiteral("timestamp"), why);
        if (!time)
            return MessageError::decodeFailed(why);
        return ClientMessage::ping(*time);
    }
    if (type == QLatin1String("custom")) {
        TAKE(customType, fields.string(QStringLiteral("customType")));
        TAKE(payload, fields.string(QStringLiteral("payload")));
        return ClientMessage::custom(customType, detail::fromBase64OrEmpty(payload));
    }
    return MessageError::decodeFailed(MessageError::unknownType(type));
}

Result<ServerMessage, MessageError> MessageCodec::decodeServer(QByteArrayView json)
{
    TAKE(object, JsonFields::parseObject(json));
    const JsonFields fields(object);
    TAKE(type, fields.string(kType));

    if (type == QLatin1String("output")) {
        TAKE(id, fields.string(QStringLiteral("id")));
        TAKE(stream, fields.string(QStringLiteral("stream")));
        TAKE(data, fields.string(QStringLiteral("data")));
        ServerMessage::Stream which;
        if (stream == QLatin1String("stdout"))
            which = ServerMessage::Stream::Stdout;
        else if (stream == QLatin1String("stderr"))
            which = ServerMessage::Stream::Stderr;
        else
            return MessageError::decodeFailed(
                QStringLiteral("The data is corrupted: \"stream\" is neither stdout nor stderr."));
        return ServerMessage::output(id, which, detail::fromBase64OrEmpty(data));
    }
    if (type == QLatin1String("done")) {
        TAKE(id, fields.string(QStringLiteral("id")));
        TAKE(exit, fields.integer(QStringLiteral("exit"), std::numeric_limits<std::int32_t>::min(),
                                  std::numeric_limits<std::int32_t>::max()));
        TAKE(cwd, fields.string(QStringLiteral("cwd")));
        return ServerMessage::done(id, std::int32_t(exit), cwd);
    }
    if (type == QLatin1String("error")) {
        TAKE(id, fields.optionalString(QStringLiteral("id")));
        TAKE(message, fields.string(QStringLiteral("message")));
        return ServerMessage::error(id, message);
    }
    if (type == QLatin1String("pong")) {
        QString why;
        const auto time = readTime(fields, QStringLiteral("timestamp"), why);
        if (!time)
            return MessageError::decodeFailed(why);
        return ServerMessage::pong(*time);
    }
    if (type == QLatin1String("cwd")) {
        TAKE(path, fields.string(QStringLiteral("path")));
        return ServerMessage::cwd(path);
    }
    if (type == QLatin1String("custom")) {
        TAKE(customType, fields.string(QStringLiteral("customType")));
        TAKE(payload, fields.string(QStringLiteral("payload")));
        return ServerMessage::custom(customType, detail::fromBase64OrEmpty(payload));
    }
    return MessageError::decodeFailed(MessageError::unknownType(type));
}

} // namespace corvessan
