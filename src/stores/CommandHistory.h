#pragma once

// CommandHistory: the commands run from the launcher, one record per distinct
// command, ranked by frecency (count / (days since last use + 1)). At most
// 500 records; a new command then evicts the least recently used one. Kept in
// "history.yml" in the support folder (no header, newest first), written on
// the "com.zendarlowe.history" queue.
//
//     auto &history = CommandHistory::shared();
//     history.recordCommand("  ls -la\n");         // records "ls -la", saves
//     auto completions = history.historyPrefixMatches("gi");  // best 20
//     auto found = history.searchHistory("gst");               // best 50
//
// Clearing and copying the whole table go through clearAll() and
// allEntries(), which take the lock themselves. Other direct access from
// outside (any thread): take readWriteLock around the access itself, and
// never call an operation of this class while holding it (the lock is not
// re-entrant):
//
//     {
//         std::lock_guard lock(history.readWriteLock);
//         history.entries.insert(command, entry);
//     }
//     history.saveHistory();
//
// Every operation may be called from any thread. Saves run in the
// background; flush() (or YamlStore::flushAll() at quit) waits for them.

#include "stores/HistoryEntry.h"
#include "stores/YamlCollectionFile.h"

#include <QHash>
#include <QList>

#include <functional>
#include <mutex>

namespace vazu {

class CommandHistory {
public:
    using Clock = std::function<QDateTime()>;

    static constexpr int maxEntries = 500;

    // The shared instance, created and loaded on first use.
    static CommandHistory &shared();

    // A store over "history.yml" in `folder` (empty: the support folder),
    // with `clock` for "now" (empty: the system clock). Loads at once.
    explicit CommandHistory(const QString &folder = {}, Clock clock = {});
    virtual ~CommandHistory();
    CommandHistory(const CommandHistory &) = delete;
    CommandHistory &operator=(const CommandHistory &) = delete;

    // The history, guarded by readWriteLock.
    QHash<QString, HistoryEntry> entries;
    mutable std::mutex readWriteLock;

    const QString &fileURL() const { return file_.fileURL(); }

    // Records one use of the trimmed line (nothing for a blank line), saves.
    virtual void recordCommand(const QString &line);
    // Records whose command begins with `prefix` (case-sensitive), best
    // frecency first, at most 20; nothing for an empty prefix.
    virtual QList<HistoryEntry> historyPrefixMatches(const QString &prefix) const;
    // Records containing the query's characters in order, ignoring case,
    // best frecency first, at most 50; an empty query matches all.
    virtual QList<HistoryEntry> searchHistory(const QString &query) const;
    // Writes the whole history, newest first, in the background.
    virtual void saveHistory();

    // Empties the table, then saves it.
    void clearAll();
    // A copy of every record, in no order.
    QList<HistoryEntry> allEntries() const;

    // Waits until every save asked for so far is written.
    void flush();

    QDateTime now() const;

    // count / (max(0, days since lastUsed) + 1), days fractional.
    static double frecencyScore(const HistoryEntry &entry, const QDateTime &now);
    // Stable, highest score first.
    static void sortByFrecency(QList<HistoryEntry> &list, const QDateTime &now);
    // Stable, newest lastUsed first.
    static void sortByLastUsed(QList<HistoryEntry> &list);

protected:
    virtual void loadHistory();
    virtual void loadYAML();
    // Takes over a legacy "history.json"; true on success.
    virtual bool migrateJSON(const QString &path);

private:
    Clock clock_;
    YamlCollectionFile<QHash<QString, HistoryEntry>> file_;
};

} // namespace vazu
