#pragma once

// RemoteAccessPolicyStore: what remote clients may do on this machine, in
// "remote_access.yml" of the support folder: the allowed capabilities and
// the blocked words.
//
//     if (auto refusal = RemoteAccessPolicyStore::shared().checkRemoteCommand(command,
//                                                     RemoteCapability::execCommand))
//         return refuse(*refusal);   // localised text
//
// Nothing is allowed until the user allows it (also when the file is
// missing or unreadable). A command is refused when its capability is not
// allowed, or when one of its words (split like a shell line: quotes and
// backslashes honoured, split at white space and ; | & ( ) { } ` $), or the
// last "/" component of a word, equals a blocked word, ignoring case.
//
// The file is re-read when it changes on disk (a file watcher on the GUI
// thread; the reading on the store's queue, the fields then replaced on the
// GUI thread): a document that decodes replaces both fields, one that does
// not (half written, say) is ignored until it does and is not set aside, a
// file that is gone allows nothing.
// The store's own writes do not read back: while one is queued, and when
// the file holds what was last written or read, nothing is replaced.
//
// Usable from any thread: `lock` guards the two policy fields. Callers that
// change them hold `lock` while they do, release it, then call savePolicy().
// checkRemoteCommand(), findBlockedWord(), addBlockedWord() and savePolicy()
// take `lock` themselves (it is not recursive). Writes run in the
// background, one after another (queue "com.zendarlowe.remoteaccesspolicy").

#include "stores/RemoteCapability.h"
#include "stores/YamlCollectionFile.h"

#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

namespace vazu {

class RemoteAccessPolicyStore final {
public:
    static RemoteAccessPolicyStore &shared();

    // A store over `folder` (empty: the support folder); loads at once.
    explicit RemoteAccessPolicyStore(const QString &folder = {});
    ~RemoteAccessPolicyStore();
    RemoteAccessPolicyStore(const RemoteAccessPolicyStore &) = delete;
    RemoteAccessPolicyStore &operator=(const RemoteAccessPolicyStore &) = delete;

    std::set<RemoteCapability> allowedCapabilities;
    QStringList blockedWords;

    const QString &fileURL() const { return file_.fileURL(); }

    std::mutex lock;

    // Nothing when the command may run; else the localised refusal
    // ("error.remote.capability.denied", or "error.remote.blocked.word" with
    // the blocked word as stored).
    std::optional<QString> checkRemoteCommand(const QString &command, RemoteCapability capability);

    // Trims the word; appends it unless it is empty or already listed
    // (exact comparison); saves unless it was empty.
    void addBlockedWord(const QString &word);

    // Writes the allowed capabilities (in declaration order) and the words.
    void savePolicy();

    // The first blocked word, in list order and as stored, that the command
    // holds.
    std::optional<QString> findBlockedWord(const QString &command);

    // The command's words, shell-like: see the class comment. Never holds an
    // empty word; an open quote or a trailing backslash is dropped.
    static QStringList tokenizeCommand(const QString &command);

    // Waits for the queued writes, and the re-reads queued before (tests;
    // the application quits through YamlStore::flushAll()).
    void flush() { file_.flush(); }

    // Reads the file again as a change on disk does (the watcher calls it
    // on the store's queue); what it read takes effect on the GUI thread.
    void reloadFromDisk();

    // The document: both fields, as one value.
    struct Policy {
        std::set<RemoteCapability> allowedCapabilities;
        QStringList blockedWords;
        bool operator==(const Policy &) const = default;
    };

private:
    struct Watch;
    void watchFile();
    static void queueReload(const std::weak_ptr<Watch> &watch);
    void install(Policy policy);

    YamlCollectionFile<Policy> file_;
    std::mutex diskLock_; // guards onDisk_
    Policy onDisk_;       // what the file holds as far as this store knows
    std::atomic<int> pendingSaves_{0};
    std::shared_ptr<Watch> watch_;
};

} // namespace vazu
