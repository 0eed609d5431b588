/*
 * Checks the key length when the cipher object is made, then forwards sealing and opening to a
 * shared detail::EvpAead, which does the work and reports its own errors.
 */
#include "corvessan/EvpAeadCipher.h"

#include "EvpAead.h"

namespace corvessan {

EvpAeadCipher::EvpAeadCipher(std::shared_ptr<const detail::EvpAead> aead) : aead_(std::move(aead))
{
}

Result<std::shared_ptr<const detail::EvpAead>, CryptoError> EvpAeadCipher::makeAead(Algorithm algorithm,
                                                                                    QByteArrayView key)
{
    // Must come before construction: the EvpAead constructor copies its 32 key bytes without a
    // length check.
    if (key.size() != kKeyLength)
        return CryptoError::invalidKeyLength(kKeyLength, key.size());
    return std::shared_ptr<const detail::EvpAead>(std::make_shared<const detail::EvpAead>(algorithm, key));
}

Result<void, CryptoError> EvpAeadCipher::sealInto(QByteArrayView plaintext, QByteArrayView nonce, QByteArrayView aad,
                                                  char *out) const
{
    return aead_->seal(plaintext, nonce, aad, out);
}

Result<void, CryptoError> EvpAeadCipher::openInto(QByteArrayView box, QByteArrayView aad, char *out) const
{
    return aead_->open(box, aad, out);
}

} // namespace corvessan
