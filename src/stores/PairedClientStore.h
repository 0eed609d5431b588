#pragma once

// PairedClientStore: the host side's list of client devices paired with this
// machine. The list lives in one secret item (service
// "com.zendarlowe.pairedclients", account "paired_clients"), never in a
// plain file, in the same text form as the YAML data files:
//
//     # Zendarlowe Paired Clients
//     # 记录连接到当前主机的客户端
//     clients:
//     - deviceName: Laptop
//       tokenHash: 5e884898da28047151d0e56f8dc6292773603d0d6aabbdd62a11ef721d1542d8
//       pairedAt: 2026-12-26T10:31:05.25Z
//
// An older "paired_clients.yml" in the support folder (fileURL()) is moved
// into the item once: read when there is no item, written to the item, and
// deleted only after the item reads back the same text.
//
// The stored list is read once, when the store is created. When the secret
// store cannot be read (a locked or absent keyring), the list starts empty
// and no save writes over the item, so the real list is never lost; when the
// item holds text that does not decode, that text is first kept in a second
// item ("paired_clients.unreadable-<UTC time>").
//
// The token hashes are credentials: they stay in the secret item and never
// appear in a log line.
//
// Main thread: callers read and edit `clients` directly and call save()
// afterwards; upsertPairedClient() saves itself. Writes run in the
// background, one after another (queue "com.zendarlowe.pairedclients").

#include "platform/SecretStore.h"
#include "stores/PairedClient.h"
#include "stores/YamlCollectionFile.h"

#include <QList>

#include <atomic>
#include <optional>

namespace vazu {

class PairedClientStore final {
public:
    static PairedClientStore &shared();

    static QString defaultItemService() { return QStringLiteral("com.zendarlowe.pairedclients"); }
    static QString itemAccount() { return QStringLiteral("paired_clients"); }

    // A store whose list is kept in `secrets` under `itemService`, with its
    // older file in `folder` (empty: the support folder); loads at once.
    explicit PairedClientStore(platform::SecretStore &secrets, const QString &folder = {},
                               QString itemService = defaultItemService());

    const QString &itemService() const { return itemService_; }

    // The paired clients, in pairing order.
    QList<PairedClient> clients;

    // The older plain-file location, read only to move it into the item.
    const QString &fileURL() const { return file_.fileURL(); }

    // Replaces the first client with the same device name and token hash,
    // else appends; then saves.
    void upsertPairedClient(const PairedClient &client);

    // The first client whose token hash equals `tokenHash` exactly.
    std::optional<PairedClient> pairedClientForTokenHash(const QString &tokenHash) const;

    void save();

    // Waits for the queued writes (tests; the application quits through
    // YamlStore::flushAll()).
    void flush() { file_.flush(); }

private:
    void load();
    void loadLegacyFile();
    void setAsideUnreadableItem(const QByteArray &data);
    platform::Result<void> storeDocument(const QByteArray &document);

    platform::SecretStore &secrets_;
    QString itemService_;
    YamlCollectionFile<QList<PairedClient>> file_;
    // Set while loading: the item could not be read and must not be
    // overwritten.
    bool writesRefused_ = false;
    // The older file still waits to be deleted (its list is in memory, but
    // not yet in the item).
    std::atomic<bool> legacyFilePending_ = false;
};

} // namespace vazu
