#pragma once

#include "corvessan/DecodingError.h"
#include "corvessan/Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace corvessan {

// The records of the pairing exchange over HTTP, and the pair key and proof.
//
// Records are JSON objects keyed by their field names; an optional field is
// written only when present and read as absent when missing or null; every
// other key is required, and unknown keys are ignored.
class PairingHandshake {
public:
    PairingHandshake() = delete;

    // The host's answer to the hello request.
    struct HelloResponse {
        QString serverId;
        QString nonce; // text form chosen by the caller (lower-case hex)
        std::vector<std::uint16_t> supportedCiphers;
        std::optional<QString> serverName;

        QByteArray toJson() const;
        static Result<HelloResponse, DecodingError> fromJson(QByteArrayView json);
        friend bool operator==(const HelloResponse &, const HelloResponse &) = default;
    };

    // The client's proof.
    struct VerifyRequest {
        QString proof; // text form chosen by the caller (lower-case hex)
        std::uint16_t cipherId = 0;
        std::optional<QString> deviceName;

        QByteArray toJson() const;
        static Result<VerifyRequest, DecodingError> fromJson(QByteArrayView json);
        friend bool operator==(const VerifyRequest &, const VerifyRequest &) = default;
    };

    // The host's answer to a right proof.
    struct VerifyResponse {
        QString token;
        std::optional<QString> serverPublicKey;
        QString deviceId;

        QByteArray toJson() const;
        static Result<VerifyResponse, DecodingError> fromJson(QByteArrayView json);
        friend bool operator==(const VerifyResponse &, const VerifyResponse &) = default;
    };

    struct ErrorResponse {
        QString error;
        std::optional<std::int64_t> retryAfter;

        QByteArray toJson() const;
        static Result<ErrorResponse, DecodingError> fromJson(QByteArrayView json);
        friend bool operator==(const ErrorResponse &, const ErrorResponse &) = default;
    };

    // The label both ends mix into the pair key's derivation as info.
    static constexpr const char *pairingLabel = "pair";

    // HKDF-SHA256 of the UTF-8 code text immediately followed by the host's
    // identifier (no separator), salted with the nonce: 32 bytes.
    static QByteArray derivePairKey(const QString &code, const QString &serverId, QByteArrayView nonce);

    // HMAC-SHA256 of the nonce under the pair key: 32 bytes.
    static QByteArray computeProof(QByteArrayView pairKey, QByteArrayView nonce);

    // Whether proof is computeProof(pairKey, nonce), compared in constant
    // time (a proof of another length is wrong).
    static bool verifyProof(QByteArrayView pairKey, QByteArrayView nonce, QByteArrayView proof);
};

} // namespace corvessan
