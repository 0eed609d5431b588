#include "app/AppDelegate.h"

#include "app/GlobalHotKey.h"
#include "app/HostAddress.h"
#include "app/LocalKeyMonitor.h"
#include "app/RemoteHostMenu.h"
#include "platform/AppNotifications.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "stores/AppSettings.h"
#include "stores/CommandHistory.h"
#include "stores/RemoteHostStore.h"
#include "stores/YamlStore.h"
#include "window/BorderlessWindow.h"
#include "window/CommandViewModel.h"
#include "window/SessionManager.h"
#include "window/SessionWindow.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace vazu {

using platform::AppNotifications;
using platform::localized;
using platform::localizedFormat;
using platform::log;
using platform::UserDefaults;

namespace {

AppDelegate *g_instance = nullptr;

enum AuxKind { Settings, Help, About };

// The tray image: a lightning bolt, drawn so that no icon theme is needed.
QIcon boltIcon()
{
    QIcon themed = QIcon::fromTheme("utilities-terminal");
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath bolt;
    bolt.moveTo(38, 4);
    bolt.lineTo(12, 36);
    bolt.lineTo(30, 36);
    bolt.lineTo(24, 60);
    bolt.lineTo(52, 26);
    bolt.lineTo(34, 26);
    bolt.closeSubpath();
    painter.fillPath(bolt, QColor(250, 200, 40));
    painter.end();
    QIcon icon(pixmap);
    return icon.isNull() ? themed : icon;
}

QString menuTitle(const char *key)
{
    return RemoteHostMenu::menuText(localized(key));
}

// Trays that show menus over D-Bus cannot show widgets in them.
bool trayShowsPlainMenus()
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface() &&
           bus.interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher")).value();
}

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
    : QObject(parent), m_hooks(std::move(hooks)), m_sessions(std::make_unique<SessionManager>())
{
    g_instance = this;
    QPointer<AppDelegate> self(this);
    m_remoteMenu = new RemoteHostMenu(
        [self]() -> std::unique_ptr<HostBrowser> {
            if (!self || !self->m_hooks.makeHostBrowser)
                return nullptr;
            return self->m_hooks.makeHostBrowser();
        },
        [] {
            QList<RemoteHostMenu::SavedHost> saved;
            for (const RemoteHost &host : RemoteHostStore::shared().hosts)
                saved.append({host.name, host.id()});
            return saved;
        },
        this);
    connect(m_remoteMenu, &RemoteHostMenu::hostSelected, this, &AppDelegate::selectRemoteHost);
    connect(m_remoteMenu, &RemoteHostMenu::discoveredHostChosen, this, &AppDelegate::connectToDiscoveredHost);
    SessionWindow::becameKeyHook() = [self](QWidget *window) {
        if (self)
            self->reparentAuxWindows(window);
    };
}

AppDelegate::~AppDelegate()
{
    applicationWillTerminate();
    SessionWindow::becameKeyHook() = nullptr;
    for (QPointer<QWidget> *window : {&m_settingsWindow, &m_helpWindow, &m_aboutWindow})
        delete window->data();
    delete m_menu.data();
    if (g_instance == this)
        g_instance = nullptr;
}

void AppDelegate::applicationDidFinishLaunching()
{
    // An accessory program: it keeps running with no window open.
    QApplication::setQuitOnLastWindowClosed(false);
    setupStatusItem();

    m_hotKey = new GlobalHotKey(GlobalHotKey::ToggleWindow, GlobalHotKey::defaultToggleShortcut(), this);
    connect(m_hotKey, &GlobalHotKey::activated, this, &AppDelegate::toggleWindow, Qt::QueuedConnection);
    m_hotKey->start();

    installLocalKeyMonitor();

    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            applicationDidBecomeActive();
        else
            applicationDidResignActive();
    });

    if (m_hooks.registerNotificationCategories)
        m_hooks.registerNotificationCategories();
    auto &notifications = platform::NotificationCenter::shared();
    connect(&notifications, &platform::NotificationCenter::responseReceived, this,
            &AppDelegate::handleNotificationResponse);
    notifications.requestAuthorization([](bool granted, const QString &error) {
        if (!error.isEmpty())
            log(QStringLiteral("⚠️ 通知权限请求失败: ") + error);
        log(QStringLiteral("🔔 通知权限: ") + (granted ? QStringLiteral("true") : QStringLiteral("false")));
    });

    m_remoteMenu->startDiscovery();

    if (AppSettings::allowRemoteControl() && m_hooks.startRemoteServer)
        m_hooks.startRemoteServer();

    if (UserDefaults::standard().boolValue(AppSettings::Key::hideOnLaunch, false)) {
        SessionWindow *session = m_sessions->createSession();
        m_sessions->setLastActiveSession(session);
    } else {
        m_sessions->openNewSessionWindow();
        m_hasBeenActive = true;
        postFocusSoon();
    }
}

void AppDelegate::applicationWillTerminate()
{
    if (m_terminated)
        return;
    m_terminated = true;
    disconnect(qApp, &QGuiApplication::applicationStateChanged, this, nullptr);
    if (m_keyMonitor)
        m_keyMonitor->remove();
    m_remoteMenu->stopDiscovery();
    if (m_hooks.stopRemoteServer)
        m_hooks.stopRemoteServer();
    m_sessions->shutdownAll();
    // Whatever the stores still have queued reaches the disk before we go.
    YamlStore::flushAll();
    if (m_statusItem)
        m_statusItem->hide();
    log(QStringLiteral("🛑 Zendarlowe is exiting"));
}

void AppDelegate::applicationDidBecomeActive()
{
    m_hasBeenActive = true;
}

void AppDelegate::applicationDidResignActive()
{
    if (m_hasBeenActive && AppSettings::hideOnDeactivate())
        hideAllWindows();
}

void AppDelegate::setupStatusItem()
{
    m_statusItem = new QSystemTrayIcon(boltIcon(), this);
    m_statusItem->setToolTip(QStringLiteral("Zendarlowe"));
    m_menu = statusMenu();
    m_statusItem->setContextMenu(m_menu);
    connect(m_statusItem, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && m_menu)
            m_menu->popup(QCursor::pos());
    });
    // Without a tray the program runs on: the hot key and `vazu toggle`
    // still reach it.
    m_statusItem->show();
}

QMenu *AppDelegate::statusMenu()
{
    auto *menu = new QMenu;
    menu->setObjectName("statusMenu");
    auto add = [&](const char *key, void (AppDelegate::*action)(), QKeySequence shortcut = {}) {
        QAction *item = menu->addAction(menuTitle(key));
        item->setObjectName(QString::fromLatin1(key));
        if (!shortcut.isEmpty()) {
            // Shown in the menu; the keys themselves go through the monitor.
            item->setShortcut(shortcut);
            item->setShortcutContext(Qt::WidgetShortcut);
        }
        connect(item, &QAction::triggered, this, action, Qt::QueuedConnection);
        return item;
    };
    add("menu.new.window", &AppDelegate::newWindow, QKeySequence(Qt::ControlModifier | Qt::Key_N));
    add("menu.toggle.window", &AppDelegate::toggleWindow);
    menu->addSeparator();
    m_remoteMenu->setPlainItems(trayShowsPlainMenus());
    QMenu *remote = m_remoteMenu->makeSubmenu(menu);
    menu->addMenu(remote)->setObjectName("menu.remote.title");
    menu->addSeparator();
    add("menu.history", &AppDelegate::openHistory, QKeySequence(Qt::ControlModifier | Qt::Key_H));
    add("menu.settings", &AppDelegate::openSettings, QKeySequence(Qt::ControlModifier | Qt::Key_Comma));
    add("menu.clear.history", &AppDelegate::clearHistory);
    menu->addSeparator();
    add("menu.check.updates", &AppDelegate::checkForUpdates, QKeySequence(Qt::ControlModifier | Qt::Key_U));
    menu->addSeparator();
    add("menu.help", &AppDelegate::openHelp, QKeySequence(Qt::ControlModifier | Qt::Key_Slash));
    add("menu.about", &AppDelegate::openAbout);
    add("menu.quit", &AppDelegate::quitApp, QKeySequence(Qt::ControlModifier | Qt::Key_Q));
    return menu;
}

void AppDelegate::installLocalKeyMonitor()
{
    m_keyMonitor = new LocalKeyMonitor(this);
    QPointer<AppDelegate> self(this);
    m_keyMonitor->handler = [self](LocalKeyMonitor::Command command) {
        if (!self)
            return;
        switch (command) {
        case LocalKeyMonitor::Command::HideWindow:
            if (SessionWindow *session = self->m_sessions->activeSession())
                session->window()->hide();
            else
                self->hideAllWindows();
            break;
        case LocalKeyMonitor::Command::NewWindow: self->newWindow(); break;
        case LocalKeyMonitor::Command::Settings: self->openSettings(); break;
        case LocalKeyMonitor::Command::History: self->openHistory(); break;
        case LocalKeyMonitor::Command::ReRun: self->reRunLastCommand(); break;
        case LocalKeyMonitor::Command::Help: self->openHelp(); break;
        case LocalKeyMonitor::Command::CheckForUpdates: self->checkForUpdates(); break;
        }
    };
    m_keyMonitor->install();
}

void AppDelegate::postFocusSoon()
{
    QTimer::singleShot(focusDelayMs, this,
                       [] { AppNotifications::shared().post(AppNotifications::FocusTextField); });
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
    SessionWindow *session = m_sessions->activeSession();
    if (!session) {
        // A new window from the hot key must take the keyboard at once.
        session = m_sessions->openNewSessionWindow();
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
    m_sessions->openNewSessionWindow();
    postFocusSoon();
}

void AppDelegate::hideAllWindows()
{
    for (SessionWindow *session : m_sessions->sessions())
        session->window()->hide();
    for (QPointer<QWidget> *window : {&m_settingsWindow, &m_aboutWindow, &m_helpWindow}) {
        if (*window)
            (*window)->hide();
    }
}

void AppDelegate::reRunLastCommand()
{
    SessionWindow *session = m_sessions->activeSession();
    if (!session || session->viewModel()->isRunning())
        return;
    QList<HistoryEntry> entries;
    {
        auto &history = CommandHistory::shared();
        std::lock_guard lock(history.readWriteLock);
        entries = history.entries.values();
    }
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
    SessionWindow *session = m_sessions->activeSession();
    if (!session)
        session = m_sessions->openNewSessionWindow();
    if (!session->window()->isVisible())
        showSession(session);
    QPointer<SessionWindow> weak(session);
    QTimer::singleShot(50, this, [weak] {
        if (weak)
            weak->viewModel()->setShowHistoryPanel(true);
    });
}

QWidget *AppDelegate::makeAuxWindow(const QString &titleKey, QWidget *content, QSize size, QSize minimum,
                                    bool resizable)
{
    auto *window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(titleKey);
    window->setWindowTitle(localized(titleKey));
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content ? content : new QWidget);
    if (resizable) {
        window->resize(size);
        window->setMinimumSize(minimum);
    } else {
        window->adjustSize();
        window->setFixedSize(window->sizeHint().expandedTo(QSize(360, 240)));
    }
    return window;
}

void AppDelegate::openAuxWindow(QPointer<QWidget> &slot, int kind, bool activateFirst)
{
    SessionWindow *session = m_sessions->activeSession();
    if (!slot) {
        switch (kind) {
        case Settings:
            slot = makeAuxWindow("window.settings.title", m_hooks.makeSettingsView ? m_hooks.makeSettingsView() : nullptr,
                                 {720, 480}, {680, 400}, true);
            break;
        case Help:
            slot = makeAuxWindow("window.help.title", m_hooks.makeHelpView ? m_hooks.makeHelpView() : nullptr,
                                 {720, 480}, {680, 400}, true);
            break;
        default:
            slot = makeAuxWindow("window.about.title", m_hooks.makeAboutView ? m_hooks.makeAboutView() : nullptr, {},
                                 {}, false);
            break;
        }
        observeAuxWindowClose(slot);
        slot->winId();
        if (QScreen *screen = session ? session->window()->screen() : QGuiApplication::primaryScreen())
            slot->move(screen->availableGeometry().center() - slot->rect().center());
    }
    if (session && slot->windowHandle() && session->window()->windowHandle())
        slot->windowHandle()->setTransientParent(session->window()->windowHandle());
    Q_UNUSED(activateFirst);
    activate(slot);
}

void AppDelegate::openSettings()
{
    openAuxWindow(m_settingsWindow, Settings, true);
}

void AppDelegate::openHelp()
{
    openAuxWindow(m_helpWindow, Help, true);
}

void AppDelegate::openAbout()
{
    openAuxWindow(m_aboutWindow, About, false);
}

void AppDelegate::reparentAuxWindows(QWidget *window)
{
    if (!window || !window->windowHandle())
        return;
    for (QPointer<QWidget> *aux : {&m_settingsWindow, &m_aboutWindow, &m_helpWindow}) {
        if (*aux && (*aux)->windowHandle() && (*aux)->windowHandle()->transientParent() != window->windowHandle())
            (*aux)->windowHandle()->setTransientParent(window->windowHandle());
    }
}

namespace {
// Tells when an auxiliary window closes.
class CloseWatcher : public QObject {
public:
    CloseWatcher(QWidget *window, std::function<void()> closed) : QObject(window), m_closed(std::move(closed))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Close && m_closed)
            m_closed();
        return false;
    }

private:
    std::function<void()> m_closed;
};
} // namespace

void AppDelegate::observeAuxWindowClose(QWidget *window)
{
    QPointer<AppDelegate> self(this);
    new CloseWatcher(window, [self] {
        if (!self)
            return;
        QPointer<SessionWindow> session(self->m_sessions->activeSession());
        if (!session)
            return;
        QTimer::singleShot(100, self, [session] {
            if (!session)
                return;
            session->window()->activateWindow();
            session->viewModel()->activateAndFocus();
        });
    });
}

void AppDelegate::clearHistory()
{
    auto &history = CommandHistory::shared();
    {
        std::lock_guard lock(history.readWriteLock);
        history.entries.clear();
    }
    history.saveHistory();
    if (showHistoryClearedAlert) {
        showHistoryClearedAlert();
        return;
    }
    QMessageBox box(QMessageBox::Information, localized("alert.history.cleared.title"),
                    localized("alert.history.cleared.message"));
    box.setTextFormat(Qt::PlainText);
    box.addButton(localized("button.ok"), QMessageBox::AcceptRole);
    box.exec();
}

void AppDelegate::quitApp()
{
    // Not quit(): Qt 6 lets every top-level window refuse a quit, and a
    // launcher window refuses every close (it only hides), so a quit asked
    // for while one is hidden would be dropped.
    QCoreApplication::exit(0);
}

void AppDelegate::checkForUpdates()
{
    if (m_hooks.checkForUpdates)
        m_hooks.checkForUpdates();
}

void AppDelegate::selectRemoteHost(const QString &hostId)
{
    const std::optional<QString> value = hostId.isEmpty() ? std::nullopt : std::optional<QString>(hostId);
    for (SessionWindow *session : m_sessions->sessions()) {
        session->viewModel()->setActiveRemoteHostId(value);
        session->refreshTitle();
    }
}

void AppDelegate::connectToDiscoveredHost(const QString &, const QVariant &endpoint)
{
    HostBrowser *browser = m_remoteMenu->browser();
    if (!browser || !endpoint.isValid())
        return;
    QPointer<AppDelegate> self(this);
    browser->resolve(endpoint, 5.0, [self](const QString &host, const QString &error) {
        QMetaObject::invokeMethod(qApp, [self, host, error] {
            if (host.isEmpty()) {
                log(QStringLiteral("Failed to resolve Bonjour endpoint: ") + error);
                return;
            }
            if (self)
                self->confirmDiscoveredHost(parseHostPort(host));
        }, Qt::QueuedConnection);
    });
}

void AppDelegate::confirmDiscoveredHost(const QString &host)
{
    bool add = false;
    if (askToAddDiscoveredHost) {
        add = askToAddDiscoveredHost(host);
    } else {
        QMessageBox box(QMessageBox::Question, localized("settings.remote.discovered.title"),
                        localizedFormat("settings.remote.discovered.message", host));
        box.setTextFormat(Qt::PlainText);
        QAbstractButton *addButton = box.addButton(localized("settings.remote.discovered.action"), QMessageBox::AcceptRole);
        box.addButton(localized("button.cancel"), QMessageBox::RejectRole);
        box.exec();
        add = box.clickedButton() == addButton;
    }
    if (!add)
        return;
    openSettings();
    AppNotifications::shared().post(AppNotifications::PreFillRemoteHost, host);
}

void AppDelegate::showPairingCodeAlert(const QString &code)
{
    auto *box = new QMessageBox(QMessageBox::Information, localized("notification.pairing.title"),
                                localizedFormat("settings.remote.pairingCodeIs", code));
    box->setTextFormat(Qt::PlainText);
    box->addButton(localized("button.ok"), QMessageBox::AcceptRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    SessionWindow *session = m_sessions->activeSession();
    if (session && session->window()->isVisible()) {
        box->setParent(session->window(), box->windowFlags());
        box->setWindowModality(Qt::WindowModal);
        // The input takes the keyboard back once the sheet ends.
        QPointer<SessionWindow> weak(session);
        connect(box, &QDialog::finished, this, [this, weak] {
            QTimer::singleShot(50, this, [weak] {
                if (weak) {
                    weak->focusInput();
                    weak->viewModel()->activateAndFocus();
                }
            });
        });
        activate(session->window());
        box->open();
    } else {
        box->exec();
    }
}

void AppDelegate::handleNotificationResponse(const QVariantMap &userInfo, const QString &)
{
    const QVariant code = userInfo.value(QStringLiteral("pairingCode"));
    if (code.typeId() != QMetaType::QString)
        return;
    const QString text = code.toString();
    QPointer<AppDelegate> self(this);
    QTimer::singleShot(0, this, [self, text] {
        if (self)
            self->showPairingCodeAlert(text);
    });
}

} // namespace vazu
