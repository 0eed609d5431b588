#include "window/OutputTextView.h"
#include "window/core/ANSIParser.h"

#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace vazu;

namespace {

TEST(OutputTextViewTest, ReportsTheWidestLineOncePerNewText)
{
    OutputTextView view;
    QList<qreal> widths;
    view.onContentWidth = [&](qreal w) { widths << w; };
    view.resize(300, 100);
    view.show();

    view.setStyledText(ANSIParser::parse(QStringLiteral("\x1b[31mred\x1b[0m\na much longer line"), true));
    view.setStyledText(ANSIParser::parse(QStringLiteral("\x1b[31mred\x1b[0m\na much longer line"), true));
    QCoreApplication::processEvents();
    ASSERT_EQ(widths.size(), 1);
    EXPECT_DOUBLE_EQ(widths[0], OutputTextView::widestLineWidth("a much longer line"));
    EXPECT_GT(widths[0], OutputTextView::widestLineWidth("red"));
    EXPECT_EQ(view.toPlainText(), "red\na much longer line");

    view.setStyledText(StyledText{});
    QCoreApplication::processEvents();
    ASSERT_EQ(widths.size(), 2);
    EXPECT_EQ(widths[1], 0);
}

TEST(OutputTextViewTest, AFreshViewGivenNoOutputReportsNoWidth)
{
    // Reporting 0 here would shrink a new window below its first width.
    for (const bool colours : {true, false}) {
        OutputTextView view;
        QList<qreal> widths;
        view.onContentWidth = [&](qreal w) { widths << w; };
        view.setStyledText(ANSIParser::parse(QString(), colours));
        QCoreApplication::processEvents();
        EXPECT_TRUE(widths.isEmpty()) << "colours " << colours;
    }
}

TEST(OutputTextViewTest, LongLinesScrollSidewaysInsteadOfWrapping)
{
    OutputTextView view;
    view.resize(200, 100);
    view.show();
    view.setStyledText(ANSIParser::parse(QString(500, 'x'), true));
    QCoreApplication::processEvents();
    EXPECT_EQ(view.document()->blockCount(), 1);
    EXPECT_EQ(view.document()->firstBlock().layout()->lineCount(), 1);
    EXPECT_GT(view.horizontalScrollBar()->maximum(), 0);
}

TEST(OutputTextViewTest, ClickingNeverTakesTheFocusFromTheInput)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *input = new QLineEdit;
    auto *view = new OutputTextView;
    layout->addWidget(input);
    layout->addWidget(view);
    window.show();
    input->setFocus();
    view->setStyledText(ANSIParser::parse(QStringLiteral("some output"), true));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(view->focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(view->hasFocus());
    EXPECT_TRUE(view->isReadOnly());

    std::unique_ptr<QMenu> menu(view->makeContextMenu());
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->shortcut(), QKeySequence::Copy);
    EXPECT_EQ(menu->actions()[1]->shortcut(), QKeySequence::SelectAll);
}

} // namespace

namespace {

TEST(OutputTextViewTest, LinesAreColouredAsTheyComeIntoView)
{
    QStringList lines;
    for (int i = 0; i < 300; ++i)
        lines << QStringLiteral("\x1b[31mred %1\x1b[0m plain").arg(i);
    OutputTextView view;
    view.resize(300, 100);
    view.show();
    view.setStyledText(ANSIParser::parse(lines.join('\n'), true));
    QCoreApplication::processEvents();
    QTextDocument *document = view.document();
    ASSERT_EQ(document->blockCount(), 300);
    const auto formatsOf = [&](int block) { return document->findBlockByNumber(block).layout()->formats(); };
    ASSERT_FALSE(formatsOf(0).isEmpty());
    EXPECT_EQ(formatsOf(0).first().start, 0);
    EXPECT_EQ(formatsOf(0).first().length, 5); // "red 0"
    EXPECT_TRUE(formatsOf(299).isEmpty());

    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    ASSERT_FALSE(formatsOf(299).isEmpty());
    EXPECT_EQ(view.toPlainText().count('\x1b'), 0);

    // The same text uncoloured carries no formats.
    view.setStyledText(ANSIParser::parse(lines.join('\n'), false));
    QCoreApplication::processEvents();
    EXPECT_TRUE(formatsOf(0).isEmpty());
}

} // namespace
