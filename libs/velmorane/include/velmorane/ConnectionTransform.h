#pragma once

// ConnectionTransform: a payload transform a transport applies both ways.
// encode() runs on every outgoing payload before it is written (its error is
// returned to the caller of send() unchanged); decode() runs on every
// incoming message before onReceive (an error drops that one message
// silently). Implementations must be safe to call from any thread.

#include "velmorane/Result.h"

#include <QByteArray>

namespace velmorane {

class ConnectionTransform {
public:
    virtual ~ConnectionTransform() = default;
    virtual Result<QByteArray> encode(const QByteArray &data) const = 0;
    virtual Result<QByteArray> decode(const QByteArray &data) const = 0;
};

} // namespace velmorane
