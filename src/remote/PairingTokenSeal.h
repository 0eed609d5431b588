#pragma once

// PairingTokenSeal: the pairing answer's token sealed for the client that
// asked, so that it never travels in clear. The client sends an ephemeral
// X25519 public key in its verify request ("clientPublicKey", hex); a host
// that sees it answers with its own ephemeral key ("serverPublicKey", hex)
// and the token as hex of nonce (12) + ciphertext + tag of AES-256-GCM,
// keyed by HKDF-SHA256 (input: the X25519 shared secret followed by the pair
// key; salt: the hello's salt bytes; info "vazu-pair-token-v1"; 32 bytes),
// with the server identifier's text as associated data. Only a client that
// knows the code (and so the pair key) and holds the private key opens it.
//
// Pure functions; any thread.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace vazu::remote::tokenseal {

inline constexpr char info[] = "vazu-pair-token-v1";

struct KeyPair {
    QByteArray privateKey; // 32 bytes
    QByteArray publicKey;  // 32 bytes
    static KeyPair generate();
};

// The 32-byte X25519 shared secret; nothing for a malformed or low-order
// peer key.
std::optional<QByteArray> sharedSecret(QByteArrayView privateKey, QByteArrayView peerPublicKey);

QByteArray sealingKey(QByteArrayView sharedSecret, QByteArrayView pairKey, QByteArrayView salt);

// Hex of the sealed box of the token's UTF-8 text.
QString seal(const QString &token, QByteArrayView key, const QString &serverId);
// The token, or nothing when the box does not open.
std::optional<QString> open(const QString &sealedHex, QByteArrayView key, const QString &serverId);

} // namespace vazu::remote::tokenseal
