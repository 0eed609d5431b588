/*
 * Drives an AppDelegate through launches, toggles, shortcuts, alerts and quitting, then checks the
 * windows, sessions and stores it leaves behind. Each test builds its own delegate, while the
 * settings, history, host list and notifications are shared by the whole process, so the fixture
 * clears some of that state and the tests put back the rest. Part of the work finishes in later
 * turns of the event loop, which is why many checks wait with a time limit. Hooks handed to the
 * delegate take the place of the remote server, the updater, the settings view and the launch
 * reason.
 */
#include "app/AppDelegate.h"
#include "app/LocalKeyMonitor.h"
#include "app/UpdateResultDialog.h"
#include "app/UpdaterController.h"
#include "platform/AppNotifications.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "platform/SupportFolder.h"
#include "platform/UserDefaults.h"
#include "settings/SettingsServices.h"
#include "settings/SettingsView.h"
#include "stores/AppSettings.h"
#include "stores/CommandHistory.h"
#include "stores/RemoteHostStore.h"
#include "stores/UpdateFeed.h"
#include "window/BorderlessWindow.h"
#include "window/HistorySearchView.h"
#include "window/SessionManager.h"
#include "window/SessionWindow.h"
#include "window/core/CommandViewModel.h"

#include <QApplication>
#include <QDBusPendingCallWatcher>
#include <QEventLoop>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QWindow>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using namespace vazu;
using platform::AppNotifications;
using platform::UserDefaults;

namespace {

// The delegate is not a member: each test makes it in its body, after SetUp has cleared the
// settings, and it is gone again before TearDown runs.
class AppDelegateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Keep the shared test display's keys free: no hot-key grab here.
        display = qgetenv("DISPLAY");
        // The value was saved just above, so TearDown can put it back for the tests that follow.
        qunsetenv("DISPLAY");
        // Some tests leave these two settings switched on. Removing them here means each test
        // begins with the defaults, whatever ran before it.
        for (const char *key : {AppSettings::Key::hideOnLaunch, AppSettings::Key::hideOnDeactivate})
            UserDefaults::standard().remove(key);
        focusPosts = 0;
        // The sender is a shared object that outlives the fixture, and the lambda holds `this`.
        // With no receiver object to end the connection, the handle has to be kept for TearDown.
        connection = QObject::connect(&AppNotifications::shared(), &AppNotifications::posted,
                                      [this](const QString &name, const QVariant &, const QVariantMap &) {
                                          // Other notifications pass through the same signal, so
                                          // only this name is counted.
                                          if (name == "FocusTextField")
                                              ++focusPosts;
                                      });
        // The history is shared as well. The re-run test, for one, counts on finding it empty.
        CommandHistory::shared().clearAll();
    }
    void TearDown() override
    {
        // This comes before the wait below, which runs the event loop and could still deliver a
        // post.
        QObject::disconnect(connection);
        // An empty value means the variable was unset or empty at SetUp; it then stays unset.
        if (!display.isEmpty())
            qputenv("DISPLAY", display);
        // A launch asks the notification server over the bus; a program that
        // exits with such a call in flight leaves Qt D-Bus's part of it
        // behind. Each call has ended once its watcher is gone.
        EXPECT_TRUE(QTest::qWaitFor(
            [] { return platform::NotificationCenter::shared().findChildren<QDBusPendingCallWatcher *>().isEmpty(); },
            10000));
    }

    // DISPLAY as it was before SetUp, empty if there was none.
    QByteArray display;
    // Counts over the whole test and is not reset between steps, so a test with two showings waits
    // for 1 and then for 2.
    int focusPosts = 0;
    QMetaObject::Connection connection;
};

// What a message box showed.
struct SeenAlert {
    QString title;
    QString text;
    QString informativeText;
    // Stays false when the box has no informative label at all.
    bool plainText = false; // both texts shown as plain text
};

// Copies everything out of the box, so the result stays usable after the box has been closed and
// deleted.
SeenAlert seen(QMessageBox *box)
{
    SeenAlert alert{box->windowTitle(), box->text(), box->informativeText()};
    // This is the object name Qt gives the label inside the box. The label exists only while an
    // informative text is set, hence the null check below.
    const auto *informative = box->findChild<QLabel *>("qt_msgbox_informativelabel");
    // textFormat() speaks for the main text; the informative label is asked for its own format.
    alert.plainText = box->textFormat() == Qt::PlainText && informative && informative->textFormat() == Qt::PlainText;
    return alert;
}

// Answers the modal message boxes that come up while it lives, each with the
// button whose text is `button`, and keeps what they showed.
class AlertAnswerer {
public:
    // `button` is compared with the whole label, so callers pass the localized text. The object
    // must exist before the alert comes up, because a modal box blocks the code that shows it.
    explicit AlertAnswerer(QString button) : button_(std::move(button))
    {
        // A modal box runs an event loop of its own, and this timer keeps firing inside it. That
        // is how the box gets answered while the tested call is still waiting.
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            // A tick can find the box of the previous tick still up. Skipping it keeps each box to
            // one entry in `alerts`.
            if (!box || box == last_)
                return;
            last_ = box;
            // Recorded before the click, since the click can close the box and let its owner
            // delete it.
            alerts.push_back(seen(box));
            for (QAbstractButton *candidate : box->buttons()) {
                if (candidate->text() == button_) {
                    candidate->click();
                    return;
                }
            }
            // No button has the wanted label: the box is still closed, so the caller does not hang
            // and the test can go on to its checks.
            box->reject();
        });
        timer_.start(5);
    }

    std::vector<SeenAlert> alerts;

private:
    QString button_;
    QTimer timer_;
    // A QPointer turns null when its box is deleted, so a later box that happens to get the same
    // address still counts as new.
    QPointer<QMessageBox> last_;
};

// Compares object names rather than labels, so the result does not depend on the language.
TEST_F(AppDelegateTest, StatusMenuItemsInOrder)
{
    AppDelegate delegate;
    // The caller owns the menu. Declared after the delegate, it is destroyed before it.
    std::unique_ptr<QMenu> menu(delegate.statusMenu());
    QStringList items;
    QStringList keys;
    for (QAction *action : menu->actions()) {
        // `items` gets an entry for each action, `keys` only for those that are not separators: 14
        // against 10 here.
        items << (action->isSeparator() ? QStringLiteral("---") : action->objectName());
        if (!action->isSeparator())
            keys << action->shortcut().toString(QKeySequence::PortableText);
    }
    EXPECT_EQ(items, (QStringList{"menu.new.window", "menu.toggle.window", "---", "menu.remote.title", "---",
                                  "menu.history", "menu.settings", "menu.clear.history", "---", "menu.check.updates",
                                  "---", "menu.help", "menu.about", "menu.quit"}));
    // An empty string is an item without a shortcut. The positions skip separators: the third
    // entry belongs to the remote submenu and the fifth, Ctrl+, to the settings.
    EXPECT_EQ(keys, (QStringList{"Ctrl+N", "", "", "Ctrl+H", "Ctrl+,", "", "Ctrl+U", "Ctrl+/", "", "Ctrl+Q"}));
    // Index 3 counts the separator: new window 0, toggle 1, separator 2, remote submenu 3.
    EXPECT_NE(menu->actions()[3]->menu(), nullptr);
}

// The remote submenu's theme icon is looked up when the status menu is
// about to show, not when the menu is built at launch.
TEST_F(AppDelegateTest, RemoteSubmenuIconComesWhenTheStatusMenuOpens)
{
    // A theme of one icon, so that the look-up finds something.
    QTemporaryDir themes;
    ASSERT_TRUE(QDir().mkpath(themes.path() + "/one/16x16"));
    QFile index(themes.path() + "/one/index.theme");
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write("[Icon Theme]\nName=one\nDirectories=16x16\n\n[16x16]\nSize=16\nType=Fixed\n");
    index.close();
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(themes.path() + "/one/16x16/network-workgroup.png"));
    // The theme and its search paths belong to the whole process, so both are kept and put back at
    // the end.
    const QStringList searchPaths = QIcon::themeSearchPaths();
    const QString theme = QIcon::themeName();
    QIcon::setThemeSearchPaths({themes.path()});
    QIcon::setThemeName(QStringLiteral("one"));

    {
        // The inner block ends the menu and the delegate while the one-icon theme is still in
        // force.
        AppDelegate delegate;
        std::unique_ptr<QMenu> menu(delegate.statusMenu());
        QMenu *submenu = menu->actions()[3]->menu();
        ASSERT_NE(submenu, nullptr);
        EXPECT_TRUE(submenu->icon().isNull());
        // Emitting the signal by hand stands in for opening the menu, so nothing has to pop up on
        // the display.
        emit menu->aboutToShow();
        EXPECT_FALSE(submenu->icon().isNull());
    }
    QIcon::setThemeName(theme);
    QIcon::setThemeSearchPaths(searchPaths);
}

// One session goes through three toggles: made and shown, hidden, shown again. The session count
// at the end proves that the last toggle made no second one.
TEST_F(AppDelegateTest, ToggleWithNoWindowOpensItFocusedThenHidesAndShows)
{
    AppDelegate delegate;
    delegate.toggleWindow();
    SessionWindow *session = delegate.sessionManager().activeSession();
    ASSERT_NE(session, nullptr);
    EXPECT_TRUE(session->window()->isVisible());
    // The focus request arrives after toggleWindow has returned, so it is waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return focusPosts == 1; }, 2000));

    delegate.toggleWindow();
    EXPECT_FALSE(session->window()->isVisible());
    // Taken while the window is hidden, so the comparison below covers what showing it again does
    // to its place and size.
    const QRect where = session->window()->geometry();

    delegate.toggleWindow();
    EXPECT_TRUE(session->window()->isVisible());
    EXPECT_EQ(session->window()->geometry(), where); // shown where it was
    EXPECT_EQ(delegate.sessionManager().sessions().size(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return focusPosts == 2; }, 2000));
}

TEST_F(AppDelegateTest, HiddenLaunchPreparesOneSessionThatTheFirstToggleShows)
{
    // Set before the launch, which decides by it whether the window is shown.
    UserDefaults::standard().setBool(AppSettings::Key::hideOnLaunch, true);
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    ASSERT_EQ(delegate.sessionManager().sessions().size(), 1);
    SessionWindow *session = delegate.sessionManager().sessions().first();
    // The session exists already, but its window has never been on screen; hasShown tells this
    // apart from a window that was shown and then hidden.
    EXPECT_FALSE(session->hasShown);
    EXPECT_FALSE(session->window()->isVisible());
    EXPECT_FALSE(delegate.hasBeenActive());

    // Losing activation before ever being active hides nothing.
    delegate.applicationDidResignActive();

    delegate.toggleWindow();
    EXPECT_TRUE(session->hasShown);
    EXPECT_TRUE(session->window()->isVisible());
    EXPECT_EQ(session->window()->width(), 600);
    // Still one: the toggle used the prepared session instead of opening another.
    EXPECT_EQ(delegate.sessionManager().sessions().size(), 1);
}

TEST_F(AppDelegateTest, VisibleLaunchShowsTheFirstWindowAndPostsFocus)
{
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    ASSERT_EQ(delegate.sessionManager().sessions().size(), 1);
    EXPECT_TRUE(delegate.sessionManager().sessions().first()->window()->isVisible());
    EXPECT_TRUE(delegate.hasBeenActive());
    // The launch returns before the focus request is posted; it comes once the event loop turns.
    EXPECT_EQ(focusPosts, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return focusPosts == 1; }, 2000));
    EXPECT_NE(delegate.keyMonitor(), nullptr);
    EXPECT_TRUE(delegate.keyMonitor()->isInstalled());
}

// With remote control allowed, a hidden launch starts the server during the
// launch; a visible one first shows and draws its window, then starts it.
// Not allowed: never started, yet quitting still asks it to stop.
TEST_F(AppDelegateTest, RemoteServerStartsAtLaunchOrOnceTheFirstWindowIsDrawn)
{
    const struct {
        const char *name;
        bool allowed;
        bool hidden;
    } cases[] = {
        {"hidden launch", true, true},
        {"visible launch", true, false},
        {"not allowed", false, false},
    };
    // Each turn has its own counters, hooks and delegate. For "not allowed", both branches below
    // are passed over and only the common checks apply: no start, one stop.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        UserDefaults::standard().setBool(AppSettings::Key::allowRemoteControl, c.allowed);
        UserDefaults::standard().setBool(AppSettings::Key::hideOnLaunch, c.hidden);
        int starts = 0;
        int stops = 0;
        bool exposedAtStart = false;
        AppDelegate::Hooks hooks;
        // The hooks must exist before the delegate does, so the start hook reaches it through this
        // pointer, which is filled in before the launch can call the hook.
        AppDelegate *running = nullptr;
        hooks.startRemoteServer = [&] {
            ++starts;
            const QList<SessionWindow *> sessions = running->sessionManager().sessions();
            // windowHandle() is null until the native window has been made, and there may be no
            // session either. Both count as not exposed.
            QWindow *window = sessions.isEmpty() ? nullptr : sessions.first()->window()->windowHandle();
            exposedAtStart = window && window->isExposed();
        };
        hooks.stopRemoteServer = [&] { ++stops; };
        {
            AppDelegate delegate(hooks);
            running = &delegate;
            delegate.applicationDidFinishLaunching();
            if (c.hidden) {
                EXPECT_EQ(starts, 1);
            } else if (c.allowed) {
                // Still 0 right after the launch: the start must not happen inside the launch call
                // when a window is to be shown first.
                EXPECT_EQ(starts, 0);
                ASSERT_TRUE(QTest::qWaitFor([&] { return starts == 1; }, 3000));
                EXPECT_TRUE(exposedAtStart);
            }
            // Gives anything still queued one turn, so that a second start, or a start that is not
            // allowed, would be counted.
            QTest::qWait(0);
            EXPECT_EQ(starts, c.allowed ? 1 : 0);
        }
        // Checked after the inner block, because the stop is asked for by the time the delegate
        // has been destroyed.
        EXPECT_EQ(stops, 1);
    }
    // SetUp does not clear allowRemoteControl. Left set, it would reach the launches of later
    // tests.
    UserDefaults::standard().remove(AppSettings::Key::allowRemoteControl);
    UserDefaults::standard().remove(AppSettings::Key::hideOnLaunch);
}

// Losing the focus hides the launcher windows when the setting says so;
// the settings, help and about windows are not launcher windows and stay.
TEST_F(AppDelegateTest, DeactivationHidesTheLauncherWindowsOnlyWhenTheSettingSaysSo)
{
    AppDelegate delegate;
    delegate.newWindow();
    delegate.openSettings();
    // Marks the program as having been active; without that, losing activation hides nothing
    // whatever the setting says.
    delegate.applicationDidBecomeActive();
    UserDefaults::standard().setBool(AppSettings::Key::hideOnDeactivate, false);
    delegate.applicationDidResignActive();
    EXPECT_TRUE(delegate.sessionManager().activeSession()->window()->isVisible());
    // Changed on a living delegate: the setting has to be read at each deactivation, not once at
    // the start.
    UserDefaults::standard().setBool(AppSettings::Key::hideOnDeactivate, true);
    delegate.openHelp();
    delegate.applicationDidResignActive();
    EXPECT_FALSE(delegate.sessionManager().activeSession()->window()->isVisible());
    EXPECT_TRUE(delegate.settingsWindow()->isVisible());
    EXPECT_TRUE(delegate.helpWindow()->isVisible());
}

// Dragging the lite bar: the window manager takes the focus for the whole
// move, which reads as the program being left. That must not hide the bar
// under the pointer; leaving after the move still does.
TEST_F(AppDelegateTest, DeactivationDuringAMoveOfALauncherWindowKeepsIt)
{
    UserDefaults::standard().setBool(AppSettings::Key::hideOnDeactivate, true);
    AppDelegate delegate;
    delegate.newWindow();
    delegate.applicationDidBecomeActive();
    BorderlessWindow *window = delegate.sessionManager().activeSession()->window();
    ASSERT_TRUE(window->isVisible());

    // Sets the state of a drag directly, so no window manager has to take part.
    window->setBeingMoved(true);
    delegate.applicationDidResignActive();
    EXPECT_TRUE(window->isVisible());

    // The button comes up: the move is over.
    QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(20, 20));
    // The release itself must clear the flag. If it stayed set, the deactivation below would still
    // leave the window on screen.
    EXPECT_FALSE(window->isBeingMoved());
    delegate.applicationDidResignActive();
    EXPECT_FALSE(window->isVisible());
}

TEST_F(AppDelegateTest, CtrlWHidesTheActiveWindowOrElseTheAuxiliaryWindows)
{
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    // With the launch's session gone there is no active launcher window, so the key falls to the
    // auxiliary ones.
    delegate.sessionManager().shutdownAll();
    delegate.openSettings();
    delegate.openAbout();
    ASSERT_TRUE(delegate.settingsWindow()->isVisible());
    QTest::keyClick(delegate.settingsWindow(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(delegate.settingsWindow()->isVisible());
    // The key went to the settings window, yet one press hides the about window too.
    EXPECT_FALSE(delegate.aboutWindow()->isVisible());

    delegate.newWindow();
    SessionWindow *session = delegate.sessionManager().activeSession();
    delegate.openSettings();
    // Same key, same receiver, but now a session is there: its window is hidden and the settings
    // window stays.
    QTest::keyClick(delegate.settingsWindow(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(session->window()->isVisible());
    EXPECT_TRUE(delegate.settingsWindow()->isVisible());
    // With Shift as well the key passes on.
    delegate.toggleWindow();
    // The window was just brought back by the toggle, so a Ctrl+W wrongly matched here would show
    // as a hidden window.
    QTest::keyClick(session->window(), Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(session->window()->isVisible());
}

// Ctrl+Q quits from a launcher window and from the settings window alike.
TEST_F(AppDelegateTest, CtrlQQuitsFromAnyOfTheProgramsWindows)
{
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    delegate.newWindow();
    SessionWindow *session = delegate.sessionManager().activeSession();
    ASSERT_NE(session, nullptr);
    delegate.openSettings();
    // The cast gives both list entries the type QWidget *, which the braced list needs to deduce
    // one element type.
    for (QWidget *window : {static_cast<QWidget *>(session->window()), delegate.settingsWindow()}) {
        SCOPED_TRACE(window->windowTitle().toStdString());
        // quitApp ends the application's event loop with 0; 1 means it never
        // came. (The application loop, not one of our own: an exit leaves
        // every later local loop ending at once.)
        QTimer::singleShot(0, window, [window] { QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier); });
        // Lives for one turn of the loop only, so the guard of the first window cannot end the run
        // for the second.
        QTimer never;
        never.setSingleShot(true);
        QObject::connect(&never, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        never.start(3000);
        EXPECT_EQ(QCoreApplication::exec(), 0);
    }
    delegate.sessionManager().shutdownAll();
}

TEST_F(AppDelegateTest, AuxiliaryWindowsAreMadeOnceWithTheirTitles)
{
    AppDelegate delegate;
    delegate.openSettings();
    QWidget *settings = delegate.settingsWindow();
    ASSERT_NE(settings, nullptr);
    // Closing only hides the window: the next openSettings must return the same object, which the
    // pointer comparison checks.
    settings->close();
    delegate.openSettings();
    EXPECT_EQ(delegate.settingsWindow(), settings);
    EXPECT_TRUE(settings->isVisible());
    EXPECT_EQ(settings->windowTitle(), platform::localized("window.settings.title"));
    EXPECT_EQ(settings->size(), QSize(720, 480));
    delegate.openHelp();
    EXPECT_EQ(delegate.helpWindow()->windowTitle(), platform::localized("window.help.title"));
    EXPECT_EQ(delegate.helpWindow()->minimumSize(), QSize(680, 400));
}

// The auxiliary windows are windows of their own: no launcher window holds
// them (a new one from Ctrl+N, or one that hides, leaves them as they are).
TEST_F(AppDelegateTest, AuxiliaryWindowsBelongToNoLauncherWindow)
{
    AppDelegate delegate;
    SessionWindow *first = delegate.sessionManager().openNewSessionWindow();
    delegate.openSettings();
    QWidget *settings = delegate.settingsWindow();
    ASSERT_NE(settings, nullptr);
    // The native window is there only once the widget has been shown or otherwise created, so this
    // is checked before its parent is asked for.
    ASSERT_NE(settings->windowHandle(), nullptr);
    EXPECT_EQ(settings->windowHandle()->transientParent(), nullptr);

    SessionWindow *second = delegate.sessionManager().openNewSessionWindow();
    // Emitted by hand so that the change of active session does not depend on the window manager
    // giving focus.
    emit second->window()->becameKey();
    EXPECT_EQ(delegate.sessionManager().lastActiveSession(), second);
    EXPECT_EQ(settings->windowHandle()->transientParent(), nullptr);
    // A window tied to a launcher window could disappear with it. Hiding both shows that the
    // settings window stands alone.
    first->window()->hide();
    second->window()->hide();
    EXPECT_TRUE(settings->isVisible());
}

TEST_F(AppDelegateTest, ReRunTakesTheNewestCommandAndNothingWhileBusyOrEmpty)
{
    AppDelegate delegate;
    delegate.reRunLastCommand(); // no session: nothing
    delegate.newWindow();
    CommandViewModel *model = delegate.sessionManager().activeSession()->viewModel();
    delegate.reRunLastCommand(); // empty history: nothing
    EXPECT_FALSE(model->isRunning());
    {
        auto &history = CommandHistory::shared();
        // Held for the inserts only; the block ends before reRunLastCommand looks at the history.
        std::lock_guard lock(history.readWriteLock);
        const QDateTime now = QDateTime::currentDateTime();
        // The older entry has the much larger number, 50 against 1, so choosing by it would give
        // "echo frequent". Only choosing by date gives "echo newest".
        history.entries.insert("echo frequent", {"echo frequent", 50, now.addDays(-2)});
        history.entries.insert("echo newest", {"echo newest", 1, now});
    }
    delegate.reRunLastCommand();
    EXPECT_EQ(model->inputText(), "echo newest");
    EXPECT_TRUE(model->isRunning());
    // A marker: a re-run puts its command into the input, as checked above, so the text staying
    // "changed" shows that the call did nothing.
    model->setInputText("changed");
    delegate.reRunLastCommand(); // busy: ignored
    EXPECT_EQ(model->inputText(), "changed");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isRunning(); }, 15000));
    // The output is held without the line end that echo writes.
    EXPECT_EQ(model->outputText(), "newest");
}

TEST_F(AppDelegateTest, HistoryOpensAWindowAndItsSearchSheet)
{
    AppDelegate delegate;
    delegate.openHistory();
    SessionWindow *session = delegate.sessionManager().activeSession();
    ASSERT_NE(session, nullptr);
    EXPECT_TRUE(session->window()->isVisible());
    // The panel flag goes up some time after the window is shown, so the sheet is looked for only
    // once it is set.
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->viewModel()->showHistoryPanel(); }, 2000));
    auto *sheet = session->window()->findChild<HistorySearchView *>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    // Escape closes it and lowers the flag.
    QTest::keyClick(sheet->searchField(), Qt::Key_Escape);
    EXPECT_FALSE(session->viewModel()->showHistoryPanel());
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(AppDelegateTest, ClearingTheHistoryAlwaysTellsTheUser)
{
    AppDelegate delegate;
    // Must be running before the first clearHistory: with no launcher window the alert is modal
    // and the call waits for its answer.
    AlertAnswerer answerer(platform::localized("button.ok"));
    {
        auto &history = CommandHistory::shared();
        std::lock_guard lock(history.readWriteLock);
        history.entries.insert("ls", {"ls", 1, QDateTime::currentDateTime()});
    }
    delegate.clearHistory();
    // The history is already empty now, and the alert must come all the same, which makes two.
    delegate.clearHistory();
    EXPECT_EQ(answerer.alerts.size(), 2u);
    EXPECT_TRUE(CommandHistory::shared().allEntries().isEmpty());
}

TEST_F(AppDelegateTest, ChoosingAHostAppliesToEveryWindow)
{
    auto &store = RemoteHostStore::shared();
    // The identifier used below is made of the address and the port joined by "#": "office.local"
    // and 52731 give "office.local#52731".
    store.hosts.append(RemoteHost{"Office", "office.local", 52731});
    AppDelegate delegate;
    delegate.newWindow();
    delegate.newWindow();
    delegate.selectRemoteHost("office.local#52731");
    for (SessionWindow *session : delegate.sessionManager().sessions()) {
        EXPECT_EQ(session->viewModel()->activeRemoteHostId(), std::optional<QString>("office.local#52731"));
        EXPECT_EQ(session->window()->windowTitle(), "Zendarlowe 🌐 Office");
    }
    // A null string means no host: each session's identifier becomes nullopt and the title loses
    // the host's name.
    delegate.selectRemoteHost(QString());
    for (SessionWindow *session : delegate.sessionManager().sessions()) {
        EXPECT_EQ(session->viewModel()->activeRemoteHostId(), std::nullopt);
        EXPECT_EQ(session->window()->windowTitle(), "Zendarlowe");
    }
    // The store is shared by all tests. The host was appended, so it is the last entry.
    store.hosts.removeLast();
}

TEST_F(AppDelegateTest, DiscoveredHostGoesToTheSettingsOnlyWhenConfirmed)
{
    AppDelegate delegate;
    QStringList prefilled;
    // The lambda writes to a local list through a reference, so the connection is ended before the
    // test returns.
    auto watch = QObject::connect(&AppNotifications::shared(), &AppNotifications::posted,
                                  [&](const QString &name, const QVariant &object, const QVariantMap &) {
                                      if (name == "PreFillRemoteHost")
                                          prefilled << object.toString();
                                  });
    {
        // Each answerer lives in a block of its own. Were both alive, the one for Cancel could
        // answer the second question too.
        AlertAnswerer cancel(platform::localized("button.cancel"));
        delegate.confirmDiscoveredHost("192.168.1.20");
        ASSERT_EQ(cancel.alerts.size(), 1u);
    }
    EXPECT_TRUE(prefilled.isEmpty());
    // Cancelling does not even create the settings window.
    EXPECT_EQ(delegate.settingsWindow(), nullptr);
    {
        AlertAnswerer add(platform::localized("settings.remote.discovered.action"));
        delegate.confirmDiscoveredHost("192.168.1.20");
        ASSERT_EQ(add.alerts.size(), 1u);
    }
    EXPECT_EQ(prefilled, QStringList{"192.168.1.20"});
    EXPECT_TRUE(delegate.settingsWindow()->isVisible());
    QObject::disconnect(watch);
}

TEST_F(AppDelegateTest, PairingResponseShowsTheCodeAsASheetOnTheVisibleWindow)
{
    AppDelegate delegate;
    delegate.newWindow();
    // A response without a pairing code must show nothing; the single box counted below confirms
    // it.
    delegate.handleNotificationResponse({{"other", 1}}, "default");
    delegate.handleNotificationResponse({{"pairingCode", "482913"}}, "OPEN_SETTINGS");
    QCoreApplication::processEvents();
    QWidget *window = delegate.sessionManager().activeSession()->window();
    // With a launcher window on screen the alert is a child of that window and does not block, so
    // it is found here and closed by hand, without an AlertAnswerer.
    const auto boxes = window->findChildren<QMessageBox *>();
    ASSERT_EQ(boxes.size(), 1);
    const SeenAlert alert = seen(boxes[0]);
    EXPECT_EQ(alert.informativeText, platform::localizedFormat("settings.remote.pairingCodeIs", QString("482913")));
    EXPECT_TRUE(alert.plainText);
    boxes[0]->close();
    // The notification's action also opens the settings (on the Remote pane).
    ASSERT_NE(delegate.settingsWindow(), nullptr);
    EXPECT_TRUE(delegate.settingsWindow()->isVisible());
}

// Only the notification's "OPEN_SETTINGS" action opens the settings, and
// on the Remote pane.
TEST_F(AppDelegateTest, OpenSettingsActionOfAPairingNotificationShowsTheRemotePane)
{
    AppDelegate::Hooks hooks;
    // Supplies a real settings view, so that the test can find it in the window and read which
    // pane is selected.
    hooks.makeSettingsView = [] {
        return new settings::SettingsView(std::make_shared<settings::DesktopSettingsServices>());
    };
    AppDelegate delegate(std::move(hooks));
    delegate.newWindow();
    delegate.handleNotificationResponse({{"pairingCode", "482913"}}, "default");
    QCoreApplication::processEvents();
    // The window is made on first use, so null proves that "default" never opened it.
    EXPECT_EQ(delegate.settingsWindow(), nullptr);
    delegate.handleNotificationResponse({{"pairingCode", "482913"}}, "OPEN_SETTINGS");
    QCoreApplication::processEvents();
    ASSERT_NE(delegate.settingsWindow(), nullptr);
    EXPECT_TRUE(delegate.settingsWindow()->isVisible());
    auto *view = delegate.settingsWindow()->findChild<settings::SettingsView *>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->selected(), settings::core::SettingsCategory::remote);
    // Both responses had a pairing code, so the boxes of both are closed here.
    for (QMessageBox *box : delegate.sessionManager().activeSession()->window()->findChildren<QMessageBox *>())
        box->close();
}

// Every alert: the program's name as the title, the headline as the message,
// the details below it, none of it read as markup.
TEST_F(AppDelegateTest, AlertsShowTheirHeadlineAboveTheDetailsUnderTheProgramsName)
{
    AppDelegate delegate; // no launcher window: every alert is modal
    // Holds markup on purpose: the tags must be part of the shown details, and plainText below
    // confirms that they are not interpreted.
    const QString host = "<b>studio</b>.local";
    // `headline` is a localization key, looked up in the check, while `details` is the finished
    // text with the host or the code already filled in.
    struct Case {
        const char *name;
        std::function<void()> show;
        const char *headline;
        QString details;
    } cases[] = {
        {"history cleared", [&] { delegate.clearHistory(); }, "alert.history.cleared.title",
         platform::localized("alert.history.cleared.message")},
        {"discovered host", [&] { delegate.confirmDiscoveredHost(host); }, "settings.remote.discovered.title",
         platform::localizedFormat("settings.remote.discovered.message", host)},
        {"pairing code", [&] { delegate.showPairingCodeAlert("482913"); }, "notification.pairing.title",
         platform::localizedFormat("settings.remote.pairingCodeIs", QString("482913"))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Cancel adds no host, and a box that has no such button is rejected instead, so one
        // answerer serves the three cases.
        AlertAnswerer answerer(platform::localized("button.cancel"));
        c.show();
        ASSERT_EQ(answerer.alerts.size(), 1u);
        const SeenAlert &alert = answerer.alerts.front();
        EXPECT_EQ(alert.title, QCoreApplication::applicationName());
        EXPECT_EQ(alert.text, platform::localized(c.headline));
        EXPECT_EQ(alert.informativeText, c.details);
        EXPECT_TRUE(alert.plainText);
    }
}

} // namespace

// Quitting waits for the stores' queued saves: a command run just before the
// quit is in history.yml once the delegate has finished.
TEST_F(AppDelegateTest, QuittingWritesWhatTheStoresStillHaveQueued)
{
    AppDelegate delegate;
    CommandHistory::shared().recordCommand("echo saved-before-quit");
    // No event loop turns between recording and reading the file, so the save must be complete
    // when this call returns.
    delegate.applicationWillTerminate();
    QFile file(platform::supportFolderPath() + "/history.yml");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("echo saved-before-quit"));
}

TEST_F(AppDelegateTest, LaunchWritesTheFeedAddressBeforeMakingTheUpdaterThatTheCheckUses)
{
    UserDefaults::standard().setString(AppSettings::Key::updatesChannel, "custom");
    UserDefaults::standard().setString(AppSettings::Key::updatesCustomURL, "http://127.0.0.1:9/appcast.xml");
    // Removed first, so that an address seen when the updater is made can only have been written
    // by this launch.
    UserDefaults::standard().remove(platform::Updater::feedAddressKey);
    // Keeps automatic checks out of the way; the result waited for below should come from the menu
    // item.
    UserDefaults::standard().setBool(platform::Updater::automaticChecksKey, false);
    std::optional<QString> feedWhenMade;
    AppDelegate::Hooks hooks;
    hooks.makeUpdaterController = [&](QObject *parent) {
        // Read at the moment the updater is made. Reading it after the launch would not tell which
        // of the two came first.
        feedWhenMade = updateFeedAddress();
        return new UpdaterController(parent);
    };
    AppDelegate delegate(std::move(hooks));
    delegate.applicationDidFinishLaunching();
    EXPECT_EQ(feedWhenMade, std::optional<QString>("http://127.0.0.1:9/appcast.xml"));
    ASSERT_NE(delegate.updaterController(), nullptr);

    // The tray's "Check for Updates…" (and Ctrl+U): the dialog says why the
    // custom address was refused.
    QSignalSpy shown(delegate.updaterController(), &UpdaterController::resultShown);
    std::unique_ptr<QMenu> menu(delegate.statusMenu());
    // Found by object name, so the test does not depend on the item's place or language.
    QAction *check = nullptr;
    for (QAction *action : menu->actions())
        if (action->objectName() == "menu.check.updates")
            check = action;
    ASSERT_NE(check, nullptr);
    check->trigger();
    ASSERT_TRUE(shown.wait(5000));
    ASSERT_NE(delegate.updaterController()->dialog(), nullptr);
    EXPECT_TRUE(delegate.updaterController()->dialog()->isVisible());
    // The custom address uses plain http, and the dialog has to give that as the reason for the
    // refusal.
    EXPECT_TRUE(delegate.updaterController()->dialog()->messageText().contains("https only"));

    // SetUp leaves these four alone, so without this the custom channel would carry over into
    // later launches.
    for (const char *key : {AppSettings::Key::updatesChannel, AppSettings::Key::updatesCustomURL,
                            platform::Updater::feedAddressKey, platform::Updater::automaticChecksKey})
        UserDefaults::standard().remove(key);
}

TEST_F(AppDelegateTest, ACheckWithoutAnUpdaterOnlySaysSo)
{
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    // These hooks are empty, and the launch then makes no updater of its own.
    EXPECT_EQ(delegate.updaterController(), nullptr);
    // Capturing starts before the check is asked for, so the message cannot slip out earlier.
    testing::internal::CaptureStdout();
    delegate.checkForUpdates();
    // The check waits on a timer of the same length started just before this
    // one: timers due at once fire in the order they were started.
    bool checked = false;
    QTimer::singleShot(AppDelegate::updateCheckDelayMs, qApp, [&checked] { checked = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return checked; }, 10000));
    // Searches for the line instead of comparing the whole output, which may hold other messages.
    EXPECT_NE(testing::internal::GetCapturedStdout().find("⚠️ updaterController 未初始化\n"),
              std::string::npos);
}

TEST_F(AppDelegateTest, StartedByTheBusForAnActionShowsNoWindow)
{
    AppDelegate::Hooks hooks;
    // Reports a start on behalf of an action. The hideOnLaunch setting is absent here, so this
    // hook alone keeps the window hidden.
    hooks.startedForAction = [] { return true; };
    AppDelegate delegate(std::move(hooks));
    delegate.applicationDidFinishLaunching();
    // A session is prepared all the same, as with a hidden launch.
    ASSERT_EQ(delegate.sessionManager().sessions().size(), 1);
    EXPECT_FALSE(delegate.sessionManager().sessions().first()->window()->isVisible());
    EXPECT_FALSE(delegate.hasBeenActive());
}
