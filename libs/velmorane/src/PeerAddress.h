#pragma once

#include <QHostAddress>
#include <QString>

namespace velmorane::detail {

// A peer's address as the logs and address checks need it: an IPv4 peer of a
// dual-stack listener ("::ffff:10.0.0.2") as a.b.c.d, anything else as Qt
// prints it.
inline QString printableAddress(const QHostAddress &address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4)
        return QHostAddress(v4).toString();
    return address.toString();
}

} // namespace velmorane::detail
