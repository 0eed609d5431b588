#pragma once

// RemoteHostsEditor: what the Remote pane changes, without widgets. As a
// host: host mode (the setting "vazu.remote.allowControl" and the host
// server), the paired clients and the access policy. As a client: the saved
// hosts. Every change goes to its store at once; the pane then reads the
// lists again through this object.
//
//     core::RemoteHostsEditor editor(core::RemoteServices::shared());
//     editor.setAllowControl(true);              // stores the key, starts the server
//     editor.removePairedClient(client);         // the server drops its channels at once
//     editor.removeRemoteHost(host);             // token and cached session go too
//
// A revoked client loses its open channels at once (the server re-reads the
// paired clients); a removed host loses its Keychain token and the cached
// session key. The policy edits hold the policy store's lock only around
// the change and save after releasing it.
//
// Main thread only; the services outlive the editor.

#include "stores/PairedClient.h"
#include "stores/RemoteCapability.h"
#include "stores/RemoteHost.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <set>

namespace vazu {
class KeychainHelper;
class PairedClientStore;
class RemoteAccessPolicyStore;
class RemoteHostStore;
namespace remote {
class RemoteConnectionManager;
class RemoteServerManager;
} // namespace remote
} // namespace vazu

namespace vazu::settings::core {

// The stores and remote objects the pane and the pairing sheet work on.
struct RemoteServices {
    RemoteHostStore *hosts = nullptr;
    // Null: the shared store, opened on first use only, since opening it
    // reads the keyring (which may take long when the keyring is locked or
    // missing) and only host mode needs it.
    PairedClientStore *clients = nullptr;
    RemoteAccessPolicyStore *policy = nullptr;
    KeychainHelper *keychain = nullptr;
    remote::RemoteConnectionManager *connections = nullptr;
    remote::RemoteServerManager *server = nullptr;
    // The hosts' pairing port (every real host listens on 52732).
    quint16 pairingPort = 52732;
    // The name this machine pairs under; absent: the computer's name.
    std::optional<QString> deviceName;

    // The application's shared stores, keychain, client and server.
    static RemoteServices shared();
};

class RemoteHostsEditor {
public:
    explicit RemoteHostsEditor(RemoteServices services);

    const RemoteServices &services() const { return services_; }

    QList<RemoteHost> remoteHosts() const;
    QList<PairedClient> pairedClients() const;

    // The stored host mode (false when missing).
    static bool allowControl();
    // Stores host mode, then starts or stops the host server.
    void setAllowControl(bool on);

    // Removes every client with the same identifier, saves, and lets the
    // server drop the client's sessions and channels.
    void removePairedClient(const PairedClient &client);
    // Removes every host with the same identifier, deletes its token, saves
    // and forgets the cached session. False when the hosts' file was not
    // written.
    bool removeRemoteHost(const RemoteHost &host);

    std::set<RemoteCapability> allowedCapabilities() const;
    QStringList blockedWords() const;
    // Each returns false when the policy file was not written.
    bool setAllowed(RemoteCapability capability, bool on);
    bool addBlockedWord(const QString &word);
    bool removeBlockedWord(const QString &word);

    // "settings.remote.blocked.summary" with the word count, or
    // "settings.remote.blocked.empty".
    QString blockedWordsSummary() const;

    // "[::1]:52731" for an IPv6 literal, else "studio.local:52731".
    static QString hostAddressText(const QString &host, qint64 port);

private:
    bool savePolicyChecked();
    PairedClientStore &clientStore() const;

    RemoteServices services_;
};

} // namespace vazu::settings::core
