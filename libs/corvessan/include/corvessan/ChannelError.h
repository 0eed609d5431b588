#pragma once

#include "corvessan/CryptoError.h"
#include "corvessan/FrameError.h"
#include "corvessan/MessageError.h"

#include "velmorane/Error.h"

#include <QString>

#include <variant>

namespace corvessan {

// An error of the secure channel: a frame error (malformed bytes, a replayed
// or too old sequence number, a message too large for a frame), a cipher
// error (a payload that does not open), a message error (JSON that is not a
// message of the expected side, or a frame type that does not fit the
// message), or the transport's own error from a send.
struct ChannelError {
    std::variant<FrameError, CryptoError, MessageError, velmorane::Error> error;

    ChannelError(const FrameError &e) : error(e) {}
    ChannelError(const CryptoError &e) : error(e) {}
    ChannelError(const MessageError &e) : error(e) {}
    ChannelError(const velmorane::Error &e) : error(e) {}

    template <class E>
    const E *get() const
    {
        return std::get_if<E>(&error);
    }

    QString errorDescription() const;

    friend bool operator==(const ChannelError &, const ChannelError &) = default;
};

} // namespace corvessan
