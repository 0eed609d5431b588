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
#include <QTest>
#include <gtest/gtest.h>

using namespace vazu;
using platform::UserDefaults;

namespace {

// How far a window may move when it gains or loses its title bar.
constexpr int titleBarAllowance = 40;

bool managed()
{
    return qEnvironmentVariable("VAZU_TEST_WINDOW_MANAGER") == QLatin1String("openbox");
}

// Waits until the window's client area has kept its place and size for
// 300 ms (the manager has answered every request), at most 5 s. (Its frame
// is no measure: Qt learns the new frame margins of a re-decorated window
// only later.)
QRect settledGeometry(QWidget *window)
{
    QRect last = window->geometry();
    QElapsedTimer still;
    still.start();
    QElapsedTimer total;
    total.start();
    while (total.elapsed() < 5000) {
        QTest::qWait(20);
        const QRect now = window->geometry();
        if (now != last) {
            last = now;
            still.restart();
        } else if (still.elapsed() >= 300) {
            break;
        }
    }
    return last;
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

} // namespace
