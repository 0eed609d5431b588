/*
 * Turns a channel error into text by asking whichever error the variant holds for its own
 * description, so the wording stays with the layer that failed.
 */
#include "corvessan/ChannelError.h"

namespace corvessan {

QString ChannelError::errorDescription() const
{
    struct Visitor {
        QString operator()(const FrameError &e) const { return e.errorDescription(); }
        QString operator()(const CryptoError &e) const { return e.errorDescription(); }
        QString operator()(const MessageError &e) const { return e.errorDescription(); }
        QString operator()(const velmorane::Error &e) const { return e.localizedDescription(); }
    };
    return std::visit(Visitor{}, error);
}

} // namespace corvessan
