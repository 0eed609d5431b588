#pragma once

#include "app/AuxiliaryWindows.h"
#include "app/HostBrowser.h"
#include "app/LocalKeyMonitor.h"
#include "app/TrayMenu.h"

#include <QObject>
#include <QVariant>

#include <functional>
#include <memory>

class QSystemTrayIcon;

namespace vazu {

class GlobalHotKey;
class RemoteHostMenu;
class RemoteHostPrompts;
class SessionManager;
class SessionWindow;
class UpdaterController;

// The tray application: it owns the launcher windows (SessionManager) and
// runs the launch and quit sequences and the window commands. Its parts:
// the tray icon and menu (TrayMenu), the settings, help and about windows
// (AuxiliaryWindows), the global hot key (GlobalHotKey), the Ctrl-key
// shortcuts (LocalKeyMonitor), the remote submenu with the discovery of other
// hosts (RemoteHostMenu) and the prompts about other hosts
// (RemoteHostPrompts).
//
// Services that other parts of the program provide are given as hooks; an
// unset hook leaves its step out. Main thread only.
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
        AuxiliaryWindows::ContentFactory makeSettingsView;
        AuxiliaryWindows::ContentFactory makeHelpView;
        AuxiliaryWindows::ContentFactory makeAboutView;
        // The updater with its dialog, made at launch (step 2); unset: no
        // updater, and a check only says so.
        std::function<UpdaterController *(QObject *parent)> makeUpdaterController;
        // True when the program was started by the session bus for an
        // action: the first window is then prepared but not shown, as with
        // "vazu.startup.hideOnLaunch".
        std::function<bool()> startedForAction;
    };

    explicit AppDelegate(Hooks hooks = {}, QObject *parent = nullptr);
    ~AppDelegate() override;

    // The one delegate of the running program (nothing before it exists).
    static AppDelegate *instance();

    // Waits before the "focus the input" notification after showing a window.
    static constexpr int focusDelayMs = 100;
    // Waits between the update command and the check.
    static constexpr int updateCheckDelayMs = 300;
    // The longest a visible launch waits for its window to be drawn before
    // it starts the remote host server anyway.
    static constexpr int firstDrawingWaitMs = 1000;

    // Writes the feed address of the chosen update channel (launch, and the
    // Updates settings after a change of channel or address).
    void applyUpdateFeedURL();
    UpdaterController *updaterController() const { return updaterController_; }

    // The tray menu, built new on each call.
    QMenu *statusMenu();

    SessionManager &sessionManager() const { return *sessions_; }
    RemoteHostMenu &remoteMenu() const { return *remoteMenu_; }
    QSystemTrayIcon *statusItem() const { return trayMenu_->statusItem(); }
    GlobalHotKey *hotKey() const { return hotKey_; }
    LocalKeyMonitor *keyMonitor() const { return keyMonitor_; }
    QWidget *settingsWindow() const { return auxWindows_->window(AuxiliaryWindows::Kind::Settings); }
    QWidget *helpWindow() const { return auxWindows_->window(AuxiliaryWindows::Kind::Help); }
    QWidget *aboutWindow() const { return auxWindows_->window(AuxiliaryWindows::Kind::About); }
    bool hasBeenActive() const { return hasBeenActive_; }

public slots:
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
    // The settings window on its Remote pane.
    void openRemoteSettings();
    void openHelp();
    void openAbout();
    void clearHistory();
    void quitApp();
    void checkForUpdates();

    // The remote submenu's choices.
    void selectRemoteHost(const QString &hostId);
    void connectToDiscoveredHost(const QString &name, const QVariant &endpoint);
    void confirmDiscoveredHost(const QString &host);
    void showPairingCodeAlert(const QString &code);
    void handleNotificationResponse(const QVariantMap &userInfo, const QString &action);

private:
    // Losing the focus with "vazu.window.hideOnDeactivate": the launcher
    // windows only; the settings, help and about windows stay until closed.
    void hideLauncherWindows();
    void runTrayCommand(TrayMenu::Command command);
    void installLocalKeyMonitor();
    void runKeyCommand(LocalKeyMonitor::Command command);
    void showSession(SessionWindow *session);
    void postFocusSoon();
    // Runs `work` once, on a loop turn after `window` has first been drawn
    // (queued at once when it is already exposed or has no native window).
    void afterFirstDrawing(QWidget *window, std::function<void()> work);
    void openAuxWindow(AuxiliaryWindows::Kind kind);
    void refocusActiveSession();

    Hooks hooks_;
    std::unique_ptr<SessionManager> sessions_;
    RemoteHostMenu *remoteMenu_ = nullptr;
    TrayMenu *trayMenu_ = nullptr;
    AuxiliaryWindows *auxWindows_ = nullptr;
    RemoteHostPrompts *prompts_ = nullptr;
    LocalKeyMonitor *keyMonitor_ = nullptr;
    GlobalHotKey *hotKey_ = nullptr;
    UpdaterController *updaterController_ = nullptr;
    bool hasBeenActive_ = false;
    bool terminated_ = false;
};

} // namespace vazu
