#pragma once

// RemoteHostStore: the remote hosts this machine can send commands to, in
// "remote_hosts.yml" of the support folder:
//
//     # Zendarlowe Remote Hosts
//     hosts:
//     - name: Studio
//       host: 192.168.1.20
//       port: 52731
//
// One shared instance, created on first use: it loads the file and then
// moves every host's token from the older Keychain account "host:port" to
// its identifier "host#port" (logged as "🔑 迁移 Keychain token: old → new").
// A token is moved only when it was read, written under the new account and
// read back equal; only then is the old item deleted. A Keychain that fails
// (locked, absent) leaves both items as they are.
//
// Main thread: callers read and edit `hosts` directly and call save()
// afterwards; upsertRemoteHost() saves itself. Saves write the whole list in
// the background, one after another (queue "com.zendarlowe.remotehosts").
// Each save emits changed() once `hosts` holds what it writes: a list shown
// elsewhere (the Remote pane) reads it again, also after a pairing that
// answered once its sheet was gone.

#include "stores/KeychainHelper.h"
#include "stores/RemoteHost.h"
#include "stores/YamlCollectionFile.h"

#include <QList>
#include <QObject>

#include <optional>

namespace vazu {

class RemoteHostStore final : public QObject {
    Q_OBJECT
public:
    static RemoteHostStore &shared();

    // A store over `folder` (empty: the support folder) whose token
    // migration goes through `keychain`; loads at once.
    explicit RemoteHostStore(KeychainHelper &keychain, const QString &folder = {});

    // The saved hosts, in the order they were first added.
    QList<RemoteHost> hosts;

    const QString &fileURL() const { return file_.fileURL(); }

    // The first host whose identifier equals `id` exactly.
    std::optional<RemoteHost> hostForID(const QString &id) const;

    // Replaces the first host with the same identifier (all three fields),
    // else appends; then saves.
    void upsertRemoteHost(const RemoteHost &host);

    void save();

    // Waits for the queued writes (tests; the application quits through
    // YamlStore::flushAll()).
    void flush() { file_.flush(); }

signals:
    void changed();

private:
    void migrateKeychainTokens();

    KeychainHelper &keychain_;
    YamlCollectionFile<QList<RemoteHost>> file_;
};

} // namespace vazu
