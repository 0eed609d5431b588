#pragma once

// The check of a downloaded update against the EdDSA (Ed25519) signature
// its feed gives, with the public key of the build (OpenSSL 3 EVP).
//
//     Result<void> verified = verifyUpdateSignature(publicKeyBase64, fileBytes, signatureBase64);
//     if (!verified) log(verified.error().description);
//
// The key is the 32 raw bytes of the public key and the signature its 64
// bytes, both in base64. An empty or malformed key or signature is an error
// with its own message, as is a signature that does not match. Any thread.

#include "platform/Result.h"

#include <QByteArray>

namespace vazu::platform {

Result<void> verifyUpdateSignature(const QByteArray &publicKeyBase64, const QByteArray &data,
                                   const QByteArray &signatureBase64);

} // namespace vazu::platform
