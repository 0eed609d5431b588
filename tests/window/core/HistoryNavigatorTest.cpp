#include "window/core/HistoryNavigator.h"

#include <gtest/gtest.h>

#include "QtPrinters.h"

using namespace vazu;

namespace {

const QDateTime kNow = QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);

HistoryEntry entry(const char *command, qint64 count, double daysAgo)
{
    return HistoryEntry{command, count, kNow.addMSecs(qint64(-daysAgo * 86'400'000.0))};
}

} // namespace

TEST(HistoryNavigatorTest, WalksTheRankingAndBack)
{
    // Scores: A 10/(9+1) = 1.0, B about 2.0, C 1/(0.5+1) = 0.67.
    const QList<HistoryEntry> entries = {entry("A", 10, 9), entry("C", 1, 0.5), entry("B", 2, 0.001)};
    HistoryNavigator nav;
    auto source = [&] { return entries; };

    struct Step {
        bool up;
        std::optional<QString> shows;
    };
    const std::vector<Step> steps = {
        {true, "B"},  {true, "A"},  {true, "C"},      {true, "C"}, // stays at the end
        {false, "A"}, {false, "B"}, {false, "typed"}, {false, std::nullopt},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        const auto got = steps[i].up ? nav.historyUp("typed", source, kNow) : nav.historyDown();
        EXPECT_EQ(got, steps[i].shows) << "step " << i;
    }
}

TEST(HistoryNavigatorTest, EdgeCases)
{
    HistoryNavigator nav;
    // Empty history: nothing either way.
    EXPECT_EQ(nav.historyUp(
                  "x", [] { return QList<HistoryEntry>{}; }, kNow),
              std::nullopt);
    EXPECT_EQ(nav.historyDown(), std::nullopt);

    // One entry: Up shows it again and again; Down restores the text.
    const QList<HistoryEntry> one = {entry("only", 1, 1)};
    EXPECT_EQ(nav.historyUp(
                  "mine", [&] { return one; }, kNow),
              "only");
    EXPECT_EQ(nav.historyUp(
                  "ignored", [&] { return one; }, kNow),
              "only");
    EXPECT_EQ(nav.historyDown(), "mine");

    // After end(), the next Up ranks afresh and saves the new text.
    QList<HistoryEntry> changing = {entry("old", 1, 1)};
    EXPECT_EQ(nav.historyUp(
                  "t1", [&] { return changing; }, kNow),
              "only"); // walk still under way
    nav.end();
    EXPECT_EQ(nav.historyIndex(), -1);
    EXPECT_TRUE(nav.historyCommands().isEmpty());
    EXPECT_EQ(nav.historyUp(
                  "t2", [&] { return changing; }, kNow),
              "old");
    EXPECT_EQ(nav.currentInputBackup(), "t2");
}

TEST(HistoryNavigatorTest, Ranking)
{
    QList<HistoryEntry> list = {entry("ten times, 9 days ago", 10, 9), entry("twice today", 2, 0),
                                entry("future", 3, -5), entry("once an hour ago", 1, 1.0 / 24)};
    HistoryNavigator::sortHistoryByScore(list, kNow);
    QStringList order;
    for (const HistoryEntry &e : list)
        order.append(e.command);
    // A use in the future counts as now (score 3).
    EXPECT_EQ(order, QStringList({"future", "twice today", "ten times, 9 days ago", "once an hour ago"}));
}
