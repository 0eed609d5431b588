#pragma once

#include "corvessan/ClientMessage.h"
#include "corvessan/MessageError.h"
#include "corvessan/Result.h"
#include "corvessan/ServerMessage.h"

#include <QByteArrayView>

#include <optional>

namespace corvessan::detail {

// MessageCodec's two readers. The quick one reads the usual plain shape in
// place (FlatJsonReader) and gives nullopt for anything else, errors
// included; the general one reads any JSON through QJsonDocument and words
// the errors. Where the quick one gives a message, the general one gives the
// same (the message fuzz target checks it).
std::optional<ClientMessage> quickDecodeClient(QByteArrayView json);
std::optional<ServerMessage> quickDecodeServer(QByteArrayView json);
Result<ClientMessage, MessageError> generalDecodeClient(QByteArrayView json);
Result<ServerMessage, MessageError> generalDecodeServer(QByteArrayView json);

} // namespace corvessan::detail
