#pragma once

#include <QString>

namespace corvessan {

// Errors of the ciphers and of key derivation, each with a fixed English
// message. `underlying` is the description of the cryptographic library's
// own error in the seal and open cases.
struct CryptoError {
    enum class Kind {
        UnsupportedCipher,   // text: the cipher name
        InvalidKeyLength,    // expected, actual
        SealFailed,          // underlying
        OpenFailed,          // underlying
        InvalidNonceLength,  // expected, actual
        InvalidOutputLength, // actual: a key derivation length outside 1 to 8160
    };

    Kind kind = Kind::SealFailed;
    QString text;
    qsizetype expected = 0;
    qsizetype actual = 0;
    QString underlying;

    static CryptoError unsupportedCipher(const QString &name) { return {Kind::UnsupportedCipher, name, 0, 0, {}}; }
    static CryptoError invalidKeyLength(qsizetype expected, qsizetype actual)
    {
        return {Kind::InvalidKeyLength, {}, expected, actual, {}};
    }
    static CryptoError sealFailed(const QString &underlying) { return {Kind::SealFailed, {}, 0, 0, underlying}; }
    static CryptoError openFailed(const QString &underlying) { return {Kind::OpenFailed, {}, 0, 0, underlying}; }
    static CryptoError invalidNonceLength(qsizetype expected, qsizetype actual)
    {
        return {Kind::InvalidNonceLength, {}, expected, actual, {}};
    }
    static CryptoError invalidOutputLength(qsizetype actual) { return {Kind::InvalidOutputLength, {}, 0, actual, {}}; }

    // For example "Invalid key length: expected 32, got 31".
    QString errorDescription() const;

    friend bool operator==(const CryptoError &, const CryptoError &) = default;
};

} // namespace corvessan
