#pragma once

// WebSocketMessage: the kind of a WebSocket message, binary data or text.
// Transports deliver every message as bytes through onReceive; this type is
// part of the public vocabulary only.

#include <QByteArray>
#include <QString>

#include <variant>

namespace velmorane {

struct WebSocketMessage {
    enum class Kind { data, string };

    static WebSocketMessage fromData(QByteArray data) { return {std::move(data)}; }
    static WebSocketMessage fromString(QString text) { return {std::move(text)}; }

    Kind kind() const { return content.index() == 0 ? Kind::data : Kind::string; }

    std::variant<QByteArray, QString> content;
};

} // namespace velmorane
