#pragma once

#include "corvessan/CipherSuite.h"
#include "corvessan/Frame.h"
#include "corvessan/FrameError.h"
#include "corvessan/Result.h"

#include <QByteArray>
#include <QByteArrayView>

#include <memory>
#include <variant>

namespace corvessan {

// The per-frame protection of the secure channel: seals a plaintext into a
// whole wire frame whose header (bytes 0 to 7) is the associated data, and
// opens a received frame. Immutable; usable from several threads.
class FrameSealer {
public:
    using SealError = std::variant<FrameError, CryptoError>;

    // cipherId goes into every header unchanged; it is not compared with the
    // cipher's own identifier.
    FrameSealer(std::shared_ptr<const CipherSuite> cipher, std::uint16_t cipherId);

    std::uint16_t cipherId() const { return cipherId_; }

    // The wire bytes of a version-1 frame carrying the sealed plaintext,
    // under a fresh random 12-byte nonce. One allocation: the frame itself.
    // Fails with PayloadTooLarge when the sealed box would exceed
    // Frame::maxPayloadSize (the peer would refuse the frame), or with the
    // cipher's error.
    Result<QByteArray, SealError> seal(FrameType type, std::uint32_t seq, QByteArrayView plaintext) const;

    // seal() under a given nonce, for known-answer checks.
    Result<QByteArray, SealError> sealWithNonce(FrameType type, std::uint32_t seq, QByteArrayView plaintext,
                                                QByteArrayView nonce) const;

    // Opens the frame's payload with its headerAAD into plaintext, reusing
    // plaintext's storage when it is large enough. On a failure plaintext
    // is left empty.
    Result<void, CryptoError> open(const Frame &frame, QByteArray &plaintext) const;
    Result<void, CryptoError> open(const FrameView &frame, QByteArray &plaintext) const;

private:
    std::shared_ptr<const CipherSuite> cipher_;
    std::uint16_t cipherId_;
};

} // namespace corvessan
