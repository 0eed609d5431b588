#pragma once

#include "corvessan/DecodingError.h"
#include "corvessan/Result.h"
#include "corvessan/TimePoint.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace corvessan {

// The long-lived token a host gives a client at pairing. The host keeps only
// its hash.
struct PairingToken {
    QString rawValue; // 64 lower-case hexadecimal characters
    TimePoint issuedAt;
    std::optional<QString> deviceName;

    // 32 bytes from the secure random generator as lower-case hex, issued
    // now.
    static PairingToken generate(const std::optional<QString> &deviceName);

    // SHA-256 of the UTF-8 bytes of rawValue as 64 lower-case hexadecimal
    // characters.
    QString hash() const;
    static QString hashOf(const QString &rawValue);

    // Whether hash is the hash of rawValue; case-sensitive (an upper-case
    // hash does not match) and compared in constant time.
    static bool verify(const QString &rawValue, const QString &againstHash);

    // {"rawValue":…,"issuedAt":seconds since 1970,"deviceName":… (only when present)}
    QByteArray toJson() const;
    static Result<PairingToken, DecodingError> fromJson(QByteArrayView json);

    friend bool operator==(const PairingToken &, const PairingToken &) = default;
};

} // namespace corvessan
