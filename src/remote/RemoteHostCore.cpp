#include "remote/RemoteHostCore.h"

#include "remote/RemoteHandshake.h"

#include "base/QueuedCall.h"
#include "corvessan/HexText.h"
#include "corvessan/KeyDerivation.h"
#include "corvessan/MessageCodec.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace vazu::remote {

using corvessan::ClientMessage;
using velmorane::NWTransport;

namespace {

std::uint32_t bigEndian32(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return (std::uint32_t(u[0]) << 24) | (std::uint32_t(u[1]) << 16) | (std::uint32_t(u[2]) << 8) | u[3];
}

} // namespace

std::shared_ptr<RemoteHostCore> RemoteHostCore::create(std::shared_ptr<velmorane::Clock> clock,
                                                       std::shared_ptr<RemoteCommandHandlers> handlers)
{
    return std::shared_ptr<RemoteHostCore>(new RemoteHostCore(std::move(clock), std::move(handlers)));
}

RemoteHostCore::RemoteHostCore(std::shared_ptr<velmorane::Clock> clock, std::shared_ptr<RemoteCommandHandlers> handlers)
    : clock_(clock ? std::move(clock) : velmorane::Clock::system()), handlers_(std::move(handlers))
{
}

void RemoteHostCore::accept(std::shared_ptr<NWTransport> transport)
{
    NWTransport *key = transport.get();
    const QString address = transport->peerAddress();
    platform::log(QStringLiteral("🔌 [Server] new connection from ") + address + QStringLiteral(" (") + address
                  + QLatin1Char(')'));
    std::weak_ptr<RemoteHostCore> weak = weak_from_this();
    bool refused = false;
    {
        // Counted and inserted under one lock: a stop() or another accept in
        // between would otherwise let a connection in past the cap, or into
        // a stopped host that never closes it.
        std::lock_guard guard(lock_);
        int plain = 0;
        int fromAddress = 0;
        for (const auto &[k, c] : connections_) {
            plain += c.bound ? 0 : 1;
            fromAddress += !c.bound && c.address == address ? 1 : 0;
        }
        // One address cannot take the room the others need.
        refused = stopped_ || plain >= maxPlainConnections || fromAddress >= maxPlainConnectionsPerAddress;
        if (!refused) {
            Connection connection;
            connection.transport = transport;
            connection.serverNonce = corvessan::KeyDerivation::randomBytes(handshake::nonceSize);
            connection.address = address;
            connection.idle = clock_->schedule(idleLimit, 0, 0.1, [weak, key] {
                if (auto self = weak.lock())
                    self->idleExpired(key);
            });
            connections_[key] = std::move(connection);
        }
    }
    if (refused) {
        transport->close();
        releaseLater(std::move(transport));
        return;
    }
    transport->setOnReceive([weak, key](const QByteArray &chunk) {
        if (auto self = weak.lock())
            self->firstPacket(key, chunk);
    });
    transport->setOnStateChange([weak, key](const velmorane::ConnectionState &state) {
        if (state.kind() != velmorane::ConnectionState::Kind::closed)
            return;
        if (auto self = weak.lock())
            self->closed(key);
    });
    transport->connect([weak, key](velmorane::Result<void>) {
        auto self = weak.lock();
        if (!self)
            return;
        std::shared_ptr<NWTransport> target;
        QByteArray nonce;
        {
            std::lock_guard guard(self->lock_);
            auto found = self->connections_.find(key);
            if (found == self->connections_.end())
                return;
            target = found->second.transport;
            nonce = found->second.serverNonce;
        }
        handshake::ChallengePayload challenge{corvessan::hexString(nonce), handshake::sessionCipherId,
                                              handshake::currentAuthVersion};
        target->send(handshake::customMessage(QString::fromLatin1(handshake::serverChallengeType), challenge.toJson()),
                     {});
    });
}

void RemoteHostCore::firstPacket(NWTransport *key, const QByteArray &chunk)
{
    {
        std::lock_guard guard(lock_);
        auto found = connections_.find(key);
        if (found == connections_.end() || found->second.bound || found->second.authorised)
            return;
    }
    if (bind(key, chunk) != Bind::none)
        return;

    auto message = corvessan::MessageCodec::decodeClient(chunk);
    if (!message) {
        // The decoder's text may quote what was received: not in the log.
        platform::log(QStringLiteral("❌ [Server] first packet rejected: not a message of a client"));
        return refuse(key);
    }
    const auto *custom = message->get<ClientMessage::Custom>();
    const bool v1 = custom && custom->type == QLatin1String(handshake::clientAuthType);
    const bool v2 = custom && custom->type == QLatin1String(handshake::clientAuthV2Type);
    if (!v1 && !v2) {
        platform::log(QStringLiteral("⚠️ [Server] first packet is not client-auth, ignoring"));
        return;
    }

    std::optional<QString> tokenHash;
    QByteArray clientNonce;
    if (v1) {
        QString why;
        auto auth = handshake::AuthPayload::fromJson(custom->payload, &why);
        if (!auth) {
            platform::log(QStringLiteral("❌ [Server] first packet rejected: ") + why);
            return refuse(key);
        }
        clientNonce = corvessan::dataFromHex(auth->clientNonce);
        std::lock_guard guard(lock_);
        tokenHash = pairedHashMatching(auth->tokenHash);
        // A client pinned to the proof never signs in by its hash: whoever
        // sends it has taken it off the wire or out of a store.
        if (tokenHash && pinnedLocked(*tokenHash))
            tokenHash.reset();
    } else {
        QString why;
        auto auth = handshake::AuthV2Payload::fromJson(custom->payload, &why);
        if (!auth) {
            platform::log(QStringLiteral("❌ [Server] first packet rejected: ") + why);
            return refuse(key);
        }
        clientNonce = corvessan::dataFromHex(auth->clientNonce);
        QByteArray serverNonce;
        {
            std::lock_guard guard(lock_);
            tokenHash = pairedHashForKeyId(auth->keyId);
            auto found = connections_.find(key);
            if (found != connections_.end())
                serverNonce = found->second.serverNonce;
        }
        const QByteArray proof = corvessan::dataFromHex(auth->proof);
        const QByteArray expected =
            handshake::authProof(tokenHash.value_or(QString(64, u'0')), clientNonce, serverNonce);
        const bool proven = handshake::constantTimeEquals(proof, expected);
        if (!proven || clientNonce.size() != handshake::nonceSize)
            tokenHash.reset();
    }
    if (!tokenHash) {
        platform::log(QStringLiteral("⚠️ [Server] unauthorized client token"));
        return refuse(key);
    }
    if (v2)
        pinSignIn(*tokenHash);
    authorise(key, tokenHash->toUtf8(), clientNonce);
}

bool RemoteHostCore::pinnedLocked(const QString &tokenHash) const
{
    for (const PairedClient &client : paired_)
        if (client.protectedSignIn && client.tokenHash == tokenHash)
            return true;
    return false;
}

void RemoteHostCore::pinSignIn(const QString &tokenHash)
{
    std::function<void(const QString &)> tell;
    {
        std::lock_guard guard(lock_);
        bool changed = false;
        for (PairedClient &client : paired_) {
            if (client.tokenHash == tokenHash && !client.protectedSignIn) {
                client.protectedSignIn = true;
                changed = true;
            }
        }
        if (changed)
            tell = onSignInPinned_;
    }
    if (tell)
        tell(tokenHash);
}

void RemoteHostCore::setOnSignInPinned(std::function<void(const QString &)> handler)
{
    std::lock_guard guard(lock_);
    onSignInPinned_ = std::move(handler);
}

void RemoteHostCore::authorise(NWTransport *key, const QByteArray &tokenHash, QByteArrayView clientNonce)
{
    std::optional<QString> refusal;
    {
        std::lock_guard guard(lock_);
        auto found = connections_.find(key);
        if (found == connections_.end())
            return;
        Connection &connection = found->second;
        const QString hash = QString::fromUtf8(tokenHash);
        auto cipher =
            corvessan::AESGCMCipher::create(handshake::deriveSessionKey(hash, clientNonce, connection.serverNonce));
        if (!cipher) {
            refusal = cipher.error().errorDescription();
        } else {
            // The pending session is in place before the plain connection
            // closes, so that the client's next connection finds it.
            pending_[hash] = Pending{std::make_shared<corvessan::AESGCMCipher>(*cipher), clock_->now(),
                                     connection.address, std::make_shared<NonceLedger>()};
        }
        connection.authorised = !refusal;
        if (connection.idle && !refusal)
            connection.idle->cancel();
    }
    if (refusal) {
        platform::log(QStringLiteral("❌ [Server] first packet rejected: ") + *refusal);
        return drop(key);
    }
    platform::log(QStringLiteral("✅ [Server] auth ok; closing plain connection, awaiting secure connection"));
    drop(key);
}

std::optional<RemoteHostCore::FirstFrame> RemoteHostCore::openFirstFrame(
    const QByteArray &chunk, const std::vector<std::shared_ptr<const corvessan::AESGCMCipher>> &ciphers)
{
    if (ciphers.empty() || chunk.size() < 12)
        return std::nullopt;
    const std::uint32_t seq = bigEndian32(chunk.constData() + 4);
    const qint64 length = bigEndian32(chunk.constData() + 8);
    if (length > largestBindablePayload || chunk.size() < 12 + length)
        return std::nullopt;
    const QByteArrayView payload(chunk.constData() + 12, length);
    const QByteArrayView aad(chunk.constData(), 8);
    const QByteArray nonce = corvessan::KeyDerivation::nonce(seq);
    for (std::size_t i = 0; i < ciphers.size(); ++i)
        if (ciphers[i]->open(payload, nonce, aad))
            return FirstFrame{i, seq, payload.first(corvessan::CipherSuite::nonceSize).toByteArray()};
    return std::nullopt;
}

RemoteHostCore::Bind RemoteHostCore::bind(NWTransport *key, const QByteArray &chunk)
{
    std::vector<std::pair<QString, Pending>> candidates;
    {
        std::lock_guard guard(lock_);
        const double now = clock_->now();
        for (auto it = pending_.begin(); it != pending_.end();)
            it = now - it->second.createdAt > pendingLifetime ? pending_.erase(it) : std::next(it);
        auto found = connections_.find(key);
        if (found == connections_.end())
            return Bind::refused;
        for (const auto &[hash, pending] : pending_)
            if (pending.address == found->second.address)
                candidates.emplace_back(hash, pending);
    }
    std::vector<std::shared_ptr<const corvessan::AESGCMCipher>> ciphers;
    for (const auto &candidate : candidates)
        ciphers.push_back(candidate.second.cipher);
    const auto opened = openFirstFrame(chunk, ciphers);
    if (!opened)
        return Bind::none;
    const std::uint32_t seq = opened->seq;
    const std::pair<QString, Pending> *winner = &candidates[opened->cipherIndex];
    const QString tokenHash = winner->first;
    const std::shared_ptr<NonceLedger> ledger = winner->second.ledger;
    const QByteArray boxNonce = opened->boxNonce;
    bool replayed = false;
    bool full = false;
    {
        std::lock_guard guard(ledger->lock);
        replayed = ledger->seen.contains(boxNonce);
        if (!replayed)
            ledger->seen.insert(boxNonce);
        full = ledger->full = ledger->full || ledger->seen.size() >= maxRememberedNonces;
    }
    bool paired = false;
    {
        std::lock_guard guard(lock_);
        paired = pairedHashMatching(tokenHash).has_value();
        if (!paired || full) {
            auto found = pending_.find(tokenHash);
            if (found != pending_.end() && found->second.ledger == ledger)
                pending_.erase(found);
        }
    }
    if (replayed || full) {
        platform::log(QStringLiteral("⚠️ [Server] replayed frame refused"));
        refuse(key);
        return Bind::refused;
    }
    if (!paired) {
        platform::log(QStringLiteral("⚠️ [Server] unauthorized client token"));
        refuse(key);
        return Bind::refused;
    }

    std::shared_ptr<NWTransport> transport;
    {
        std::lock_guard guard(lock_);
        auto found = connections_.find(key);
        if (found == connections_.end())
            return Bind::refused;
        transport = found->second.transport;
    }
    auto channel =
        corvessan::SecureChannel::create(transport, winner->second.cipher, handshake::sessionCipherId, false);
    channel->seedReceivedSequence(seq);
    channel->setFrameFilter([ledger](QByteArrayView frameNonce) {
        std::lock_guard guard(ledger->lock);
        if (ledger->full || ledger->seen.contains(frameNonce.toByteArray()))
            return false;
        ledger->seen.insert(frameNonce.toByteArray());
        ledger->full = ledger->seen.size() >= maxRememberedNonces;
        return true;
    });
    std::weak_ptr<RemoteHostCore> weak = weak_from_this();
    std::weak_ptr<corvessan::SecureChannel> weakChannel = channel;
    channel->setOnClientMessage([weak, weakChannel, tokenHash](const ClientMessage &message) {
        if (auto self = weak.lock())
            self->clientMessage(weakChannel, tokenHash, message);
    });
    channel->setOnError([weak, key](const corvessan::ChannelError &error) {
        if (auto self = weak.lock())
            self->channelError(key, error);
    });
    {
        std::lock_guard guard(lock_);
        auto found = connections_.find(key);
        if (found == connections_.end())
            return Bind::refused;
        found->second.bound = true;
        found->second.channel = channel;
        found->second.tokenHash = tokenHash;
        if (found->second.idle)
            found->second.idle->cancel();
    }
    channel->start();
    platform::log(QStringLiteral("✅ [Server] secure connection bound"));
    // The answer to the binding ping: our client sends its command only once
    // the host has bound, so that a connection refused here is known to have
    // run nothing (clients of the first version ignore a pong).
    channel->send(corvessan::ServerMessage::pong(std::chrono::system_clock::now()));
    return Bind::bound;
}

void RemoteHostCore::clientMessage(const std::weak_ptr<corvessan::SecureChannel> &weakChannel, const QString &tokenHash,
                                   const ClientMessage &message)
{
    auto channel = weakChannel.lock();
    if (!channel)
        return;
    NWTransport *revoked = nullptr;
    {
        std::lock_guard guard(lock_);
        if (!pairedHashMatching(tokenHash)) {
            for (const auto &[key, connection] : connections_)
                if (connection.channel == channel)
                    revoked = key;
        } else if (stopped_) {
            return;
        }
    }
    if (revoked) {
        platform::log(QStringLiteral("⚠️ [Server] unauthorized client token"));
        return refuse(revoked);
    }
    handlers_->handle(message, channel, tokenHash);
}

void RemoteHostCore::channelError(NWTransport *key, const corvessan::ChannelError &error)
{
    platform::log(QStringLiteral("❌ [Server] channel error: ") + error.errorDescription());
    drop(key);
}

void RemoteHostCore::closed(NWTransport *key)
{
    forget(key, End::none);
}

void RemoteHostCore::idleExpired(NWTransport *key)
{
    {
        std::lock_guard guard(lock_);
        auto found = connections_.find(key);
        if (found == connections_.end() || found->second.bound || found->second.authorised)
            return;
    }
    drop(key);
}

void RemoteHostCore::drop(NWTransport *key)
{
    forget(key, End::close);
}

void RemoteHostCore::refuse(NWTransport *key)
{
    forget(key, End::cancel);
}

void RemoteHostCore::forget(NWTransport *key, End end)
{
    Connection gone;
    {
        std::lock_guard guard(lock_);
        auto found = connections_.find(key);
        if (found == connections_.end())
            return;
        gone = std::move(found->second);
        connections_.erase(found);
    }
    if (gone.idle)
        gone.idle->cancel();
    if (end == End::close)
        gone.transport->close();
    else if (end == End::cancel)
        gone.transport->cancel();
    releaseLater(std::move(gone.transport), std::move(gone.channel));
}

std::optional<QString> RemoteHostCore::pairedHashMatching(const QString &tokenHash) const
{
    const QByteArray wanted = tokenHash.toUtf8();
    std::optional<QString> match;
    for (const PairedClient &client : paired_) {
        const bool equal = handshake::constantTimeEquals(client.tokenHash.toUtf8(), wanted);
        if (equal && !match)
            match = client.tokenHash;
    }
    return match;
}

std::optional<QString> RemoteHostCore::pairedHashForKeyId(const QString &keyId) const
{
    const QByteArray wanted = keyId.toLatin1();
    std::optional<QString> match;
    for (qsizetype i = 0; i < pairedKeyIds_.size(); ++i) {
        const bool equal = handshake::constantTimeEquals(pairedKeyIds_.at(i).toLatin1(), wanted);
        if (equal && !match)
            match = paired_.at(i).tokenHash;
    }
    return match;
}

void RemoteHostCore::setPairedClients(const QList<PairedClient> &listed)
{
    QList<PairedClient> clients = listed;
    QStringList keyIds;
    QSet<QString> hashes;
    for (const PairedClient &client : std::as_const(clients)) {
        keyIds.append(handshake::keyIdOf(client.tokenHash));
        hashes.insert(client.tokenHash);
    }
    std::vector<NWTransport *> revoked;
    QSet<QString> removed;
    {
        std::lock_guard guard(lock_);
        // The store's list may have been read before a pairing's save or a
        // sign-in's pin reached it.
        for (const PairedClient &client : std::as_const(unsaved_)) {
            if (!hashes.contains(client.tokenHash)) {
                clients.append(client);
                keyIds.append(handshake::keyIdOf(client.tokenHash));
                hashes.insert(client.tokenHash);
            }
        }
        for (PairedClient &client : clients)
            if (!client.protectedSignIn && pinnedLocked(client.tokenHash))
                client.protectedSignIn = true;
        for (const PairedClient &client : std::as_const(paired_))
            if (!hashes.contains(client.tokenHash))
                removed.insert(client.tokenHash);
        paired_ = clients;
        pairedKeyIds_ = keyIds;
        for (auto it = pending_.begin(); it != pending_.end();)
            it = hashes.contains(it->first) ? std::next(it) : pending_.erase(it);
        for (const auto &[key, connection] : connections_)
            if (connection.bound && !hashes.contains(connection.tokenHash))
                revoked.push_back(key);
    }
    for (NWTransport *key : revoked)
        drop(key);
    // A removed client's commands end with it, whichever channel they came on.
    if (handlers_)
        for (const QString &hash : std::as_const(removed))
            handlers_->endRunsOf(hash);
}

void RemoteHostCore::addPairedClient(const PairedClient &client)
{
    const QString keyId = handshake::keyIdOf(client.tokenHash);
    std::lock_guard guard(lock_);
    paired_.append(client);
    pairedKeyIds_.append(keyId);
    unsaved_.append(client);
}

void RemoteHostCore::pairedClientSaved(const QString &tokenHash)
{
    std::lock_guard guard(lock_);
    unsaved_.removeIf([&tokenHash](const PairedClient &client) { return client.tokenHash == tokenHash; });
}

void RemoteHostCore::stop()
{
    std::map<NWTransport *, Connection> gone;
    {
        std::lock_guard guard(lock_);
        stopped_ = true;
        gone.swap(connections_);
        pending_.clear();
    }
    // The runs of a stopped server end with it.
    if (handlers_)
        handlers_->stopAll();
    for (auto &[key, connection] : gone) {
        if (connection.idle)
            connection.idle->cancel();
        connection.transport->close();
        releaseLater(std::move(connection.transport), std::move(connection.channel));
    }
    // The queued releases would run only after the caller's next turn of the
    // event loop, which may never come (the application quitting): once the
    // application object is gone, the transports' threads can no longer run
    // their clean-up and their sockets would stay open.
    releaseNow();
}

void RemoteHostCore::releaseLater(std::shared_ptr<NWTransport> transport,
                                  std::shared_ptr<corvessan::SecureChannel> channel)
{
    {
        std::lock_guard guard(lock_);
        released_.push_back({std::move(channel), std::move(transport)});
    }
    std::weak_ptr<RemoteHostCore> weak = weak_from_this();
    if (QCoreApplication *app = QCoreApplication::instance())
        base::postTo(app, [weak] {
            if (auto self = weak.lock())
                self->releaseNow();
        });
}

void RemoteHostCore::releaseNow()
{
    std::vector<Released> gone;
    {
        std::lock_guard guard(lock_);
        gone.swap(released_);
    }
    // Each channel before its transport.
    for (Released &released : gone)
        released.channel.reset();
}

int RemoteHostCore::plainConnectionCount() const
{
    std::lock_guard guard(lock_);
    int plain = 0;
    for (const auto &[key, connection] : connections_)
        plain += connection.bound ? 0 : 1;
    return plain;
}

int RemoteHostCore::channelCount() const
{
    std::lock_guard guard(lock_);
    return int(connections_.size()) - [this] {
        int plain = 0;
        for (const auto &[key, connection] : connections_)
            plain += connection.bound ? 0 : 1;
        return plain;
    }();
}

int RemoteHostCore::pendingSessionCount() const
{
    std::lock_guard guard(lock_);
    return int(pending_.size());
}

} // namespace vazu::remote
