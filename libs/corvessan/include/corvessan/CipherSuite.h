#pragma once

#include "corvessan/CryptoError.h"
#include "corvessan/Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>

namespace corvessan {

// An authenticated cipher with a 12-byte nonce and a 16-byte tag. A sealed
// box is nonce (12 bytes), ciphertext (as long as the plaintext) and tag
// (16 bytes): always 28 bytes longer than its plaintext.
//
// Implementations are immutable after construction and may be used from
// several threads at once; a failed seal or open leaves them usable.
class CipherSuite {
public:
    static constexpr qsizetype nonceSize = 12;
    static constexpr qsizetype tagSize = 16;
    static constexpr qsizetype boxOverhead = nonceSize + tagSize;

    virtual ~CipherSuite() = default;

    virtual QString identifier() const = 0;
    virtual std::uint16_t cipherId() const = 0;
    virtual qsizetype keyLength() const = 0;

    // Encrypts plaintext under the key and nonce, authenticating aad.
    // Fails with InvalidNonceLength (expected 12) before anything else when
    // the nonce is not 12 bytes, or with SealFailed.
    Result<QByteArray, CryptoError> seal(QByteArrayView plaintext, QByteArrayView nonce, QByteArrayView aad) const;

    // Decrypts and verifies a sealed box with aad. The nonce argument is not
    // used: the box carries the nonce it was sealed under. Fails with
    // OpenFailed when the box is shorter than 28 bytes or anything (key,
    // aad, nonce, ciphertext, tag) does not match.
    Result<QByteArray, CryptoError> open(QByteArrayView box, QByteArrayView nonce, QByteArrayView aad) const;

    // seal() writing the box to out, which has room for
    // plaintext.size() + boxOverhead bytes.
    virtual Result<void, CryptoError> sealInto(QByteArrayView plaintext, QByteArrayView nonce, QByteArrayView aad,
                                               char *out) const = 0;

    // open() writing the plaintext to out, which has room for
    // box.size() - boxOverhead bytes. Fails like open() for a short box;
    // after any failure out holds nothing of the plaintext.
    virtual Result<void, CryptoError> openInto(QByteArrayView box, QByteArrayView aad, char *out) const = 0;
};

} // namespace corvessan
