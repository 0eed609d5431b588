#include "platform/UserDefaults.h"
#include "stores/AppSettings.h"
#include "window/BorderlessWindow.h"
#include "window/ContentView.h"
#include "window/SessionManager.h"
#include "window/SessionWindow.h"
#include "window/core/CommandViewModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <gtest/gtest.h>

#include "support/Wait.h"

using namespace vazu;
using namespace std::chrono_literals;
using platform::UserDefaults;

namespace {

void closeAndSettle(SessionWindow *session)
{
    session->window()->close();
    QCoreApplication::processEvents();
}

TEST(SessionManagerTest, ActiveSessionRules)
{
    SessionManager manager;
    EXPECT_EQ(manager.activeSession(), nullptr);
    SessionWindow *first = manager.createSession();
    SessionWindow *second = manager.createSession();
    EXPECT_EQ(manager.activeSession(), second); // no last active: the newest
    EXPECT_FALSE(first->window()->isVisible());

    // An older window becoming the active one makes its session active.
    first->onBecomeKey();
    EXPECT_EQ(manager.activeSession(), first);

    SessionWindow *third = manager.openNewSessionWindow();
    EXPECT_TRUE(third->hasShown);
    EXPECT_TRUE(third->window()->isVisible());
    EXPECT_EQ(third->window()->width(), 600);
    EXPECT_EQ(manager.activeSession(), third);
}

TEST(SessionManagerTest, ClosingAShownWindowRemovesItsSession)
{
    SessionManager manager;
    SessionWindow *hidden = manager.createSession();
    SessionWindow *older = manager.openNewSessionWindow();
    SessionWindow *newer = manager.openNewSessionWindow();
    ASSERT_EQ(manager.sessions().size(), 3);

    // A window that was never shown reports no close.
    closeAndSettle(hidden);
    EXPECT_EQ(manager.sessions().size(), 3);

    // Closing another window leaves the last active one.
    closeAndSettle(older);
    EXPECT_EQ(manager.sessions().size(), 2);
    EXPECT_EQ(manager.lastActiveSession(), newer);

    // Closing the last active one: the newest remaining takes over.
    closeAndSettle(newer);
    ASSERT_EQ(manager.sessions().size(), 1);
    EXPECT_EQ(manager.lastActiveSession(), hidden);
}

TEST(SessionManagerTest, ClosingAWindowMidRunWithItsSheetsOpenLeavesNothingBehind)
{
    SessionManager manager;
    SessionWindow *session = manager.openNewSessionWindow();
    QPointer<CommandViewModel> model(session->viewModel());
    model->setInputText(QStringLiteral("sleep 0.5; echo late"));
    model->execute(false, std::nullopt, {});
    ASSERT_TRUE(model->isRunning());
    model->setInputText(QStringLiteral("ec"));
    model->refreshSuggestions();
    model->setShowHistoryPanel(true);
    QCoreApplication::processEvents();

    closeAndSettle(session);
    vazu::test::waitUntil([&] { return manager.sessions().isEmpty() && model.isNull(); }, 5s);
    EXPECT_TRUE(manager.sessions().isEmpty());
    EXPECT_TRUE(model.isNull());
    // The run's and the completion's late answers find nothing to write to.
    QTest::qWait(800);
}

TEST(SessionManagerTest, NoPersistentShellWithoutZshAndShutdownEndsEverything)
{
    UserDefaults::standard().setBool(AppSettings::Key::sessionEnabled, true);
    UserDefaults::standard().setString(AppSettings::Key::shellPath, "/bin/sh");
    {
        SessionManager manager;
        SessionWindow *session = manager.createSession();
        EXPECT_FALSE(session->hasPersistentShell());
        EXPECT_FALSE(session->usesSessionMode());
        EXPECT_EQ(session->window()->windowTitle(), "Zendarlowe");
        manager.shutdownAll();
        EXPECT_TRUE(manager.sessions().isEmpty());
        EXPECT_EQ(manager.activeSession(), nullptr);
    }
    UserDefaults::standard().remove(AppSettings::Key::sessionEnabled);
    UserDefaults::standard().remove(AppSettings::Key::shellPath);
}

TEST(SessionWindowTest, TitleParts)
{
    EXPECT_EQ(SessionWindow::composeTitle("Zendarlowe", std::nullopt, std::nullopt), "Zendarlowe");
    EXPECT_EQ(SessionWindow::composeTitle("Session", QString("Office"), QDir::homePath() + "/src"),
              "Session 🌐 Office — ~/src");
    EXPECT_EQ(SessionWindow::composeTitle("Session", std::nullopt, QString("/tmp")), "Session — /tmp");
}

TEST(SessionWindowTest, UnknownHostAddsNothingAndModeSwitchResetsTheTitle)
{
    SessionWindow session(false);
    session.viewModel()->setActiveRemoteHostId(QString("nowhere#1"));
    session.refreshTitle();
    EXPECT_EQ(session.window()->windowTitle(), "Zendarlowe");
    session.window()->setWindowTitle("something else");
    session.updateUIMode();
    QCoreApplication::processEvents();
    EXPECT_EQ(session.window()->windowTitle(), "Zendarlowe");
}

// After `exit` the session's new shell starts in the default folder: the
// title says so at once, not only after the next command.
TEST(SessionWindowTest, TitleShowsTheNewShellsFolderAfterExit)
{
    if (!QFileInfo(QStringLiteral("/bin/zsh")).isExecutable())
        GTEST_SKIP() << "no zsh";
    UserDefaults::standard().setBool(AppSettings::Key::sessionEnabled, true);
    UserDefaults::standard().setString(AppSettings::Key::shellPath, "/bin/zsh");
    {
        SessionWindow session(true);
        ASSERT_TRUE(session.usesSessionMode());
        CommandViewModel *model = session.viewModel();
        const auto run = [&](const QString &command) {
            model->setInputText(command);
            model->execute(false, std::nullopt, {});
        };
        const auto title = [&] { return session.window()->windowTitle(); };
        run("cd /");
        ASSERT_TRUE(QTest::qWaitFor([&] { return title().endsWith(QStringLiteral("— /")); }, 10000))
            << title().toStdString();
        run("exit");
        const QString home =
            SessionWindow::composeTitle(session.baseTitle(), std::nullopt, AppSettings::defaultWorkingDirectory());
        EXPECT_TRUE(QTest::qWaitFor([&] { return title() == home; }, 10000)) << title().toStdString();
        EXPECT_EQ(session.currentWorkingDirectory(), AppSettings::defaultWorkingDirectory());
    }
    // The new shell's end is reaped on the main loop: let it run until no
    // child of this test is left, so that nothing of it outlives the test.
    const auto children = [] {
        QString all;
        for (const QString &task :
             QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile file(QStringLiteral("/proc/self/task/%1/children").arg(task));
            if (file.open(QIODevice::ReadOnly))
                all += QString::fromLatin1(file.readAll()).trimmed();
        }
        return all;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return children().isEmpty(); }, 10000)) << children().toStdString();
    // What the reap posted lets the process object go.
    QCoreApplication::sendPostedEvents();
    UserDefaults::standard().remove(AppSettings::Key::sessionEnabled);
    UserDefaults::standard().remove(AppSettings::Key::shellPath);
}

// A shown window switched to the other mode takes the height its content
// reports in that mode: the old mode's minimum must not keep a lite bar
// classic-high.
TEST(SessionWindowTest, ModeSwitchWhileShownTakesTheNewModesHeight)
{
    struct Case {
        const char *from;
        MainUIMode to;
        int least; // the new mode's smallest height
    };
    for (const Case &c : {Case{"classic", MainUIMode::lite, 56}, Case{"lite", MainUIMode::classic, 140}}) {
        SCOPED_TRACE(c.from);
        UserDefaults::standard().setString(AppSettings::Key::mainUIMode, c.from);
        SessionWindow session(false);
        session.window()->show();
        QCoreApplication::processEvents();
        UserDefaults::standard().setString(AppSettings::Key::mainUIMode, rawValue(c.to));
        const auto settled = [&] {
            return session.window()->mode() == c.to
                   && session.window()->height() == session.contentView()->reportedHeight();
        };
        EXPECT_TRUE(QTest::qWaitFor(settled, 2000))
            << session.window()->height() << " for " << session.contentView()->reportedHeight();
        EXPECT_GE(session.window()->height(), c.least);
        if (c.to == MainUIMode::lite) {
            EXPECT_EQ(session.window()->height(), 56); // no output yet: the bare bar
        }
        session.window()->hide();
    }
    UserDefaults::standard().remove(AppSettings::Key::mainUIMode);
}

} // namespace
