/*
 * Wraps the raw-buffer calls sealInto() and openInto() in versions that check sizes, allocate the
 * result and return it or the error.
 */
#include "corvessan/CipherSuite.h"

namespace corvessan {

Result<QByteArray, CryptoError> CipherSuite::seal(QByteArrayView plaintext, QByteArrayView nonce,
                                                  QByteArrayView aad) const
{
    if (nonce.size() != nonceSize)
        return CryptoError::invalidNonceLength(nonceSize, nonce.size());
    QByteArray box(plaintext.size() + boxOverhead, Qt::Uninitialized);
    if (auto sealed = sealInto(plaintext, nonce, aad, box.data()); !sealed)
        return sealed.error();
    return box;
}

Result<QByteArray, CryptoError> CipherSuite::open(QByteArrayView box, QByteArrayView nonce, QByteArrayView aad) const
{
    (void)nonce; // the box carries its own nonce
    // A shorter box would make the plaintext size below negative; a box of exactly boxOverhead
    // bytes passes and opens to an empty plaintext.
    if (box.size() < boxOverhead)
        return CryptoError::openFailed(QStringLiteral("incorrect parameter size"));
    QByteArray plaintext(box.size() - boxOverhead, Qt::Uninitialized);
    if (auto opened = openInto(box, aad, plaintext.data()); !opened)
        return opened.error();
    return plaintext;
}

} // namespace corvessan
