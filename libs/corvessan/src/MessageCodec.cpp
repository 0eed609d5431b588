#include "corvessan/MessageCodec.h"

#include "FlatJsonReader.h"
#include "JsonFields.h"
#include "JsonWriter.h"
#include "MessageDecoding.h"

#include <cmath>
#include <limits>

namespace corvessan {

using detail::FlatJsonReader;
using detail::JsonFields;
using detail::JsonObjectWriter;

namespace {

const QString kType = QStringLiteral("type");

// JSON has no form for NaN and the infinities (QJsonDocument would write
// null).
MessageError notFinite(const char *key)
{
    return MessageError::encodeFailed(
        QStringLiteral("The value of \"%1\" is not a finite number.").arg(QLatin1StringView(key)));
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

// The keys go in the order QJsonObject keeps them (sorted), so the text is
// what a QJsonDocument of the same object reads as, byte for byte.
Result<void, MessageError> MessageCodec::encodeInto(const ClientMessage &message, QByteArray &out)
{
    if (const auto *exec = message.get<ClientMessage::Exec>()) {
        if (!std::isfinite(exec->timeout))
            return notFinite("timeout");
        out.reserve(64 + 3 * (exec->id.size() + exec->cmd.size()));
        JsonObjectWriter json(out);
        json.string("cmd", exec->cmd);
        json.string("id", exec->id);
        json.number("timeout", exec->timeout);
        json.string("type", u"exec");
        json.finish();
    } else if (const auto *cancel = message.get<ClientMessage::Cancel>()) {
        JsonObjectWriter json(out);
        json.string("id", cancel->id);
        json.string("type", u"cancel");
        json.finish();
    } else if (const auto *ping = message.get<ClientMessage::Ping>()) {
        const double seconds = secondsSince1970(ping->timestamp);
        if (!std::isfinite(seconds))
            return notFinite("timestamp");
        JsonObjectWriter json(out);
        json.number("timestamp", seconds);
        json.string("type", u"ping");
        json.finish();
    } else if (const auto *custom = message.get<ClientMessage::Custom>()) {
        out.reserve(64 + 3 * custom->type.size() + custom->payload.size() / 3 * 4 + 4);
        JsonObjectWriter json(out);
        json.string("customType", custom->type);
        json.base64("payload", custom->payload);
        json.string("type", u"custom");
        json.finish();
    }
    return {};
}

Result<void, MessageError> MessageCodec::encodeInto(const ServerMessage &message, QByteArray &out)
{
    if (const auto *output = message.get<ServerMessage::Output>()) {
        out.reserve(64 + 3 * output->id.size() + output->data.size() / 3 * 4 + 4);
        JsonObjectWriter json(out);
        json.base64("data", output->data);
        json.string("id", output->id);
        json.string("stream", streamName(output->stream));
        json.string("type", u"output");
        json.finish();
    } else if (const auto *done = message.get<ServerMessage::Done>()) {
        out.reserve(64 + 3 * (done->id.size() + done->cwd.size()));
        JsonObjectWriter json(out);
        json.string("cwd", done->cwd);
        json.integer("exit", done->exit);
        json.string("id", done->id);
        json.string("type", u"done");
        json.finish();
    } else if (const auto *error = message.get<ServerMessage::Error>()) {
        out.reserve(64 + 3 * ((error->id ? error->id->size() : 0) + error->message.size()));
        JsonObjectWriter json(out);
        if (error->id)
            json.string("id", *error->id);
        json.string("message", error->message);
        json.string("type", u"error");
        json.finish();
    } else if (const auto *pong = message.get<ServerMessage::Pong>()) {
        const double seconds = secondsSince1970(pong->timestamp);
        if (!std::isfinite(seconds))
            return notFinite("timestamp");
        JsonObjectWriter json(out);
        json.number("timestamp", seconds);
        json.string("type", u"pong");
        json.finish();
    } else if (const auto *cwd = message.get<ServerMessage::Cwd>()) {
        JsonObjectWriter json(out);
        json.string("path", cwd->path);
        json.string("type", u"cwd");
        json.finish();
    } else if (const auto *custom = message.get<ServerMessage::Custom>()) {
        out.reserve(64 + 3 * custom->type.size() + custom->payload.size() / 3 * 4 + 4);
        JsonObjectWriter json(out);
        json.string("customType", custom->type);
        json.base64("payload", custom->payload);
        json.string("type", u"custom");
        json.finish();
    }
    return {};
}

Result<QByteArray, MessageError> MessageCodec::encode(const ClientMessage &message)
{
    QByteArray out;
    if (auto written = encodeInto(message, out); !written)
        return written.error();
    return out;
}

Result<QByteArray, MessageError> MessageCodec::encode(const ServerMessage &message)
{
    QByteArray out;
    if (auto written = encodeInto(message, out); !written)
        return written.error();
    return out;
}

namespace {

using Value = FlatJsonReader::Value;
using Kind = FlatJsonReader::Kind;

const Value *stringField(const FlatJsonReader &json, QLatin1StringView key)
{
    const Value *value = json.find(key);
    return value && value->kind == Kind::String ? value : nullptr;
}

const Value *numberField(const FlatJsonReader &json, QLatin1StringView key)
{
    const Value *value = json.find(key);
    return value && value->kind == Kind::Number ? value : nullptr;
}

QByteArray base64Field(const Value &value)
{
    if (!value.escaped)
        return detail::fromBase64OrEmpty(value.text);
    return detail::fromBase64OrEmpty(FlatJsonReader::toString(value));
}

bool isType(const Value &type, const char *name)
{
    return type.text == QByteArrayView(name);
}

} // namespace

// The usual messages, read in place: nullopt when the text is not of the
// plain shape the quick reader takes or anything is missing or of another
// type (the general reader then has the last word, errors included).
std::optional<ClientMessage> detail::quickDecodeClient(QByteArrayView text)
{
    FlatJsonReader json;
    if (!json.parse(text))
        return std::nullopt;
    const Value *type = stringField(json, QLatin1StringView("type"));
    if (!type || type->escaped)
        return std::nullopt;
    if (isType(*type, "custom")) {
        const Value *customType = stringField(json, QLatin1StringView("customType"));
        const Value *payload = stringField(json, QLatin1StringView("payload"));
        if (!customType || !payload)
            return std::nullopt;
        return ClientMessage::custom(FlatJsonReader::toString(*customType), base64Field(*payload));
    }
    if (isType(*type, "exec")) {
        const Value *id = stringField(json, QLatin1StringView("id"));
        const Value *cmd = stringField(json, QLatin1StringView("cmd"));
        const Value *timeout = numberField(json, QLatin1StringView("timeout"));
        if (!id || !cmd || !timeout)
            return std::nullopt;
        return ClientMessage::exec(FlatJsonReader::toString(*id), FlatJsonReader::toString(*cmd), timeout->number);
    }
    if (isType(*type, "cancel")) {
        const Value *id = stringField(json, QLatin1StringView("id"));
        if (!id)
            return std::nullopt;
        return ClientMessage::cancel(FlatJsonReader::toString(*id));
    }
    if (isType(*type, "ping")) {
        const Value *timestamp = numberField(json, QLatin1StringView("timestamp"));
        if (!timestamp)
            return std::nullopt;
        return ClientMessage::ping(*timePointFromSeconds(timestamp->number));
    }
    return std::nullopt;
}

std::optional<ServerMessage> detail::quickDecodeServer(QByteArrayView text)
{
    FlatJsonReader json;
    if (!json.parse(text))
        return std::nullopt;
    const Value *type = stringField(json, QLatin1StringView("type"));
    if (!type || type->escaped)
        return std::nullopt;
    if (isType(*type, "output")) {
        const Value *id = stringField(json, QLatin1StringView("id"));
        const Value *stream = stringField(json, QLatin1StringView("stream"));
        const Value *data = stringField(json, QLatin1StringView("data"));
        if (!id || !stream || !data || stream->escaped)
            return std::nullopt;
        ServerMessage::Stream which;
        if (stream->text == QByteArrayView("stdout"))
            which = ServerMessage::Stream::Stdout;
        else if (stream->text == QByteArrayView("stderr"))
            which = ServerMessage::Stream::Stderr;
        else
            return std::nullopt;
        return ServerMessage::output(FlatJsonReader::toString(*id), which, base64Field(*data));
    }
    if (isType(*type, "done")) {
        const Value *id = stringField(json, QLatin1StringView("id"));
        const Value *exit = numberField(json, QLatin1StringView("exit"));
        const Value *cwd = stringField(json, QLatin1StringView("cwd"));
        if (!id || !exit || !cwd)
            return std::nullopt;
        constexpr auto lowest = std::numeric_limits<std::int32_t>::min();
        constexpr auto highest = std::numeric_limits<std::int32_t>::max();
        std::int32_t code = 0;
        if (exit->isInteger && exit->integer >= lowest && exit->integer <= highest)
            code = std::int32_t(exit->integer);
        else if (!exit->isInteger && exit->number == std::floor(exit->number) && exit->number >= double(lowest)
                 && exit->number <= double(highest))
            code = std::int32_t(exit->number);
        else
            return std::nullopt;
        return ServerMessage::done(FlatJsonReader::toString(*id), code, FlatJsonReader::toString(*cwd));
    }
    if (isType(*type, "error")) {
        const Value *id = json.find(QLatin1StringView("id"));
        const Value *message = stringField(json, QLatin1StringView("message"));
        if (!message || (id && id->kind != Kind::String && id->kind != Kind::Null))
            return std::nullopt;
        std::optional<QString> which;
        if (id && id->kind == Kind::String)
            which = FlatJsonReader::toString(*id);
        return ServerMessage::error(which, FlatJsonReader::toString(*message));
    }
    if (isType(*type, "pong")) {
        const Value *timestamp = numberField(json, QLatin1StringView("timestamp"));
        if (!timestamp)
            return std::nullopt;
        return ServerMessage::pong(*timePointFromSeconds(timestamp->number));
    }
    if (isType(*type, "cwd")) {
        const Value *path = stringField(json, QLatin1StringView("path"));
        if (!path)
            return std::nullopt;
        return ServerMessage::cwd(FlatJsonReader::toString(*path));
    }
    if (isType(*type, "custom")) {
        const Value *customType = stringField(json, QLatin1StringView("customType"));
        const Value *payload = stringField(json, QLatin1StringView("payload"));
        if (!customType || !payload)
            return std::nullopt;
        return ServerMessage::custom(FlatJsonReader::toString(*customType), base64Field(*payload));
    }
    return std::nullopt;
}

Result<ClientMessage, MessageError> MessageCodec::decodeClient(QByteArrayView json)
{
    if (auto quick = detail::quickDecodeClient(json))
        return std::move(*quick);
    return detail::generalDecodeClient(json);
}

Result<ServerMessage, MessageError> MessageCodec::decodeServer(QByteArrayView json)
{
    if (auto quick = detail::quickDecodeServer(json))
        return std::move(*quick);
    return detail::generalDecodeServer(json);
}

Result<ClientMessage, MessageError> detail::generalDecodeClient(QByteArrayView json)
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

Result<ServerMessage, MessageError> detail::generalDecodeServer(QByteArrayView json)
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
