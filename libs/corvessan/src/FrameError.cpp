#include "corvessan/FrameError.h"

namespace corvessan {

QString FrameError::errorDescription() const
{
    switch (kind) {
    case Kind::InvalidVersion:
        return QStringLiteral("Unsupported frame version: %1").arg(value);
    case Kind::InvalidType:
        return QStringLiteral("Unknown frame type: %1").arg(value);
    case Kind::TruncatedHeader:
        return QStringLiteral("Truncated frame header: expected %1, got %2").arg(value).arg(actual);
    case Kind::TruncatedPayload:
        return QStringLiteral("Truncated frame payload: expected %1, got %2").arg(value).arg(actual);
    case Kind::PayloadTooLarge:
        return QStringLiteral("Frame payload too large: %1 bytes").arg(value);
    case Kind::SequenceReplayed:
        return QStringLiteral("Replayed or out-of-order sequence: %1").arg(value);
    }
    return {};
}

} // namespace corvessan
