#include "corvessan/FrameType.h"

namespace corvessan {

std::optional<FrameType> frameTypeFromRaw(std::uint8_t raw)
{
    if (raw < 1 || raw > 10)
        return std::nullopt;
    return static_cast<FrameType>(raw);
}

QString frameTypeName(FrameType type)
{
    switch (type) {
    case FrameType::Exec:
        return QStringLiteral("exec");
    case FrameType::Cancel:
        return QStringLiteral("cancel");
    case FrameType::Ping:
        return QStringLiteral("ping");
    case FrameType::Pong:
        return QStringLiteral("pong");
    case FrameType::Output:
        return QStringLiteral("output");
    case FrameType::Done:
        return QStringLiteral("done");
    case FrameType::Error:
        return QStringLiteral("error");
    case FrameType::Cwd:
        return QStringLiteral("cwd");
    case FrameType::Handshake:
        return QStringLiteral("handshake");
    case FrameType::Auth:
        return QStringLiteral("auth");
    }
    return QString::number(rawValue(type));
}

} // namespace corvessan
