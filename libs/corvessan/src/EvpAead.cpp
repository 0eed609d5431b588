#include "EvpAead.h"

#include "CryptoPrimitives.h"
#include "corvessan/CipherSuite.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace corvessan::detail {

namespace {

constexpr size_t kPoolLimit = 8;
const unsigned char kEmpty[1] = {0};

const unsigned char *bytes(QByteArrayView view)
{
    return view.isEmpty() ? kEmpty : reinterpret_cast<const unsigned char *>(view.data());
}

const EVP_CIPHER *fetchCipher(EvpAead::Algorithm algorithm)
{
    // Fetched once per process; the fetched objects live as long as it.
    static EVP_CIPHER *const aes = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    static EVP_CIPHER *const chacha = EVP_CIPHER_fetch(nullptr, "ChaCha20-Poly1305", nullptr);
    EVP_CIPHER *cipher = algorithm == EvpAead::Algorithm::Aes256Gcm ? aes : chacha;
    if (!cipher) {
        std::fputs("corvessan: OpenSSL offers no AES-256-GCM or ChaCha20-Poly1305\n", stderr);
        std::abort();
    }
    return cipher;
}

// Runs an update over any length, in pieces that fit OpenSSL's int lengths.
template <class Update>
bool updateAll(EVP_CIPHER_CTX *ctx, Update update, unsigned char *out, const unsigned char *in, qsizetype length)
{
    while (length > 0) {
        const int step = length > (INT_MAX / 2) ? INT_MAX / 2 : int(length);
        int written = 0;
        if (update(ctx, out, &written, in, step) != 1 || written != step)
            return false;
        in += step;
        out += step;
        length -= step;
    }
    return true;
}

bool updateAad(EVP_CIPHER_CTX *ctx, QByteArrayView aad, bool encrypt)
{
    qsizetype length = aad.size();
    const unsigned char *in = bytes(aad);
    while (length > 0) {
        const int step = length > (INT_MAX / 2) ? INT_MAX / 2 : int(length);
        int written = 0;
        const int rc = encrypt ? EVP_EncryptUpdate(ctx, nullptr, &written, in, step)
                               : EVP_DecryptUpdate(ctx, nullptr, &written, in, step);
        if (rc != 1)
            return false;
        in += step;
        length -= step;
    }
    return true;
}

} // namespace

EvpAead::EvpAead(Algorithm algorithm, QByteArrayView key) : cipher_(fetchCipher(algorithm))
{
    std::memcpy(key_, key.data(), sizeof key_);
}

EvpAead::~EvpAead()
{
    for (EVP_CIPHER_CTX *ctx : encryptPool_)
        EVP_CIPHER_CTX_free(ctx);
    for (EVP_CIPHER_CTX *ctx : decryptPool_)
        EVP_CIPHER_CTX_free(ctx);
    OPENSSL_cleanse(key_, sizeof key_);
}

EVP_CIPHER_CTX *EvpAead::acquire(bool encrypt) const
{
    {
        std::lock_guard guard(poolLock_);
        auto &pool = encrypt ? encryptPool_ : decryptPool_;
        if (!pool.empty()) {
            EVP_CIPHER_CTX *ctx = pool.back();
            pool.pop_back();
            return ctx;
        }
    }
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    if (!ctx)
        return nullptr;
    if (EVP_CipherInit_ex2(ctx, cipher_, key_, nullptr, encrypt ? 1 : 0, nullptr) != 1) {
        EVP_CIPHER_CTX_free(ctx);
        return nullptr;
    }
    return ctx;
}

void EvpAead::release(EVP_CIPHER_CTX *ctx, bool encrypt, bool reusable) const
{
    if (reusable) {
        std::lock_guard guard(poolLock_);
        auto &pool = encrypt ? encryptPool_ : decryptPool_;
        if (pool.size() < kPoolLimit) {
            pool.push_back(ctx);
            return;
        }
    }
    EVP_CIPHER_CTX_free(ctx);
}

Result<void, CryptoError> EvpAead::seal(QByteArrayView plaintext, QByteArrayView nonce, QByteArrayView aad,
                                        char *out) const
{
    if (nonce.size() != CipherSuite::nonceSize)
        return CryptoError::invalidNonceLength(CipherSuite::nonceSize, nonce.size());
    EVP_CIPHER_CTX *ctx = acquire(true);
    if (!ctx)
        return CryptoError::sealFailed(takeOpenSslError("cipher context unavailable"));

    auto *box = reinterpret_cast<unsigned char *>(out);
    unsigned char *cipherText = box + CipherSuite::nonceSize;
    unsigned char *tag = cipherText + plaintext.size();
    int finalLength = 0;
    const bool sealed = EVP_CipherInit_ex2(ctx, nullptr, nullptr, bytes(nonce), 1, nullptr) == 1
                        && updateAad(ctx, aad, true)
                        && updateAll(ctx, EVP_EncryptUpdate, cipherText, bytes(plaintext), plaintext.size())
                        && EVP_EncryptFinal_ex(ctx, tag, &finalLength) == 1 && finalLength == 0
                        && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, int(CipherSuite::tagSize), tag) == 1;
    if (!sealed) {
        release(ctx, true, false);
        return CryptoError::sealFailed(takeOpenSslError("encryption failed"));
    }
    std::memmove(box, nonce.data(), size_t(CipherSuite::nonceSize)); // the nonce may already sit there
    release(ctx, true, true);
    return {};
}

Result<void, CryptoError> EvpAead::open(QByteArrayView box, QByteArrayView aad, char *out) const
{
    if (box.size() < CipherSuite::boxOverhead)
        return CryptoError::openFailed(QStringLiteral("incorrect parameter size"));
    EVP_CIPHER_CTX *ctx = acquire(false);
    if (!ctx)
        return CryptoError::openFailed(takeOpenSslError("cipher context unavailable"));

    const auto *in = reinterpret_cast<const unsigned char *>(box.data());
    const qsizetype textLength = box.size() - CipherSuite::boxOverhead;
    const unsigned char *cipherText = in + CipherSuite::nonceSize;
    unsigned char tag[CipherSuite::tagSize];
    std::memcpy(tag, cipherText + textLength, sizeof tag);
    auto *plain = reinterpret_cast<unsigned char *>(out);
    unsigned char finalBlock[16];
    int finalLength = 0;
    const bool prepared = EVP_CipherInit_ex2(ctx, nullptr, nullptr, in, 0, nullptr) == 1 && updateAad(ctx, aad, false)
                          && updateAll(ctx, EVP_DecryptUpdate, plain, cipherText, textLength)
                          && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, int(sizeof tag), tag) == 1;
    const bool verified = prepared && EVP_DecryptFinal_ex(ctx, finalBlock, &finalLength) == 1;
    if (!verified) {
        // Never leave unauthenticated plaintext behind.
        if (textLength > 0)
            OPENSSL_cleanse(plain, size_t(textLength));
        release(ctx, false, prepared);
        return CryptoError::openFailed(prepared ? QStringLiteral("authentication failure")
                                                : takeOpenSslError("decryption failed"));
    }
    release(ctx, false, true);
    return {};
}

} // namespace corvessan::detail
