#include "remote/RemoteConnectionManager.h"

#include "remote/FirstFrameTransform.h"
#include "remote/RemoteAddress.h"
#include "remote/RemoteHandshake.h"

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

#include <atomic>
#include <chrono>

namespace vazu::remote {

using corvessan::ServerMessage;
using velmorane::URLSessionTransport;

struct RemoteConnectionManager::Negotiation {
    std::shared_ptr<URLSessionTransport> transport;
    QString token;
    std::atomic<bool> firstPacketSeen = false;
    bool keyReady = false;
    bool plainClosed = false;
    bool done = false;
    bool ordered = false;
    QByteArray key;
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
    QMetaObject::invokeMethod(context, std::forward<F>(job), Qt::QueuedConnection);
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
    for (auto &[key, transport] : opening_)
        transport->close();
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

void RemoteConnectionManager::makeChannel(const RemoteHost &host, std::function<void(ChannelResult)> done)
{
    QPointer<RemoteConnectionManager> self(this);
    ensureSession(host, [self, host, done = std::move(done)](SessionResult result, bool fromCache) {
        if (!self)
            return;
        if (auto *error = std::get_if<RemoteExecError>(&result))
            return done(*error);
        self->openChannel(host, std::get<CachedSession>(result), fromCache, done);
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
    KeychainHelper &keychain = options_.keychain ? *options_.keychain : KeychainHelper::shared();
    const std::optional<QString> token = keychain.readToken(id);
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
    negotiation->transport = std::make_shared<URLSessionTransport>(
        configFor(host), std::make_shared<velmorane::PassthroughTransform>(), std::nullopt);
    negotiations_.insert(id, negotiation);
    platform::log(QStringLiteral("🔌 [Remote] negotiate plain connect ") + endpointText(host));

    QPointer<RemoteConnectionManager> self(this);
    std::weak_ptr<Negotiation> weak = negotiation;
    auto fail = [self, weak, id](const RemoteExecError &error) {
        onThread(self, [self, weak, id, error] {
            auto n = weak.lock();
            if (!self || !n || n->done)
                return;
            n->transport->close();
            self->finishNegotiation(id, error);
        });
    };
    auto complete = [self, weak, id] {
        auto n = weak.lock();
        if (!self || !n || n->done)
            return;
        n->transport->setOnReceive({});
        n->transport->close();
        auto cipher = corvessan::AESGCMCipher::create(n->key);
        self->finishNegotiation(
            id, CachedSession{n->key, std::make_shared<corvessan::AESGCMCipher>(*cipher), self->now(), n->ordered});
    };

    // In place before the connection opens: the host's challenge comes first.
    negotiation->transport->setOnReceive([self, weak, id, fail, complete](const QByteArray &packet) {
        auto n = weak.lock();
        if (!n || n->firstPacketSeen.exchange(true))
            return;
        platform::log(QStringLiteral("📨 [Remote] received handshake packet"));
        auto message = corvessan::MessageCodec::decodeServer(packet);
        QString why;
        std::optional<handshake::ChallengePayload> challenge;
        if (!message) {
            why = message.error().errorDescription();
        } else if (const auto *custom = message->get<ServerMessage::Custom>();
                   !custom || custom->type != QLatin1String(handshake::serverChallengeType)) {
            why = QStringLiteral("收到未知的握手包");
        } else {
            challenge = handshake::ChallengePayload::fromJson(custom->payload, &why);
        }
        if (!challenge) {
            platform::log(QStringLiteral("❌ [Remote] negotiate failed: ") + why);
            return fail(RemoteExecError::connection(why));
        }
        const QByteArray serverNonce = corvessan::dataFromHex(challenge->serverNonce);
        const QByteArray clientNonce = corvessan::KeyDerivation::randomBytes(handshake::nonceSize);
        const QString tokenHash = corvessan::PairingToken::hashOf(n->token);
        const bool ordered = challenge->authVersion && *challenge->authVersion >= handshake::currentAuthVersion;
        QByteArray bytes;
        if (ordered) {
            handshake::AuthV2Payload auth{
                corvessan::hexString(clientNonce), handshake::keyIdOf(tokenHash),
                corvessan::hexString(handshake::authProof(tokenHash, clientNonce, serverNonce))};
            bytes = handshake::customMessage(QString::fromLatin1(handshake::clientAuthV2Type), auth.toJson());
        } else {
            handshake::AuthPayload auth{corvessan::hexString(clientNonce), tokenHash};
            bytes = handshake::customMessage(QString::fromLatin1(handshake::clientAuthType), auth.toJson());
        }
        const QByteArray key = handshake::deriveSessionKey(tokenHash, clientNonce, serverNonce);
        n->transport->send(bytes, [self, weak, key, ordered, fail, complete](velmorane::Result<void> sent) {
            if (!sent)
                return fail(RemoteExecError::connection(sent.error().localizedDescription()));
            onThread(self, [self, weak, key, ordered, complete] {
                auto pending = weak.lock();
                if (!self || !pending || pending->done)
                    return;
                platform::log(QStringLiteral("✅ [Remote] client-auth sent"));
                platform::log(QStringLiteral("✅ [Remote] key negotiated"));
                pending->key = key;
                pending->ordered = ordered;
                pending->keyReady = true;
                if (pending->timer)
                    pending->timer->stop();
                if (ordered) {
                    // The host stores the session, then closes: wait for that.
                    if (pending->plainClosed)
                        return complete();
                    pending->timer->start(orderedCloseWaitMs);
                    return;
                }
                pending->transport->setOnReceive({});
                pending->transport->close();
                QTimer::singleShot(self->options_.v1Pause, self, complete);
            });
        });
    });
    negotiation->transport->setOnStateChange([self, weak, complete, fail](const velmorane::ConnectionState &state) {
        if (state.kind() != velmorane::ConnectionState::Kind::closed)
            return;
        onThread(self, [self, weak, complete, fail] {
            auto n = weak.lock();
            if (!self || !n || n->done || n->plainClosed)
                return;
            n->plainClosed = true;
            if (n->keyReady && n->ordered)
                complete();
            else if (!n->keyReady && !n->firstPacketSeen)
                fail(RemoteExecError::connection(
                    velmorane::Error(velmorane::ConnectionError::closed()).localizedDescription()));
        });
    });

    negotiation->timer = new QTimer(this);
    negotiation->timer->setSingleShot(true);
    connect(negotiation->timer, &QTimer::timeout, this, [self, weak, complete, fail] {
        auto n = weak.lock();
        if (!self || !n || n->done)
            return;
        if (n->keyReady)
            return complete(); // an ordered host that did not close in time
        platform::log(QStringLiteral("❌ [Remote] negotiate failed: no challenge from the host"));
        fail(RemoteExecError::connection(QStringLiteral("The host sent no challenge.")));
    });
    negotiation->transport->connect([self, weak, fail](velmorane::Result<void> opened) {
        if (!opened)
            return fail(RemoteExecError::connection(opened.error().localizedDescription()));
        onThread(self, [self, weak] {
            auto n = weak.lock();
            if (!self || !n || n->done)
                return;
            platform::log(QStringLiteral("✅ [Remote] plain connected"));
            if (!n->keyReady)
                n->timer->start(int(self->options_.challengeWait * 1000));
        });
    });
}

void RemoteConnectionManager::finishNegotiation(const QString &hostId, SessionResult result)
{
    if (auto negotiation = negotiations_.take(hostId)) {
        negotiation->done = true;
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

void RemoteConnectionManager::openChannel(const RemoteHost &host, const CachedSession &session, bool fromCache,
                                          std::function<void(ChannelResult)> done)
{
    const QString id = host.id();
    platform::log(QStringLiteral("🔐 [Remote] makeChannel connect ") + endpointText(host));
    auto transport =
        std::make_shared<URLSessionTransport>(configFor(host), std::make_shared<FirstFrameTransform>(), std::nullopt);
    // Held here while it opens (however many open at once); its own
    // callbacks hold it weakly.
    opening_[transport.get()] = transport;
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
                self->opening_.erase(channelTransport.get());
                auto channel = corvessan::SecureChannel::create(channelTransport, session.cipher,
                                                                handshake::sessionCipherId, true);
                channel->setOnError([](const corvessan::ChannelError &error) {
                    platform::log(QStringLiteral("⚠️ [Remote] Channel error intercepted: ")
                                  + error.errorDescription());
                });
                channel->start();
                self->activeTransports_[channel.get()] = channelTransport;
                self->hostTransports_.insert(id, channelTransport);
                done(Channel{channel, channelTransport, session.orderedHost, fromCache});
            };
            if (session.orderedHost)
                start();
            else
                QTimer::singleShot(self->options_.v1Pause, self, start);
        });
    });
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
