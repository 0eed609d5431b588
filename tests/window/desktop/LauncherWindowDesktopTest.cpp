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

// Where the X server has the window (Qt's geometry of a frameless window
// under openbox can read 0,0 for a while after it is shown).
QPoint serverPosition(QWidget *window)
{
    QPoint position;
    const auto shell =
        xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::number(window->winId())});
    for (const QByteArray &line : shell.value_or(QByteArray()).split('\n')) {
        if (line.startsWith("X="))
            position.setX(line.mid(2).toInt());
        else if (line.startsWith("Y="))
            position.setY(line.mid(2).toInt());
    }
    return position;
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
};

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
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "no xdotool";
    auto session = open("lite");
    BorderlessWindow *window = session->window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));

    // What hides the launcher when leaving hides it: a deactivation of the
    // program while none of its windows is being moved.
    int leavings = 0;
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, window, [&](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive && !window->isBeingMoved())
            ++leavings;
    });

    // Qt's idea of where the window is, which the move starts from, made
    // the server's.
    settledGeometry(window);
    const QPoint before = serverPosition(window);
    window->move(before);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->geometry().topLeft() == before; }, 5000));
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
    const QPoint after = serverPosition(window);
    EXPECT_NEAR(after.x() - before.x(), 80, 8);
    EXPECT_NEAR(after.y() - before.y(), 50, 8);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isBeingMoved());
    EXPECT_EQ(leavings, 0);
}

} // namespace
