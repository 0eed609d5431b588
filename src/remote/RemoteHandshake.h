#pragma once

// RemoteHandshake: the session-key handshake between a remote client and a
// host, in one place for both sides. It runs on a plain WebSocket connection,
// one binary message per step, each the JSON of a `custom` message whose
// payload is the UTF-8 JSON of a record below:
//
//     host   -> client  "server-challenge"  ChallengePayload
//     client -> host    "client-auth"       AuthPayload      (hosts without authVersion)
//     client -> host    "client-auth-v2"    AuthV2Payload    (hosts announcing authVersion 2)
//
// Both sides then hold the session key: HKDF-SHA256 of the UTF-8 token-hash
// text, salted with the 32 client-nonce bytes followed by the 32 server-nonce
// bytes, with the 21-byte label "remote-session-key-v1", 32 bytes.
//
// "client-auth" carries the token hash itself. "client-auth-v2" carries only
// a key id (SHA-256 of the token-hash text) and an HMAC proof over both
// nonces, so the hash never travels; a host announcing authVersion 2 also
// stores the client's pending session before it closes the plain
// connection and handles a channel's frames in arrival order, so its
// clients need not pause.
//
// answerChallenge() is the client's whole step from the host's first packet
// to what it sends back; the connection manager only moves bytes.
//
// Pure functions and values; any thread.

#include "execution/RemoteExecError.h"

#include "corvessan/ClientMessage.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <variant>

namespace vazu::remote::handshake {

inline constexpr char sessionLabel[] = "remote-session-key-v1";
static_assert(sizeof(sessionLabel) - 1 == 21);

inline constexpr char serverChallengeType[] = "server-challenge";
inline constexpr char clientAuthType[] = "client-auth";
inline constexpr char clientAuthV2Type[] = "client-auth-v2";
inline constexpr char clientAuthV2Label[] = "vazu-client-auth-v2";
inline constexpr int currentAuthVersion = 2;
inline constexpr qsizetype nonceSize = 32;
inline constexpr std::uint16_t sessionCipherId = 1;

struct ChallengePayload {
    QString serverNonce; // 64 lower-case hex characters
    std::uint16_t cipherId = sessionCipherId;
    std::optional<int> authVersion; // written only when present

    QByteArray toJson() const;
    // Needs "serverNonce" (text) and "cipherId" (integer 0-65535); an
    // "authVersion" that is not an integer reads as absent.
    static std::optional<ChallengePayload> fromJson(QByteArrayView json, QString *why = nullptr);
};

struct AuthPayload {
    QString clientNonce;
    QString tokenHash;

    QByteArray toJson() const;
    static std::optional<AuthPayload> fromJson(QByteArrayView json, QString *why = nullptr);
};

struct AuthV2Payload {
    QString clientNonce; // 64 hex
    QString keyId;       // hex of SHA-256 of the token-hash text
    QString proof;       // hex of the HMAC, see authProof()

    QByteArray toJson() const;
    static std::optional<AuthV2Payload> fromJson(QByteArrayView json, QString *why = nullptr);
};

// The session key of a token hash and both nonces (raw bytes).
QByteArray deriveSessionKey(const QString &tokenHash, QByteArrayView clientNonce, QByteArrayView serverNonce);

// Hex of SHA-256 of the token-hash text's UTF-8 bytes.
QString keyIdOf(const QString &tokenHash);

// HMAC-SHA256 under the token-hash text of "vazu-client-auth-v2", the client
// nonce and the server nonce (raw bytes).
QByteArray authProof(const QString &tokenHash, QByteArrayView clientNonce, QByteArrayView serverNonce);

// Equality of two byte strings in time that depends only on their lengths.
bool constantTimeEquals(QByteArrayView a, QByteArrayView b);

// The wire bytes of one handshake step: the JSON of a custom message.
QByteArray customMessage(const QString &type, const QByteArray &payload);

// The client's answer to the host's first packet on a plain connection.
struct ClientAnswer {
    QByteArray message;    // "client-auth-v2" (or "client-auth"), to send
    QByteArray sessionKey; // 32 bytes
    bool ordered = false;  // the host announced authVersion 2
};
// From the packet, the token and 32 fresh client-nonce bytes. A host that
// announces authVersion 2 gets the proof; any other gets the token's hash,
// unless `pinned` (this client paired by CPace with the host, or signed in
// with it by the proof before): then nothing is sent and the answer is a
// server error that says the host did not offer the protected sign-in.
// The other failures are the protocol's: a packet that is no server message
// (other "MessageError", decodeFailed), a message that is not a
// "server-challenge" (connection, "收到未知的握手包"), a challenge payload
// that does not decode (other "DecodingError", the decoder's text).
std::variant<ClientAnswer, RemoteExecError> answerChallenge(QByteArrayView packet, const QString &token, bool pinned,
                                                            QByteArrayView clientNonce);

} // namespace vazu::remote::handshake
