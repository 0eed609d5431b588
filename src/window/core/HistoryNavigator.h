#pragma once

#include "stores/HistoryEntry.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace vazu {

class CommandHistory;

// The Up/Down walk through the ranked history in the launcher's input.
//
// Up takes, on its first press, every history entry ranked by frecency
// (count / (days since last use + 1), stable), saves the typed text and
// shows the best command; further presses go down the ranking and stay at
// its end. Down walks back and finally returns the saved text. end() forgets
// the walk (the view model calls it whenever the input changes for another
// reason), so the next Up ranks afresh. Main thread.
class HistoryNavigator {
public:
    // A copy of all entries (taken under the history's lock).
    using EntriesSource = std::function<QList<HistoryEntry>()>;

    std::optional<QString> historyUp(const QString &currentInput, const EntriesSource &entries, const QDateTime &now);
    std::optional<QString> historyDown();
    void end();

    int historyIndex() const { return historyIndex_; }
    const QStringList &historyCommands() const { return historyCommands_; }
    const QString &currentInputBackup() const { return currentInputBackup_; }
    bool isNavigating() const { return !historyCommands_.isEmpty(); }

    // Highest frecency first, stable for equal scores; a last use in the
    // future counts as now.
    static void sortHistoryByScore(QList<HistoryEntry> &entries, const QDateTime &now);

    // All entries of the store, copied while holding its lock only.
    static QList<HistoryEntry> copyEntries(CommandHistory &history);

private:
    int historyIndex_ = -1;
    QStringList historyCommands_;
    QString currentInputBackup_;
};

} // namespace vazu
