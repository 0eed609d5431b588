#pragma once

#include "corvessan/CryptoError.h"
#include "corvessan/EvpAeadCipher.h"
#include "corvessan/Result.h"

#include <QByteArrayView>

#include <atomic>
#include <mutex>
#include <vector>

typedef struct evp_cipher_st EVP_CIPHER;
typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;
typedef struct ossl_param_st OSSL_PARAM;

namespace corvessan::detail {

// An OpenSSL AEAD (AES-256-GCM or ChaCha20-Poly1305) under one fixed 32-byte
// key, in the sealed-box layout nonce | ciphertext | tag.
//
// Keyed cipher contexts are kept in a small pool and reused (only the nonce
// changes per operation), so sealing and opening allocate nothing once the
// pool is warm. Each pooled context carries its tag parameters ready built,
// so the tag moves without OpenSSL's control-code translation. Several threads may use one object at once: each takes
// its own context from the pool or makes a new one.
class EvpAead {
public:
    using Algorithm = EvpAeadCipher::Algorithm;

    EvpAead(Algorithm algorithm, QByteArrayView key);
    ~EvpAead();
    EvpAead(const EvpAead &) = delete;
    EvpAead &operator=(const EvpAead &) = delete;

    Result<void, CryptoError> seal(QByteArrayView plaintext, QByteArrayView nonce, QByteArrayView aad, char *out) const;
    Result<void, CryptoError> open(QByteArrayView box, QByteArrayView aad, char *out) const;

private:
    struct Context;

    Context *acquire(bool encrypt) const;
    void release(Context *context, bool encrypt, bool reusable) const;

    const EVP_CIPHER *cipher_;
    unsigned char key_[32];
    // One context per direction waits here outside the pool: the steady case
    // (one sealer, one opener) takes and returns it without the lock.
    mutable std::atomic<Context *> encryptSlot_{nullptr};
    mutable std::atomic<Context *> decryptSlot_{nullptr};
    mutable std::mutex poolLock_;
    mutable std::vector<Context *> encryptPool_;
    mutable std::vector<Context *> decryptPool_;
};

} // namespace corvessan::detail
