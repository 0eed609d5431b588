#pragma once

// HistoryEntry: one command of the history with how often and when it was
// last used; keyed by its command in CommandHistory::entries.

#include <QDateTime>
#include <QString>

namespace vazu {

struct HistoryEntry {
    QString command;
    qint64 count = 1;
    QDateTime lastUsed;

    friend bool operator==(const HistoryEntry &a, const HistoryEntry &b)
    {
        return a.command == b.command && a.count == b.count && a.lastUsed == b.lastUsed;
    }
};

} // namespace vazu
