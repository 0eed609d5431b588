#pragma once

#include "corvessan/CryptoError.h"
#include "corvessan/Result.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>

namespace corvessan {

// Key derivation, secure random bytes and the sequence-derived nonce.
class KeyDerivation {
public:
    KeyDerivation() = delete;

    static constexpr qsizetype maxDerivedLength = 255 * 32; // 8160

    // HKDF-SHA256 (RFC 5869): input key material sharedSecret, the given
    // salt and info, `length` output bytes. The info label is the caller's;
    // nothing else is mixed in. Fails with InvalidOutputLength for a length
    // of 0 or below, or above 8160 (255 hash lengths, HKDF's limit).
    static Result<QByteArray, CryptoError> deriveKey(QByteArrayView sharedSecret, QByteArrayView salt,
                                                     QByteArrayView info, qsizetype length);

    // `count` bytes from the system's secure random generator; 0 (or less)
    // gives an empty buffer. Should the generator ever fail, the process
    // aborts rather than return bytes that are not random.
    static QByteArray randomBytes(qsizetype count);

    // The 12-byte nonce of a sequence number: the number big-endian in
    // bytes 0 to 3, zeros in bytes 4 to 11.
    static QByteArray nonce(std::uint32_t seq);
};

} // namespace corvessan
