#pragma once

// Low delay on every socket of the protocol. Its messages are small and
// often go out in pairs that wait for an answer (a ping then a command, a
// request then its reply); with Nagle's algorithm on, the second write of a
// pair waits until the first is acknowledged, which the receiver's delayed
// ACK puts off by up to 40 ms.

#include <QAbstractSocket>
#include <QWebSocket>

namespace velmorane::detail {

// For a socket that has its descriptor (connected or adopted): an option
// set before that is lost.
inline void setLowDelay(QAbstractSocket &socket)
{
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

// QWebSocket (Qt 6.4) has no socket options of its own; the socket it opens
// in open() is its direct child. Call it once the WebSocket has connected.
inline void setLowDelay(QWebSocket &socket)
{
    if (auto *tcp = socket.findChild<QAbstractSocket *>(QString(), Qt::FindDirectChildrenOnly))
        setLowDelay(*tcp);
}

} // namespace velmorane::detail
