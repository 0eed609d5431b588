#pragma once

// PairedClient: a client device that paired with this machine (keys
// "deviceName", "tokenHash", "pairedAt", in this order, then "authVersion":
// 2 only for a client pinned to the protected sign-in).
//
// tokenHash is the SHA-256 of the token issued at pairing, as 64 lower-case
// hexadecimal characters. It is a credential: it is kept only in the secret
// item of PairedClientStore and never logged.
//
// protectedSignIn: the client paired by the second pairing or has once
// signed in with "client-auth-v2"; from then on the host refuses its token
// in a "client-auth", which sends the hash itself.
//
// id() is the device name, "_" and the first 8 characters of the token
// hash; the settings pane picks a client to remove by it. Two clients are
// equal when all three fields are.

#include <QDateTime>
#include <QString>

namespace vazu {

struct PairedClient {
    QString deviceName;
    QString tokenHash;
    QDateTime pairedAt;
    bool protectedSignIn = false;

    QString id() const { return deviceName + QLatin1Char('_') + tokenHash.left(8); }

    friend bool operator==(const PairedClient &, const PairedClient &) = default;
};

} // namespace vazu
