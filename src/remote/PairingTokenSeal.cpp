#include "remote/PairingTokenSeal.h"

#include "corvessan/AESGCMCipher.h"
#include "corvessan/HexText.h"
#include "corvessan/KeyDerivation.h"

#include <openssl/evp.h>

#include <memory>

namespace vazu::remote::tokenseal {

namespace {

struct KeyFree {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(EVP_PKEY_CTX *context) const { EVP_PKEY_CTX_free(context); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Context = std::unique_ptr<EVP_PKEY_CTX, ContextFree>;

const unsigned char *bytes(QByteArrayView view)
{
    return reinterpret_cast<const unsigned char *>(view.data());
}

} // namespace

KeyPair KeyPair::generate()
{
    // 32 random bytes are a valid X25519 private key (it is clamped on use).
    KeyPair pair;
    pair.privateKey = corvessan::KeyDerivation::randomBytes(32);
    Key key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, bytes(pair.privateKey), 32));
    pair.publicKey = QByteArray(32, '\0');
    size_t length = 32;
    if (!key
        || EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char *>(pair.publicKey.data()), &length)
               != 1
        || length != 32)
        pair.publicKey.clear();
    return pair;
}

std::optional<QByteArray> sharedSecret(QByteArrayView privateKey, QByteArrayView peerPublicKey)
{
    if (privateKey.size() != 32 || peerPublicKey.size() != 32)
        return std::nullopt;
    Key own(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, bytes(privateKey), 32));
    Key peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, bytes(peerPublicKey), 32));
    if (!own || !peer)
        return std::nullopt;
    Context context(EVP_PKEY_CTX_new(own.get(), nullptr));
    if (!context || EVP_PKEY_derive_init(context.get()) != 1
        || EVP_PKEY_derive_set_peer(context.get(), peer.get()) != 1)
        return std::nullopt;
    QByteArray secret(32, '\0');
    size_t length = 32;
    // OpenSSL refuses an all-zero result (a low-order peer key).
    if (EVP_PKEY_derive(context.get(), reinterpret_cast<unsigned char *>(secret.data()), &length) != 1 || length != 32)
        return std::nullopt;
    return secret;
}

QByteArray sealingKey(QByteArrayView secret, QByteArrayView pairKey, QByteArrayView salt)
{
    const QByteArray material = secret.toByteArray() + pairKey.toByteArray();
    return corvessan::KeyDerivation::deriveKey(material, salt, QByteArrayView(info, sizeof(info) - 1), 32).value();
}

QString seal(const QString &token, QByteArrayView key, const QString &serverId)
{
    auto cipher = corvessan::AESGCMCipher::create(key);
    if (!cipher)
        return {};
    auto box = cipher->seal(token.toUtf8(), corvessan::KeyDerivation::randomBytes(12), serverId.toUtf8());
    return box ? corvessan::hexString(*box) : QString();
}

std::optional<QString> open(const QString &sealedHex, QByteArrayView key, const QString &serverId)
{
    auto cipher = corvessan::AESGCMCipher::create(key);
    if (!cipher)
        return std::nullopt;
    const QByteArray box = corvessan::dataFromHex(sealedHex);
    auto opened = cipher->open(box, QByteArray(12, '\0'), serverId.toUtf8());
    if (!opened)
        return std::nullopt;
    return QString::fromUtf8(*opened);
}

} // namespace vazu::remote::tokenseal
