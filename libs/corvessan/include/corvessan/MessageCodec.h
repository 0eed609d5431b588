#pragma once

#include "corvessan/ClientMessage.h"
#include "corvessan/MessageError.h"
#include "corvessan/Result.h"
#include "corvessan/ServerMessage.h"

#include <QByteArray>
#include <QByteArrayView>

namespace corvessan {

// The JSON text (UTF-8, compact) of the messages, and back.
//
// Encoding writes "type" and the case's keys only (an absent error id writes
// no "id"); bytes go as standard base64 and a non-finite timeout or
// timestamp is refused. Decoding requires every key of the case (except the
// error's "id", which may be missing or null), checks JSON types and ranges
// ("exit" must be an integer within 32 bits), ignores unknown keys, and
// reads base64 that is not valid as empty bytes.
class MessageCodec {
public:
    MessageCodec() = delete;

    // Fail with EncodeFailed.
    static Result<QByteArray, MessageError> encode(const ClientMessage &message);
    static Result<QByteArray, MessageError> encode(const ServerMessage &message);
    // The same text written into out (its storage reused; on failure out is
    // left as it was).
    static Result<void, MessageError> encodeInto(const ClientMessage &message, QByteArray &out);
    static Result<void, MessageError> encodeInto(const ServerMessage &message, QByteArray &out);

    // Fail with DecodeFailed; a "type" that is not a case of the side is
    // DecodeFailed around UnknownType.
    static Result<ServerMessage, MessageError> decodeServer(QByteArrayView json);
    static Result<ClientMessage, MessageError> decodeClient(QByteArrayView json);
};

} // namespace corvessan
