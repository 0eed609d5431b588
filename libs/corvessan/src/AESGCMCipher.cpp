/*
 * Binds AES-256-GCM to the cipher interface: create() checks the key and builds one EvpAead, which
 * sealInto() and openInto() then hand their buffers to.
 */
#include "corvessan/AESGCMCipher.h"

#include "EvpAead.h"

namespace corvessan {

AESGCMCipher::AESGCMCipher(std::shared_ptr<const detail::EvpAead> aead) : m_aead(std::move(aead)) {}

Result<AESGCMCipher, CryptoError> AESGCMCipher::create(QByteArrayView key)
{
    if (key.size() != kKeyLength)
        return CryptoError::invalidKeyLength(kKeyLength, key.size());
    return AESGCMCipher(std::make_shared<const detail::EvpAead>(detail::EvpAead::Algorithm::Aes256Gcm, key));
}

QString AESGCMCipher::identifier() const
{
    return QString::fromLatin1(kIdentifier);
}

Result<void, CryptoError> AESGCMCipher::sealInto(QByteArrayView plaintext, QByteArrayView nonce, QByteArrayView aad,
                                          char *out) const
{
    // out carries no size, so the caller must provide plaintext.size() + boxOverhead bytes, as
    // CipherSuite::seal does.
    return m_aead->seal(plaintext, nonce, aad, out);
}

Result<void, CryptoError> AESGCMCipher::openInto(QByteArrayView box, QByteArrayView aad, char *out) const
{
    return m_aead->open(box, aad, out);
}

} // namespace corvessan
