#pragma once

#include "app/HostBrowser.h"

#include <QObject>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <memory>

#include <QMenu>
class QSystemTrayIcon;
#include <QWidget>

namespace vazu {

class GlobalHotKey;
class LocalKeyMonitor;
class RemoteHostMenu;
class SessionManager;
class SessionWindow;

// The tray application: it owns the launcher windows (SessionManager), the
// tray icon and its menu, the global hot key, the Ctrl-key shortcuts, the
// discovery of other hosts and the settings, help and about windows, and it
// runs the launch and quit sequences.
//
// Services that other parts of the program provide are given as hooks; an
// unset hook leaves its step out.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // The remote host server.
        std::function<void()> startRemoteServer;
        std::function<void()> stopRemoteServer;
        // Registers the notification categories of pairing.
        std::function<void()> registerNotificationCategories;
        // Discovery of other launchers on the network.
        std::function<std::unique_ptr<HostBrowser>()> makeHostBrowser;
        // The contents of the auxiliary windows (an empty body when unset).
        std::function<QWidget *()> makeSettingsView;
        std::function<QWidget *()> makeHelpView;
        std::function<QWidget *()> makeAboutView;
        // The update check.
        std::function<void()> checkForUpdates;
    };

    explicit AppDelegate(Hooks hooks = {}, QObject *parent = nullptr);
    ~AppDelegate() override;

    // The one delegate of the running program (nothing before it exists).
    static AppDelegate *instance();

    void applicationDidFinishLaunching();
    void applicationWillTerminate();
    void applicationDidBecomeActive();
    void applicationDidResignActive();

    // Window commands (the tray menu, the hot key and the Ctrl keys).
    void toggleWindow();
    void newWindow();
    void hideAllWindows();
    void reRunLastCommand();
    void openHistory();
    void openSettings();
    void openHelp();
    void openAbout();
    void clearHistory();
    void quitApp();
    void checkForUpdates();
    void reparentAuxWindows(QWidget *window);

    // The remote submenu's choices.
    void selectRemoteHost(const QString &hostId);
    void connectToDiscoveredHost(const QString &name, const QVariant &endpoint);
    void confirmDiscoveredHost(const QString &host);
    void showPairingCodeAlert(const QString &code);
    void handleNotificationResponse(const QVariantMap &userInfo, const QString &action);

    // The tray menu, built new on each call.
    QMenu *statusMenu();

    SessionManager &sessionManager() const { return *m_sessions; }
    RemoteHostMenu &remoteMenu() const { return *m_remoteMenu; }
    QSystemTrayIcon *statusItem() const { return m_statusItem; }
    GlobalHotKey *hotKey() const { return m_hotKey; }
    LocalKeyMonitor *keyMonitor() const { return m_keyMonitor; }
    QWidget *settingsWindow() const { return m_settingsWindow; }
    QWidget *helpWindow() const { return m_helpWindow; }
    QWidget *aboutWindow() const { return m_aboutWindow; }
    bool hasBeenActive() const { return m_hasBeenActive; }

    // Waits before the "focus the input" notification after showing a window.
    static constexpr int focusDelayMs = 100;

    // Confirmation and pairing alerts are shown through these (tests
    // replace them); the default shows a modal message box.
    std::function<bool(const QString &host)> askToAddDiscoveredHost;
    std::function<void()> showHistoryClearedAlert;

private:
    void setupStatusItem();
    void installLocalKeyMonitor();
    void showSession(SessionWindow *session);
    void postFocusSoon();
    QWidget *makeAuxWindow(const QString &titleKey, QWidget *content, QSize size, QSize minimum, bool resizable);
    void openAuxWindow(QPointer<QWidget> &slot, int kind, bool activateFirst);
    void observeAuxWindowClose(QWidget *window);

    Hooks m_hooks;
    std::unique_ptr<SessionManager> m_sessions;
    QSystemTrayIcon *m_statusItem = nullptr;
    QPointer<QMenu> m_menu;
    QPointer<QWidget> m_settingsWindow;
    QPointer<QWidget> m_aboutWindow;
    QPointer<QWidget> m_helpWindow;
    LocalKeyMonitor *m_keyMonitor = nullptr;
    GlobalHotKey *m_hotKey = nullptr;
    RemoteHostMenu *m_remoteMenu = nullptr;
    bool m_hasBeenActive = false;
    bool m_terminated = false;
};

} // namespace vazu
