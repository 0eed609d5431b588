/*
 * Builds message errors through factories that set a kind and the fields errorDescription() reads
 * for it. The text is put together only when asked for.
 */
#include "corvessan/MessageError.h"

namespace corvessan {

MessageError MessageError::encodeFailed(const QString &underlying)
{
    MessageError e;
    e.kind = Kind::EncodeFailed;
    e.underlying = underlying;
    return e;
}

MessageError MessageError::decodeFailed(const QString &underlying)
{
    MessageError e;
    e.kind = Kind::DecodeFailed;
    e.underlying = underlying;
    return e;
}

MessageError MessageError::unknownType(const QString &type)
{
    MessageError e;
    e.kind = Kind::UnknownType;
    e.typeName = type;
    return e;
}

// Wraps the whole text of inner: unknownType("foo") comes out as "Message decode failed: Unknown
// message type: foo". typeName is copied as well, so a caller can still read it although kind is
// now DecodeFailed.
MessageError MessageError::decodeFailed(const MessageError &inner)
{
    MessageError e = decodeFailed(inner.errorDescription());
    e.typeName = inner.typeName;
    return e;
}

MessageError MessageError::mismatchedFrameType(FrameType expected, FrameType actual)
{
    MessageError e;
    e.kind = Kind::MismatchedFrameType;
    e.expected = expected;
    e.actual = actual;
    return e;
}

QString MessageError::errorDescription() const
{
    switch (kind) {
    case Kind::EncodeFailed:
        return QStringLiteral("Message encode failed: ") + underlying;
    case Kind::DecodeFailed:
        return QStringLiteral("Message decode failed: ") + underlying;
    case Kind::UnknownType:
        return QStringLiteral("Unknown message type: ") + typeName.value_or(QString());
    case Kind::MismatchedFrameType:
        // The two-argument arg() fills both places in one pass, so a percent sign in the first
        // name is not taken for a place marker.
        return QStringLiteral("Mismatched frame type: expected %1, got %2")
            .arg(frameTypeName(expected), frameTypeName(actual));
    }
    return {};
}

} // namespace corvessan
