/*
 * Picks a message's frame type from the alternative its variant holds; Custom has no frame type of
 * its own and shares the Handshake one.
 */
#include "corvessan/ClientMessage.h"

namespace corvessan {

FrameType ClientMessage::frameType() const
{
    struct Visitor {
        FrameType operator()(const Exec &) const { return FrameType::Exec; }
        FrameType operator()(const Cancel &) const { return FrameType::Cancel; }
        FrameType operator()(const Ping &) const { return FrameType::Ping; }
        FrameType operator()(const Custom &) const { return FrameType::Handshake; }
    };
    return std::visit(Visitor{}, value);
}

} // namespace corvessan
