#include "remote/RemoteConnectionManager.h"

#include "remote/FirstFrameTransform.h"
#include "remote/RemoteAddress.h"
#include "remote/RemoteHandshake.h"

#include "base/QueuedCall.h"
#include "corvessan/HexText.h"
#include "corvessan/KeyDerivation.h"
#include "corvessan/MessageCodec.h"
#include "corvessan/PairingToken.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "stores/KeychainHelper.h"
#include "velmorane/PassthroughTransform.h"

#include <QPointer>
#include <QTimer>

#include <chrono>

namespace vazu::remote {

using corvessan::ServerMessage;
using velmorane::URLSessionTransport;

// One negotiation, on the GUI thread only: the transport's callbacks post
// here and never touch it.
struct RemoteConnectionManager::Negotiation {
    enum class Stage {
        awaitingChallenge, // the plain connection opens; the host speaks first
        sendingAuth,       // our answer is on its way
        awaitingClose,     // an ordered host stores the session, then closes
        pausing,           // a first-version host: we closed, 200 ms pass
        finished,
    };
    std::shared_ptr<URLSessionTransport> transport;
    QString token;
    bool pinned = false; // never send the token's hash to this host
    Stage stage = Stage::awaitingChallenge;
    handshake::ClientAnswer answer;
    QTimer *timer = nullptr;
};

namespace {

constexpr int orderedCloseWaitMs = 5000;

QString endpointText(const RemoteHost &host)
{
    return QStringLiteral("ws://") + urlHost(host.host) + QLatin1Char(':') + QString::number(host.port);
}

template <typename F>
void onThread(QObject *context, F &&job)
{
    base::postTo(context, std::forward<F>(job));
}

} // namespace

RemoteConnectionManager &RemoteConnectionManager::shared()
{
    static RemoteConnectionManager *instance = new RemoteConnectionManager(Options{});
    return *instance;
}

RemoteConnectionManager::RemoteConnectionManager(Options options, QObject *parent)
    : QObject(parent), options_(std::move(options))
{
}

RemoteConnectionManager::~RemoteConnectionManager()
{
    for (auto &negotiation : negotiations_)
        negotiation->transport->close();
    for (auto &[channel, transport] : activeTransports_)
        transport->close();
    for (auto &[key, connection] : opening_)
        connection.transport->close();
}

KeychainHelper &RemoteConnectionManager::keychain() const
{
    return options_.keychain ? *options_.keychain : KeychainHelper::shared();
}

double RemoteConnectionManager::now() const
{
    if (options_.now)
        return options_.now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

velmorane::ConnectionConfig RemoteConnectionManager::configFor(const RemoteHost &host)
{
    return velmorane::ConnectionConfig{
        urlHost(host.host), host.port, 52732, velmorane::ConnectionConfig::Scheme::ws, 10.0, QStringLiteral("/ws")};
}

bool RemoteConnectionManager::hasSession(const QString &hostId) const
{
    return sessions_.contains(hostId);
}

void RemoteConnectionManager::forgetSession(const QString &hostId)
{
    sessions_.remove(hostId);
}

void RemoteConnectionManager::makeChannel(const RemoteHost &host, std::function<void(ChannelResult)> done,
                                          Opening opening)
{
    QPointer<RemoteConnectionManager> self(this);
    ensureSession(
        host, [self, host, done = std::move(done), opening = std::move(opening)](SessionResult result, bool fromCache) {
            if (!self)
                return;
            if (auto *error = std::get_if<RemoteExecError>(&result))
                return done(*error);
            self->openChannel(host, std::get<CachedSession>(result), fromCache, done, opening);
        });
}

void RemoteConnectionManager::ensureSession(const RemoteHost &host, std::function<void(SessionResult, bool)> done)
{
    const QString id = host.id();
    if (auto found = sessions_.constFind(id); found != sessions_.constEnd()) {
        if (now() - found->createdAt <= options_.sessionLifetime)
            return done(*found, true);
        sessions_.remove(id);
    }
    waiting_[id].push_back(std::move(done));
    if (negotiations_.contains(id))
        return; // one negotiation per host: wait for it
    const std::optional<QString> token = keychain().readToken(id);
    if (!token) {
        // Stored as a finished negotiation so that every waiter hears it.
        negotiations_.insert(id, nullptr);
        return finishNegotiation(id, RemoteExecError::server(platform::localized("error.remote.missing.token")));
    }
    negotiate(host, *token);
}

void RemoteConnectionManager::negotiate(const RemoteHost &host, const QString &token)
{
    const QString id = host.id();
    auto negotiation = std::make_shared<Negotiation>();
    negotiation->token = token;
    negotiation->pinned = keychain().isSignInPinned(id);
    negotiation->transport = std::make_shared<URLSessionTransport>(
        configFor(host), std::make_shared<velmorane::PassthroughTransform>(), std::nullopt);
    negotiation->timer = new QTimer(this);
    negotiation->timer->setSingleShot(true);
    negotiations_.insert(id, negotiation);
    platform::log(QStringLiteral("🔌 [Remote] negotiate plain connect ") + endpointText(host));

    // Every callback of the transport only posts to this thread.
    QPointer<RemoteConnectionManager> self(this);
    std::weak_ptr<Negotiation> weak = negotiation;
    auto post = [self, weak, id](auto step) {
        onThread(self, [self, weak, id, step] {
            auto n = weak.lock();
            if (self && n && n->stage != Negotiation::Stage::finished)
                step(*self, *n, id);
        });
    };
    // In place before the connection opens: the host's challenge comes first.
    negotiation->transport->setOnReceive([post](const QByteArray &packet) {
        post([packet](RemoteConnectionManager &m, Negotiation &n, const QString &hostId) {
            m.challengeReceived(n, hostId, packet);
        });
    });
    negotiation->transport->setOnStateChange([post](const velmorane::ConnectionState &state) {
        if (state.kind() == velmorane::ConnectionState::Kind::closed)
            post([](RemoteConnectionManager &m, Negotiation &n, const QString &hostId) { m.plainClosed(n, hostId); });
    });
    connect(negotiation->timer, &QTimer::timeout, this, [self, weak, id] {
        auto n = weak.lock();
        if (self && n && n->stage != Negotiation::Stage::finished)
            self->negotiationTimedOut(*n, id);
    });
    negotiation->transport->connect([post](velmorane::Result<void> opened) {
        post([opened](RemoteConnectionManager &m, Negotiation &n, const QString &hostId) {
            if (!opened)
                return m.failNegotiation(n, hostId, RemoteExecError::connection(opened.error().localizedDescription()));
            platform::log(QStringLiteral("✅ [Remote] plain connected"));
            if (n.stage == Negotiation::Stage::awaitingChallenge)
                n.timer->start(int(m.options_.challengeWait * 1000));
        });
    });
}

void RemoteConnectionManager::challengeReceived(Negotiation &n, const QString &id, const QByteArray &packet)
{
    if (n.stage != Negotiation::Stage::awaitingChallenge)
        return; // only the first packet counts
    platform::log(QStringLiteral("📨 [Remote] received handshake packet"));
    auto answer = handshake::answerChallenge(packet, n.token, n.pinned,
                                             corvessan::KeyDerivation::randomBytes(handshake::nonceSize));
    if (auto *error = std::get_if<RemoteExecError>(&answer)) {
        platform::log(QStringLiteral("❌ [Remote] negotiate failed: ") + error->text);
        return failNegotiation(n, id, *error);
    }
    n.answer = std::get<handshake::ClientAnswer>(std::move(answer));
    n.stage = Negotiation::Stage::sendingAuth;
    n.timer->stop();
    QPointer<RemoteConnectionManager> self(this);
    std::weak_ptr<Negotiation> weak = negotiations_.value(id);
    n.transport->send(n.answer.message, [self, weak, id](velmorane::Result<void> sent) {
        onThread(self, [self, weak, id, sent] {
            auto pending = weak.lock();
            if (self && pending && pending->stage == Negotiation::Stage::sendingAuth)
                self->authSent(*pending, id, sent);
        });
    });
}

void RemoteConnectionManager::authSent(Negotiation &n, const QString &id, const velmorane::Result<void> &sent)
{
    if (!sent) {
        const velmorane::Error &error = sent.error();
        return failNegotiation(
            n, id, RemoteExecError::other(error.domain(), qint32(error.code()), error.localizedDescription()));
    }
    platform::log(QStringLiteral("✅ [Remote] client-auth sent"));
    platform::log(QStringLiteral("✅ [Remote] key negotiated"));
    if (n.answer.ordered) {
        // The host stores the session, then closes: wait for that.
        if (n.transport->state().kind() == velmorane::ConnectionState::Kind::closed)
            return completeNegotiation(n, id);
        n.stage = Negotiation::Stage::awaitingClose;
        n.timer->start(orderedCloseWaitMs);
        return;
    }
    n.stage = Negotiation::Stage::pausing;
    n.transport->setOnReceive({});
    n.transport->close();
    n.timer->start(options_.v1Pause);
}

void RemoteConnectionManager::plainClosed(Negotiation &n, const QString &id)
{
    if (n.stage == Negotiation::Stage::awaitingChallenge)
        return failNegotiation(
            n, id,
            RemoteExecError::connection(velmorane::Error(velmorane::ConnectionError::closed()).localizedDescription()));
    if (n.stage == Negotiation::Stage::awaitingClose)
        completeNegotiation(n, id);
}

void RemoteConnectionManager::negotiationTimedOut(Negotiation &n, const QString &id)
{
    switch (n.stage) {
    case Negotiation::Stage::awaitingChallenge:
        platform::log(QStringLiteral("❌ [Remote] negotiate failed: no challenge from the host"));
        return failNegotiation(n, id, RemoteExecError::connection(QStringLiteral("The host sent no challenge.")));
    case Negotiation::Stage::awaitingClose: // an ordered host that did not close in time
    case Negotiation::Stage::pausing:
        return completeNegotiation(n, id);
    case Negotiation::Stage::sendingAuth:
    case Negotiation::Stage::finished:
        return;
    }
}

void RemoteConnectionManager::failNegotiation(Negotiation &n, const QString &id, const RemoteExecError &error)
{
    n.stage = Negotiation::Stage::finished;
    n.transport->close();
    finishNegotiation(id, error);
}

void RemoteConnectionManager::completeNegotiation(Negotiation &n, const QString &id)
{
    n.stage = Negotiation::Stage::finished;
    n.transport->setOnReceive({});
    n.transport->close();
    auto cipher = corvessan::AESGCMCipher::create(n.answer.sessionKey);
    if (!cipher)
        return finishNegotiation(id, RemoteExecError::other(QStringLiteral("CryptoError"), int(cipher.error().kind),
                                                            cipher.error().errorDescription()));
    // Signed in by the proof once: this host never gets the hash again.
    if (n.answer.ordered && !n.pinned)
        (void)keychain().setSignInPinned(id, true);
    finishNegotiation(id, CachedSession{n.answer.sessionKey, std::make_shared<corvessan::AESGCMCipher>(*cipher), now(),
                                        n.answer.ordered});
}

void RemoteConnectionManager::finishNegotiation(const QString &hostId, SessionResult result)
{
    if (auto negotiation = negotiations_.take(hostId)) {
        negotiation->stage = Negotiation::Stage::finished;
        if (negotiation->timer)
            negotiation->timer->deleteLater();
        negotiation->timer = nullptr;
    }
    if (const auto *session = std::get_if<CachedSession>(&result))
        sessions_.insert(hostId, *session);
    const auto waiters = waiting_.take(hostId);
    for (const auto &waiter : waiters)
        waiter(result, false);
}

namespace {

std::shared_ptr<corvessan::SecureChannel> startedChannel(std::shared_ptr<URLSessionTransport> transport,
                                                         const std::shared_ptr<const corvessan::AESGCMCipher> &cipher)
{
    auto channel = corvessan::SecureChannel::create(std::move(transport), cipher, handshake::sessionCipherId, true);
    channel->setOnError([](const corvessan::ChannelError &error) {
        platform::log(QStringLiteral("⚠️ [Remote] Channel error intercepted: ") + error.errorDescription());
    });
    channel->start();
    return channel;
}

} // namespace

void RemoteConnectionManager::openChannel(const RemoteHost &host, const CachedSession &session, bool fromCache,
                                          std::function<void(ChannelResult)> done, Opening opening)
{
    const QString id = host.id();
    platform::log(QStringLiteral("🔐 [Remote] makeChannel connect ") + endpointText(host));
    auto transport =
        std::make_shared<URLSessionTransport>(configFor(host), std::make_shared<FirstFrameTransform>(), std::nullopt);
    // Held here while it opens (however many open at once); its own
    // callbacks hold it weakly. A host that binds on the first frame gets
    // it as soon as the socket is open: the channel starts now, and what the
    // caller sends on it waits in the transport for the socket.
    std::shared_ptr<corvessan::SecureChannel> early;
    if (session.orderedHost && opening)
        early = startedChannel(transport, session.cipher);
    opening_[transport.get()] = OpeningConnection{transport, early};
    QPointer<RemoteConnectionManager> self(this);
    std::weak_ptr<URLSessionTransport> weak = transport;
    transport->connect([self, weak, id, session, fromCache, done](velmorane::Result<void> opened) {
        onThread(self, [self, weak, id, session, fromCache, done, opened] {
            auto live = weak.lock();
            if (!self || !live)
                return;
            auto held = self->opening_.find(live.get());
            if (held == self->opening_.end())
                return;
            if (!opened) {
                live->close();
                self->opening_.erase(held);
                return done(RemoteExecError::connection(opened.error().localizedDescription()));
            }
            platform::log(QStringLiteral("✅ [Remote] channel connected"));
            auto start = [self, weak, id, session, fromCache, done] {
                auto channelTransport = weak.lock();
                if (!self || !channelTransport)
                    return;
                std::shared_ptr<corvessan::SecureChannel> started;
                if (auto found = self->opening_.find(channelTransport.get()); found != self->opening_.end()) {
                    started = std::move(found->second.channel);
                    self->opening_.erase(found);
                }
                const auto channel = started ? started : startedChannel(channelTransport, session.cipher);
                self->activeTransports_[channel.get()] = channelTransport;
                // The host's previous transport is let go only once the
                // command is under way: releasing a transport waits for its
                // thread, and the first frame need not wait for that.
                const auto previous = self->hostTransports_.value(id);
                self->hostTransports_.insert(id, channelTransport);
                done(Channel{channel, channelTransport, session.orderedHost, fromCache, started != nullptr});
            };
            if (session.orderedHost)
                start();
            else
                QTimer::singleShot(self->options_.v1Pause, self, start);
        });
    });
    // After connect(): the transport holds the ping for the socket.
    if (early)
        opening(Channel{early, transport, session.orderedHost, fromCache, true});
}

void RemoteConnectionManager::removeChannel(const std::shared_ptr<corvessan::SecureChannel> &channel,
                                            const QString &hostId)
{
    auto found = activeTransports_.find(channel.get());
    if (found != activeTransports_.end()) {
        auto transport = std::move(found->second);
        activeTransports_.erase(found);
        transport->close();
    }
    platform::log(QStringLiteral("🧹 [Remote] channel removed for ") + hostId);
}

bool RemoteConnectionManager::cleanupStaleTransport(const QString &hostId)
{
    auto transport = hostTransports_.value(hostId);
    if (!transport)
        return false;
    // A concurrent command's live transport is spared.
    for (const auto &[channel, active] : activeTransports_)
        if (active == transport)
            return false;
    hostTransports_.remove(hostId);
    const bool wasOpen = transport->state().kind() != velmorane::ConnectionState::Kind::closed;
    transport->close();
    platform::log(QStringLiteral("🧹 [Remote] stale transport cleaned for ") + hostId);
    return wasOpen;
}

} // namespace vazu::remote
