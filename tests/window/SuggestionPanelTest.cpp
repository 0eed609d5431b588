/*
 * Opens a SuggestionPanel under a line edit in a real window and checks its size, place, rows and
 * header, and how it reacts to the mouse and to window activation. The fixture gives each test a
 * new window, field and panel. A test passes candidates and a selected index to show(), then reads
 * the popup back through panel(). That pointer is null after hide() or a refused show(), so
 * visibility is asserted before most reads that depend on it.
 */
#include "platform/Localization.h"
#include "window/SuggestionPanel.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using vazu::Suggestion;
using vazu::SuggestionPanel;
using Type = vazu::Suggestion::SuggestionType;

namespace {

// The texts are cand0, cand1 and so on, so no two rows share a text. A count of 0 gives an empty
// list.
QList<Suggestion> candidates(int count, Type type = Type::command)
{
    QList<Suggestion> list;
    for (int i = 0; i < count; ++i)
        list << Suggestion::make(QStringLiteral("cand%1").arg(i), type);
    return list;
}

class SuggestionPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The stretch below the field keeps it at the top. With side margins of 20 the field is
        // 600 - 40 = 560 wide, so the panel width of 480 expected below is not simply the field's
        // width. Adding the field to the layout makes it a child of the window, which deletes it.
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(20, 10, 20, 10);
        field = new QLineEdit;
        layout->addWidget(field);
        layout->addStretch();
        window.setGeometry(100, 100, 600, 200);
        window.show();
    }

    QWidget window;
    QLineEdit *field = nullptr;
    // Declared last, so it is destroyed first, while the window and the field it was shown under
    // still exist.
    SuggestionPanel panel;
};

TEST_F(SuggestionPanelTest, HeightFollowsTheRowCount)
{
    struct Case {
        int count;
        int height;
    };
    // From one to five rows the heights fit 44 plus 38 a row: 44 + 38 = 82 and 44 + 5 * 38 = 234.
    // Twelve rows stay at 234, and an empty list gets 60 rather than 44.
    for (const Case c : {Case{0, 60}, Case{1, 82}, Case{5, 234}, Case{12, 234}})
        EXPECT_EQ(SuggestionPanel::panelHeight(c.count), c.height) << c.count;
    panel.show(field, candidates(12), 0);
    ASSERT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.panel()->size(), QSize(480, 234));
    // The row count covers the whole list, not just the rows that fit into 234 pixels.
    EXPECT_EQ(panel.rowCount(), 12);
}

// Without a compositor a translucent window's clear pixels show black: the
// panel's rounded corners are then drawn opaque, in the window's colour.
TEST_F(SuggestionPanelTest, CornersAreOpaqueWithoutACompositor)
{
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(40, 40, 42));
    window.setPalette(palette);
    for (const bool compositor : {true, false}) {
        SCOPED_TRACE(compositor ? "compositor" : "none");
        // The answer is replaced before show(), because the translucent attribute has to be right
        // on the popup that this call opens.
        panel.compositorRunning = [compositor] { return compositor; };
        panel.show(field, candidates(2), 0);
        ASSERT_TRUE(panel.isVisible());
        EXPECT_EQ(panel.panel()->testAttribute(Qt::WA_TranslucentBackground), compositor);
        const QImage picture = panel.panel()->grab().toImage();
        const QColor corner = picture.pixelColor(0, 0);
        // Sampled at half width and 12 pixels above the bottom edge, away from the rounded
        // corners. The body may be slightly see-through, hence a limit of 200 and not 255.
        const QColor inside = picture.pixelColor(picture.width() / 2, picture.height() - 12);
        if (compositor) {
            EXPECT_EQ(corner.alpha(), 0);
        } else {
            EXPECT_EQ(corner.alpha(), 255);
            EXPECT_EQ(corner.rgb(), QColor(40, 40, 42).rgb()) << corner.name().toStdString();
        }
        EXPECT_GT(inside.alpha(), 200);
        // A second show() on an open panel keeps the same popup. Hiding it first makes the next
        // pass open one under the other compositor answer.
        panel.hide();
    }
}

TEST_F(SuggestionPanelTest, ShowsUnderTheFieldAndFollowsTheWindow)
{
    panel.show(field, candidates(3), 0);
    const QPoint fieldBottomLeft = field->mapToGlobal(QPoint(0, field->height()));
    // The panel's top left corner sits 4 pixels below the field's bottom left one, in screen
    // coordinates.
    EXPECT_EQ(panel.panel()->pos(), fieldBottomLeft + QPoint(0, 4));

    window.move(300, 150);
    // The move can arrive as a queued event, so the queue is emptied before the panel's new
    // position is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(panel.panel()->pos(), field->mapToGlobal(QPoint(0, field->height())) + QPoint(0, 4));

    // Tab again: the same panel window with new content and size.
    QWidget *first = panel.panel();
    panel.show(field, candidates(7), 2);
    EXPECT_EQ(panel.panel(), first);
    EXPECT_EQ(panel.panel()->height(), 234);
    // The header counts from one: index 2 of seven candidates reads 3/7.
    EXPECT_EQ(panel.headerText(), "3/7");

    panel.hide();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(panel.panel(), nullptr);
}

// The panel floats above everything: it must not stay over another of the
// program's windows (help, about) once its launcher window is left.
TEST_F(SuggestionPanelTest, HidesWhenItsWindowStopsBeingTheActiveOne)
{
    window.activateWindow();
    // The window must really be active first; otherwise activating the other one would take
    // nothing away from it and the hiding would not be exercised.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    panel.show(field, candidates(3), 0);
    QCoreApplication::processEvents();
    ASSERT_TRUE(panel.isVisible()); // showing it takes nothing from the window

    QWidget help;
    help.setGeometry(150, 150, 300, 200);
    help.show();
    help.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&help));
    EXPECT_FALSE(panel.isVisible());

    // Back in the launcher, the next Tab shows it again.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    panel.show(field, candidates(2), 1);
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.headerText(), "2/2");
}

TEST_F(SuggestionPanelTest, NothingWithoutAFieldInAWindow)
{
    // A line edit without a parent is its own top-level widget, so there is no window around it to
    // attach to. This case and the null field must both leave no popup behind.
    QLineEdit loose;
    panel.show(&loose, candidates(2), 0);
    EXPECT_EQ(panel.panel(), nullptr);
    panel.show(nullptr, candidates(2), 0);
    EXPECT_EQ(panel.panel(), nullptr);
}

TEST_F(SuggestionPanelTest, HistoryCountsOnlyForHistoryCandidatesWithACount)
{
    // Each candidate tests one condition: history with 5 uses gets a label, history with 0 does
    // not, and a workflow does not even with a count of 9. That leaves one label.
    QList<Suggestion> list{Suggestion::make("git status", Type::history, std::nullopt, 5),
                           Suggestion::make("git stash", Type::history, std::nullopt, 0),
                           Suggestion::make("deploy", Type::workflow, QString("two steps"), 9)};
    panel.show(field, list, 0);
    const auto counts = panel.panel()->findChildren<QLabel *>("historyCount");
    ASSERT_EQ(counts.size(), 1);
    // The expected text comes from the same localisation key, so the check holds in whatever
    // language the test runs.
    EXPECT_EQ(counts[0]->text(), vazu::platform::localizedFormat("suggestion.history.count", qint64(5)));
    // Outside text is shown as plain text.
    EXPECT_EQ(panel.panel()->findChildren<QLabel *>().first()->textFormat(), Qt::PlainText);
}

// A candidate longer than the panel is cut to the panel's width with an
// ellipsis: the list never grows wider than the panel, so no row loses its
// count or the end of its text beyond the right edge.
TEST_F(SuggestionPanelTest, ALongCandidateKeepsEveryRowInsideThePanel)
{
    const QString longText = QStringLiteral("echo ") + QString(300, QLatin1Char('x'));
    QList<Suggestion> list{Suggestion::make(longText, Type::history, std::nullopt, 3),
                           Suggestion::make("echo hi", Type::history, std::nullopt, 2),
                           Suggestion::make(QStringLiteral("run ") + QString(200, QLatin1Char('y')), Type::workflow,
                                            QString(200, QLatin1Char('z')), std::nullopt)};
    panel.show(field, list, 0);
    ASSERT_TRUE(panel.isVisible());
    // Lets the layout settle, since the label positions below are only meaningful after it.
    QCoreApplication::processEvents();
    QWidget *shown = panel.panel();
    const auto counts = shown->findChildren<QLabel *>("historyCount");
    ASSERT_EQ(counts.size(), 2);
    for (QLabel *label : shown->findChildren<QLabel *>()) {
        // A hidden label need not have been laid out, so its geometry proves nothing.
        if (!label->isVisible())
            continue;
        const QRect inPanel(label->mapTo(shown, QPoint(0, 0)), label->size());
        EXPECT_LE(inPanel.right(), shown->width()) << label->text().left(20).toStdString();
    }
    // The long text ends in an ellipsis and starts as the candidate does.
    QLabel *first = nullptr;
    // The other history row reads "echo hi", so "echo x" at the start can only match the long
    // candidate, even after its end has been cut off.
    for (QLabel *label : shown->findChildren<QLabel *>())
        if (label->text().startsWith(QLatin1String("echo x")))
            first = label;
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->text().endsWith(QChar(0x2026))) << first->text().right(5).toStdString();
}

TEST_F(SuggestionPanelTest, HoverSelectsAndClickApplies)
{
    QList<int> hovered;
    QList<int> clicked;
    // Both callbacks call back into the panel, as an owner would: hovering moves the selection and
    // clicking closes the panel. Closing it from inside its own click callback therefore has to
    // work.
    panel.onHover = [&](int i) {
        hovered << i;
        panel.setSelectedIndex(i);
    };
    panel.onClick = [&](int i) {
        clicked << i;
        panel.hide();
    };
    panel.show(field, candidates(7), 0);
    QWidget *row = panel.panel()->findChildren<QWidget *>("suggestionRow").at(2);
    // The enter event is built by hand and sent straight to the row, so the result does not hang
    // on where the real pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(row, &enter);
    QCoreApplication::processEvents();
    EXPECT_EQ(hovered, QList<int>{2});
    EXPECT_EQ(panel.headerText(), "3/7");
    QTest::mouseClick(row, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(clicked, QList<int>{2});
    EXPECT_FALSE(panel.isVisible());
}

} // namespace
