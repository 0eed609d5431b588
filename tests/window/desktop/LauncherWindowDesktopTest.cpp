// The launcher window under a window manager (openbox, on a server of its
// own: see scripts/with-window-manager.sh). The manager answers every move
// and resize a moment later, and re-frames a window whose decoration
// changes; these are the cases that only show there.

#include "platform/UserDefaults.h"
#include "stores/AppSettings.h"
#include "window/BorderlessWindow.h"
#include "window/ContentView.h"
#include "window/SessionWindow.h"
#include "window/HistorySearchView.h"
#include "window/SudoPasswordDialog.h"
#include "window/X11WindowPlace.h"
#include "window/core/CommandViewModel.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>

using namespace vazu;
using platform::UserDefaults;

namespace {

// How far a window may move when it gains or loses its title bar.
constexpr int titleBarAllowance = 40;

bool managed()
{
    return qEnvironmentVariable("VAZU_TEST_WINDOW_MANAGER") == QLatin1String("openbox");
}

// Waits until what read() returns has not changed for 300 ms (the manager
// has answered), at most 5 s, and returns it.
template <typename Read>
auto settled(Read read)
{
    auto last = read();
    QElapsedTimer still;
    still.start();
    QElapsedTimer total;
    total.start();
    while (total.elapsed() < 5000) {
        QTest::qWait(20);
        const auto now = read();
        if (now != last) {
            last = now;
            still.restart();
        } else if (still.elapsed() >= 300) {
            break;
        }
    }
    return last;
}

// The window's client area once the manager has answered every request.
// (Its frame is no measure: Qt learns the new frame margins of a
// re-decorated window only later.)
QRect settledGeometry(QWidget *window)
{
    return settled([window] { return window->geometry(); });
}

// Whether the window is active once the manager has answered the pointer.
bool settledActivation(QWidget *window)
{
    return settled([window] { return window->isActiveWindow(); });
}

// Runs xdotool, whose input reaches the window manager as a user's does;
// what it printed, or nothing when it failed.
std::optional<QByteArray> xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(5000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

bool pointer(const QStringList &arguments)
{
    return xdotool(arguments).has_value();
}

// Where the X server has the window's own area, asked of the server by
// xwininfo (xdotool's getwindowgeometry adds the window's offset in its
// frame once more: a title bar's height for a classic window).
QPoint serverPosition(QWidget *window)
{
    QPoint position(-1, -1);
    QProcess process;
    process.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window->winId())});
    if (!process.waitForFinished(5000))
        return position;
    for (QByteArray line : process.readAllStandardOutput().split('\n')) {
        line = line.trimmed();
        if (line.startsWith("Absolute upper-left X:"))
            position.setX(line.mid(22).trimmed().toInt());
        else if (line.startsWith("Absolute upper-left Y:"))
            position.setY(line.mid(22).trimmed().toInt());
    }
    return position;
}

// Whether the X server has the window at `wanted` within 5 s.
bool serverReaches(QWidget *window, QPoint wanted)
{
    return QTest::qWaitFor([&] { return serverPosition(window) == wanted; }, 5000);
}

bool haveTools()
{
    return !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()
           && !QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty();
}

class LauncherWindowDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!managed())
            GTEST_SKIP() << "no window manager (scripts/with-window-manager.sh runs these)";
    }
    void TearDown() override { UserDefaults::standard().remove(AppSettings::Key::mainUIMode); }

    std::unique_ptr<SessionWindow> open(const char *mode)
    {
        UserDefaults::standard().setString(AppSettings::Key::mainUIMode, mode);
        auto session = std::make_unique<SessionWindow>(false);
        session->window()->placeForFirstShow();
        session->window()->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(session->window()));
        settledGeometry(session->window());
        return session;
    }

    // A lite bar, shown and active, for the cases that drive the pointer.
    std::unique_ptr<SessionWindow> openActiveLiteBar()
    {
        auto session = open("lite");
        session->window()->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(session->window()));
        return session;
    }
};

// Sets a long line as the output, which widens the window about its centre
// with its top edge staying, and checks that on the server against where
// the window was (`from`, its first width); returns where it is then.
QPoint widenAndCheckItsPlace(SessionWindow *session, QPoint from)
{
    BorderlessWindow *window = session->window();
    session->viewModel()->setOutputText(QString(170, QLatin1Char('x')));
    const QRect wide = settledGeometry(window);
    EXPECT_GT(wide.width(), BorderlessWindow::firstContentWidth);
    const QPoint widened = serverPosition(window);
    EXPECT_NEAR(widened.x() + wide.width() / 2, from.x() + BorderlessWindow::firstContentWidth / 2, 2);
    EXPECT_EQ(widened.y(), from.y());
    return widened;
}

// Each live switch of the mode keeps the window where it was: a width
// change after it widens the window about its old centre, its top edge
// staying put, instead of from the screen's corner.
TEST_F(LauncherWindowDesktopTest, ModeSwitchKeepsTheWindowsPlaceForTheNextWidthChange)
{
    auto session = open("classic");
    BorderlessWindow *window = session->window();
    CommandViewModel *model = session->viewModel();
    const char *switches[] = {"lite", "classic", "lite", "classic", "lite"};
    int round = 0;
    for (const char *mode : switches) {
        SCOPED_TRACE(std::string(mode) + " #" + std::to_string(++round));
        const QRect before = settledGeometry(window);
        UserDefaults::standard().setString(AppSettings::Key::mainUIMode, mode);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->mode() == AppSettings::mainUIMode(); }, 2000));
        const QRect switched = settledGeometry(window);
        // The manager may keep the frame's corner or the client area's: the
        // window moves by its title bar at most.
        EXPECT_NEAR(switched.left(), before.left(), 2);
        EXPECT_NEAR(switched.top(), before.top(), titleBarAllowance);

        // A long line widens the window; an empty output keeps that width.
        model->setOutputText(round % 2 ? QString(170, QLatin1Char('x')) : QStringLiteral("short"));
        const QRect resized = settledGeometry(window);
        EXPECT_NE(resized.width(), switched.width());
        EXPECT_NEAR(resized.center().x(), switched.center().x(), 2);
        EXPECT_NEAR(resized.top(), switched.top(), 2);
    }
}

// The classic window's height is the one its content reports, whatever the
// output and however quickly the width changes with it.
TEST_F(LauncherWindowDesktopTest, ClassicHeightFollowsTheContentThroughWidthChanges)
{
    auto session = open("classic");
    BorderlessWindow *window = session->window();
    CommandViewModel *model = session->viewModel();
    QStringList tabbed;
    for (int i = 0; i < 6; ++i)
        tabbed << QStringLiteral("%1\tname-%1\t%2\tsomething longer here").arg(i).arg(i * 1000);
    const QString outputs[] = {
        tabbed.join('\n'),
        QString(400, QLatin1Char('y')),
        QString(),
        QStringLiteral("one line"),
        QString(200, QLatin1Char('z')) + QStringLiteral("\nsecond\nthird\nfourth"),
        QString(),
    };
    int step = 0;
    for (const QString &output : outputs) {
        SCOPED_TRACE("output #" + std::to_string(++step));
        // The run empties the output, the result follows at once: both
        // heights and a width change are asked for in quick succession.
        model->setOutputText(QString());
        QCoreApplication::processEvents();
        model->setOutputText(output);
        settledGeometry(window);
        EXPECT_EQ(window->height(), session->contentView()->reportedHeight());
        EXPECT_EQ(window->currentGeometry(), window->geometry());
    }
}

// The sudo sheet hangs from the top of the launcher's content: nothing of
// it stands out above the title bar, in either mode.
// Both sheets, the sudo password and the history search (which openbox put
// at the top of the screen when left to place it).
TEST_F(LauncherWindowDesktopTest, SheetsStayBelowTheTitleBar)
{
    for (const char *mode : {"classic", "lite"}) {
        for (const bool history : {false, true}) {
            SCOPED_TRACE(std::string(mode) + (history ? " history" : " sudo"));
            auto session = open(mode);
            const QRect content = settledGeometry(session->window());
            QDialog *sheet = nullptr;
            if (history) {
                session->viewModel()->setShowHistoryPanel(true);
                sheet = session->contentView()->historySheet();
            } else {
                session->contentView()->sudoDialog()->present();
                sheet = session->contentView()->sudoDialog();
            }
            ASSERT_NE(sheet, nullptr);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
            settledGeometry(sheet);
            EXPECT_GE(sheet->frameGeometry().top(), content.top());
            EXPECT_LE(sheet->frameGeometry().top(), content.top() + titleBarAllowance);
            EXPECT_NEAR(sheet->frameGeometry().center().x(), content.center().x(), 2);
            sheet->reject();
        }
    }
}

// A click on the lite bar's background is no leaving: the window manager
// never takes the pointer, and the program stays active. A drag hands the
// move to the manager, which holds the focus meanwhile: every deactivation
// then falls within the move, and the window is active again after it.
TEST_F(LauncherWindowDesktopTest, ClickOnTheLiteBarKeepsItActiveAndADragMovesIt)
{
    if (!haveTools())
        GTEST_SKIP() << "no xdotool or xwininfo";
    auto session = openActiveLiteBar();
    BorderlessWindow *window = session->window();

    // What hides the launcher when leaving hides it: a deactivation of the
    // program while none of its windows is being moved.
    int leavings = 0;
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, window, [&](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive && !window->isBeingMoved())
            ++leavings;
    });

    settledGeometry(window);
    const QPoint before = serverPosition(window);
    // 10 px below the bar's top edge, in its middle: the bar's background.
    const QPoint start = before + QPoint(window->width() / 2, 10);
    const QString x = QString::number(start.x()), y = QString::number(start.y());
    ASSERT_TRUE(pointer({"mousemove", x, y, "click", "1"}));
    EXPECT_TRUE(settledActivation(window));
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isBeingMoved());
    EXPECT_EQ(leavings, 0);
    settledGeometry(window);
    EXPECT_EQ(serverPosition(window), before);

    // A drag by the background, in steps as a hand moves.
    ASSERT_TRUE(pointer({"mousemove", x, y, "mousedown", "1"}));
    for (int step = 1; step <= 10; ++step) {
        ASSERT_TRUE(
            pointer({"mousemove", QString::number(start.x() + 8 * step), QString::number(start.y() + 5 * step)}));
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(pointer({"mouseup", "1"}));
    EXPECT_TRUE(settledActivation(window));
    settledGeometry(window);
    // By the pointer's travel: the point pressed stays under the pointer.
    EXPECT_EQ(serverPosition(window) - before, QPoint(80, 50));
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isBeingMoved());
    EXPECT_EQ(leavings, 0);
}

// Each case runs in a process of its own, so the window opened here is the
// process's first: the one whose position Qt can read as 0,0 while openbox
// frames it. Qt's idea is the server's once the window shows, and stays so
// through a width change, a hide and a second show: what is placed from it
// (resizes, sheets, the completion panel) starts where the window is.
TEST_F(LauncherWindowDesktopTest, TheFirstWindowIsWhereTheServerHasIt)
{
    if (!haveTools())
        GTEST_SKIP() << "no xdotool or xwininfo";
    for (const char *mode : {"lite", "classic"}) {
        SCOPED_TRACE(mode);
        auto session = open(mode);
        BorderlessWindow *window = session->window();
        const QPoint placed = serverPosition(window);
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->geometry().topLeft() == serverPosition(window); }, 5000))
            << "Qt has " << window->geometry().x() << "," << window->geometry().y() << ", the server " << placed.x()
            << "," << placed.y();

        const QPoint widened = widenAndCheckItsPlace(session.get(), placed);
        // The launcher's own reading of the server agrees with xwininfo's.
        const std::optional<QRect> read = x11::serverGeometry(*window->windowHandle());
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->topLeft(), widened);
        EXPECT_EQ(read->size(), window->size());

        window->hide();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 5000));
        EXPECT_FALSE(x11::serverGeometry(*window->windowHandle()).has_value()) << "a hidden window is not viewable";
        session->ensureOnScreen();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        settledGeometry(window);
        EXPECT_EQ(serverPosition(window), widened);
        EXPECT_EQ(window->geometry().topLeft(), widened);
    }
}

// A drag of the lite bar's background keeps the point pressed under the
// pointer all the way: the move starts past the drag distance, yet from the
// press, so the window neither trails the pointer by that distance nor jumps
// where Qt's idea of its position was stale. Afterwards a width change
// starts from where the user put it.
TEST_F(LauncherWindowDesktopTest, ADragKeepsThePointPressedUnderThePointer)
{
    if (!haveTools())
        GTEST_SKIP() << "no xdotool or xwininfo";
    auto session = openActiveLiteBar();
    BorderlessWindow *window = session->window();
    settledGeometry(window);
    const QPoint before = serverPosition(window);
    const QPoint start = before + QPoint(window->width() / 2, 10);
    ASSERT_TRUE(pointer({"mousemove", QString::number(start.x()), QString::number(start.y()), "mousedown", "1"}));
    const QPoint step(9, 6); // past the drag distance at once
    bool following = false;
    for (int i = 1; i <= 8; ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        const QPoint at = start + i * step;
        ASSERT_TRUE(pointer({"mousemove", QString::number(at.x()), QString::number(at.y())}));
        // The first step goes past the drag distance and starts the move.
        if (i == 1) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return window->isBeingMoved(); }, 5000));
            continue;
        }
        // From the window manager's first motion on, the window is where the
        // pointer's travel from the press puts it. (The manager may take the
        // pointer only after a later step, when the machine is busy: until
        // then the window stays where it was.)
        const QPoint wanted = before + i * step;
        if (following) {
            EXPECT_TRUE(serverReaches(window, wanted))
                << "at " << serverPosition(window).x() << "," << serverPosition(window).y();
        } else if (serverReaches(window, wanted)) {
            following = true;
        } else {
            const QPoint now = serverPosition(window);
            ASSERT_EQ(now, before) << "moved to " << now.x() << "," << now.y() << ", not with the point pressed";
        }
    }
    EXPECT_TRUE(following);
    ASSERT_TRUE(pointer({"mouseup", "1"}));
    EXPECT_TRUE(settledActivation(window));
    const QPoint after = before + 8 * step;
    EXPECT_TRUE(serverReaches(window, after));
    EXPECT_FALSE(window->isBeingMoved());
    widenAndCheckItsPlace(session.get(), after);
}

} // namespace
