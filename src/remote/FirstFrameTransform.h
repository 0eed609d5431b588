#pragma once

// FirstFrameTransform: the transform of a client's channel connection. The
// host sends its plain "server-challenge" JSON first on every connection,
// also on the one that carries frames; a message that arrives before the
// connection's first frame and starts with "{" is that text, so it is
// dropped instead of being read as a malformed frame. Once a message that
// does not start with "{" has passed, everything passes unchanged. Outgoing
// payloads pass unchanged. Thread-safe.

#include "velmorane/ConnectionTransform.h"

#include <atomic>

namespace vazu::remote {

class FirstFrameTransform final : public velmorane::ConnectionTransform {
public:
    velmorane::Result<QByteArray> encode(const QByteArray &data) const override { return data; }
    velmorane::Result<QByteArray> decode(const QByteArray &data) const override;

    // Whether a message starting with "{" was dropped.
    bool droppedPlainText() const { return dropped_.load(); }

private:
    mutable std::atomic<bool> framesStarted_ = false;
    mutable std::atomic<bool> dropped_ = false;
};

} // namespace vazu::remote
