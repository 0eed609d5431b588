#pragma once

#include <QKeySequence>
#include <QMenu>
#include <QObject>
#include <QPointer>

class QSystemTrayIcon;

namespace vazu {

class RemoteHostMenu;

// The tray icon and its menu. show() makes the icon (a lightning bolt, the
// tooltip "Zendarlowe") with the status menu as its context menu; a click on
// the icon opens the same menu. Without a tray the program runs on, reached
// by the hot key and `vazu toggle`.
//
// The status menu, top to bottom (the keys are shown in the menu; the
// program's key monitor handles them):
//
//   menu.new.window       Ctrl+N      menu.clear.history
//   menu.toggle.window                ---
//   ---                               menu.check.updates   Ctrl+U
//   menu.remote.title  (submenu)      ---
//   ---                               menu.help            Ctrl+/
//   menu.history          Ctrl+H      menu.about
//   menu.settings         Ctrl+,      menu.quit            Ctrl+Q
//
// Choosing an item emits commandChosen, queued, so that the menu has closed
// when its command runs. A new item is a Command and a line of the table in
// TrayMenu.cpp. Main thread only.
class TrayMenu : public QObject {
    Q_OBJECT
public:
    enum class Command {
        NewWindow,
        ToggleWindow,
        History,
        Settings,
        ClearHistory,
        CheckForUpdates,
        Help,
        About,
        Quit,
    };
    Q_ENUM(Command)

    // `remoteMenu` gives the remote submenu; it outlives this object.
    explicit TrayMenu(RemoteHostMenu *remoteMenu, QObject *parent = nullptr);
    ~TrayMenu() override;

    // Makes and shows the tray icon with its menu.
    void show();
    void hide();

    // A new status menu with a new remote submenu; the caller owns it.
    QMenu *statusMenu();

    QSystemTrayIcon *statusItem() const { return statusItem_; }

signals:
    void commandChosen(vazu::TrayMenu::Command command);

private:
    RemoteHostMenu *remoteMenu_;
    QSystemTrayIcon *statusItem_ = nullptr;
    QPointer<QMenu> menu_;
};

} // namespace vazu
