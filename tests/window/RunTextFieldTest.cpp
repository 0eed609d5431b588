#include "window/RunTextField.h"

#include <QDialog>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTextLayout>
#include <QTextBlock>
#include <QUrl>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <functional>

using vazu::RunTextField;

namespace {

// A window that records the keys that reach it past the field.
class Host : public QWidget {
public:
    QList<int> keysSeen;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() < Qt::Key_Shift || event->key() > Qt::Key_ScrollLock)
            keysSeen << event->key();
    }
};

class RunTextFieldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto *layout = new QVBoxLayout(&host);
        field = new RunTextField;
        layout->addWidget(field);
        field->onEnter = [this] { calls << "enter"; };
        field->onOptionEnter = [this] { calls << "optionEnter"; };
        field->onTab = [this] { calls << "tab"; };
        field->onUp = [this]() -> std::optional<QString> {
            calls << "up";
            return upResult;
        };
        field->onDown = [this]() -> std::optional<QString> {
            calls << "down";
            return downResult;
        };
        field->onTextChanged = [this](const QString &text) { bound = text; };
        host.resize(600, 100);
        host.show();
        field->setFocus();
    }

    void type(const QString &text, int caret)
    {
        field->setBoundText(text);
        QTextCursor cursor = field->textCursor();
        cursor.setPosition(caret);
        field->setTextCursor(cursor);
        calls.clear();
    }

    Host host;
    RunTextField *field = nullptr;
    QStringList calls;
    QString bound;
    std::optional<QString> upResult;
    std::optional<QString> downResult;
};

TEST_F(RunTextFieldTest, ReturnKeyTable)
{
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char *call; // nullptr: a line break is inserted
    };
    const Case cases[] = {
        {Qt::Key_Return, Qt::NoModifier, "enter"},
        {Qt::Key_Enter, Qt::KeypadModifier, "enter"},
        {Qt::Key_Return, Qt::AltModifier, "optionEnter"},
        {Qt::Key_Return, Qt::AltModifier | Qt::ShiftModifier, "optionEnter"},
        {Qt::Key_Enter, Qt::AltModifier | Qt::KeypadModifier, "optionEnter"},
        {Qt::Key_Return, Qt::ShiftModifier, nullptr},
        {Qt::Key_Return, Qt::ControlModifier, nullptr},
    };
    for (const Case &c : cases) {
        type("ls", 2);
        QTest::keyClick(field, c.key, c.modifiers);
        if (c.call) {
            EXPECT_EQ(calls, QStringList{c.call}) << c.key << " " << c.modifiers.toInt();
            EXPECT_EQ(field->toPlainText(), "ls");
        } else {
            EXPECT_TRUE(calls.isEmpty());
            EXPECT_EQ(field->toPlainText(), "ls\n");
            EXPECT_EQ(bound, "ls\n");
        }
    }
    EXPECT_TRUE(host.keysSeen.isEmpty());
}

TEST_F(RunTextFieldTest, TabCompletesAndShiftTabIndents)
{
    type("git st", 6);
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_EQ(calls, QStringList{"tab"});
    EXPECT_EQ(field->toPlainText(), "git st");

    QTest::keyClick(field, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(field->toPlainText(), "git st    ");
    EXPECT_EQ(field->textCursor().position(), 10);
    EXPECT_EQ(bound, "git st    ");

    // A selection is replaced by the four spaces.
    type("abcdef", 1);
    QTextCursor cursor = field->textCursor();
    cursor.setPosition(4, QTextCursor::KeepAnchor);
    field->setTextCursor(cursor);
    QTest::keyClick(field, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(field->toPlainText(), "a    ef");
    EXPECT_EQ(field->textCursor().position(), 5);
    EXPECT_EQ(host.keysSeen, QList<int>{});
}

TEST_F(RunTextFieldTest, UpAndDownWalkTheHistoryOnlyFromTheEdgeLines)
{
    // Second line of two: the caret moves, nothing is called.
    type("first\nsecond", 9);
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(field->document()->findBlock(field->textCursor().position()).blockNumber(), 0);

    // First line, middle: onUp; with no entry the caret stays.
    type("first\nsecond", 2);
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(calls, QStringList{"up"});
    EXPECT_EQ(field->textCursor().position(), 2);

    // An entry replaces the text and puts the caret at the very end, also
    // past characters outside the basic plane.
    upResult = QString::fromUtf8("echo 🚀🚀");
    type("ls", 1);
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(field->toPlainText(), QString::fromUtf8("echo 🚀🚀"));
    EXPECT_EQ(bound, QString::fromUtf8("echo 🚀🚀"));
    EXPECT_EQ(field->textCursor().position(), field->toPlainText().size());

    // Down in the middle of a one-line text: the only line is the last.
    type("abc", 1);
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(calls, QStringList{"down"});

    // Down on the first of two lines moves the caret; on the line before a
    // final empty line it counts as the last line.
    type("one\ntwo", 1);
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_TRUE(calls.isEmpty());
    type("one\n", 1);
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(calls, QStringList{"down"});
}

TEST_F(RunTextFieldTest, ArrowsWithAModifierLeaveTheHistoryAlone)
{
    for (const Qt::KeyboardModifier modifier :
         {Qt::ShiftModifier, Qt::AltModifier, Qt::ControlModifier, Qt::MetaModifier}) {
        for (const Qt::Key key : {Qt::Key_Up, Qt::Key_Down}) {
            type("one line", 3);
            QTest::keyClick(field, key, modifier);
            EXPECT_TRUE(calls.isEmpty()) << "key " << key << " modifier " << modifier;
        }
    }
    // The keypad's arrows are bare arrows.
    type("one line", 3);
    QTest::keyClick(field, Qt::Key_Up, Qt::KeypadModifier);
    EXPECT_EQ(calls, QStringList{"up"});
}

TEST_F(RunTextFieldTest, LinesAreTwentyEightHighWithTheTextCentred)
{
    field->setFixedHeight(44); // the launcher's field: 8 + 28 + 8
    QCoreApplication::processEvents();
    type("first", 2);
    const QRect caret = field->cursorRect();
    EXPECT_EQ(field->viewport()->height(), RunTextField::lineHeight);
    EXPECT_NEAR(caret.top() + caret.height() / 2.0, RunTextField::lineHeight / 2.0, 1.0);
    EXPECT_NEAR(caret.top(), (RunTextField::lineHeight - caret.height()) / 2.0, 0.5);

    // A second line lies one band lower; clicking it puts the caret there.
    type("first\nsecond", 8);
    field->verticalScrollBar()->setValue(0);
    const QRect second = field->cursorRect();
    type("first\nsecond", 2);
    field->verticalScrollBar()->setValue(0);
    EXPECT_EQ(second.top() - field->cursorRect().top(), RunTextField::lineHeight);
    EXPECT_EQ(field->document()->firstBlock().layout()->lineCount(), 1);
}

// The launcher's field shows one 28 px line: a long command that wraps keeps
// the caret's line in view, also after the width changes, and never shows a
// scroll bar in the field.
TEST_F(RunTextFieldTest, ALongCommandKeepsTheCaretsLineInViewWithoutAScrollBar)
{
    field->setFixedHeight(44);
    const QString longCommand = QStringLiteral("echo ") + QString(40, QLatin1Char('a')) + QLatin1Char(' ')
                                + QString(40, QLatin1Char('b')) + QLatin1Char(' ') + QString(40, QLatin1Char('c'));
    // The line shown is the caret's: the caret stands in the 28 px band.
    const auto caretInView = [&] {
        const QRect caret = field->cursorRect();
        return caret.top() >= 0 && caret.center().y() < field->viewport()->height();
    };
    const struct {
        const char *name;
        int caret; // -1: the end
        int width;
    } cases[] = {
        {"end, narrow", -1, 300},  {"end, wider", -1, 460},  {"end, narrow again", -1, 260},
        {"start, narrow", 0, 300}, {"start, wider", 0, 700}, {"end, widest", -1, 900},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (field->toPlainText() != longCommand)
            QTest::keyClicks(field, longCommand);
        QTextCursor cursor = field->textCursor();
        cursor.setPosition(c.caret < 0 ? static_cast<int>(longCommand.size()) : c.caret);
        field->setTextCursor(cursor);
        host.resize(c.width, 100);
        QCoreApplication::processEvents();
        EXPECT_TRUE(caretInView()) << field->cursorRect().top() << " in " << field->viewport()->height();
        EXPECT_FALSE(field->verticalScrollBar()->isVisible());
    }
}

TEST_F(RunTextFieldTest, EscapeGoesNoFurtherWithOrWithoutACancelAction)
{
    type("ls", 2);
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(host.keysSeen.isEmpty());
    int cancels = 0;
    field->onCancel = [&] { ++cancels; };
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(host.keysSeen.isEmpty());
    EXPECT_EQ(field->toPlainText(), "ls");
}

TEST_F(RunTextFieldTest, DroppedFilesBecomeQuotedWordsAtTheCaret)
{
    type("ls ", 3);
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/tmp/my file.txt"), QUrl::fromLocalFile("/tmp/plain.txt")});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(field->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(field->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(field->toPlainText(), "ls \"/tmp/my file.txt\" /tmp/plain.txt");
    EXPECT_EQ(bound, field->toPlainText());
    EXPECT_EQ(field->textCursor().position(), field->toPlainText().size());

    QMimeData text;
    text.setText("rm -rf /");
    QDropEvent refused(QPointF(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(field->viewport(), &refused);
    EXPECT_FALSE(refused.isAccepted());
    EXPECT_EQ(field->toPlainText(), "ls \"/tmp/my file.txt\" /tmp/plain.txt");

    // Characters the shell would read are escaped inside the quotes.
    type("", 0);
    EXPECT_TRUE(field->insertDroppedPaths({"/tmp/$HOME `x` \"q\""}));
    EXPECT_EQ(field->toPlainText(), "\"/tmp/\\$HOME \\`x\\` \\\"q\\\"\"");
}

TEST_F(RunTextFieldTest, BoundTextReplacesOnlyWhenDifferent)
{
    type("hello world", 3);
    int writes = 0;
    field->onTextChanged = [&](const QString &) { ++writes; };
    field->setBoundText("hello world");
    EXPECT_EQ(field->textCursor().position(), 3);
    field->setBoundText("other");
    EXPECT_EQ(field->toPlainText(), "other");
    EXPECT_EQ(writes, 0); // a bound value is not echoed back as an edit
}

TEST_F(RunTextFieldTest, FocusRequestGivesUpWhileASheetIsShown)
{
    auto *sheet = new QDialog(&host);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->show();
    field->clearFocus();
    field->focusWithRetries(3);
    // The field tries again every 50 ms: a timer of that length started after
    // each try fires after the next one, so the third has run the last try.
    int markers = 0;
    std::function<void()> marker = [&] {
        if (++markers < 3)
            QTimer::singleShot(50, &host, marker);
    };
    QTimer::singleShot(50, &host, marker);
    ASSERT_TRUE(QTest::qWaitFor([&] { return markers == 3; }, 5000));
    EXPECT_FALSE(field->hasFocus());
    sheet->hide();
    host.activateWindow();
    if (QTest::qWaitForWindowActive(&host, 1000)) {
        field->focusWithRetries(3);
        EXPECT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 1000));
    }
}

} // namespace
