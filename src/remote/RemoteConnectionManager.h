#pragma once

// RemoteConnectionManager: the client side of the remote protocol. It hands
// the executor one encrypted channel per command to a saved host, over a
// fresh WebSocket connection, sealed with a session key it negotiates once
// per host (RemoteHandshake) and caches.
//
//     manager.makeChannel(host, [](RemoteConnectionManager::ChannelResult r) { ... });
//     ...
//     manager.removeChannel(channel.channel, host.id());
//
// The token comes from the Keychain (account: the host's identifier). With a
// host that announces authVersion 2 the client proves the token without
// sending its hash ("client-auth-v2"), waits for the host to close the plain
// connection instead of pausing, and starts the channel at once; with any
// other host it speaks "client-auth" and keeps the 200 ms pauses, unless the
// host is pinned (it paired by CPace, or signed in by the proof once, which
// pins it): then a challenge without authVersion 2 ends the command with a
// server error and nothing is sent. Failures of the protocol's own layers
// (a first packet that does not decode, a send that fails) are passed on as
// RemoteExecError::other, so the road does not retry them. Either way
// a "{"-led message before the channel's first frame (the host's challenge)
// is dropped by the connection's transform, and channel connections never
// reconnect.
//
// The cache: one entry per host identifier, dropped after sessionLifetime
// seconds (the host forgets after 3600), by forgetSession() (re-pairing,
// removing the host, a channel whose first frame was refused) and by
// nothing else. One negotiation per host at a time: later callers wait for
// it. cleanupStaleTransport() closes the host's latest transport only when
// no command still uses it.
//
// Main thread: every method and every completion (each called exactly once).
// The transports' callbacks hop here. Log lines are the protocol's own; no
// token, hash, key or proof is logged.

#include "execution/RemoteExecError.h"
#include "stores/RemoteHost.h"

#include "corvessan/AESGCMCipher.h"
#include "corvessan/SecureChannel.h"
#include "velmorane/ConnectionConfig.h"
#include "velmorane/URLSessionTransport.h"

#include <QHash>
#include <QObject>

#include <functional>
#include <memory>
#include <variant>

namespace vazu {
class KeychainHelper;
}

namespace vazu::remote {

class RemoteConnectionManager : public QObject {
    Q_OBJECT
public:
    struct Options {
        KeychainHelper *keychain = nullptr; // null: the shared one
        double sessionLifetime = 3500;      // seconds
        double challengeWait = 10;          // seconds for the host's first message
        int v1Pause = 200;                  // ms, hosts without authVersion 2
        std::function<double()> now;        // monotonic seconds; empty: the steady clock
    };

    struct Channel {
        std::shared_ptr<corvessan::SecureChannel> channel;
        std::shared_ptr<velmorane::URLSessionTransport> transport;
        bool orderedHost = false; // the host promised authVersion 2's order
        bool fromCache = false;   // the key was cached before this call
        bool opened = false;      // makeChannel's `opening` has run on it
    };
    // Called at once, on the main thread, with a host's new channel, started
    // while its connection opens, for a host that signed in by the second
    // version only: what the caller sends on it waits in the transport and
    // leaves as soon as the socket is open, without a turn of this thread.
    // The caller's handlers run on the transport's thread meanwhile and
    // reach its state only by posting. The same channel then comes to
    // `done` once the connection is confirmed, or `done` gets the error.
    using Opening = std::function<void(const Channel &)>;
    using ChannelResult = std::variant<Channel, RemoteExecError>;

    static RemoteConnectionManager &shared();
    explicit RemoteConnectionManager(Options options, QObject *parent = nullptr);
    ~RemoteConnectionManager() override;

    void makeChannel(const RemoteHost &host, std::function<void(ChannelResult)> done, Opening opening = {});
    void removeChannel(const std::shared_ptr<corvessan::SecureChannel> &channel, const QString &hostId);
    // True when a stale transport was closed (the caller's pause is due).
    bool cleanupStaleTransport(const QString &hostId);
    void forgetSession(const QString &hostId);
    bool hasSession(const QString &hostId) const;

    static velmorane::ConnectionConfig configFor(const RemoteHost &host);

private:
    struct CachedSession {
        QByteArray sessionKey;
        std::shared_ptr<const corvessan::AESGCMCipher> cipher;
        double createdAt = 0;
        bool orderedHost = false;
    };
    struct Negotiation;
    using SessionResult = std::variant<CachedSession, RemoteExecError>;

    void ensureSession(const RemoteHost &host, std::function<void(SessionResult, bool fromCache)> done);
    void negotiate(const RemoteHost &host, const QString &token);
    void challengeReceived(Negotiation &n, const QString &hostId, const QByteArray &packet);
    void authSent(Negotiation &n, const QString &hostId, const velmorane::Result<void> &sent);
    void plainClosed(Negotiation &n, const QString &hostId);
    void negotiationTimedOut(Negotiation &n, const QString &hostId);
    void failNegotiation(Negotiation &n, const QString &hostId, const RemoteExecError &error);
    void completeNegotiation(Negotiation &n, const QString &hostId);
    KeychainHelper &keychain() const;
    void finishNegotiation(const QString &hostId, SessionResult result);
    void openChannel(const RemoteHost &host, const CachedSession &session, bool fromCache,
                     std::function<void(ChannelResult)> done, Opening opening);
    double now() const;

    Options options_;
    QHash<QString, CachedSession> sessions_;
    QHash<QString, std::vector<std::function<void(SessionResult, bool)>>> waiting_;
    QHash<QString, std::shared_ptr<Negotiation>> negotiations_;
    std::map<corvessan::SecureChannel *, std::shared_ptr<velmorane::URLSessionTransport>> activeTransports_;
    QHash<QString, std::shared_ptr<velmorane::URLSessionTransport>> hostTransports_;
    // Channel connections still opening, held until their connect ends,
    // with the channel started early on one (Opening).
    struct OpeningConnection {
        std::shared_ptr<velmorane::URLSessionTransport> transport;
        std::shared_ptr<corvessan::SecureChannel> channel;
    };
    std::map<velmorane::URLSessionTransport *, OpeningConnection> opening_;
};

} // namespace vazu::remote
