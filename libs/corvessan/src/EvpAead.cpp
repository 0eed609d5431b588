/*
 * Seals and opens boxes with OpenSSL, borrowing a keyed context for each operation. acquire tries
 * the atomic slot of the direction, then the locked pool, then builds a new context; release tries
 * the slot, then the pool, and otherwise deletes. A borrowed context belongs to one operation
 * until released, so its tag buffer needs no lock. Each operation sets the nonce first, then feeds
 * the associated data and the text, and finishes with the tag.
 */
#include "EvpAead.h"

#include "CryptoPrimitives.h"
#include "corvessan/CipherSuite.h"

#include <openssl/crypto.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace corvessan::detail {

namespace {

// Counted per direction and besides the context in the slot, so at most 9 idle contexts for
// sealing and 9 for opening.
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
        // A 3,000,000,000-byte text goes as 1,073,741,823 twice and then 852,516,354. Both ciphers
        // give out as many bytes as they take in, so any other count is treated as a failure.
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
        // A null output pointer tells OpenSSL that these bytes are associated data: authenticated,
        // but not part of the output. Empty data makes no call at all.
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

// A keyed context and the parameter array that reads (sealing) or sets
// (opening) its tag through `tag`, built once.
struct EvpAead::Context {
    EVP_CIPHER_CTX *ctx = nullptr;
    unsigned char tag[CipherSuite::tagSize] = {};
    OSSL_PARAM tagParams[2];

    Context()
    {
        // The parameter stores the address of this object's own tag, so the object must not be
        // copied: a copy would read and write the original's tag.
        tagParams[0] = OSSL_PARAM_construct_octet_string(OSSL_CIPHER_PARAM_AEAD_TAG, tag, sizeof tag);
        tagParams[1] = OSSL_PARAM_construct_end();
    }
    ~Context()
    {
        EVP_CIPHER_CTX_free(ctx);
        OPENSSL_cleanse(tag, sizeof tag);
    }
    Context(const Context &) = delete;
    Context &operator=(const Context &) = delete;
};

EvpAead::EvpAead(Algorithm algorithm, QByteArrayView key) : cipher_(fetchCipher(algorithm))
{
    // Copies 32 bytes whatever key.size() says, so the caller must pass a key of that length.
    std::memcpy(key_, key.data(), sizeof key_);
}

EvpAead::~EvpAead()
{
    // Reaches only contexts that have been released, so no seal or open may still be running. An
    // empty slot is null, and deleting null does nothing.
    delete encryptSlot_.load();
    delete decryptSlot_.load();
    for (Context *context : encryptPool_)
        delete context;
    for (Context *context : decryptPool_)
        delete context;
    OPENSSL_cleanse(key_, sizeof key_);
}

EvpAead::Context *EvpAead::acquire(bool encrypt) const
{
    // Taking the pointer and leaving null is one atomic step, so two threads cannot get the same
    // context. The acquire order pairs with the release order in release(), making the previous
    // user's writes visible here.
    if (Context *context = (encrypt ? encryptSlot_ : decryptSlot_).exchange(nullptr, std::memory_order_acquire))
        return context;
    {
        std::lock_guard guard(poolLock_);
        auto &pool = encrypt ? encryptPool_ : decryptPool_;
        if (!pool.empty()) {
            Context *context = pool.back();
            pool.pop_back();
            return context;
        }
    }
    auto *context = new Context;
    context->ctx = EVP_CIPHER_CTX_new();
    // Sets the cipher, key and direction but no nonce, so the key setup is done once per context.
    if (!context->ctx || EVP_CipherInit_ex2(context->ctx, cipher_, key_, nullptr, encrypt ? 1 : 0, nullptr) != 1) {
        delete context;
        return nullptr;
    }
    return context;
}

void EvpAead::release(Context *context, bool encrypt, bool reusable) const
{
    if (reusable) {
        Context *empty = nullptr;
        if ((encrypt ? encryptSlot_ : decryptSlot_)
                .compare_exchange_strong(empty, context, std::memory_order_release, std::memory_order_relaxed))
            return;
        std::lock_guard guard(poolLock_);
        auto &pool = encrypt ? encryptPool_ : decryptPool_;
        if (pool.size() < kPoolLimit) {
            pool.push_back(context);
            return;
        }
    }
    // Reached with an unusable context or a full pool. The guard is out of scope by now, so the
    // freeing happens outside the lock.
    delete context;
}

Result<void, CryptoError> EvpAead::seal(QByteArrayView plaintext, QByteArrayView nonce, QByteArrayView aad,
                                        char *out) const
{
    if (nonce.size() != CipherSuite::nonceSize)
        return CryptoError::invalidNonceLength(CipherSuite::nonceSize, nonce.size());
    Context *context = acquire(true);
    if (!context)
        return CryptoError::sealFailed(takeOpenSslError("cipher context unavailable"));
    EVP_CIPHER_CTX *ctx = context->ctx;

    auto *box = reinterpret_cast<unsigned char *>(out);
    // out must have room for nonce, ciphertext and tag. For 5 bytes of text the ciphertext starts
    // at nonceSize and the tag at nonceSize + 5.
    unsigned char *cipherText = box + CipherSuite::nonceSize;
    unsigned char *tag = cipherText + plaintext.size();
    int finalLength = 0;
    // The null cipher and key keep those already in the context. The nonce is read here, before
    // anything is written to out.
    const bool sealed = EVP_CipherInit_ex2(ctx, nullptr, nullptr, bytes(nonce), 1, nullptr) == 1
                        && updateAad(ctx, aad, true)
                        && updateAll(ctx, EVP_EncryptUpdate, cipherText, bytes(plaintext), plaintext.size())
                        && EVP_EncryptFinal_ex(ctx, tag, &finalLength) == 1 && finalLength == 0
                        && EVP_CIPHER_CTX_get_params(ctx, context->tagParams) == 1;
    if (!sealed) {
        release(context, true, false);
        return CryptoError::sealFailed(takeOpenSslError("encryption failed"));
    }
    std::memcpy(tag, context->tag, sizeof context->tag);
    std::memmove(box, nonce.data(), size_t(CipherSuite::nonceSize)); // the nonce may already sit there
    release(context, true, true);
    return {};
}

Result<void, CryptoError> EvpAead::open(QByteArrayView box, QByteArrayView aad, char *out) const
{
    if (box.size() < CipherSuite::boxOverhead)
        return CryptoError::openFailed(QStringLiteral("incorrect parameter size"));
    Context *context = acquire(false);
    if (!context)
        return CryptoError::openFailed(takeOpenSslError("cipher context unavailable"));
    EVP_CIPHER_CTX *ctx = context->ctx;

    const auto *in = reinterpret_cast<const unsigned char *>(box.data());
    const qsizetype textLength = box.size() - CipherSuite::boxOverhead;
    const unsigned char *cipherText = in + CipherSuite::nonceSize;
    // tagParams points at this buffer, so the expected tag must be here before set_params runs,
    // which in turn must come before the final call that compares it.
    std::memcpy(context->tag, cipherText + textLength, sizeof context->tag);
    auto *plain = reinterpret_cast<unsigned char *>(out);
    unsigned char finalBlock[16];
    int finalLength = 0;
    const bool prepared = EVP_CipherInit_ex2(ctx, nullptr, nullptr, in, 0, nullptr) == 1 && updateAad(ctx, aad, false)
                          && updateAll(ctx, EVP_DecryptUpdate, plain, cipherText, textLength)
                          && EVP_CIPHER_CTX_set_params(ctx, context->tagParams) == 1;
    const bool verified = prepared && EVP_DecryptFinal_ex(ctx, finalBlock, &finalLength) == 1;
    if (!verified) {
        // Never leave unauthenticated plaintext behind.
        if (textLength > 0)
            OPENSSL_cleanse(plain, size_t(textLength));
        // A wrong tag does not spoil the context, since the next nonce starts it afresh; one that
        // failed in an earlier step is deleted.
        release(context, false, prepared);
        return CryptoError::openFailed(prepared ? QStringLiteral("authentication failure")
                                                : takeOpenSslError("decryption failed"));
    }
    release(context, false, true);
    return {};
}

} // namespace corvessan::detail
