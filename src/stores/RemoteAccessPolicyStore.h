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
// Usable from any thread: `lock` guards the two policy fields. Callers that
// change them hold `lock` while they do, release it, then call savePolicy().
// checkRemoteCommand(), findBlockedWord(), addBlockedWord() and savePolicy()
// take `lock` themselves (it is not recursive). Writes run in the
// background, one after another (queue "com.zendarlowe.remoteaccesspolicy").

#include "stores/RemoteCapability.h"
#include "stores/YamlCollectionFile.h"

#include <QStringList>

#include <mutex>
#include <optional>
#include <set>

namespace vazu {

class RemoteAccessPolicyStore final {
public:
    static RemoteAccessPolicyStore &shared();

    // A store over `folder` (empty: the support folder); loads at once.
    explicit RemoteAccessPolicyStore(const QString &folder = {});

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

    // Waits for the queued writes (tests; the application quits through
    // YamlStore::flushAll()).
    void flush() { file_.flush(); }

    // The document: both fields, as one value.
    struct Policy {
        std::set<RemoteCapability> allowedCapabilities;
        QStringList blockedWords;
    };

private:
    YamlCollectionFile<Policy> file_;
};

} // namespace vazu
