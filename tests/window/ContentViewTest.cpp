/*
 * Drives the launcher's content view through its widgets, model and settings, and checks what is
 * run, shown and reported. The fixture gives a real command model an execute handler that only
 * notes the call and keeps its completion, so a command counts as running until the test calls
 * finish(). Width, height and title requests come back through session hooks that record them, and
 * nothing resizes the view unless a test does. Settings and the application palette are shared by
 * the process, so they are set before a view is made and put back afterwards. Much of the layout
 * work is queued, which is why expectations follow a turn of the event loop or a bounded wait.
 */
#include "platform/AppNotifications.h"
#include "platform/Localization.h"
#include "platform/UserDefaults.h"
#include "stores/AppSettings.h"
#include "window/AdaptiveWindowBackground.h"
#include "window/ContentView.h"
#include "window/HintRow.h"
#include "window/OutputTextView.h"
#include "window/RunTextField.h"
#include "window/SudoPasswordDialog.h"
#include "window/SuggestionPanel.h"
#include "window/core/ANSIFormatter.h"
#include "window/core/CommandViewModel.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTest>
#include <QTextLayout>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>

#include <unistd.h>

#include "support/Wait.h"

using namespace vazu;
using namespace std::chrono_literals;
using platform::UserDefaults;

namespace {

// What one call of the execute handler asked for; the handler's other flag is not kept.
struct RunCall {
    QString command;
    bool useSudo;
    // Without a value when no password was given, which is different from an empty one.
    std::optional<QString> password;
};

class ContentViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A choice left in the settings by another test would change the mode or turn sudo on, so
        // both are fixed before a view is made.
        UserDefaults::standard().remove(AppSettings::Key::sudoDefault);
        UserDefaults::standard().setString(AppSettings::Key::mainUIMode, "lite");
    }
    void TearDown() override
    {
        // The view goes first, because it follows the settings live and would otherwise react to
        // their removal.
        view.reset();
        UserDefaults::standard().remove(AppSettings::Key::sudoDefault);
        UserDefaults::standard().remove(AppSettings::Key::mainUIMode);
    }

    // Builds a model and a shown view from the settings as they are at this moment, so a test sets
    // the mode and scheme before calling it. The recorded runs, widths and heights carry over from
    // an earlier call.
    void make()
    {
        model = std::make_unique<CommandViewModel>();
        model->setExecuteHandler([this](const QString &command, bool, bool useSudo,
                                        const std::optional<QString> &password,
                                        CommandViewModel::ExecuteCompletion completion) {
            runs.push_back({command, useSudo, password});
            // Nothing is executed: the completion is kept, and the model stays in its running
            // state until it is called.
            pending = std::move(completion);
        });
        ContentView::SessionHooks hooks;
        hooks.setContentWidth = [this](qreal w) { widths << w; };
        hooks.setContentHeight = [this](qreal h) { heights << h; };
        hooks.refreshTitle = [this] { ++titleRefreshes; };
        view = std::make_unique<ContentView>(model.get(), hooks);
        view->resize(600, 300);
        view->show();
    }

    // Ends the run in progress with the given output. It fails if no run is waiting, and the
    // completion is cleared so that one run can't be finished twice. The turn of the event loop
    // lets queued layout work happen before the test looks.
    void finish(const QString &output)
    {
        ASSERT_TRUE(pending);
        pending(output);
        pending = nullptr;
        QCoreApplication::processEvents();
    }

    // The view works on a plain pointer to this model, so the model is declared first and
    // destroyed last.
    std::unique_ptr<CommandViewModel> model;
    std::unique_ptr<ContentView> view;
    std::vector<RunCall> runs;
    CommandViewModel::ExecuteCompletion pending;
    QList<qreal> widths;
    QList<qreal> heights;
    int titleRefreshes = 0;
};

// The values fit 20 for each line plus 20, held between 60 and 220: 3 lines give 80, 10 give 220,
// and 11 or 40 stay there. For the width it is the reported value plus 40, held between 520 and
// 1200: 600 gives 640, 300 gives 520 and 2000 gives 1200.
TEST(ContentViewSizes, OutputHeightAndWidthTables)
{
    struct Height {
        int lines;
        int pane;
    };
    for (const Height c :
         {Height{1, 60}, Height{2, 60}, Height{3, 80}, Height{10, 220}, Height{11, 220}, Height{40, 220}}) {
        QStringList lines;
        for (int i = 0; i < c.lines; ++i)
            lines << QStringLiteral("line %1").arg(i);
        EXPECT_EQ(ContentView::outputHeightFor(lines.join('\n')), c.pane) << c.lines;
    }
    EXPECT_EQ(ContentView::outputHeightFor("a\n"), 60); // a trailing line feed adds an empty piece
    struct Width {
        qreal reported;
        qreal wanted;
    };
    for (const Width c : {Width{0, 520}, Width{300, 520}, Width{600, 640}, Width{1160, 1200}, Width{2000, 1200}})
        EXPECT_EQ(ContentView::wantedWidth(c.reported), c.wanted) << c.reported;
}

// Runs the same output through both modes: the empty size, three lines, then empty again, where
// the window has to come back down.
TEST_F(ContentViewTest, WindowHeightFollowsTheOutputInBothModes)
{
    for (const char *mode : {"lite", "classic"}) {
        UserDefaults::standard().setString(AppSettings::Key::mainUIMode, mode);
        heights.clear();
        make();
        const bool lite = QString(mode) == "lite";
        EXPECT_EQ(view->windowHeight(), lite ? 56 : 140) << mode;
        model->setOutputText("one\ntwo\nthree");
        QCoreApplication::processEvents();
        EXPECT_EQ(view->windowHeight(), lite ? 160 : 200) << mode;
        // Classic reports its height too, so it shrinks and grows with the output.
        ASSERT_FALSE(heights.isEmpty()) << mode;
        // Only the lite height can be named exactly; in classic the rows may need more, so it gets
        // a lower bound.
        if (lite)
            EXPECT_EQ(heights.last(), 160);
        else
            EXPECT_GE(heights.last(), 200);
        model->setOutputText("");
        QCoreApplication::processEvents();
        if (lite) {
            EXPECT_EQ(heights.last(), 56);
        } else {
            // 140, or what the rows need where they need more: the input
            // field keeps its height in a window of the reported height.
            EXPECT_GE(heights.last(), 140);
            EXPECT_EQ(heights.last(), view->reportedHeight());
            // The hook only records heights, so the test gives the view the reported size itself,
            // as its window would.
            view->resize(600, static_cast<int>(heights.last()));
            QCoreApplication::processEvents();
            EXPECT_EQ(view->inputField()->height(), 44);
        }
    }
}

// Drives the field with real key events. Only a truly empty field is ignored.
TEST_F(ContentViewTest, ReturnRunsAndEmptyInputDoesNothing)
{
    make();
    RunTextField *field = view->inputField();
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(runs.empty());

    QTest::keyClicks(field, "   ");
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_EQ(runs.size(), 1u); // blanks are characters: handed on
    finish("");

    QTest::keyClicks(field, "echo hi");
    // The field was emptied by the run before: the three blanks would otherwise still stand in
    // front of this text.
    EXPECT_EQ(model->inputText(), "echo hi");
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].command, "echo hi");
    EXPECT_FALSE(runs[1].useSudo);
    finish("hi");
    EXPECT_EQ(model->outputText(), "hi");
}

// Alt+Return must not run anything by itself. It opens the password dialog, and the command goes
// out with sudo only once the password is confirmed there.
TEST_F(ContentViewTest, AltReturnAsksForThePasswordAndRunsWithSudoOnce)
{
    make();
    model->setInputText("apt update");
    QTest::keyClick(view->inputField(), Qt::Key_Return, Qt::AltModifier);
    ASSERT_TRUE(view->sudoDialog()->isVisible());
    EXPECT_TRUE(runs.empty());
    // The sheet's header shows its icon.
    const QList<QLabel *> labels = view->sudoDialog()->findChildren<QLabel *>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel *label) { return !label->pixmap().isNull(); }));

    QTest::keyClicks(view->sudoDialog()->passwordField(), "secret");
    QTest::keyClick(view->sudoDialog()->passwordField(), Qt::Key_Return);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(runs[0].useSudo);
    EXPECT_EQ(runs[0].password, std::optional<QString>("secret"));
    EXPECT_TRUE(view->sudoDialog()->password().isEmpty()); // nothing kept
    // Sudo was meant for that one run, so the view is back to running without it.
    EXPECT_FALSE(view->useSudo());
    finish("done");

    // Cancelling runs nothing.
    QTest::keyClick(view->inputField(), Qt::Key_Return, Qt::AltModifier);
    ASSERT_TRUE(view->sudoDialog()->isVisible());
    QTest::keyClicks(view->sudoDialog()->passwordField(), "typed");
    QTest::keyClick(view->sudoDialog()->passwordField(), Qt::Key_Escape, Qt::ControlModifier);
    EXPECT_FALSE(view->sudoDialog()->isVisible());
    // Still the one run from the first half: the password typed before cancelling led to none.
    EXPECT_EQ(runs.size(), 1u);
    EXPECT_TRUE(view->sudoDialog()->password().isEmpty());
}

// With sudo as the default the toggle is checked and locked, and a plain submit has to ask for the
// password too. The second half changes the setting under a live view, which must unlock and
// uncheck the toggle.
TEST_F(ContentViewTest, DefaultSudoChecksTheClassicToggleAndFollowsTheSetting)
{
    UserDefaults::standard().setString(AppSettings::Key::mainUIMode, "classic");
    UserDefaults::standard().setBool(AppSettings::Key::sudoDefault, true);
    make();
    EXPECT_TRUE(view->useSudo());
    ASSERT_NE(view->sudoToggle(), nullptr);
    EXPECT_TRUE(view->sudoToggle()->isChecked());
    EXPECT_FALSE(view->sudoToggle()->isEnabled());
    model->setInputText("id");
    view->submit();
    EXPECT_TRUE(view->sudoDialog()->isVisible());
    // Closes the dialog without a run, so the change of setting below meets an idle view.
    view->sudoDialog()->reject();

    UserDefaults::standard().setBool(AppSettings::Key::sudoDefault, false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->useSudo());
    EXPECT_FALSE(view->sudoToggle()->isChecked());
    EXPECT_TRUE(view->sudoToggle()->isEnabled());
}

TEST_F(ContentViewTest, WidestLineAsksForAWindowWidth)
{
    make();
    model->setOutputText(QString(300, 'x'));
    // The width is asked for some time after the text is set, so this waits up to two seconds. 300
    // characters measure beyond 1160, where the wanted width reaches its limit of 1200.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !widths.isEmpty(); }, 2000));
    EXPECT_EQ(widths.last(), 1200);
}

TEST_F(ContentViewTest, ClearingAndStartingARunKeepTheWindowWidth)
{
    make();
    model->setOutputText(QString(300, 'x'));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !widths.isEmpty(); }, 2000));
    // Forgets the request made for the long line, so any entry from here on comes from clearing or
    // from starting the run.
    widths.clear();
    view->clearOutput();
    QCoreApplication::processEvents();
    model->setInputText("ls");
    view->submit(); // the run empties the output while it goes
    QCoreApplication::processEvents();
    // Empty output must ask for no width; otherwise the window would jump to its narrowest size at
    // each start and back again with the result.
    EXPECT_TRUE(widths.isEmpty());
    finish("short");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !widths.isEmpty(); }, 2000));
    // The finished run has output again, and its short line falls to the lower limit.
    EXPECT_EQ(widths.last(), 520);
}

TEST_F(ContentViewTest, ClassicHeightFollowsEveryResultAfterTheLayoutSettles)
{
    UserDefaults::standard().setString(AppSettings::Key::mainUIMode, "classic");
    make();
    QStringList lines;
    for (int i = 0; i < 30; ++i)
        lines << QString::number(i);
    model->setOutputText(lines.join('\n'));
    QCoreApplication::processEvents();
    const qreal tall = heights.last();
    // Thirty lines fill the pane to its limit of 220. Three lines make a pane of 80 in a window of
    // 200, so 120 lies outside the pane, and 220 + 120 = 340.
    EXPECT_GE(tall, 340);

    // A refused command shows one line: the window shrinks to fit it, as a
    // window that never showed the long output would.
    model->setInputText("vim");
    view->submit();
    // The command was refused before it reached the execute handler, so the output now holds the
    // refusal and no run is waiting to be finished.
    EXPECT_TRUE(runs.empty());
    // The height may settle over several reports, so this waits for one below the tall window and
    // not just for the next one.
    ASSERT_TRUE(vazu::test::waitUntil([&] { return !heights.isEmpty() && heights.last() < tall; }, 5s));
    EXPECT_EQ(heights.last(), view->reportedHeight());
    const qreal refused = heights.last();

    // The same text in a new view gives the height to compare with. If the old view kept any trace
    // of the long output, the two would differ.
    const QString refusal = model->outputText();
    view.reset();
    heights.clear();
    make();
    model->setOutputText(refusal);
    EXPECT_TRUE(vazu::test::waitUntil([&] { return !heights.isEmpty() && heights.last() == refused; }, 5s))
        << (heights.isEmpty() ? -1 : heights.last());
}

// Checks the lock by its pixels as well as by the symbol's name, because an icon can carry the
// right name and still be drawn in the wrong colour.
TEST_F(ContentViewTest, ClassicSudoToggleShowsItsLock)
{
    UserDefaults::standard().setString(AppSettings::Key::mainUIMode, "classic");
    const QColor orange(255, 149, 0);
    // Allows for blending at the edges of the drawing: red above 215, green from 110 to 188, blue
    // below 60. Pixels that are at most half opaque don't count.
    const auto isOrange = [&](const QColor &c) {
        return c.alpha() > 128 && std::abs(c.red() - orange.red()) < 40 && std::abs(c.green() - orange.green()) < 40
               && c.blue() < 60;
    };
    const struct {
        bool defaultSudo;
        bool useSudo;
        const char *symbol;
        bool orangeLock;
    } cases[] = {
        {false, false, "lock.shield", false},
        {false, true, "lock.shield", true},
        {true, false, "lock.fill", true},
    };
    for (const auto &c : cases) {
        UserDefaults::standard().setBool(AppSettings::Key::sudoDefault, c.defaultSudo);
        make();
        QCheckBox *toggle = view->sudoToggle();
        ASSERT_NE(toggle, nullptr);
        // Clicked only while sudo is not the default, since the default locks the toggle and a
        // click would do nothing.
        if (c.useSudo)
            toggle->click();
        EXPECT_EQ(toggle->property("symbol").toString(), c.symbol) << c.symbol;
        ASSERT_FALSE(toggle->icon().isNull()) << c.symbol;
        // A locked toggle is drawn from the icon's disabled picture, so that one has to be orange
        // for the default case.
        const QIcon::Mode mode = toggle->isEnabled() ? QIcon::Normal : QIcon::Disabled;
        const QImage lock = toggle->icon().pixmap(QSize(12, 12), 1.0, mode).toImage();
        bool seenOrange = false, seenInk = false;
        for (int y = 0; y < lock.height(); ++y) {
            for (int x = 0; x < lock.width(); ++x) {
                const QColor pixel = lock.pixelColor(x, y);
                // Any visible pixel counts as ink. Without this check an empty picture would pass
                // the case that expects no orange.
                seenInk = seenInk || pixel.alpha() > 32;
                seenOrange = seenOrange || isOrange(pixel);
            }
        }
        EXPECT_TRUE(seenInk) << c.symbol;
        EXPECT_EQ(seenOrange, c.orangeLock) << c.symbol << " sudo " << c.useSudo;
        EXPECT_EQ(isOrange(toggle->palette().color(QPalette::WindowText)), c.orangeLock) << c.symbol;
        view.reset();
    }
}

// The hints stay on one line: at the classic window's widths all five show
// and the empty window is 140 high; narrower, the last hints are left out
// whole, so no dot is left dangling.
TEST_F(ContentViewTest, HintRowIsOneLineOfWholeHints)
{
    // The width limits come from the classic layout: 520 is its narrowest window, and 400 is
    // narrower than it would be in use, which forces hints to be dropped.
    UserDefaults::standard().setString(AppSettings::Key::mainUIMode, "classic");
    QStringList hints;
    // In the order shown, because the row is compared with the first entries of this list.
    for (const char *key :
         {"hint.drag.file", "hint.tab.completion", "hint.history.navigation", "hint.hide.window", "hint.shift.enter"})
        hints << platform::localized(key);
    const QString dot = QStringLiteral(" \u00B7 ");
    const struct {
        int width;
        int shown; // hints; -1: at least one, but not all
    } cases[] = {{600, 5}, {520, 5}, {400, -1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        make();
        view->resize(c.width, 300);
        QCoreApplication::processEvents();
        auto *row = qobject_cast<HintRow *>(view->hintRow());
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->height(), row->fontMetrics().height());
        // A dot left at either end would produce an empty piece here, and the check that each
        // piece is a known hint would reject it.
        const QStringList shown = row->shownText().split(dot);
        if (c.shown > 0)
            EXPECT_EQ(shown.join('|').toStdString(), hints.mid(0, c.shown).join('|').toStdString());
        else
            EXPECT_TRUE(shown.size() >= 1 && shown.size() < hints.size()) << row->shownText().toStdString();
        for (const QString &piece : shown)
            EXPECT_TRUE(hints.contains(piece)) << piece.toStdString();
        if (c.width >= 520) {
            // At the height of the empty window the layout must be content: it still reports 140
            // and the input field keeps its 44.
            view->resize(c.width, 140);
            QCoreApplication::processEvents();
            EXPECT_EQ(view->reportedHeight(), 140);
            EXPECT_EQ(view->inputField()->height(), 44);
        }
        view.reset();
    }
}

// The window is given its height once the output view shows the new text,
// so it never grows around the old picture; and every settled layout tells
// its height again, also an unchanged one (the session compares it with the
// window's own), so the two cannot drift apart.
TEST_F(ContentViewTest, HeightIsReportedWithTheNewTextInPlaceAndAfterEveryLayout)
{
    for (const char *mode : {"lite", "classic"}) {
        SCOPED_TRACE(mode);
        UserDefaults::standard().setString(AppSettings::Key::mainUIMode, mode);
        make();
        QStringList shownAtReport;
        // The fixture's view is replaced by one whose height hook also notes the text on show at
        // that moment; the model stays the same.
        ContentView *shown = view.get();
        view.reset();
        ContentView::SessionHooks hooks;
        hooks.setContentHeight = [&](qreal h) {
            heights << h;
            shownAtReport << shown->outputView()->toPlainText();
        };
        view = std::make_unique<ContentView>(model.get(), hooks);
        shown = view.get();
        view->resize(600, 300);
        view->show();
        QCoreApplication::processEvents();
        // Drops the reports of the first layout, which were made with no output.
        heights.clear();
        shownAtReport.clear();

        model->setOutputText("one\ntwo\nthree\nfour");
        QCoreApplication::processEvents();
        ASSERT_FALSE(shownAtReport.isEmpty());
        // Every report counts, not just the last: a single one with the old text would mean that
        // the window grew too early.
        for (const QString &text : std::as_const(shownAtReport))
            EXPECT_EQ(text, "one\ntwo\nthree\nfour");
        const qreal height = heights.last();

        heights.clear();
        // Brings the view to the height it asked for, so the layout that follows has nothing left
        // to change.
        view->resize(640, static_cast<int>(height));
        vazu::test::waitUntil([&] { return view->height() == static_cast<int>(height); }, 5s);
        // A layout pass without a change of size. The event is allocated with new because
        // postEvent takes ownership of it.
        QCoreApplication::postEvent(view.get(), new QEvent(QEvent::LayoutRequest));
        QCoreApplication::processEvents();
        ASSERT_FALSE(heights.isEmpty());
        EXPECT_EQ(heights.last(), height);
        view.reset();
    }
}

// Escape in the lite bar stops a running command, as the classic stop
// button does; with nothing running it does nothing.
TEST_F(ContentViewTest, EscapeInTheLiteBarStopsARunningCommand)
{
    make();
    int cancels = 0;
    // Counts the requests to stop; nothing has to be killed, as no process was started.
    model->setCancelHandler([&] { ++cancels; });
    model->setOutputText("earlier output");
    QTest::keyClick(view->inputField(), Qt::Key_Escape);
    EXPECT_EQ(cancels, 0);
    EXPECT_EQ(model->outputText(), "earlier output");

    model->setInputText("tail -f /var/log/syslog");
    view->submit();
    // The handler holds on to the completion, so the command really is in progress when Escape
    // arrives.
    ASSERT_TRUE(model->isRunning());
    QTest::keyClick(view->inputField(), Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);
    // The model leaves the running state by the cancel alone, without the completion being called,
    // and shows the cancelled message as its output.
    EXPECT_FALSE(model->isRunning());
    EXPECT_EQ(model->outputText(), platform::localized("output.cancelled"));
}

// Without a compositor the lite bar's rounded, partly clear corners and its
// see-through fill showed black and darkened grey: it is then opaque and
// square, in the window colour.
TEST_F(ContentViewTest, TheLiteBarIsOpaqueWithoutACompositor)
{
    UserDefaults::standard().setString(AppSettings::Key::mainUIMode, "lite");
    make(); // in the default style, frosted glass
    // Replaces the check for a compositor after the view was made; the rendering below has to take
    // the new answer into account.
    view->compositorRunning = [] { return false; };
    QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
    // Starting from a clear image makes any part that the view leaves unpainted show up with an
    // alpha below 255.
    image.fill(Qt::transparent);
    // DrawChildren alone leaves out Qt's own filling of the window background, which would hide a
    // corner the view did not paint.
    view->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const QColor windowColour = view->palette().color(QPalette::Active, QPalette::Window);
    // Both upper corners, which would be clear if rounded, and the middle of the bar, whose height
    // of 56 puts its centre at 28.
    for (const QPoint at : {QPoint(0, 0), QPoint(image.width() - 1, 0), QPoint(image.width() / 2, 28)}) {
        const QColor pixel = image.pixelColor(at);
        EXPECT_EQ(pixel.alpha(), 255) << at.x() << "," << at.y();
    }
    EXPECT_EQ(image.pixelColor(3, 28).rgb(), windowColour.rgb());
}

// The window's background follows the output colour scheme (Dark: dark,
// Light: light, Auto: the desktop's), so plain output and the typed command
// always stand out from it, on a light desktop and on a dark one.
TEST_F(ContentViewTest, BackgroundFollowsTheColourScheme)
{
    // The palette belongs to the whole application, so it is kept here and put back at the end for
    // later tests.
    const QPalette desktop = QApplication::palette();
    const QPalette lightDesktop = ContentView::schemePalette(AppSettings::OutputColorScheme::light);
    const QPalette darkDesktop = ContentView::schemePalette(AppSettings::OutputColorScheme::dark);
    // Both desktops with all three schemes. Only "auto" gives a result that depends on the
    // desktop.
    const struct {
        const char *desktop;
        const char *scheme;
        bool darkBackground;
    } cases[] = {
        {"light", "dark", true}, {"light", "light", false}, {"light", "auto", false},
        {"dark", "dark", true},  {"dark", "light", false},  {"dark", "auto", true},
    };
    for (const char *mode : {"lite", "classic"}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(mode) + ", " + c.desktop + " desktop, scheme " + c.scheme);
            UserDefaults::standard().setString(AppSettings::Key::mainUIMode, mode);
            QApplication::setPalette(QString(c.desktop) == "dark" ? darkDesktop : lightDesktop);
            // The view is made under "auto" and the scheme is set afterwards, so the case tests
            // the live change and not just the first painting.
            UserDefaults::standard().setString(AppSettings::Key::colorScheme, "auto");
            make();
            UserDefaults::standard().setString(AppSettings::Key::colorScheme, c.scheme);
            QCoreApplication::processEvents(); // a live change of the setting
            const auto *background = view->findChild<AdaptiveWindowBackground *>();
            // In classic the colour comes from the background widget where there is one; in the
            // lite bar it is the view's own window colour.
            const QColor fill = QString(mode) == "classic" && background
                                    ? background->fillColor()
                                    : view->palette().color(QPalette::Active, QPalette::Window);
            EXPECT_EQ(fill.lightnessF() < 0.5, c.darkBackground) << fill.name().toStdString();
            const QColor text = ANSIFormatter::plainTextColor(ANSIFormatter::resolvedColorScheme());
            // A lightness difference above 0.5 on a scale from 0 to 1 means that text and
            // background can't both be dark or both light.
            EXPECT_GT(std::abs(text.lightnessF() - fill.lightnessF()), 0.5) << text.name().toStdString();
            const QColor typed = view->inputField()->palette().color(QPalette::Text);
            EXPECT_GT(std::abs(typed.lightnessF() - fill.lightnessF()), 0.5) << typed.name().toStdString();
            view.reset();
        }
    }
    QApplication::setPalette(desktop);
    UserDefaults::standard().remove(AppSettings::Key::colorScheme);
}

// The completion panel is a window of its own: it must wear the launcher's
// scheme, not the desktop's, whichever of the two is dark.
TEST_F(ContentViewTest, CompletionPanelFollowsTheColourScheme)
{
    const QPalette desktop = QApplication::palette();
    // Only opposite pairs are tried: where desktop and scheme agree, a panel that wrongly followed
    // the desktop would pass as well.
    const struct {
        const char *desktop;
        const char *scheme;
    } cases[] = {{"light", "dark"}, {"dark", "light"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.desktop) + " desktop, scheme " + c.scheme);
        QApplication::setPalette(ContentView::schemePalette(QString(c.desktop) == "dark"
                                                                ? AppSettings::OutputColorScheme::dark
                                                                : AppSettings::OutputColorScheme::light));
        UserDefaults::standard().setString(AppSettings::Key::colorScheme, c.scheme);
        make();
        SuggestionPanel *panel = view->suggestionPanel();
        panel->show(view->inputField(),
                    {Suggestion::make("ls", Suggestion::SuggestionType::command),
                     Suggestion::make("ln", Suggestion::SuggestionType::command)},
                    0);
        ASSERT_TRUE(panel->isVisible());
        const QColor launcher = view->palette().color(QPalette::Active, QPalette::Window);
        const auto *background = panel->panel()->findChild<AdaptiveWindowBackground *>();
        ASSERT_NE(background, nullptr);
        QColor fill = background->fillColor();
        // The panel's fill may be translucent; only its colour is compared with the launcher's,
        // not its opacity.
        fill.setAlpha(255);
        EXPECT_EQ(fill.rgb(), launcher.rgb()) << fill.name().toStdString() << " " << launcher.name().toStdString();
        // The panel's first label is its counter, whose dimmed text must come from the same
        // palette as the launcher's.
        const QColor counter = panel->panel()->findChild<QLabel *>()->palette().color(QPalette::PlaceholderText);
        EXPECT_EQ(counter.rgb(), view->palette().color(QPalette::PlaceholderText).rgb());
        panel->hide();
        view.reset();
    }
    QApplication::setPalette(desktop);
    UserDefaults::standard().remove(AppSettings::Key::colorScheme);
}

// A string id sets the host and a notification without an id clears it, each with one refresh of
// the title. An id of another type, here the number 42, changes nothing and causes no refresh. The
// results are checked right after each post, with no turn of the event loop between.
TEST_F(ContentViewTest, RemoteHostNotificationSetsOrClearsTheHost)
{
    make();
    auto &hub = platform::AppNotifications::shared();
    hub.post("RemoteHostDidChange", {}, {{"hostId", "office#52731"}});
    EXPECT_EQ(model->activeRemoteHostId(), std::optional<QString>("office#52731"));
    EXPECT_EQ(titleRefreshes, 1);
    hub.post("RemoteHostDidChange", {}, {{"hostId", 42}});
    EXPECT_EQ(model->activeRemoteHostId(), std::optional<QString>("office#52731"));
    EXPECT_EQ(titleRefreshes, 1);
    hub.post("RemoteHostDidChange");
    EXPECT_EQ(model->activeRemoteHostId(), std::nullopt);
    EXPECT_EQ(titleRefreshes, 2);
}

TEST_F(ContentViewTest, LiteBarShowsOnlyProgressWhileRunning)
{
    make();
    model->setInputText("sleep 1");
    view->submit();
    // findChild also finds hidden widgets, so the pointers stay good for the checks after the run.
    auto *progress = view->findChild<QProgressBar *>();
    auto *run = view->findChild<QToolButton *>("runButton");
    auto *copy = view->findChild<QToolButton *>("copyButton");
    ASSERT_TRUE(progress && run && copy);
    EXPECT_TRUE(progress->isVisible());
    EXPECT_FALSE(run->isVisible());
    EXPECT_FALSE(copy->isVisible());
    finish("slept");
    EXPECT_FALSE(progress->isVisible());
    EXPECT_TRUE(run->isVisible());
    EXPECT_TRUE(copy->isVisible());
}

// A view switched to the other mode while shown shows what a view made in
// that mode shows: the classic background too, which is no part of a layout.
TEST_F(ContentViewTest, ModeSwitchWhileShownShowsTheWholeNewLayout)
{
    // Lists the visible parts by class and object name, sorted, so that two views compare equal
    // even if their widgets were created in a different order. isVisibleTo asks whether a part
    // would show whenever the view does.
    const auto visibleParts = [](const ContentView &shown) {
        QStringList parts;
        for (const QWidget *part : shown.findChildren<QWidget *>())
            if (part->isVisibleTo(&shown))
                parts << QString::fromLatin1(part->metaObject()->className()) + '/' + part->objectName();
        parts.sort();
        return parts.join(", ").toStdString();
    };
    for (const char *to : {"classic", "lite"}) {
        SCOPED_TRACE(to);
        UserDefaults::standard().setString(AppSettings::Key::mainUIMode, to);
        make();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get(), 5000));
        QCoreApplication::processEvents();
        // The reference: the parts of a view that was in the target mode from the start.
        const std::string fresh = visibleParts(*view);
        // Now the view starts in the opposite mode, and the setting is changed while it is shown.
        UserDefaults::standard().setString(AppSettings::Key::mainUIMode, QString(to) == "lite" ? "classic" : "lite");
        make();
        QCoreApplication::processEvents();
        UserDefaults::standard().setString(AppSettings::Key::mainUIMode, to);
        // The change, then the new widgets' queued shows.
        vazu::test::waitUntil([&] { return visibleParts(*view) == fresh; }, 5s);
        EXPECT_EQ(visibleParts(*view), fresh);
        if (QString(to) == "classic") {
            const auto *background = view->findChild<AdaptiveWindowBackground *>();
            ASSERT_NE(background, nullptr);
            EXPECT_TRUE(background->isVisible());
        }
    }
}

#ifdef __GLIBC__
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool residentSizeMeaningful = false; // the sanitizers keep freed memory in their own allocator
#else
constexpr bool residentSizeMeaningful = true;
#endif

// Closing a window that shows a large output gives its memory back to the
// system, as the view does when the next output replaces it: the C library
// would keep it for later allocations, and after large blocks were freed
// it keeps blocks of that size in its heap.
TEST(ContentViewMemory, NothingOfALargeOutputStaysOnceItsWindowIsGone)
{
    if (!residentSizeMeaningful)
        GTEST_SKIP() << "resident size says nothing under a sanitizer";
    // The second field of statm is the resident size in pages, which is turned into megabytes. -1
    // stands for a failed read and is caught by the check on `before`.
    const auto residentMB = [] {
        QFile statm(QStringLiteral("/proc/self/statm"));
        if (!statm.open(QIODevice::ReadOnly))
            return -1.0;
        const QList<QByteArray> fields = statm.readAll().split(' ');
        return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / 1e6 : -1.0;
    };
    // Each line has 45 characters, escape sequences included, so the text is 9 million characters
    // or 18 MB in UTF-16. Its colour changes make the view store formatting besides the text.
    const QString output =
        QStringLiteral("\x1b[1;31merror\x1b[0m: \x1b[38;5;196mno\x1b[m such file\n").repeated(200000);
    // Model and view live only for this call. With `thenShort` the large output is replaced before
    // they go; without it the window closes with the output still on show.
    const auto showInAWindow = [&output](bool thenShort) {
        CommandViewModel model;
        ContentView view(&model, ContentView::SessionHooks{});
        view.resize(600, 300);
        view.show();
        model.setOutputText(output);
        QCoreApplication::processEvents();
        if (thenShort)
            model.setOutputText(QStringLiteral("ok"));
    };
    // A launcher that has shown and dropped a large output before.
    showInAWindow(true);
    QCoreApplication::processEvents();
    // Measured after one full round, so fonts, caches and other one-time costs are already
    // included and don't count as growth.
    const double before = residentMB();
    ASSERT_GT(before, 0);
    showInAWindow(false);
    // The window and its model are gone; what they asked for runs on the
    // next turn of the event loop.
    QCoreApplication::processEvents();
    // The margin of 4 MB allows for small changes in the heap but is far below one 18 MB copy of
    // the output.
    EXPECT_LT(residentMB(), before + 4) << "the output is " << 2 * output.size() / 1e6 << " MB in UTF-16";
}
#endif

} // namespace
