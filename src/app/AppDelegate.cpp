#include "app/AppDelegate.h"

#include "app/Alert.h"
#include "app/GlobalHotKey.h"
#include "app/LocalKeyMonitor.h"
#include "app/RemoteHostMenu.h"
#include "app/RemoteHostPrompts.h"
#include "app/UpdaterController.h"
#include "platform/AppNotifications.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "remote/RemoteAddress.h"
#include "remote/RemoteServerManager.h"
#include "settings/SettingsView.h"
#include "stores/AppSettings.h"
#include "stores/CommandHistory.h"
#include "stores/RemoteHostStore.h"
#include "stores/UpdateFeed.h"
#include "stores/YamlStore.h"
#include "window/BorderlessWindow.h"
#include "window/SessionManager.h"
#include "window/SessionWindow.h"
#include "window/core/CommandViewModel.h"

#include <QApplication>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>

#include <utility>

namespace vazu {

using platform::AppNotifications;
using platform::localized;
using platform::log;
using platform::UserDefaults;

namespace {

AppDelegate *g_instance = nullptr;

// Calls `exposed` once, on the first expose event of `window` that leaves
// it exposed, then goes; it goes with the window too.
class ExposeWatcher : public QObject {
public:
    ExposeWatcher(QWindow *window, std::function<void()> exposed) : QObject(window), exposed_(std::move(exposed))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed() && exposed_) {
            watched->removeEventFilter(this);
            std::exchange(exposed_, nullptr)();
            deleteLater();
        }
        return false;
    }

private:
    std::function<void()> exposed_;
};

void activate(QWidget *window)
{
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

AppDelegate *AppDelegate::instance()
{
    return g_instance;
}

AppDelegate::AppDelegate(Hooks hooks, QObject *parent)
    : QObject(parent), hooks_(std::move(hooks)), sessions_(std::make_unique<SessionManager>())
{
    g_instance = this;
    QPointer<AppDelegate> self(this);
    remoteMenu_ = new RemoteHostMenu(
        [self]() -> std::unique_ptr<HostBrowser> {
            if (!self || !self->hooks_.makeHostBrowser)
                return nullptr;
            return self->hooks_.makeHostBrowser();
        },
        [] {
            QList<RemoteHostMenu::SavedHost> saved;
            for (const RemoteHost &host : RemoteHostStore::shared().hosts)
                saved.append({host.name, host.id()});
            return saved;
        },
        this);
    connect(remoteMenu_, &RemoteHostMenu::hostSelected, this, &AppDelegate::selectRemoteHost);
    connect(remoteMenu_, &RemoteHostMenu::discoveredHostChosen, this, &AppDelegate::connectToDiscoveredHost);

    trayMenu_ = new TrayMenu(remoteMenu_, this);
    connect(trayMenu_, &TrayMenu::commandChosen, this, &AppDelegate::runTrayCommand);

    auxWindows_ = new AuxiliaryWindows(this);
    auxWindows_->setContentFactory(AuxiliaryWindows::Kind::Settings, hooks_.makeSettingsView);
    auxWindows_->setContentFactory(AuxiliaryWindows::Kind::Help, hooks_.makeHelpView);
    auxWindows_->setContentFactory(AuxiliaryWindows::Kind::About, hooks_.makeAboutView);
    connect(auxWindows_, &AuxiliaryWindows::windowClosed, this, &AppDelegate::refocusActiveSession);

    prompts_ = new RemoteHostPrompts(this);
}

AppDelegate::~AppDelegate()
{
    applicationWillTerminate();
    // The windows of this object go before the launcher windows they sit on.
    delete auxWindows_;
    auxWindows_ = nullptr;
    delete trayMenu_;
    trayMenu_ = nullptr;
    if (g_instance == this)
        g_instance = nullptr;
}

void AppDelegate::applicationDidFinishLaunching()
{
    // The feed address first: the updater reads it from its first check on.
    applyUpdateFeedURL();
    if (hooks_.makeUpdaterController)
        updaterController_ = hooks_.makeUpdaterController(this);

    // An accessory program: it keeps running with no window open.
    QApplication::setQuitOnLastWindowClosed(false);
    trayMenu_->show();

    hotKey_ = new GlobalHotKey(GlobalHotKey::ToggleWindow, GlobalHotKey::defaultToggleShortcut(), this);
    connect(hotKey_, &GlobalHotKey::activated, this, &AppDelegate::toggleWindow, Qt::QueuedConnection);
    hotKey_->start();

    installLocalKeyMonitor();

    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            applicationDidBecomeActive();
        else
            applicationDidResignActive();
    });

    if (hooks_.registerNotificationCategories)
        hooks_.registerNotificationCategories();
    auto &notifications = platform::NotificationCenter::shared();
    connect(&notifications, &platform::NotificationCenter::responseReceived, this,
            &AppDelegate::handleNotificationResponse);
    notifications.requestAuthorization([](bool granted, const QString &error) {
        if (!error.isEmpty())
            log(QStringLiteral("⚠️ 通知权限请求失败: ") + error);
        log(QStringLiteral("🔔 通知权限: ") + (granted ? QStringLiteral("true") : QStringLiteral("false")));
    });

    remoteMenu_->startDiscovery();

    const bool startServer = AppSettings::allowRemoteControl() && hooks_.startRemoteServer;
    if ((hooks_.startedForAction && hooks_.startedForAction())
        || UserDefaults::standard().boolValue(AppSettings::Key::hideOnLaunch, false)) {
        if (startServer)
            hooks_.startRemoteServer();
        SessionWindow *session = sessions_->createSession();
        sessions_->setLastActiveSession(session);
    } else {
        // Nothing of the server shows, and starting it (the host core, the
        // pairing server, the keyring, the listener) costs about 20 ms: the
        // first window goes first, and the server starts once that window
        // has been drawn.
        SessionWindow *session = sessions_->openNewSessionWindow();
        if (startServer)
            afterFirstDrawing(session->window(), [this] {
                if (!terminated_)
                    hooks_.startRemoteServer();
            });
        hasBeenActive_ = true;
        postFocusSoon();
    }
}

void AppDelegate::afterFirstDrawing(QWidget *window, std::function<void()> work)
{
    // Once: after the first expose, or after firstDrawingWaitMs at the
    // latest (a window hidden before it was ever drawn).
    auto pending = std::make_shared<std::function<void()>>(std::move(work));
    auto runOnce = [pending] {
        if (*pending)
            std::exchange(*pending, nullptr)();
    };
    QWindow *handle = window ? window->windowHandle() : nullptr;
    if (!handle || handle->isExposed()) {
        QTimer::singleShot(0, this, runOnce);
        return;
    }
    // A widget window draws itself while it handles its first expose; the
    // work is queued behind that.
    new ExposeWatcher(handle, [this, runOnce] { QTimer::singleShot(0, this, runOnce); });
    QTimer::singleShot(firstDrawingWaitMs, this, runOnce);
}

void AppDelegate::applicationWillTerminate()
{
    if (terminated_)
        return;
    terminated_ = true;
    disconnect(qApp, &QGuiApplication::applicationStateChanged, this, nullptr);
    if (keyMonitor_)
        keyMonitor_->remove();
    remoteMenu_->stopDiscovery();
    if (hooks_.stopRemoteServer)
        hooks_.stopRemoteServer();
    sessions_->shutdownAll();
    // Whatever the stores still have queued reaches the disk before we go.
    YamlStore::flushAll();
    trayMenu_->hide();
    log(QStringLiteral("🛑 Zendarlowe is exiting"));
}

void AppDelegate::applicationDidBecomeActive()
{
    hasBeenActive_ = true;
}

void AppDelegate::applicationDidResignActive()
{
    if (!hasBeenActive_ || !AppSettings::hideOnDeactivate())
        return;
    // The window manager holds the focus while it moves one of our windows
    // for the user (a drag of the lite bar): the user has not left.
    for (SessionWindow *session : sessions_->sessions()) {
        if (session->window() && session->window()->isBeingMoved())
            return;
    }
    hideLauncherWindows();
}

QMenu *AppDelegate::statusMenu()
{
    return trayMenu_->statusMenu();
}

void AppDelegate::runTrayCommand(TrayMenu::Command command)
{
    switch (command) {
    case TrayMenu::Command::NewWindow:
        newWindow();
        break;
    case TrayMenu::Command::ToggleWindow:
        toggleWindow();
        break;
    case TrayMenu::Command::History:
        openHistory();
        break;
    case TrayMenu::Command::Settings:
        openSettings();
        break;
    case TrayMenu::Command::ClearHistory:
        clearHistory();
        break;
    case TrayMenu::Command::CheckForUpdates:
        checkForUpdates();
        break;
    case TrayMenu::Command::Help:
        openHelp();
        break;
    case TrayMenu::Command::About:
        openAbout();
        break;
    case TrayMenu::Command::Quit:
        quitApp();
        break;
    }
}

void AppDelegate::installLocalKeyMonitor()
{
    keyMonitor_ = new LocalKeyMonitor(this);
    connect(keyMonitor_, &LocalKeyMonitor::commandPressed, this, &AppDelegate::runKeyCommand);
    keyMonitor_->install();
}

void AppDelegate::runKeyCommand(LocalKeyMonitor::Command command)
{
    switch (command) {
    case LocalKeyMonitor::Command::HideWindow:
        if (SessionWindow *session = sessions_->activeSession())
            session->window()->hide();
        else
            hideAllWindows();
        break;
    case LocalKeyMonitor::Command::NewWindow:
        newWindow();
        break;
    case LocalKeyMonitor::Command::Settings:
        openSettings();
        break;
    case LocalKeyMonitor::Command::History:
        openHistory();
        break;
    case LocalKeyMonitor::Command::ReRun:
        reRunLastCommand();
        break;
    case LocalKeyMonitor::Command::Help:
        openHelp();
        break;
    case LocalKeyMonitor::Command::CheckForUpdates:
        checkForUpdates();
        break;
    case LocalKeyMonitor::Command::Quit:
        // The tray menu lists Ctrl+Q; the menu is not open, so the key
        // comes here, in any of the program's windows.
        quitApp();
        break;
    }
}

void AppDelegate::postFocusSoon()
{
    QTimer::singleShot(focusDelayMs, this, [] { AppNotifications::shared().post(AppNotifications::FocusTextField); });
}

void AppDelegate::showSession(SessionWindow *session)
{
    const bool wasShown = session->hasShown;
    session->hasShown = true;
    if (wasShown)
        session->ensureOnScreen();
    else
        session->window()->placeForFirstShow();
    activate(session->window());
}

void AppDelegate::toggleWindow()
{
    SessionWindow *session = sessions_->activeSession();
    if (!session) {
        // A new window from the hot key must take the keyboard at once.
        session = sessions_->openNewSessionWindow();
        activate(session->window());
        postFocusSoon();
        return;
    }
    if (session->window()->isVisible()) {
        session->window()->hide();
        return;
    }
    showSession(session);
    postFocusSoon();
}

void AppDelegate::newWindow()
{
    sessions_->openNewSessionWindow();
    postFocusSoon();
}

void AppDelegate::hideLauncherWindows()
{
    for (SessionWindow *session : sessions_->sessions())
        session->window()->hide();
}

void AppDelegate::hideAllWindows()
{
    hideLauncherWindows();
    auxWindows_->hideAll();
}

void AppDelegate::reRunLastCommand()
{
    SessionWindow *session = sessions_->activeSession();
    if (!session || session->viewModel()->isRunning())
        return;
    QList<HistoryEntry> entries = CommandHistory::shared().allEntries();
    CommandHistory::sortByLastUsed(entries);
    if (entries.isEmpty())
        return;
    session->viewModel()->setInputText(entries.first().command);
    QPointer<SessionWindow> weak(session);
    session->viewModel()->execute(false, std::nullopt, [weak](const QString &) {
        if (weak)
            weak->dismissSuggestions();
    });
}

void AppDelegate::openHistory()
{
    SessionWindow *session = sessions_->activeSession();
    if (!session)
        session = sessions_->openNewSessionWindow();
    if (!session->window()->isVisible())
        showSession(session);
    QPointer<SessionWindow> weak(session);
    QTimer::singleShot(50, this, [weak] {
        if (weak)
            weak->viewModel()->setShowHistoryPanel(true);
    });
}

void AppDelegate::openAuxWindow(AuxiliaryWindows::Kind kind)
{
    SessionWindow *session = sessions_->activeSession();
    auxWindows_->open(kind, session ? session->window() : nullptr);
}

void AppDelegate::openSettings()
{
    openAuxWindow(AuxiliaryWindows::Kind::Settings);
}

void AppDelegate::openHelp()
{
    openAuxWindow(AuxiliaryWindows::Kind::Help);
}

void AppDelegate::openAbout()
{
    openAuxWindow(AuxiliaryWindows::Kind::About);
}

// An auxiliary window closed: the active launcher takes the keyboard back.
void AppDelegate::refocusActiveSession()
{
    QPointer<SessionWindow> session(sessions_->activeSession());
    if (!session)
        return;
    QTimer::singleShot(100, this, [session] {
        if (!session)
            return;
        session->window()->activateWindow();
        session->viewModel()->activateAndFocus();
    });
}

void AppDelegate::clearHistory()
{
    CommandHistory::shared().clearAll();
    auto box = makeAlert(QMessageBox::Information, localized("alert.history.cleared.title"),
                         localized("alert.history.cleared.message"));
    box->addButton(localized("button.ok"), QMessageBox::AcceptRole);
    box->exec();
}

void AppDelegate::quitApp()
{
    // Not quit(): Qt 6 lets every top-level window refuse a quit, and a
    // launcher window refuses every close (it only hides), so a quit asked
    // for while one is hidden would be dropped.
    QCoreApplication::exit(0);
}

void AppDelegate::applyUpdateFeedURL()
{
    vazu::applyUpdateFeedURL();
}

void AppDelegate::checkForUpdates()
{
    // A tray program has no dock icon to bring forward: the check raises its
    // own dialog.
    // The dialog says at once that a check is under way.
    if (updaterController_)
        updaterController_->showCheckUnderWay();
    QPointer<AppDelegate> self(this);
    QTimer::singleShot(updateCheckDelayMs, qApp, [self] {
        if (self && self->updaterController_)
            self->updaterController_->checkForUpdates();
        else
            log(QStringLiteral("⚠️ updaterController 未初始化"));
    });
}

void AppDelegate::selectRemoteHost(const QString &hostId)
{
    const std::optional<QString> value = hostId.isEmpty() ? std::nullopt : std::optional<QString>(hostId);
    for (SessionWindow *session : sessions_->sessions()) {
        session->viewModel()->setActiveRemoteHostId(value);
        session->refreshTitle();
    }
}

void AppDelegate::connectToDiscoveredHost(const QString &, const QVariant &endpoint)
{
    HostBrowser *browser = remoteMenu_->browser();
    if (!browser || !endpoint.isValid())
        return;
    QPointer<AppDelegate> self(this);
    browser->resolve(endpoint, 5.0, [self](const QString &host, const QString &error) {
        QMetaObject::invokeMethod(
            qApp,
            [self, host, error] {
                if (host.isEmpty()) {
                    log(QStringLiteral("Failed to resolve Bonjour endpoint: ") + error);
                    return;
                }
                if (self)
                    self->confirmDiscoveredHost(remote::parseHostPort(host));
            },
            Qt::QueuedConnection);
    });
}

void AppDelegate::confirmDiscoveredHost(const QString &host)
{
    if (!prompts_->confirmDiscoveredHost(host))
        return;
    openSettings();
    AppNotifications::shared().post(AppNotifications::PreFillRemoteHost, host);
}

void AppDelegate::showPairingCodeAlert(const QString &code)
{
    prompts_->showPairingCode(code, sessions_->activeSession());
}

void AppDelegate::openRemoteSettings()
{
    openSettings();
    QWidget *window = auxWindows_->window(AuxiliaryWindows::Kind::Settings);
    if (auto *view = window ? window->findChild<settings::SettingsView *>() : nullptr)
        view->select(settings::core::SettingsCategory::remote);
}

void AppDelegate::handleNotificationResponse(const QVariantMap &userInfo, const QString &action)
{
    const QVariant code = userInfo.value(QStringLiteral("pairingCode"));
    if (code.typeId() != QMetaType::QString)
        return;
    if (action == QLatin1String(remote::RemoteServerManager::openSettingsAction))
        openRemoteSettings();
    const QString text = code.toString();
    QPointer<AppDelegate> self(this);
    QTimer::singleShot(0, this, [self, text] {
        if (self)
            self->showPairingCodeAlert(text);
    });
}

} // namespace vazu
