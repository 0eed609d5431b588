/*
 * Checks a block of bytes against an Ed25519 signature, going from cheap to costly: both base64
 * texts are decoded and measured before OpenSSL sees them, and each way to fail has its own
 * message.
 */
#include "platform/UpdateSignature.h"

#include <openssl/evp.h>

#include <memory>

namespace vazu::platform {

namespace {

// White space around the text is dropped, such as a newline at its end, but a wrong character
// inside makes the whole text fail instead of being skipped.
std::optional<QByteArray> strictBase64(const QByteArray &text)
{
    auto decoded = QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

} // namespace

Result<void> verifyUpdateSignature(const QByteArray &publicKeyBase64, const QByteArray &data,
                                   const QByteArray &signatureBase64)
{
    if (publicKeyBase64.trimmed().isEmpty())
        return makeError(QStringLiteral("This build has no public key to check update signatures with"));
    // Empty text would decode without an error, hence the separate test above. 32 bytes are 44
    // base64 characters.
    const std::optional<QByteArray> key = strictBase64(publicKeyBase64);
    if (!key || key->size() != 32)
        return makeError(QStringLiteral("The build's update public key is not a base64 Ed25519 key"));
    if (signatureBase64.trimmed().isEmpty())
        return makeError(QStringLiteral("The update has no signature"));
    const std::optional<QByteArray> signature = strictBase64(signatureBase64);
    if (!signature || signature->size() != 64)
        return makeError(QStringLiteral("The update's signature is not a base64 Ed25519 signature"));

    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char *>(key->constData()),
                                    static_cast<size_t>(key->size())),
        &EVP_PKEY_free);
    if (!pkey)
        return makeError(QStringLiteral("The build's update public key is not a valid Ed25519 key"));
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // No digest is named because Ed25519 does its own hashing. It also works in one shot only, so
    // the data must be in memory as a whole.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return makeError(QStringLiteral("Could not set up the signature check"));
    const int verified =
        EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(signature->constData()),
                         static_cast<size_t>(signature->size()),
                         reinterpret_cast<const unsigned char *>(data.constData()), static_cast<size_t>(data.size()));
    // 1 is a match, 0 a mismatch, and other values are errors, so a test for non-zero would accept
    // a failed check.
    if (verified != 1)
        return makeError(QStringLiteral("The download does not match its signature"));
    return {};
}

} // namespace vazu::platform
