/*
 * Builds the readable message of an error from its kind; text, underlying or the two lengths fill
 * in the part that varies.
 */
#include "corvessan/CryptoError.h"

namespace corvessan {

QString CryptoError::errorDescription() const
{
    switch (kind) {
    case Kind::UnsupportedCipher:
        return QStringLiteral("Unsupported cipher: ") + text;
    case Kind::InvalidKeyLength:
        return QStringLiteral("Invalid key length: expected %1, got %2").arg(expected).arg(actual);
    case Kind::SealFailed:
        return QStringLiteral("Encryption failed: ") + underlying;
    case Kind::OpenFailed:
        return QStringLiteral("Decryption failed: ") + underlying;
    case Kind::InvalidNonceLength:
        return QStringLiteral("Invalid nonce length: expected %1, got %2").arg(expected).arg(actual);
    case Kind::InvalidOutputLength:
        return QStringLiteral("Invalid key derivation length: %1 (1 to 8160 bytes)").arg(actual);
    }
    // Reached only when kind matches none of the cases above; the caller then gets a null QString
    // instead of a message.
    return {};
}

} // namespace corvessan
