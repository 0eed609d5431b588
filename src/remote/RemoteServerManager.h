#pragma once

// RemoteServerManager: the host side of remote control. startServer()
// advertises the host over DNS-SD ("_zendarlowe._tcp", the computer's name,
// "Zendarlowe Mac" when it has none), starts the HTTP pairing server
// (RemotePairingService) and the WebSocket listener (RemoteHostCore does the
// rest); stopServer() ends all three and forgets every channel, the pairing
// session and the pending sessions.
//
//     auto &server = RemoteServerManager::shared();   // ports 52731 and 52732
//     server.startServer();
//     connect(&server, &RemoteServerManager::pairingCodeIssued, ...);
//     ...
//     server.pairedClientsChanged();   // after removing a paired client
//     server.stopServer();
//
// A code drawn by a hello is announced by a desktop notification (category
// "ZendarlowePairingCode", action "OPEN_SETTINGS") and by the in-process
// notification "ShowRemotePairingCode" (object: the code), and by the
// pairingCodeIssued signal. A client that pairs is saved to the paired
// clients' store and can authenticate at once.
//
// The WebSocket listener's states are logged as it reports them, on its own
// thread ("✅ WebSocket listener ready on port ", "⏳ ... waiting: ", "❌ ...
// failed: ", "🛑 ... cancelled"); a listener that failed is not restarted:
// startServer() does nothing until stopServer() has run.
//
// Main thread: every method, every signal. Ports are constructor options so
// that tests run side by side (0: any free port; listeningPort() tells).

#include "remote/RemoteCommandHandlers.h"
#include "remote/RemotePairingService.h"

#include "corvessan/PairingCode.h"
#include "velmorane/Clock.h"

#include <QHostAddress>
#include <QObject>
#include <QString>

#include <memory>

namespace velmorane {
class BonjourAdvertiser;
class HTTPPairingServer;
class ListenerState;
class WebSocketListener;
} // namespace velmorane

namespace vazu {
class PairedClientStore;
namespace platform {
class NotificationCenter;
}
} // namespace vazu

namespace vazu::remote {

class RemoteHostCore;

class RemoteServerManager : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 defaultPort = 52731;
    static constexpr quint16 defaultPairingPort = 52732;
    static constexpr const char *serviceType = "_zendarlowe._tcp";
    static constexpr const char *pairingCategory = "ZendarlowePairingCode";
    static constexpr const char *openSettingsAction = "OPEN_SETTINGS";
    static constexpr const char *showPairingCodeNotification = "ShowRemotePairingCode";

    struct Options {
        quint16 port = defaultPort;
        quint16 pairingPort = defaultPairingPort;
        QHostAddress address = QHostAddress::Any;
        bool advertise = true;
        bool notify = true;                                    // post the desktop notification
        std::optional<QString> computerName;                   // absent: the system's
        std::shared_ptr<velmorane::Clock> clock;               // idle limits, session ages
        corvessan::PairingCode::Clock codeClock;               // pairing codes' wall clock
        PairingThrottle::Clock throttleClock;                  // pairing throttle
        PairedClientStore *pairedClients = nullptr;            // null: the shared store
        platform::NotificationCenter *notifications = nullptr; // null: the shared one
        RemoteCommandHandlers::Options handlers;
    };

    static RemoteServerManager &shared();

    explicit RemoteServerManager(Options options, QObject *parent = nullptr);
    ~RemoteServerManager() override;

    void startServer();
    void stopServer();
    bool isStarted() const { return started_; }

    // The ports listened on; 0 when not listening.
    quint16 listeningPort() const { return listeningPort_; }
    quint16 pairingListeningPort() const { return pairingListeningPort_; }

    // Re-reads the paired clients: removed clients lose their sessions and
    // channels at once, and their running commands end (SIGTERM to each
    // process group, SIGKILL 1 s later).
    void pairedClientsChanged();

    // For tests and the figures.
    std::shared_ptr<RemoteHostCore> core() const { return core_; }

    // The log line of each state the WebSocket listener reports (any thread).
    static void logListenerState(const velmorane::ListenerState &state);

signals:
    void pairingCodeIssued(const QString &code);
    // A client that paired has been saved to the paired clients' store.
    void pairedClientSaved();

private:
    void announcePairingCode(const QString &code);
    void pinPairedClient(const QString &tokenHash);
    void savePairedClient(const QString &deviceName, const QString &tokenHash, const QDateTime &pairedAt,
                          bool protectedSignIn);

    Options options_;
    QString computerName_;
    bool started_ = false;
    quint16 listeningPort_ = 0;
    quint16 pairingListeningPort_ = 0;
    std::shared_ptr<RemoteHostCore> core_;
    std::unique_ptr<RemotePairingService> pairing_;
    std::unique_ptr<velmorane::HTTPPairingServer> pairingServer_;
    std::unique_ptr<velmorane::WebSocketListener> listener_;
    std::unique_ptr<velmorane::BonjourAdvertiser> advertiser_;
};

} // namespace vazu::remote
