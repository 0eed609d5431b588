/*
 * Binds ChaCha20-Poly1305 to the cipher interface: a key of the right length becomes one shared
 * EvpAead, and sealing and opening both go through it.
 */
#include "corvessan/ChaChaPolyCipher.h"

#include "EvpAead.h"

namespace corvessan {

ChaChaPolyCipher::ChaChaPolyCipher(std::shared_ptr<const detail::EvpAead> aead) : m_aead(std::move(aead)) {}

Result<ChaChaPolyCipher, CryptoError> ChaChaPolyCipher::create(QByteArrayView key)
{
    // Checked before the EvpAead is built, so a key of the wrong size ends as an error value here.
    if (key.size() != kKeyLength)
        return CryptoError::invalidKeyLength(kKeyLength, key.size());
    return ChaChaPolyCipher(std::make_shared<const detail::EvpAead>(detail::EvpAead::Algorithm::ChaCha20Poly1305, key));
}

QString ChaChaPolyCipher::identifier() const
{
    return QString::fromLatin1(kIdentifier);
}

Result<void, CryptoError> ChaChaPolyCipher::sealInto(QByteArrayView plaintext, QByteArrayView nonce, QByteArrayView aad,
                                          char *out) const
{
    return m_aead->seal(plaintext, nonce, aad, out);
}

Result<void, CryptoError> ChaChaPolyCipher::openInto(QByteArrayView box, QByteArrayView aad, char *out) const
{
    // out must hold box.size() - boxOverhead bytes, the size CipherSuite::open allocates.
    return m_aead->open(box, aad, out);
}

} // namespace corvessan
