#include "corvessan/KeyDerivation.h"

#include "CryptoPrimitives.h"

#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <cstdio>
#include <cstdlib>

namespace corvessan {

namespace {

unsigned char kEmpty[1] = {0};

void *octets(QByteArrayView view)
{
    return view.isEmpty() ? static_cast<void *>(kEmpty) : const_cast<char *>(view.data());
}

EVP_KDF *hkdf()
{
    static EVP_KDF *const kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    if (!kdf) {
        std::fputs("corvessan: OpenSSL offers no HKDF\n", stderr);
        std::abort();
    }
    return kdf;
}

} // namespace

Result<QByteArray, CryptoError> KeyDerivation::deriveKey(QByteArrayView sharedSecret, QByteArrayView salt,
                                                         QByteArrayView info, qsizetype length)
{
    if (length <= 0 || length > maxDerivedLength)
        return CryptoError::invalidOutputLength(length);

    EVP_KDF_CTX *ctx = EVP_KDF_CTX_new(hkdf());
    if (!ctx) {
        std::fputs("corvessan: out of memory for HKDF\n", stderr);
        std::abort();
    }
    char digest[] = "SHA256";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, octets(sharedSecret), size_t(sharedSecret.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, octets(salt), size_t(salt.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, octets(info), size_t(info.size())),
        OSSL_PARAM_construct_end(),
    };
    QByteArray out(length, Qt::Uninitialized);
    const int rc = EVP_KDF_derive(ctx, reinterpret_cast<unsigned char *>(out.data()), size_t(length), params);
    EVP_KDF_CTX_free(ctx);
    if (rc != 1) {
        std::fprintf(stderr, "corvessan: HKDF-SHA256 failed: %s\n",
                     qPrintable(detail::takeOpenSslError("unknown error")));
        std::abort();
    }
    return out;
}

QByteArray KeyDerivation::randomBytes(qsizetype count)
{
    if (count <= 0)
        return QByteArray();
    QByteArray out(count, Qt::Uninitialized);
    detail::fillRandom(out.data(), count);
    return out;
}

QByteArray KeyDerivation::nonce(std::uint32_t seq)
{
    QByteArray out(12, '\0');
    out[0] = static_cast<char>(seq >> 24);
    out[1] = static_cast<char>(seq >> 16);
    out[2] = static_cast<char>(seq >> 8);
    out[3] = static_cast<char>(seq);
    return out;
}

} // namespace corvessan
