/*
 * Checks a command history through its query results, its table and its files on disk. Each test
 * works in a temporary folder with a fixed clock and fills the history by recording commands, by
 * inserting records straight into the table or by placing a file before the history is
 * constructed. Direct access to the entries goes through readWriteLock, and narrow scopes release
 * it before the history's own methods run again. Saved output is compared only after flush, and a
 * second history on the same folder stands for a restart.
 */
#include "stores/CommandHistory.h"
#include "StoreTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

using vazu::CommandHistory;
using vazu::HistoryEntry;
using vazu::test::fileText;
using vazu::test::FixedClock;
using vazu::test::fixture;
using vazu::test::putFile;
using vazu::test::utc;

namespace {

class CommandHistoryTest : public testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so no history file carries over from
    // one test to the next.
    QTemporaryDir dir;
    // The history takes its time from this clock, which lets tests compare lastUsed and age-based
    // scores exactly.
    FixedClock clock{utc(2026, 12, 26, 12)};

    // Files in the folder are read during construction, so a test that needs an existing history
    // must put the file there before it calls this.
    std::unique_ptr<CommandHistory> open() { return std::make_unique<CommandHistory>(dir.path(), clock.function()); }

    // Goes round recordCommand so that a test can choose the count and the time itself. Nothing is
    // trimmed, evicted or saved here, and a second insert under the same command replaces the
    // first record.
    static void put(CommandHistory &history, const QString &command, qint64 count, const QDateTime &lastUsed)
    {
        std::lock_guard lock(history.readWriteLock);
        history.entries.insert(command, HistoryEntry{command, count, lastUsed});
    }

    // Keeps the order of the list, so comparing the result checks the ranking as well as the
    // matches.
    static QStringList commands(const QList<HistoryEntry> &list)
    {
        QStringList out;
        for (const HistoryEntry &e : list)
            out.append(e.command);
        return out;
    }
};

} // namespace

TEST_F(CommandHistoryTest, RecordingTrimsCountsAndIgnoresBlankLines)
{
    auto history = open();
    // Trimming leaves nothing of this line, so no record is made, and even after a flush there is
    // no file.
    history->recordCommand("   \n\t");
    history->flush();
    EXPECT_FALSE(QFileInfo::exists(history->fileURL()));

    // Both spellings trim to the same key, so the second call raises the count to 2 instead of
    // adding a record. The clock moves 60 seconds in between to show that lastUsed follows the
    // latest use.
    history->recordCommand("  ls -la\n");
    clock.advance(60);
    history->recordCommand("ls -la");
    history->flush();
    std::lock_guard lock(history->readWriteLock);
    ASSERT_EQ(history->entries.size(), 1);
    const HistoryEntry entry = history->entries.value("ls -la");
    EXPECT_EQ(entry.command, "ls -la");
    EXPECT_EQ(entry.count, 2);
    EXPECT_EQ(entry.lastUsed, clock.now());
}

TEST_F(CommandHistoryTest, TheFileHoldsTheRecordsNewestFirst)
{
    auto history = open();
    // The records go in out of time order, so the expected file proves that saving sorts them.
    // YAML readers can take a plain yes as a boolean and a plain 8000 as a number, which makes
    // these commands a check that text stays text.
    put(*history, "yes", INT64_MAX, utc(2026, 1, 1));
    put(*history, "8000", 1, utc(2026, 12, 25, 9, 30, 0, 500));
    put(*history, "echo été 中文", 12, utc(2026, 12, 20, 8, 0, 0, 125));
    put(*history, "git status", 3, utc(2026, 12, 26, 10));
    history->saveHistory();
    history->flush();
    EXPECT_EQ(fileText(history->fileURL()), fixture("history.yml").toStdString());

    {
        // The inner scope gives the lock back before saveHistory runs. An empty table must still
        // replace the older file content, here with an explicit empty list.
        std::lock_guard lock(history->readWriteLock);
        history->entries.clear();
    }
    history->saveHistory();
    history->flush();
    EXPECT_EQ(fileText(history->fileURL()), "entries: []\n");
}

TEST_F(CommandHistoryTest, LoadingReadsEveryRecordBack)
{
    putFile(dir.filePath("history.yml"), fixture("history.yml"));
    auto history = open();
    std::lock_guard lock(history->readWriteLock);
    ASSERT_EQ(history->entries.size(), 4);
    // Comparing the whole record also covers the half second in its timestamp, which must survive
    // the round trip.
    EXPECT_EQ(history->entries.value("8000"), (HistoryEntry{"8000", 1, utc(2026, 12, 25, 9, 30, 0, 500)}));
    EXPECT_EQ(history->entries.value("echo été 中文").count, 12);
    EXPECT_EQ(history->entries.value("yes").count, INT64_MAX);
}

TEST_F(CommandHistoryTest, HandEditedFilesLoadAndRepeatedCommandsBecomeOneRecord)
{
    putFile(dir.filePath("history.yml"), fixture("history-handwritten.yml"));
    auto history = open();
    std::lock_guard lock(history->readWriteLock);
    // The table is keyed by command text, so records that repeat a command in the file have to be
    // merged while loading; they may not simply add to the size.
    ASSERT_EQ(history->entries.size(), 2);
    EXPECT_EQ(history->entries.value("git status"), (HistoryEntry{"git status", 3, utc(2026, 12, 26, 10)}));
    EXPECT_EQ(history->entries.value("ls"), (HistoryEntry{"ls", 16, utc(2026, 12, 24)}));
}

TEST_F(CommandHistoryTest, ACountAtTheLimitStaysThere)
{
    auto history = open();
    // One more use would overflow a signed 64-bit count, which is undefined behaviour in C++. The
    // count therefore has to stop at INT64_MAX.
    put(*history, "yes", INT64_MAX, utc(2026, 1, 1));
    history->recordCommand("yes");
    std::lock_guard lock(history->readWriteLock);
    EXPECT_EQ(history->entries.value("yes").count, INT64_MAX);
}

TEST_F(CommandHistoryTest, FiveHundredRecordsEvictTheLeastRecentlyUsed)
{
    auto history = open();
    // Times rise by 60 seconds per record, except that "cmd 0" gets 100000 seconds and so is newer
    // than "cmd 499" at 29940. Eviction that went by insertion order or name would drop the wrong
    // record.
    for (int i = 0; i < 500; ++i)
        put(*history, QString("cmd %1").arg(i), 1, utc(2026, 1, 1).addSecs(i * 60 + (i == 0 ? 100000 : 0)));
    // "cmd 1" is now the oldest.
    history->recordCommand("brand new");
    {
        std::lock_guard lock(history->readWriteLock);
        EXPECT_EQ(history->entries.size(), 500);
        EXPECT_FALSE(history->entries.contains("cmd 1"));
        EXPECT_TRUE(history->entries.contains("cmd 0"));
        EXPECT_TRUE(history->entries.contains("brand new"));
    }
    // A known command needs no new place, so nothing may be evicted. Once "cmd 2" is refreshed,
    // "cmd 3" is the oldest record and would be the one to vanish if the call evicted by mistake.
    history->recordCommand("cmd 2");
    {
        std::lock_guard lock(history->readWriteLock);
        EXPECT_EQ(history->entries.size(), 500);
        EXPECT_TRUE(history->entries.contains("cmd 3"));
        EXPECT_EQ(history->entries.value("cmd 2").count, 2);
    }
}

TEST_F(CommandHistoryTest, AnOversizedFileLoadsWholeAndEachNewCommandEvictsOne)
{
    QByteArray text = "entries:\n";
    // Each record is one second newer than the one before, which makes c0 and then c1 the next to
    // be evicted.
    for (int i = 0; i < 600; ++i)
        text += QString("- command: c%1\n  count: 1\n  lastUsed: %2\n")
                    .arg(i)
                    .arg(vazu::formatYamlTimestamp(utc(2026, 1, 1).addSecs(i)))
                    .toUtf8();
    putFile(dir.filePath("history.yml"), text);
    auto history = open();
    // Loading does not cut the 600 records down to the limit of 500. Each new command adds one and
    // removes one, so the size stays at 600 after both calls.
    history->recordCommand("one more");
    history->recordCommand("and another");
    std::lock_guard lock(history->readWriteLock);
    EXPECT_EQ(history->entries.size(), 600);
    EXPECT_FALSE(history->entries.contains("c0"));
    EXPECT_FALSE(history->entries.contains("c1"));
    EXPECT_TRUE(history->entries.contains("c2"));
}

TEST_F(CommandHistoryTest, FrecencyScores)
{
    const QDateTime now = clock.now();
    struct Case {
        qint64 count;
        // A negative value places the last use after now.
        qint64 secondsAgo;
        double score;
    };
    // The score is the count divided by one plus the age in days. Ten uses 4.5 days ago give 10 /
    // 5.5, and three uses half a day ago give 3 / 1.5 = 2.
    const Case cases[] = {
        {10, 4 * 86400 + 43200, 10.0 / 5.5},
        {2, 0, 2.0},
        {3, 43200, 2.0},
        {4, -86400, 4.0}, // in the future counts as now
    };
    for (const Case &c : cases)
        EXPECT_NEAR(CommandHistory::frecencyScore({"x", c.count, now.addSecs(-c.secondsAgo)}, now), c.score, 1e-9)
            << c.count << " " << c.secondsAgo;
}

TEST_F(CommandHistoryTest, PrefixMatchesAreCaseSensitiveRankedAndCapped)
{
    auto history = open();
    const QDateTime now = clock.now();
    // The fresh command with 2 uses outranks the older one with 10, since age lowers the latter to
    // 1.82. "Git log" would come first with its 50 uses if case were ignored.
    put(*history, "git status", 2, now);                             // 2
    put(*history, "git log", 10, now.addSecs(-(4 * 86400 + 43200))); // 1.82
    put(*history, "Git log", 50, now);
    put(*history, "grep x", 1, now);
    EXPECT_EQ(commands(history->historyPrefixMatches("gi")), (QStringList{"git status", "git log"}));
    // An empty prefix matches nothing, whereas an empty search further down lists the best
    // records.
    EXPECT_TRUE(history->historyPrefixMatches("").isEmpty());
    EXPECT_TRUE(history->historyPrefixMatches("git status --short").isEmpty());

    // With all uses at the current time, the score equals the count. Of the counts 1 to 30 the
    // best 20 remain, 30 down to 11, which belong to t29 down to t10.
    for (int i = 0; i < 30; ++i)
        put(*history, QString("make t%1").arg(i), i + 1, now);
    const auto best = history->historyPrefixMatches("make");
    ASSERT_EQ(best.size(), 20);
    EXPECT_EQ(best.front().command, "make t29");
    EXPECT_EQ(best.back().command, "make t10");
}

TEST_F(CommandHistoryTest, SearchIsASubsequenceIgnoringCase)
{
    auto history = open();
    const QDateTime now = clock.now();
    put(*history, "git status", 5, now);
    put(*history, "git stash", 1, now);
    put(*history, "ls", 9, now);
    put(*history, "echo caf\u00e9", 1, now);
    // The letters must appear in this order but may have others between them, as g, s and t do in
    // "git status". Equal matches are ranked by score, 5 before 1.
    EXPECT_EQ(commands(history->searchHistory("gst")), (QStringList{"git status", "git stash"}));
    EXPECT_EQ(commands(history->searchHistory("GST")), (QStringList{"git status", "git stash"}));
    EXPECT_EQ(commands(history->searchHistory("tsg")), QStringList{});
    // A decomposed é matches the precomposed one.
    EXPECT_EQ(commands(history->searchHistory("CAFE\u0301")), QStringList{"echo caf\u00e9"});
    // Composed and decomposed forms count as equal, but the accent itself is not dropped, so a
    // plain e does not find é.
    EXPECT_EQ(commands(history->searchHistory("cafe")), QStringList{});

    // Counts run from 100 to 159, all above the earlier records. The cap of 50 keeps 159 down to
    // 110, which are "other 59" to "other 10".
    for (int i = 0; i < 60; ++i)
        put(*history, QString("other %1").arg(i), 100 + i, now);
    const auto all = history->searchHistory("");
    ASSERT_EQ(all.size(), 50);
    EXPECT_EQ(all.front().command, "other 59");
    EXPECT_EQ(all.back().command, "other 10");
}

TEST_F(CommandHistoryTest, ALegacyJsonFileIsTakenOverOnce)
{
    putFile(dir.filePath("history.json"), fixture("history.json"));
    {
        auto history = open();
        history->flush();
        std::lock_guard lock(history->readWriteLock);
        ASSERT_EQ(history->entries.size(), 2);
        EXPECT_EQ(history->entries.value("ls -la"), (HistoryEntry{"ls -la", 4, utc(2026, 1, 1, 0, 0, 0, 500)}));
    }
    // The old file goes away once its records are in history.yml, so a later start cannot import
    // them a second time.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("history.json")));
    EXPECT_EQ(fileText(dir.filePath("history.yml")),
              "entries:\n"
              "- command: ls -la\n  count: 4\n  lastUsed: 2026-01-01T00:00:00.5Z\n"
              "- command: git status\n  count: 1\n  lastUsed: 2025-12-31T00:00:00Z\n");
}

TEST_F(CommandHistoryTest, ADamagedLegacyFileStaysAndTheHistoryStartsEmpty)
{
    putFile(dir.filePath("history.json"), fixture("history-damaged.json"));
    // Loading prints its messages from the constructor, so the capture has to begin before open is
    // called.
    testing::internal::CaptureStdout();
    auto history = open();
    history->flush();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.rfind("⚠️ 迁移旧历史失败: ", 0), 0u) << printed;
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("history.json")));
    // The new file is written although there was nothing to take over, while the damaged one stays
    // in place with its content.
    EXPECT_EQ(fileText(dir.filePath("history.yml")), "entries: []\n");
    std::lock_guard lock(history->readWriteLock);
    EXPECT_TRUE(history->entries.isEmpty());
}

TEST_F(CommandHistoryTest, AnUnreadableFileIsKeptAndTheHistoryStartsEmpty)
{
    // The count is not a number, so decoding the file fails.
    putFile(dir.filePath("history.yml"), "entries:\n- command: ls\n  count: many\n  lastUsed: 2026-01-01\n");
    testing::internal::CaptureStdout();
    auto history = open();
    history->recordCommand("pwd");
    history->flush();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.rfind("⚠️ 加载历史记录失败: ", 0), 0u) << printed;
    // The flush has written a new history.yml for "pwd", so the old content survives only if it
    // was moved aside first. The end of that name is not fixed here, hence the wildcard.
    const QStringList aside = QDir(dir.path()).entryList({"history.yml.unreadable-*"});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_NE(fileText(dir.filePath(aside.front())).find("count: many"), std::string::npos);
    std::lock_guard lock(history->readWriteLock);
    EXPECT_EQ(history->entries.keys(), QStringList{"pwd"});
}

TEST_F(CommandHistoryTest, ConcurrentRecordingLosesNothingAndTheLastSaveWins)
{
    auto history = open();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The loop variable t is captured by value because it changes while the thread runs. The
        // other captures are references, which stay valid because the threads are joined inside
        // this test.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                history->recordCommand(QString("t%1 c%2").arg(t).arg(i));
                if (i % 10 == 0)
                    history->searchHistory("c");
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    history->flush();
    CommandHistory reloaded(dir.path(), clock.function());
    std::lock_guard lock(reloaded.readWriteLock);
    // Four threads with 50 distinct commands each make 200 records. That is below the limit of
    // 500, so a lower number means a lost record and not an eviction.
    EXPECT_EQ(reloaded.entries.size(), 200);
}

// Clearing and copying the whole table take the lock themselves, so they are
// safe beside writers on other threads; a clear also writes the empty file.
TEST_F(CommandHistoryTest, ClearAllAndAllEntriesStandBesideConcurrentWriters)
{
    auto history = open();
    put(*history, "ls", 2, utc(2026, 12, 20));
    put(*history, "pwd", 1, utc(2026, 12, 21));
    QStringList copied = commands(history->allEntries());
    // Sorting makes the check independent of the order in which allEntries returns the records.
    copied.sort();
    EXPECT_EQ(copied, (QStringList{"ls", "pwd"}));

    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i)
                history->recordCommand(QString("w%1 c%2").arg(t).arg(i));
        });
    }
    for (int i = 0; i < 50; ++i) {
        EXPECT_LE(history->allEntries().size(), CommandHistory::maxEntries);
        if (i % 10 == 0)
            history->clearAll();
    }
    for (auto &writer : writers)
        writer.join();

    // Writers may add records after the last clear in the loop, so only a clear made after the
    // joins can guarantee an empty table and file.
    history->clearAll();
    history->flush();
    EXPECT_TRUE(history->allEntries().isEmpty());
    EXPECT_EQ(fileText(history->fileURL()), "entries: []\n");
}
