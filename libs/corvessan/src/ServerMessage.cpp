/*
 * Maps each message alternative to its frame type, and an output stream to its name.
 */
#include "corvessan/ServerMessage.h"

namespace corvessan {

FrameType ServerMessage::frameType() const
{
    // With no catch-all overload, an alternative without a frame type here fails to compile.
    struct Visitor {
        FrameType operator()(const Output &) const { return FrameType::Output; }
        FrameType operator()(const Done &) const { return FrameType::Done; }
        FrameType operator()(const Error &) const { return FrameType::Error; }
        FrameType operator()(const Pong &) const { return FrameType::Pong; }
        FrameType operator()(const Cwd &) const { return FrameType::Cwd; }
        // Custom has no frame type of its own name: it reports Handshake.
        FrameType operator()(const Custom &) const { return FrameType::Handshake; }
    };
    return std::visit(Visitor{}, value);
}

QString streamName(ServerMessage::Stream stream)
{
    return stream == ServerMessage::Stream::Stdout ? QStringLiteral("stdout") : QStringLiteral("stderr");
}

} // namespace corvessan
