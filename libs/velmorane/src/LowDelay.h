#pragma once

// Low delay on every socket of the protocol. Its messages are small and
// often go out in pairs that wait for an answer (a ping then a command, a
// request then its reply); with Nagle's algorithm on, the second write of a
// pair waits until the first is acknowledged, which the receiver's delayed
// ACK puts off by up to 40 ms.

#include <QAbstractSocket>
#include <QVariant>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace velmorane::detail {

// For a socket that has its descriptor (connected or adopted): an option
// set before that is lost.
inline void setLowDelay(QAbstractSocket &socket)
{
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

// For a descriptor served directly.
inline void setLowDelay(int descriptor)
{
    const int on = 1;
    ::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

} // namespace velmorane::detail
