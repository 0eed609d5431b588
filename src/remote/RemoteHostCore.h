#pragma once

// RemoteHostCore: the host's connections, pending sessions and bound
// channels, shared by the threads that reach them (the listener's, each
// connection's, the channels' executors, the idle timers and the GUI
// thread). RemoteServerManager owns one while the server runs.
//
// Every accepted connection gets the plain "server-challenge" (announcing
// authVersion 2) and then one of:
//   - a "client-auth" or "client-auth-v2" of a paired client: the pending
//     session (key, address, time) is stored, then the connection closed;
//   - a first frame that opens under a pending session of the same address:
//     a channel is bound, seeded with that frame's number, and takes over;
//     its first message is a pong, the answer to that frame's ping;
//   - anything else: cancelled, without a close message ("first packet
//     rejected", "unauthorized client token"), or left open for a JSON
//     message that is not an auth. Only an authorised connection is closed
//     politely, so a first-version client tells the two apart.
// A client pinned to the protected sign-in (PairedClient::protectedSignIn:
// it paired by CPace, or signed in by "client-auth-v2" once, which pins it
// and tells onSignInPinned) is refused in a "client-auth".
// A plain connection that has neither authenticated nor bound within
// idleLimit seconds is closed, and at most maxPlainConnections are open at
// once, at most maxPlainConnectionsPerAddress of them from one address (a
// further one is closed at once).
//
// Pending sessions live pendingLifetime seconds (not renewed by binding) and
// remember the box nonces of the frames accepted under them (up to
// maxRememberedNonces; at the bound the session is dropped and the client
// authenticates again): a frame seen before is refused on any connection.
// Paired clients are read from a snapshot (setPairedClients); a client
// missing from a new snapshot loses its pending session, its channels and
// its running commands at once (RemoteCommandHandlers::endRunsOf), and every
// request re-checks it. Lookups compare against every entry
// in constant time. Nothing here logs a token, hash, key, proof or received
// bytes.
//
// Transports are never released inside their own callbacks: the last
// reference goes to the GUI thread.

#include "remote/RemoteCommandHandlers.h"

#include "corvessan/AESGCMCipher.h"
#include "corvessan/SecureChannel.h"
#include "stores/PairedClient.h"
#include "velmorane/Clock.h"
#include "velmorane/NWTransport.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace vazu::remote {

class RemoteHostCore : public std::enable_shared_from_this<RemoteHostCore> {
public:
    static constexpr double idleLimit = 10;
    static constexpr int maxPlainConnections = 64;
    static constexpr int maxPlainConnectionsPerAddress = 8;
    static constexpr double pendingLifetime = 3600;
    static constexpr int maxRememberedNonces = 1 << 16;
    static constexpr qint64 largestBindablePayload = 16777216;

    static std::shared_ptr<RemoteHostCore> create(std::shared_ptr<velmorane::Clock> clock,
                                                  std::shared_ptr<RemoteCommandHandlers> handlers);

    // A connection the listener accepted (any thread).
    void accept(std::shared_ptr<velmorane::NWTransport> transport);

    // The paired clients from now on; revokes the ones no longer listed.
    // The list is the store's, which may lag behind this core: a client
    // added and not yet marked saved stays whether listed or not, and a
    // client pinned here stays pinned.
    void setPairedClients(const QList<PairedClient> &clients);
    // A client that paired just now (any thread): it signs in at once. The
    // owner saves it to the store, then calls pairedClientSaved().
    void addPairedClient(const PairedClient &client);
    void pairedClientSaved(const QString &tokenHash);
    // Called (on a connection's thread, outside the lock) when a client
    // signs in by the proof for the first time: the owner saves the mark.
    void setOnSignInPinned(std::function<void(const QString &tokenHash)> handler);

    // Closes every connection, forgets every session and ends the runs still
    // going (stopServer, on the GUI thread); the transports go at once.
    void stop();

    // Which of `ciphers` opens the first frame of a connection's first
    // chunk (header bytes 0 to 7 as associated data), with that frame's
    // sequence number and box nonce; nothing when the chunk holds no whole
    // frame, announces more than largestBindablePayload, or no cipher opens
    // it. Bytes after the first frame are not looked at.
    struct FirstFrame {
        std::size_t cipherIndex = 0;
        std::uint32_t seq = 0;
        QByteArray boxNonce;
    };
    static std::optional<FirstFrame> openFirstFrame(
        const QByteArray &chunk, const std::vector<std::shared_ptr<const corvessan::AESGCMCipher>> &ciphers);

    // For tests and the figures.
    int plainConnectionCount() const;
    int channelCount() const;
    int pendingSessionCount() const;

private:
    struct NonceLedger {
        std::mutex lock;
        QSet<QByteArray> seen;
        bool full = false;
    };
    struct Pending {
        std::shared_ptr<const corvessan::AESGCMCipher> cipher;
        double createdAt = 0;
        QString address;
        std::shared_ptr<NonceLedger> ledger;
    };
    struct Connection {
        std::shared_ptr<velmorane::NWTransport> transport;
        QByteArray serverNonce;
        QString address;
        bool bound = false;
        bool authorised = false;
        std::shared_ptr<velmorane::ClockTimer> idle;
        std::shared_ptr<corvessan::SecureChannel> channel;
        QString tokenHash; // of the bound channel
    };
    enum class Bind { none, bound, refused };

    RemoteHostCore(std::shared_ptr<velmorane::Clock> clock, std::shared_ptr<RemoteCommandHandlers> handlers);

    void firstPacket(velmorane::NWTransport *key, const QByteArray &chunk);
    Bind bind(velmorane::NWTransport *key, const QByteArray &chunk);
    void authorise(velmorane::NWTransport *key, const QByteArray &tokenHash, QByteArrayView clientNonce);
    void clientMessage(const std::weak_ptr<corvessan::SecureChannel> &channel, const QString &tokenHash,
                       const corvessan::ClientMessage &message);
    void channelError(velmorane::NWTransport *key, const corvessan::ChannelError &error);
    void closed(velmorane::NWTransport *key);
    void idleExpired(velmorane::NWTransport *key);
    // Closes the connection and forgets it; safe inside its callbacks.
    void drop(velmorane::NWTransport *key);
    // Cancels a refused connection (no close message) and forgets it.
    void refuse(velmorane::NWTransport *key);
    enum class End { none, close, cancel };
    // Takes a connection out of the table and ends its socket as told
    // (none: it has closed already).
    void forget(velmorane::NWTransport *key, End end);
    bool pinnedLocked(const QString &tokenHash) const; // under lock_
    void pinSignIn(const QString &tokenHash);
    // Hands the last references to the GUI thread (any thread); releaseNow()
    // drops the ones handed so far (GUI thread only).
    void releaseLater(std::shared_ptr<velmorane::NWTransport> transport,
                      std::shared_ptr<corvessan::SecureChannel> channel = {});
    void releaseNow();
    std::optional<QString> pairedHashMatching(const QString &tokenHash) const; // constant time, under lock_
    std::optional<QString> pairedHashForKeyId(const QString &keyId) const;     // constant time, under lock_

    const std::shared_ptr<velmorane::Clock> clock_;
    const std::shared_ptr<RemoteCommandHandlers> handlers_;

    mutable std::mutex lock_;
    bool stopped_ = false;
    std::map<velmorane::NWTransport *, Connection> connections_;
    std::map<QString, Pending> pending_;
    QList<PairedClient> paired_;
    QStringList pairedKeyIds_;    // keyIdOf() of paired_, same order
    QList<PairedClient> unsaved_; // added, not yet in the store
    std::function<void(const QString &)> onSignInPinned_;
    struct Released {
        std::shared_ptr<corvessan::SecureChannel> channel;
        std::shared_ptr<velmorane::NWTransport> transport;
    };
    std::vector<Released> released_; // awaiting releaseNow()
};

} // namespace vazu::remote
