#include "platform/UserDefaults.h"
#include "stores/AppSettings.h"
#include "window/OutputTextView.h"
#include "window/core/ANSIFormatter.h"
#include "window/core/ANSIParser.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QClipboard>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTextLayout>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <cmath>

#ifdef __GLIBC__
#include <malloc.h>
#endif

using namespace vazu;

namespace {

#ifdef __GLIBC__
// Nothing of a large output stays held once the next output shows: not the
// text, nor the room of its line table (a million lines take 4 MB there).
TEST(OutputTextViewTest, NothingOfALargeOutputStaysAfterTheNext)
{
    OutputTextView view;
    view.onContentWidth = [](qreal) {};
    view.resize(300, 100);
    view.show();
    const auto show = [&view](const QString &output) {
        view.setStyledText(ANSIParser::parse(output, true));
        QCoreApplication::processEvents();
    };
    const auto inUse = [] {
        const struct mallinfo2 info = mallinfo2();
        return info.uordblks + info.hblkhd; // the heap's and mapped blocks
    };
    show(QStringLiteral("ok\n"));
    const size_t before = inUse();
    show(QStringLiteral("1\n").repeated(1000000));
    ASSERT_EQ(view.lineCount(), 1000001);
    show(QStringLiteral("ok\n"));
    EXPECT_LT(inUse(), before + (1u << 20));
}
#endif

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
    const qreal longer = OutputTextView::widestLineWidth(ANSIParser::parse(QStringLiteral("a much longer line"), true));
    EXPECT_GT(widths[0], longer);
    EXPECT_LT(widths[0], longer + 12);
    EXPECT_GT(longer, OutputTextView::widestLineWidth(ANSIParser::parse(QStringLiteral("red"), true)));
    EXPECT_EQ(view.toPlainText(), "red\na much longer line");

    // No output (a run starting, Clear): the view is hidden and reports
    // nothing, so the window keeps its width until output comes.
    view.setStyledText(StyledText{});
    QCoreApplication::processEvents();
    EXPECT_EQ(widths.size(), 1);
    EXPECT_TRUE(view.toPlainText().isEmpty());
    view.setStyledText(ANSIParser::parse(QStringLiteral("red"), true));
    QCoreApplication::processEvents();
    ASSERT_EQ(widths.size(), 2);
    EXPECT_LT(widths[1], widths[0]);
}

// What QTextLayout draws for the line in its formats.
qreal drawnWidth(const StyledText &line)
{
    QTextLayout layout(line.text, ANSIFormatter::outputFont());
    layout.setFormats(ANSIFormatter::formatRanges(line, ColorScheme::light));
    layout.beginLayout();
    QTextLine row = layout.createLine();
    layout.endLayout();
    return row.naturalTextWidth();
}

TEST(OutputTextViewTest, WidestLineIsMeasuredInItsOwnStyles)
{
    // Symbols come from fallback faces whose italic and bold are wider than
    // the regular cell.
    const struct {
        const char *name;
        QString line;
    } cases[] = {
        {"plain", QStringLiteral("plain text ✓★⚠")},
        {"bold", QStringLiteral("\x1b[1mbold text ✓★⚠\x1b[0m")},
        {"italic", QStringLiteral("\x1b[3mitalic ✓★⚠✓★⚠\x1b[0m")},
        {"mixed", QStringLiteral("ok \x1b[3m✓★⚠\x1b[0m \x1b[1;31m✓★⚠\x1b[0m done")},
        {"italic symbols alone", QStringLiteral("\x1b[3m✓★⚠✓★⚠✓★⚠✓★\x1b[0m")},
        {"CJK and symbols", QStringLiteral("退出码 \x1b[3m会话正忙★\x1b[0m \x1b[1m漢字✓\x1b[0m")},
        {"emoji and marks", QStringLiteral("e\u0301 a\u0308 \U0001F600\x1b[3m\U0001F680\x1b[0m")},
    };
    for (const auto &c : cases) {
        const StyledText styled = ANSIParser::parse(c.line, true);
        EXPECT_NEAR(OutputTextView::widestLineWidth(styled), drawnWidth(styled), 0.5) << c.name;
    }
    // The widest line is the one drawn widest, not the longest in characters.
    const StyledText two = ANSIParser::parse(QStringLiteral("abcdefghijkl\n\x1b[3m✓★⚠✓★⚠✓★⚠✓★\x1b[0m"), true);
    const StyledText second = ANSIParser::parse(QStringLiteral("\x1b[3m✓★⚠✓★⚠✓★⚠✓★\x1b[0m"), true);
    EXPECT_NEAR(OutputTextView::widestLineWidth(two),
                std::max(drawnWidth(second), drawnWidth(ANSIParser::parse(QStringLiteral("abcdefghijkl"), true))), 0.5);
}

// Output of many short lines, where few lines are measured: a line drawn
// wider than all before it is still found, also when it has fewer characters
// than they have (wide characters, symbols from wider fallback faces).
TEST(OutputTextViewTest, WidestLineIsFoundAmongManyShortLines)
{
    QStringList digits;
    for (int i = 999000; i < 1000200; ++i)
        digits << QString::number(i);
    const struct {
        const char *name;
        QStringList lines;
    } cases[] = {
        {"digits only", digits},
        {"wide characters last", digits + QStringList{QStringLiteral("漢字漢字漢")}},
        {"wide characters among them", QStringList(digits.mid(0, 600))
                                           << QStringLiteral("漢字漢字漢") << digits.mid(600)},
        {"italic symbols", QStringList(digits) << QStringLiteral("\x1b[3m✓★⚠✓★⚠\x1b[0m")},
        {"bold accents", QStringList(digits) << QStringLiteral("\x1b[1méèàùçñöß\x1b[0m")},
        {"tabs among longer lines", QStringList(digits) << QStringLiteral("1\t2\t3")},
        {"carriage returns", QStringList{QStringLiteral("1234567\r"), QStringLiteral("12\r"),
                                         QStringLiteral("\x1b[31m123456789\x1b[0m\r")}},
    };
    for (const auto &c : cases) {
        qreal expected = 0;
        for (const QString &line : c.lines) {
            QString content = line;
            if (content.endsWith('\r'))
                content.chop(1);
            expected = std::max(expected, drawnWidth(ANSIParser::parse(content, true)));
        }
        EXPECT_NEAR(OutputTextView::widestLineWidth(ANSIParser::parse(c.lines.join('\n'), true)), expected, 0.5)
            << c.name;
    }
}

// The face the CJK run of these tests adds (fonts-cjk.conf); the other runs
// see none.
bool cjkFacePresent()
{
    return QFontDatabase::families().contains(QStringLiteral("WenQuanYi Micro Hei Mono"));
}

TEST(OutputTextViewTest, RunsWithTheFacesItsFontConfigurationNames)
{
    const QFontInfo output(ANSIFormatter::outputFont());
    EXPECT_EQ(output.family(), "DejaVu Sans Mono");
    EXPECT_EQ(cjkFacePresent(), qEnvironmentVariable("VAZU_TEST_CJK_FACE") == "1");
}

// One line of the output cap's size (a minified file, say) is wider than
// Qt's text measure holds in one piece: it keeps its true width, plain or
// coloured, and the window still asks for its widest.
TEST(OutputTextViewTest, ALineWiderThanThirtyThreeMillionPixelsKeepsItsWidth)
{
    QList<QChar> characters{QLatin1Char('x')};
    if (cjkFacePresent())
        characters << QChar(0x6F22);
    for (const QChar c : characters) {
        const qreal cell = QFontMetricsF(ANSIFormatter::outputFont()).horizontalAdvance(c);
        ASSERT_GT(cell, 0);
        // Past 2^31 / 64 pixels, and still within 10 MiB of UTF-8.
        const qsizetype count = static_cast<qsizetype>(std::ceil(34'000'000 / cell));
        ASSERT_LE(count * QString(c).toUtf8().size(), 10485760);
        const QString line(count, c);
        for (const QString &output : {line, QStringLiteral("\x1b[31m") + line + QStringLiteral("\x1b[0m")}) {
            const qreal width = OutputTextView::widestLineWidth(ANSIParser::parse(output, true));
            EXPECT_NEAR(width, count * cell, count * cell * 1e-3) << int(c.unicode()) << output.startsWith(QChar(0x1b));
        }
    }
}

// `printf "\r%d%%"`: one line, showing its last state, as in a terminal.
TEST(OutputTextViewTest, CarriageReturnsOverwriteTheLineTheyAreOn)
{
    QString progress;
    for (int percent = 0; percent <= 100; percent += 5)
        progress += QStringLiteral("\r\x1b[1m%1%\x1b[0m").arg(percent);
    OutputTextView view;
    QList<qreal> widths;
    view.onContentWidth = [&](qreal w) { widths << w; };
    view.resize(300, 100);
    view.show();
    const StyledText styled = ANSIParser::parse(progress, true);
    view.setStyledText(styled);
    QCoreApplication::processEvents();
    EXPECT_EQ(view.toPlainText(), "100%");
    EXPECT_EQ(view.lineCount(), 1);
    EXPECT_NEAR(OutputTextView::widestLineWidth(styled),
                drawnWidth(ANSIParser::parse(QStringLiteral("\x1b[1m100%"), true)), 0.5);
    ASSERT_EQ(widths.size(), 1);
}

TEST(OutputTextViewTest, ReportedWidthLeavesRoomForTheVerticalScrollBar)
{
    // Thirty lines in the tallest pane: they scroll up and down, and at the
    // reported width the widest one shows without a sideways scroll bar.
    QStringList lines;
    for (int i = 0; i < 30; ++i)
        lines << QStringLiteral("%1 ").arg(i, 2) + QString(60, 'x');
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *view = new OutputTextView;
    layout->addWidget(view);
    view->setFixedHeight(220);
    QList<qreal> widths;
    view->onContentWidth = [&](qreal w) { widths << w; };
    window.resize(300, 220);
    window.show();
    view->setStyledText(ANSIParser::parse(lines.join('\n'), true));
    QCoreApplication::processEvents();
    ASSERT_EQ(widths.size(), 1);
    window.resize(static_cast<int>(widths[0]), 220);
    QCoreApplication::processEvents();
    EXPECT_GT(view->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0);

    // A few lines need no vertical bar: the room for it goes.
    const qreal withBar = widths[0];
    widths.clear();
    view->setStyledText(ANSIParser::parse(QString(63, 'y'), true));
    QCoreApplication::processEvents();
    ASSERT_EQ(widths.size(), 1);
    EXPECT_EQ(widths[0], withBar - view->verticalScrollBar()->sizeHint().width());
    window.resize(static_cast<int>(widths[0]), 220);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0);
}

TEST(OutputTextViewTest, SameOutputIsRecolouredWhenTheSchemeChanges)
{
    auto &defaults = platform::UserDefaults::standard();
    defaults.setString(AppSettings::Key::colorScheme, "dark");
    OutputTextView view;
    view.resize(300, 100);
    view.show();
    const StyledText styled = ANSIParser::parse(QStringLiteral("\x1b[31mred\x1b[0m"), true);
    view.setStyledText(styled);
    QCoreApplication::processEvents();
    const auto red = [&] {
        const QList<QTextLayout::FormatRange> formats = view.lineFormats(0);
        return formats.isEmpty() ? QColor() : formats.first().format.foreground().color();
    };
    EXPECT_EQ(red(), ANSIFormatter::standardColor(1, false, ColorScheme::dark));

    // The view model hands on the same parsed text when the setting changes.
    defaults.setString(AppSettings::Key::colorScheme, "light");
    view.setStyledText(styled);
    QCoreApplication::processEvents();
    EXPECT_EQ(red(), ANSIFormatter::standardColor(1, false, ColorScheme::light));
    defaults.remove(AppSettings::Key::colorScheme);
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
    EXPECT_EQ(view.lineCount(), 1);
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
    ASSERT_EQ(view.lineCount(), 300);
    const auto formatsOf = [&](int line) { return view.lineFormats(line); };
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

namespace {

// Where the text position `position` of the view's text is drawn.
QPoint pointOf(OutputTextView &view, qsizetype position)
{
    const QString &text = view.toPlainText();
    const qsizetype lineStart = text.lastIndexOf(u'\n', position - 1) + 1;
    const int line = int(text.first(lineStart).count(u'\n'));
    const QFontMetricsF metrics(ANSIFormatter::outputFont());
    const qreal x = metrics.horizontalAdvance(text.sliced(lineStart, position - lineStart));
    return QPoint(int(x) + 1 - view.horizontalScrollBar()->value(),
                  int((line + 0.5) * view.lineHeight()) - view.verticalScrollBar()->value());
}

// A selection from the second line to the one before last of a thousand,
// made by a press and a Shift+click after scrolling, and by the keyboard:
// copy puts exactly that text, without escapes or styles, on the clipboard.
TEST(OutputTextViewTest, SelectsAcrossManyLinesAndCopiesTheTextShown)
{
    QStringList lines;
    QStringList shown;
    for (int i = 0; i < 1000; ++i) {
        lines << QStringLiteral("\x1b[3%1mline %2\x1b[0m \x1b[1mbold\x1b[0m tail").arg(i % 7).arg(i, 4);
        shown << QStringLiteral("line %1 bold tail").arg(i, 4);
    }
    OutputTextView view;
    view.resize(400, 200);
    view.show();
    view.setStyledText(ANSIParser::parse(lines.join('\n'), true));
    QCoreApplication::processEvents();
    const QString text = shown.join('\n');
    ASSERT_EQ(view.toPlainText(), text);

    const qsizetype from = text.indexOf(QStringLiteral("line    1")) + 2;
    const qsizetype to = text.indexOf(QStringLiteral("line  998")) + 12; // inside "bold"
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, pointOf(view, from));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, pointOf(view, from));
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier, pointOf(view, to));
    EXPECT_EQ(view.selectionStart(), from);
    EXPECT_EQ(view.selectionEnd(), to);
    view.copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text.sliced(from, to - from));
    EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasHtml());

    // Dragging selects too, and the keyboard extends a selection by
    // characters, lines and to the line's end.
    view.verticalScrollBar()->setValue(0);
    QCoreApplication::processEvents();
    const qsizetype start = text.indexOf(QStringLiteral("bold"));
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, pointOf(view, start));
    QMouseEvent move(QEvent::MouseMove, QPointF(pointOf(view, start + 4)),
                     view.viewport()->mapToGlobal(QPointF(pointOf(view, start + 4))), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(view.viewport(), &move);
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, pointOf(view, start + 4));
    EXPECT_EQ(view.selectedText(), "bold");
    QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(&view, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(&view, Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(view.selectedText(), QStringLiteral("bold tail\n") + shown[1]);
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("bold tail\n") + shown[1]);
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(view.selectedText(), text);
    // Scrolling to the selection's end shows it.
    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
}

// What is painted: each run in its colour, the selection highlighted, and
// only the lines in view laid out.
TEST(OutputTextViewTest, PaintsRunsInTheirColoursAndTheSelection)
{
    auto &defaults = platform::UserDefaults::standard();
    defaults.setString(AppSettings::Key::colorScheme, "light");
    QStringList lines;
    for (int i = 0; i < 100000; ++i)
        lines << QStringLiteral("\x1b[31m\u2588\u2588\u2588\x1b[0m \x1b[9m\x1b[34m\u2588\u2588\x1b[0m %1").arg(i);
    OutputTextView view;
    view.resize(300, 120);
    view.show();
    view.setStyledText(ANSIParser::parse(lines.join('\n'), true));
    QCoreApplication::processEvents();
    const auto hasColour = [&](const QColor &wanted) {
        const QImage image = view.viewport()->grab().toImage();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (std::abs(c.red() - wanted.red()) < 8 && std::abs(c.green() - wanted.green()) < 8
                    && std::abs(c.blue() - wanted.blue()) < 8)
                    return true;
            }
        return false;
    };
    EXPECT_TRUE(hasColour(ANSIFormatter::standardColor(1, false, ColorScheme::light)));
    EXPECT_TRUE(hasColour(ANSIFormatter::standardColor(4, false, ColorScheme::light)));
    const QColor highlight = view.palette().color(QPalette::Highlight);
    EXPECT_FALSE(hasColour(highlight));
    view.selectAll();
    EXPECT_TRUE(hasColour(highlight));
    EXPECT_FALSE(view.lineFormats(0).isEmpty());
    EXPECT_TRUE(view.lineFormats(50000).isEmpty());
    defaults.remove(AppSettings::Key::colorScheme);
}

} // namespace
