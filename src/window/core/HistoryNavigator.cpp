/*
 * Steps through a ranked snapshot of the command history, which the first historyUp takes and
 * end() drops. Index -1 stands for the typed text, 0 for the best command, and larger values lie
 * further down the ranking.
 */
#include "window/core/HistoryNavigator.h"

#include "stores/CommandHistory.h"

namespace vazu {

std::optional<QString> HistoryNavigator::historyUp(const QString &currentInput, const EntriesSource &entries,
                                                   const QDateTime &now)
{
    if (historyCommands_.isEmpty()) {
        QList<HistoryEntry> ranked = entries ? entries() : QList<HistoryEntry>{};
        sortHistoryByScore(ranked, now);
        historyCommands_.clear();
        historyCommands_.reserve(ranked.size());
        for (const HistoryEntry &entry : ranked)
            historyCommands_.append(entry.command);
        currentInputBackup_ = currentInput;
        historyIndex_ = -1;
        // The list stays empty here, so the next Up asks the source again.
        if (historyCommands_.isEmpty())
            return std::nullopt;
    }
    if (historyIndex_ == -1)
        historyIndex_ = 0;
    else if (historyIndex_ < historyCommands_.size() - 1)
        ++historyIndex_;
    return historyCommands_.at(historyIndex_);
}

std::optional<QString> HistoryNavigator::historyDown()
{
    if (historyCommands_.isEmpty())
        return std::nullopt;
    if (historyIndex_ > 0) {
        --historyIndex_;
        return historyCommands_.at(historyIndex_);
    }
    if (historyIndex_ == 0) {
        // The snapshot is kept, so another Up starts at 0 with the same ranking and the same saved
        // text.
        historyIndex_ = -1;
        return currentInputBackup_;
    }
    // The typed text is already showing; there is nothing to replace it with.
    return std::nullopt;
}

void HistoryNavigator::end()
{
    historyIndex_ = -1;
    historyCommands_.clear();
    currentInputBackup_.clear();
}

void HistoryNavigator::sortHistoryByScore(QList<HistoryEntry> &entries, const QDateTime &now)
{
    CommandHistory::sortByFrecency(entries, now);
}

QList<HistoryEntry> HistoryNavigator::copyEntries(CommandHistory &history)
{
    return history.allEntries();
}

} // namespace vazu
