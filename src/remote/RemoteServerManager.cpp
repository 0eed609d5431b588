#include "remote/RemoteServerManager.h"

#include "remote/ComputerName.h"
#include "remote/RemoteHostCore.h"

#include "platform/AppNotifications.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "stores/PairedClientStore.h"
#include "velmorane/BonjourAdvertiser.h"
#include "velmorane/HTTPPairingServer.h"
#include "velmorane/WebSocketListener.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStringList>

namespace vazu::remote {

namespace {

// The application's options. VAZU_REMOTE_PORTS="PORT,PAIRING_PORT" moves the
// two ports (0: any free one, which the start-up log lines then tell), so
// that the two-process tests can run beside a real host on this machine; it
// is a test hook, not a setting. Anything else leaves the usual ports.
RemoteServerManager::Options applicationOptions()
{
    RemoteServerManager::Options options;
    const QStringList ports = qEnvironmentVariable("VAZU_REMOTE_PORTS").split(QLatin1Char(','));
    if (ports.size() != 2)
        return options;
    bool portOk = false;
    bool pairingOk = false;
    const ushort port = ports[0].trimmed().toUShort(&portOk);
    const ushort pairingPort = ports[1].trimmed().toUShort(&pairingOk);
    if (portOk && pairingOk) {
        options.port = port;
        options.pairingPort = pairingPort;
    }
    return options;
}

} // namespace

void RemoteServerManager::logListenerState(const velmorane::ListenerState &state)
{
    using Kind = velmorane::ListenerState::Kind;
    const QString error = state.error() ? state.error()->localizedDescription() : QString();
    switch (state.kind()) {
    case Kind::ready:
        return platform::log(QStringLiteral("✅ WebSocket listener ready on port ") + QString::number(state.port()));
    case Kind::waiting:
        return platform::log(QStringLiteral("⏳ WebSocket listener waiting: ") + error);
    case Kind::failed:
        return platform::log(QStringLiteral("❌ WebSocket listener failed: ") + error);
    case Kind::cancelled:
        return platform::log(QStringLiteral("🛑 WebSocket listener cancelled"));
    }
}

RemoteServerManager &RemoteServerManager::shared()
{
    static RemoteServerManager *instance = new RemoteServerManager(applicationOptions());
    return *instance;
}

RemoteServerManager::RemoteServerManager(Options options, QObject *parent)
    : QObject(parent), options_(std::move(options))
{
}

RemoteServerManager::~RemoteServerManager()
{
    if (started_)
        stopServer();
}

void RemoteServerManager::startServer()
{
    if (started_)
        return;
    platform::log(QStringLiteral("🌐 Starting Remote Server..."));
    computerName_ = options_.computerName ? *options_.computerName : computerName();
    PairedClientStore &store = options_.pairedClients ? *options_.pairedClients : PairedClientStore::shared();

    core_ = RemoteHostCore::create(options_.clock, RemoteCommandHandlers::create(options_.handlers));
    core_->setPairedClients(store.clients);
    // A client's first sign-in by the proof pins it; the store keeps that.
    QPointer<RemoteServerManager> manager(this);
    core_->setOnSignInPinned([manager](const QString &tokenHash) {
        // The manager is looked at on the GUI thread only.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [manager, tokenHash] {
                if (manager)
                    manager->pinPairedClient(tokenHash);
            },
            Qt::QueuedConnection);
    });

    // The pairing server.
    pairing_ = std::make_unique<RemotePairingService>(
        RemotePairingService::Options{computerName_, options_.codeClock, options_.throttleClock});
    connect(pairing_.get(), &RemotePairingService::pairingCodeIssued, this, &RemoteServerManager::announcePairingCode,
            Qt::QueuedConnection);
    // The new client can authenticate at once; the store follows on this thread.
    std::weak_ptr<RemoteHostCore> weakCore = core_;
    connect(
        pairing_.get(), &RemotePairingService::clientPaired, pairing_.get(),
        [weakCore](const QString &deviceName, const QString &tokenHash, const QDateTime &pairedAt, bool pinned) {
            if (auto core = weakCore.lock())
                core->addPairedClient(PairedClient{deviceName, tokenHash, pairedAt, pinned});
        },
        Qt::DirectConnection);
    connect(pairing_.get(), &RemotePairingService::clientPaired, this, &RemoteServerManager::savePairedClient,
            Qt::QueuedConnection);
    RemotePairingService *service = pairing_.get();
    pairingServer_ = std::make_unique<velmorane::HTTPPairingServer>(
        [service](const velmorane::HTTPPairingServer::Request &request) { return service->handle(request); });
    auto pairingStarted = pairingServer_->start(options_.pairingPort);
    if (pairingStarted) {
        pairingListeningPort_ = *pairingStarted;
        platform::log(QStringLiteral("✅ Pairing server started on ") + QString::number(pairingListeningPort_));
    } else {
        platform::log(QStringLiteral("⚠️ Failed to start pairing server: ")
                      + pairingStarted.error().localizedDescription());
    }

    // The WebSocket listener. Its states are told as they come, on its thread.
    listener_ = std::make_unique<velmorane::WebSocketListener>(options_.clock);
    listener_->setOnConnection([weakCore](std::shared_ptr<velmorane::NWTransport> transport) {
        if (auto core = weakCore.lock())
            core->accept(std::move(transport));
        else
            transport->close();
    });
    connect(listener_.get(), &velmorane::WebSocketListener::stateChanged, listener_.get(), &logListenerState,
            Qt::DirectConnection);
    auto listening = listener_->listen(options_.address, options_.port);
    started_ = true;
    if (listening)
        listeningPort_ = *listening;

    // Advertised once the port listened on is known.
    if (options_.advertise) {
        advertiser_ = std::make_unique<velmorane::BonjourAdvertiser>(
            computerName_.isEmpty() ? QStringLiteral("Zendarlowe Mac") : computerName_,
            QString::fromLatin1(serviceType), listeningPort_ ? listeningPort_ : options_.port);
        advertiser_->setOnError([](const velmorane::Error &error) {
            platform::log(QStringLiteral("⚠️ Bonjour advertisement failed: ") + error.localizedDescription());
        });
        advertiser_->start();
    }
}

void RemoteServerManager::stopServer()
{
    platform::log(QStringLiteral("🛑 Stopping Remote Server..."));
    if (listener_)
        listener_->stop();
    listener_.reset();
    if (pairingServer_)
        pairingServer_->stop();
    pairingServer_.reset();
    if (pairing_)
        pairing_->clear();
    pairing_.reset();
    if (advertiser_)
        advertiser_->stop();
    advertiser_.reset();
    if (core_)
        core_->stop();
    core_.reset();
    listeningPort_ = 0;
    pairingListeningPort_ = 0;
    started_ = false;
}

void RemoteServerManager::pairedClientsChanged()
{
    if (!core_)
        return;
    PairedClientStore &store = options_.pairedClients ? *options_.pairedClients : PairedClientStore::shared();
    core_->setPairedClients(store.clients);
}

void RemoteServerManager::announcePairingCode(const QString &code)
{
    platform::AppNotifications::shared().post(QString::fromLatin1(showPairingCodeNotification), code);
    emit pairingCodeIssued(code);
    if (!options_.notify) {
        platform::log(QStringLiteral("⚠️ [Server] pairing notification not delivered, rely on in-app alert"));
        return;
    }
    platform::NotificationCenter &center =
        options_.notifications ? *options_.notifications : platform::NotificationCenter::shared();
    platform::NotificationCenter::Request request;
    request.title = platform::localized(QStringLiteral("notification.pairing.title"));
    request.body = platform::localizedFormat(QStringLiteral("notification.pairing.body"), code);
    request.category = QString::fromLatin1(pairingCategory);
    request.userInfo = {{QStringLiteral("pairingCode"), code}};
    center.post(request, [](bool shown, const QString &error) {
        if (shown)
            return;
        if (!error.isEmpty())
            platform::log(QStringLiteral("⚠️ 发送配对通知失败: ") + error);
        platform::log(QStringLiteral("⚠️ [Server] pairing notification not delivered, rely on in-app alert"));
    });
}

void RemoteServerManager::pinPairedClient(const QString &tokenHash)
{
    PairedClientStore &store = options_.pairedClients ? *options_.pairedClients : PairedClientStore::shared();
    for (const PairedClient &client : std::as_const(store.clients)) {
        if (client.tokenHash == tokenHash && !client.protectedSignIn) {
            PairedClient pinned = client;
            pinned.protectedSignIn = true;
            store.upsertPairedClient(pinned);
            return;
        }
    }
}

void RemoteServerManager::savePairedClient(const QString &deviceName, const QString &tokenHash,
                                           const QDateTime &pairedAt, bool protectedSignIn)
{
    PairedClientStore &store = options_.pairedClients ? *options_.pairedClients : PairedClientStore::shared();
    store.upsertPairedClient(PairedClient{deviceName, tokenHash, pairedAt, protectedSignIn});
    if (core_)
        core_->pairedClientSaved(tokenHash);
    emit pairedClientSaved();
}

} // namespace vazu::remote
