// Figures of the command history: recording a command in a full history
// (the caller's share, against its budget of 100 microseconds, and the whole
// write), ranking 500 records by frecency, and loading and saving a
// 500-record history.yml.

#include "stores/CommandHistory.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>

using vazu::CommandHistory;
using vazu::HistoryEntry;

namespace {

constexpr double kMainThreadBudgetMicroseconds = 100.0;

const QDateTime &baseTime()
{
    static const QDateTime base(QDate(2026, 12, 1), QTime(0, 0), Qt::UTC);
    return base;
}

void fill(CommandHistory &history, int count)
{
    std::lock_guard lock(history.readWriteLock);
    history.entries.clear();
    for (int i = 0; i < count; ++i) {
        const QString command = QStringLiteral("git commit -m \"change number %1\" --author someone").arg(i);
        history.entries.insert(command, HistoryEntry{command, 1 + i % 17, baseTime().addSecs(i * 97)});
    }
}

QList<HistoryEntry> sample(int count)
{
    QList<HistoryEntry> list;
    for (int i = 0; i < count; ++i)
        list.append(HistoryEntry{QStringLiteral("command %1").arg(i), 1 + (i * 7919) % 23,
                                 baseTime().addSecs((i * 104729) % 2'000'000)});
    return list;
}

// The caller's share: the lookup, the eviction and taking the copy that the
// save hands to the queue. The write itself runs on the store's queue and is
// waited for outside the measured time.
void BM_RecordCommandMainThreadShare(benchmark::State &state)
{
    QTemporaryDir dir;
    qint64 tick = 0;
    CommandHistory history(dir.path(), [&] { return baseTime().addSecs(1'000'000 + ++tick); });
    fill(history, CommandHistory::maxEntries);
    double totalSeconds = 0;
    int n = 0;
    for (auto _ : state) {
        const QString command = QStringLiteral("new command %1").arg(n++);
        const auto start = std::chrono::steady_clock::now();
        history.recordCommand(command);
        const auto end = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(end - start).count();
        totalSeconds += seconds;
        state.SetIterationTime(seconds);
        history.flush();
    }
    const double meanMicroseconds = n ? totalSeconds / n * 1e6 : 0;
    state.counters["mean_us"] = meanMicroseconds;
    state.counters["ratio_to_100us_budget"] = meanMicroseconds / kMainThreadBudgetMicroseconds;
}
BENCHMARK(BM_RecordCommandMainThreadShare)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Recording and waiting until the whole file is written.
void BM_RecordCommandUntilWritten(benchmark::State &state)
{
    QTemporaryDir dir;
    qint64 tick = 0;
    CommandHistory history(dir.path(), [&] { return baseTime().addSecs(1'000'000 + ++tick); });
    fill(history, CommandHistory::maxEntries);
    int n = 0;
    for (auto _ : state) {
        history.recordCommand(QStringLiteral("new command %1").arg(n++));
        history.flush();
    }
}
BENCHMARK(BM_RecordCommandUntilWritten)->Unit(benchmark::kMicrosecond);

void BM_RankFiveHundredByFrecency(benchmark::State &state)
{
    const QList<HistoryEntry> records = sample(500);
    const QDateTime now = baseTime().addSecs(2'000'000);
    for (auto _ : state) {
        QList<HistoryEntry> copy = records;
        CommandHistory::sortByFrecency(copy, now);
        benchmark::DoNotOptimize(copy.constData());
    }
    state.SetItemsProcessed(state.iterations() * records.size());
}
BENCHMARK(BM_RankFiveHundredByFrecency)->Unit(benchmark::kMicrosecond);

// The whole search the history sheet runs on each keystroke, for scale.
void BM_SearchFiveHundred(benchmark::State &state)
{
    QTemporaryDir dir;
    CommandHistory history(dir.path(), [] { return baseTime().addSecs(2'000'000); });
    fill(history, 500);
    for (auto _ : state)
        benchmark::DoNotOptimize(history.searchHistory(QStringLiteral("gcm")));
}
BENCHMARK(BM_SearchFiveHundred)->Unit(benchmark::kMicrosecond);

void BM_SaveFiveHundredRecordFile(benchmark::State &state)
{
    QTemporaryDir dir;
    CommandHistory history(dir.path());
    fill(history, 500);
    for (auto _ : state) {
        history.saveHistory();
        history.flush();
    }
}
BENCHMARK(BM_SaveFiveHundredRecordFile)->Unit(benchmark::kMicrosecond);

void BM_LoadFiveHundredRecordFile(benchmark::State &state)
{
    QTemporaryDir dir;
    {
        CommandHistory history(dir.path());
        fill(history, 500);
        history.saveHistory();
    }
    for (auto _ : state) {
        CommandHistory loaded(dir.path());
        std::lock_guard lock(loaded.readWriteLock);
        if (loaded.entries.size() != 500)
            state.SkipWithError("the file did not load whole");
    }
}
BENCHMARK(BM_LoadFiveHundredRecordFile)->Unit(benchmark::kMicrosecond);

} // namespace
