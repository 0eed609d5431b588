#pragma once

// RemotePairingService: the host's answers on the pairing port.
//
//     "/pair/hello"   draws a fresh six-digit code (valid 600 s, locked 60 s
//                     after every fifth wrong proof), tells the owner
//                     (pairingCodeIssued) and answers the server identifier,
//                     a fresh 32-byte salt and "pairVersion": 2; the code
//                     never travels.
//     "/pair/verify"  with "cpaceShare" (PairingV2): spends one attempt of
//                     the code, counts a failure for the lock-out and
//                     answers the host's share and tag; the run waits 30 s
//                     for its confirm. A share that is no point, or gives
//                     the identity, is 400.
//                     With "proof" (the first pairing): checks the proof,
//                     issues a token, tells the owner and answers it.
//     "/pair/confirm" the client's tag of the pending run of its address
//                     and the current hello: right, the failure counted at
//                     its verify is withdrawn, the owner told and the
//                     client's id answered; wrong, 401; no such run (or
//                     expired), 404.
//
// clientPaired carries the token's hash only, and whether the client paired
// by CPace (and so is pinned to the protected sign-in). Any method; other
// paths 404; answers other than 200 have an empty body. Pairing requests are
// throttled (PairingThrottle): 429 while locked.
//
// handle() runs on the pairing server's thread; the signals are emitted
// there too (connect them queued for the GUI thread, or directly for
// thread-safe work). One pairing session at a time, guarded by a lock;
// clear() (stopServer) forgets it.

#include "remote/PairingThrottle.h"

#include "corvessan/PairingCode.h"
#include "velmorane/HTTPPairingServer.h"

#include <QDateTime>
#include <QHash>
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
    void clientPaired(const QString &deviceName, const QString &tokenHash, const QDateTime &pairedAt,
                      bool protectedSignIn);

private:
    struct Session {
        std::shared_ptr<corvessan::PairingCode> code;
        QString serverId;
        QByteArray salt;
    };

    velmorane::HTTPPairingServer::Response hello(const QString &peer);
    velmorane::HTTPPairingServer::Response verify(const velmorane::HTTPPairingServer::Request &request);
    velmorane::HTTPPairingServer::Response verifyV2(const velmorane::HTTPPairingServer::Request &request,
                                                    const Session &session);
    velmorane::HTTPPairingServer::Response confirm(const velmorane::HTTPPairingServer::Request &request);
    double now() const;

    const Options options_;
    const QString serverId_;
    PairingThrottle throttle_;
    std::mutex lock_;
    std::optional<Session> session_;
    // CPace runs waiting for their confirm, by client address.
    struct PendingRun {
        std::shared_ptr<corvessan::PairingCode> code; // of the hello it answered
        QByteArray expectedTa;
        QString tokenHash;
        QString deviceName;
        double startedAt = 0;
        PairingThrottle::Failure failure = 0; // counted at its verify
    };
    QHash<QString, PendingRun> runs_;
};

} // namespace vazu::remote
