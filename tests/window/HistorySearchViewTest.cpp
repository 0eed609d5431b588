/*
 * These tests drive a history search sheet through key presses, mouse clicks and its accessors,
 * with an in-memory list standing in for the real history. The fixture hands the sheet a search
 * function and two callbacks, then presents it; the function records the queries it receives, and
 * the callbacks record chosen commands and count closes. The last test builds its own window and
 * sheet, because it checks placement rather than input.
 */
#include "window/HistorySearchView.h"

#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <gtest/gtest.h>

using vazu::HistoryEntry;
using vazu::HistorySearchView;

namespace {

// A history search over a fixed list: entries containing the query, in list
// order (which stands for the best score first), at most 50.
HistorySearchView::Search searchOver(QStringList commands, QStringList *queries = nullptr)
{
    // The list is copied into the closure, but queries is kept as a bare pointer, so the target
    // must outlive every call of the returned function.
    return [commands, queries](const QString &query) {
        if (queries)
            *queries << query;
        QList<HistoryEntry> found;
        for (const QString &command : commands) {
            if (command.contains(query) && found.size() < 50)
                found.append({command, 2, QDateTime::currentDateTime()});
        }
        return found;
    };
}

class HistorySearchViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(600, 300);
        window.show();
    }

    void open(QStringList commands)
    {
        // A second call replaces the sheet while queries, applied and closes carry over, so a test
        // that opens repeatedly must clear what it compares.
        view = std::make_unique<HistorySearchView>(&window, searchOver(commands, &queries));
        view->onApply = [this](const QString &command) { applied << command; };
        view->onClose = [this] { ++closes; };
        view->present();
    }

    QWidget window;
    // Declared after window, so it is destroyed before the window it was given.
    std::unique_ptr<HistorySearchView> view;
    QStringList queries;
    QStringList applied;
    int closes = 0;
};

TEST_F(HistorySearchViewTest, OpensWithTheWholeHistoryUpToFiftyAndTheFirstSelected)
{
    QStringList commands;
    for (int i = 0; i < 80; ++i)
        commands << QStringLiteral("cmd%1").arg(i);
    open(commands);
    EXPECT_EQ(queries, QStringList{""});
    EXPECT_EQ(view->results().size(), 50);
    EXPECT_EQ(view->resultList()->count(), 50);
    EXPECT_EQ(view->results().first().command, "cmd0");
    EXPECT_EQ(view->selected(), 0);
    EXPECT_EQ(view->countText(), "50");
    EXPECT_TRUE(view->isVisible());
}

TEST_F(HistorySearchViewTest, ArrowsWrapAroundAndTheQueryResetsTheSelection)
{
    open({"git status", "git stash", "git log"});
    QLineEdit *field = view->searchField();
    QList<int> seen;
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(field, Qt::Key_Down);
        seen << view->selected();
    }
    // Selection starts at 0, so three presses over three rows give 1, 2, then back to 0; Up from 0
    // then lands on 2.
    EXPECT_EQ(seen, (QList<int>{1, 2, 0}));
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(view->selected(), 2);

    // Typing goes to the field; the arrows never move its cursor.
    QTest::keyClicks(field, "st");
    EXPECT_EQ(field->text(), "st");
    // Row 2 was selected, but only "git status" and "git stash" contain "st", so the old index
    // would lie past the end.
    EXPECT_EQ(view->selected(), 0);
    EXPECT_EQ(view->results().size(), 2);
    QTest::keyClick(field, Qt::Key_Left);
    EXPECT_EQ(field->cursorPosition(), 1);
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(field->cursorPosition(), 1);
    EXPECT_EQ(view->selected(), 1);
    // The cursor stands at 1, so Backspace removes the "s"; the changed text also moves the
    // selection from 1 back to 0.
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(field->text(), "t");
    EXPECT_EQ(view->selected(), 0);
}

TEST_F(HistorySearchViewTest, NoMatchesLeaveTheSheetOpen)
{
    open({"ls"});
    QTest::keyClicks(view->searchField(), "zzz");
    EXPECT_TRUE(view->results().isEmpty());
    EXPECT_EQ(view->countText(), "0");
    QTest::keyClick(view->searchField(), Qt::Key_Down);
    QTest::keyClick(view->searchField(), Qt::Key_Return);
    EXPECT_TRUE(applied.isEmpty());
    EXPECT_TRUE(view->isVisible());
}

TEST_F(HistorySearchViewTest, ReturnEnterAndAClickChooseEscapeCloses)
{
    struct Case {
        const char *name;
        std::function<void(HistorySearchView &)> choose;
    };
    const Case cases[] = {
        {"return", [](HistorySearchView &v) { QTest::keyClick(v.searchField(), Qt::Key_Return); }},
        {"keypad enter",
         [](HistorySearchView &v) { QTest::keyClick(v.searchField(), Qt::Key_Enter, Qt::KeypadModifier); }},
        {"click",
         [](HistorySearchView &v) {
             QListWidget *list = v.resultList();
             // visualItemRect is in viewport coordinates, so the click goes to the viewport, not
             // to the list itself.
             QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
         }},
    };
    for (const Case &c : cases) {
        applied.clear();
        open({"make", "make test"});
        QTest::keyClick(view->searchField(), Qt::Key_Down);
        c.choose(*view);
        EXPECT_EQ(applied, QStringList{"make test"}) << c.name;
        EXPECT_FALSE(view->isVisible()) << c.name;
        // closes is not reset between cases, so 0 here shows that no choice so far has also
        // reported a close.
        EXPECT_EQ(closes, 0) << c.name;
    }
    open({"make"});
    QTest::keyClick(view->searchField(), Qt::Key_Escape);
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(view->isVisible());
}

// Like the sudo sheet, the history sheet hangs from the top of the
// launcher's content, centred across it; left to the desktop it was centred
// on the much lower window and stood out above it (under openbox it sat at
// the top of the screen).
TEST(HistorySearchSheetTest, HangsFromTheTopOfTheWindowsContent)
{
    for (const QSize size : {QSize(600, 56), QSize(600, 140), QSize(900, 600)}) {
        SCOPED_TRACE(size.height());
        QWidget window;
        window.setGeometry(QRect(QPoint(50, 200), size));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        HistorySearchView view(&window, searchOver({"ls", "pwd"}));
        view.present();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        EXPECT_EQ(view.frameGeometry().top(), window.geometry().top());
        // QRect::center rounds to whole pixels: x 50 and width 600 give (50 + 649) / 2 = 349,
        // hence the tolerance of one.
        EXPECT_NEAR(view.frameGeometry().center().x(), window.geometry().center().x(), 1);
        view.reject();
    }
}

} // namespace
