#pragma once

// PairingV2: the pairing our own ends negotiate, CPace (corvessan::Cpace)
// over the six-digit code, so that nothing on the wire lets anyone test a
// guess of the code offline, and the token is derived on both ends instead
// of travelling.
//
//     client                                      host
//     GET  /pair/hello                   ->       draws the code
//                                        <-       HelloResponse + "pairVersion": 2
//     POST /pair/verify {"cipherId", "deviceName", "cpaceShare": Ya}
//                                        <-       {"cpaceShare": Yb, "confirm": Tb}
//     checks Tb ("wrong code" when it fails)
//     POST /pair/confirm {"confirm": Ta} ->       checks Ta, records the client
//                                        <-       {"deviceId"}
//
// Inputs: PRS = UTF-8 of the code; sid = the hello's nonce bytes;
// CI = lv_cat("vazu-pair-v2", UTF-8 serverId); ADa = UTF-8 of the client's
// device name (empty when none); ADb = UTF-8 serverId; the client is A.
// Tags: mac_key = SHA-512("CPaceMac" || sid || ISK), Ta over lv_cat(Ya, ADa),
// Tb over lv_cat(Yb, ADb), HMAC-SHA512. Token: 64 lower-case hex of
// HKDF-SHA256(ISK, salt sid, info "vazu-pair-token-v2", 32 bytes).
// Shares travel as 64 lower-case hex characters, tags as 128.
//
// Peers that speak only the first pairing ignore the keys they do not know:
// a hello answer without "pairVersion": 2 is such a host (or a relay that
// removed the key), and the client asks its user before it pairs that way.
//
// Pure functions and values; any thread.

#include "corvessan/Cpace.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>
#include <variant>

namespace vazu::remote::pairingv2 {

inline constexpr int version = 2;
inline constexpr char versionKey[] = "pairVersion";
inline constexpr char channelLabel[] = "vazu-pair-v2";
inline constexpr char tokenLabel[] = "vazu-pair-token-v2";
inline constexpr char confirmPath[] = "/pair/confirm";
// Seconds a host keeps a run between its verify and its confirm.
inline constexpr double pendingLifetime = 30;

// Whether a hello answer carries "pairVersion": 2.
bool offered(QByteArrayView helloJson);
// The hello answer's JSON with "pairVersion": 2 added.
QByteArray withVersion(QByteArrayView helloJson);

struct Inputs {
    QByteArray prs, sid, ci, adA, adB;
};
Inputs inputs(const QString &code, const QString &serverId, QByteArrayView sid, const QString &deviceName);

// Exactly 2 * size lower-case hexadecimal characters; else nothing.
std::optional<QByteArray> fromHex(const QString &text, qsizetype size);

// The client's verify.
struct VerifyRequest {
    std::uint16_t cipherId = 1;
    std::optional<QString> deviceName;
    QString cpaceShare;

    QByteArray toJson() const;
    // Needs "cpaceShare" (text) and "cipherId" (integer 0-65535).
    static std::optional<VerifyRequest> fromJson(QByteArrayView json);
};
// Whether a verify body is the second version's (it has "cpaceShare").
bool isVerifyRequest(QByteArrayView json);

struct VerifyAnswer {
    QString cpaceShare;
    QString confirm;

    QByteArray toJson() const;
    static std::optional<VerifyAnswer> fromJson(QByteArrayView json);
};

struct ConfirmRequest {
    QString confirm;

    QByteArray toJson() const;
    static std::optional<ConfirmRequest> fromJson(QByteArrayView json);
};

struct ConfirmAnswer {
    QString deviceId;

    QByteArray toJson() const;
    static std::optional<ConfirmAnswer> fromJson(QByteArrayView json);
};

// The host's side (B): its share and tag for the client's share, the tag the
// confirm must carry and the token; nothing when the client's share is no
// point or gives the identity.
struct Response {
    QByteArray share;
    QByteArray tb;
    QByteArray expectedTa;
    QString token;
};
std::optional<Response> respond(const Inputs &in, QByteArrayView clientShare);

// The client's side (A).
struct Initiator {
    Inputs in;
    corvessan::Cpace::Share own;
};
Initiator initiate(const Inputs &in);

struct Finished {
    QByteArray ta;
    QString token;
};
enum class Refusal {
    badShare, // the host's share is no point, or gives the identity
    wrongCode // the host's tag does not match: another code (or another run)
};
std::variant<Finished, Refusal> finish(const Initiator &run, QByteArrayView hostShare, QByteArrayView tb);

} // namespace vazu::remote::pairingv2
