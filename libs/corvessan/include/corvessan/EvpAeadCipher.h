#pragma once

#include "corvessan/CipherSuite.h"

#include <memory>

namespace corvessan {

namespace detail {
class EvpAead;
}

// The body of the OpenSSL AEAD suites (AESGCMCipher, ChaChaPolyCipher): one
// algorithm under one fixed 32-byte key. The suites add their names and
// identifiers; copies share the same immutable key.
class EvpAeadCipher : public CipherSuite {
public:
    enum class Algorithm { Aes256Gcm, ChaCha20Poly1305 };

    static constexpr qsizetype kKeyLength = 32;

    qsizetype keyLength() const override { return kKeyLength; }

    Result<void, CryptoError> sealInto(QByteArrayView plaintext, QByteArrayView nonce, QByteArrayView aad,
                                       char *out) const override;
    Result<void, CryptoError> openInto(QByteArrayView box, QByteArrayView aad, char *out) const override;

protected:
    explicit EvpAeadCipher(std::shared_ptr<const detail::EvpAead> aead);

    // A suite of type Suite under `key`. Fails with InvalidKeyLength
    // (expected 32) unless key has 32 bytes.
    template <class Suite>
    static Result<Suite, CryptoError> make(Algorithm algorithm, QByteArrayView key)
    {
        auto aead = makeAead(algorithm, key);
        if (!aead)
            return aead.error();
        return Suite(std::move(aead).value());
    }

private:
    static Result<std::shared_ptr<const detail::EvpAead>, CryptoError> makeAead(Algorithm algorithm,
                                                                                QByteArrayView key);

    std::shared_ptr<const detail::EvpAead> aead_;
};

// One suite on that body: Suite names itself (kIdentifier), this gives it
// its cipher identifier, create() and the CipherSuite names.
template <class Suite, EvpAeadCipher::Algorithm algorithm, std::uint16_t id>
class EvpAeadSuite : public EvpAeadCipher {
public:
    static constexpr std::uint16_t kCipherId = id;

    // Fails with InvalidKeyLength (expected 32) unless key has 32 bytes.
    static Result<Suite, CryptoError> create(QByteArrayView key) { return make<Suite>(algorithm, key); }

    QString identifier() const override { return QString::fromLatin1(Suite::kIdentifier); }
    std::uint16_t cipherId() const override { return kCipherId; }

protected:
    using EvpAeadCipher::EvpAeadCipher;
};

} // namespace corvessan
