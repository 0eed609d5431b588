#pragma once

#include "corvessan/CipherSuite.h"

#include <memory>

namespace corvessan {

namespace detail { class EvpAead; }

// ChaCha20-Poly1305 (RFC 8439) with a 256-bit key; cipher identifier 2.
// A value type: copies share the same immutable key.
class ChaChaPolyCipher final : public CipherSuite {
public:
    static constexpr const char *kIdentifier = "ChaCha20-Poly1305";
    static constexpr std::uint16_t kCipherId = 2;
    static constexpr qsizetype kKeyLength = 32;

    // Fails with InvalidKeyLength (expected 32) unless key has 32 bytes.
    static Result<ChaChaPolyCipher, CryptoError> create(QByteArrayView key);

    QString identifier() const override;
    std::uint16_t cipherId() const override { return kCipherId; }
    qsizetype keyLength() const override { return kKeyLength; }

    Result<void, CryptoError> sealInto(QByteArrayView plaintext, QByteArrayView nonce, QByteArrayView aad,
                                       char *out) const override;
    Result<void, CryptoError> openInto(QByteArrayView box, QByteArrayView aad, char *out) const override;

private:
    explicit ChaChaPolyCipher(std::shared_ptr<const detail::EvpAead> aead);
    std::shared_ptr<const detail::EvpAead> m_aead;
};

} // namespace corvessan
