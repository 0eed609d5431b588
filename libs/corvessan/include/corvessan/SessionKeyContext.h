#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>

namespace corvessan {

// The nonces of both sides of a session-key handshake.
struct SessionKeyContext {
    QByteArray clientNonce;
    QByteArray serverNonce;
    std::uint16_t cipherId = 0; // does not enter the derivation

    // The label mixed into the session key's derivation as info.
    static constexpr const char *sessionLabel = "session";

    // HKDF-SHA256 of the shared secret, salted with clientNonce followed by
    // serverNonce: 32 bytes.
    QByteArray deriveSessionKey(QByteArrayView sharedSecret) const;
};

} // namespace corvessan
