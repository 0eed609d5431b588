#pragma once

// RemotePairingService: the host's answers on the pairing port.
//
//     "/pair/hello"   draws a fresh six-digit code (valid 600 s, locked 60 s
//                     after every fifth wrong proof), tells the owner
//                     (pairingCodeIssued) and answers the server identifier
//                     and a fresh 32-byte salt; the code never travels.
//     "/pair/verify"  checks the proof, issues a token, tells the owner
//                     (clientPaired, with the token's hash only) and answers
//                     the token: sealed for the client when its request
//                     carries "clientPublicKey" (see PairingTokenSeal),
//                     else in clear as peers without that key expect.
//
// Any method; other paths 404; answers other than 200 have an empty body.
// Pairing requests are throttled (PairingThrottle): 429 while locked.
//
// handle() runs on the pairing server's thread; the signals are emitted
// there too (connect them queued for the GUI thread, or directly for
// thread-safe work). One pairing session at a time, guarded by a lock;
// clear() (stopServer) forgets it.

#include "remote/PairingThrottle.h"

#include "corvessan/PairingCode.h"
#include "velmorane/HTTPPairingServer.h"

#include <QDateTime>
#include <QObject>

#include <memory>
#include <mutex>

namespace vazu::remote {

class RemotePairingService : public QObject {
    Q_OBJECT
public:
    struct Options {
        // The computer's name; empty: "Mac" in the identifier and no serverName.
        QString computerName;
        // Wall clock of the codes (tests move it); empty: the system's.
        corvessan::PairingCode::Clock codeClock;
        // Monotonic seconds of the throttle; empty: the steady clock.
        PairingThrottle::Clock throttleClock;
    };

    static constexpr double codeValidity = 600;
    static constexpr double codeLock = 60;
    // Counts a wrong proof against the code; never six digits.
    static constexpr const char *dummyGuess = "not-a-pairing-code!";

    explicit RemotePairingService(Options options, QObject *parent = nullptr);

    velmorane::HTTPPairingServer::Response handle(const velmorane::HTTPPairingServer::Request &request);
    void clear();

    const QString &serverId() const { return serverId_; }

signals:
    void pairingCodeIssued(const QString &code);
    void clientPaired(const QString &deviceName, const QString &tokenHash, const QDateTime &pairedAt);

private:
    struct Session {
        std::shared_ptr<corvessan::PairingCode> code;
        QString serverId;
        QByteArray salt;
    };

    velmorane::HTTPPairingServer::Response hello(const QString &peer);
    velmorane::HTTPPairingServer::Response verify(const velmorane::HTTPPairingServer::Request &request);

    const Options options_;
    const QString serverId_;
    PairingThrottle throttle_;
    std::mutex lock_;
    std::optional<Session> session_;
};

} // namespace vazu::remote
