#include "app/TrayMenu.h"

#include "app/AppIcon.h"
#include "app/RemoteHostMenu.h"
#include "platform/Localization.h"

#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QIcon>
#include <QSystemTrayIcon>

namespace vazu {

namespace {

enum class Row { Item, Separator, RemoteSubmenu };

struct MenuRow {
    Row row;
    const char *key = nullptr;
    TrayMenu::Command command = TrayMenu::Command::NewWindow;
    QKeyCombination shortcut = {};
};

constexpr QKeyCombination ctrl(Qt::Key key)
{
    return QKeyCombination(Qt::ControlModifier, key);
}

// The status menu, top to bottom.
const MenuRow statusMenuRows[] = {
    {Row::Item, "menu.new.window", TrayMenu::Command::NewWindow, ctrl(Qt::Key_N)},
    {Row::Item, "menu.toggle.window", TrayMenu::Command::ToggleWindow},
    {Row::Separator},
    {Row::RemoteSubmenu, "menu.remote.title"},
    {Row::Separator},
    {Row::Item, "menu.history", TrayMenu::Command::History, ctrl(Qt::Key_H)},
    {Row::Item, "menu.settings", TrayMenu::Command::Settings, ctrl(Qt::Key_Comma)},
    {Row::Item, "menu.clear.history", TrayMenu::Command::ClearHistory},
    {Row::Separator},
    {Row::Item, "menu.check.updates", TrayMenu::Command::CheckForUpdates, ctrl(Qt::Key_U)},
    {Row::Separator},
    {Row::Item, "menu.help", TrayMenu::Command::Help, ctrl(Qt::Key_Slash)},
    {Row::Item, "menu.about", TrayMenu::Command::About},
    {Row::Item, "menu.quit", TrayMenu::Command::Quit, ctrl(Qt::Key_Q)},
};

// Trays that show menus over D-Bus cannot show widgets in them.
bool trayShowsPlainMenus()
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface()
           && bus.interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher")).value();
}

} // namespace

TrayMenu::TrayMenu(RemoteHostMenu *remoteMenu, QObject *parent) : QObject(parent), remoteMenu_(remoteMenu)
{
}

TrayMenu::~TrayMenu()
{
    delete menu_.data();
}

void TrayMenu::show()
{
    if (!statusItem_) {
        statusItem_ = new QSystemTrayIcon(appIcon(), this);
        statusItem_->setToolTip(QStringLiteral("Zendarlowe"));
        menu_ = statusMenu();
        statusItem_->setContextMenu(menu_);
        connect(statusItem_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger && menu_)
                menu_->popup(QCursor::pos());
        });
    }
    statusItem_->show();
}

void TrayMenu::hide()
{
    if (statusItem_)
        statusItem_->hide();
}

QMenu *TrayMenu::statusMenu()
{
    auto *menu = new QMenu;
    menu->setObjectName("statusMenu");
    for (const MenuRow &row : statusMenuRows) {
        switch (row.row) {
        case Row::Separator:
            menu->addSeparator();
            break;
        case Row::RemoteSubmenu:
            remoteMenu_->setPlainItems(trayShowsPlainMenus());
            menu->addMenu(remoteMenu_->makeSubmenu(menu))->setObjectName(QString::fromLatin1(row.key));
            break;
        case Row::Item: {
            QAction *item = menu->addAction(RemoteHostMenu::menuText(platform::localized(row.key)));
            item->setObjectName(QString::fromLatin1(row.key));
            if (row.shortcut != QKeyCombination()) {
                // Shown in the menu; the keys themselves go through the monitor.
                item->setShortcut(QKeySequence(row.shortcut));
                item->setShortcutContext(Qt::WidgetShortcut);
            }
            const Command command = row.command;
            connect(
                item, &QAction::triggered, this, [this, command] { emit commandChosen(command); },
                Qt::QueuedConnection);
            break;
        }
        }
    }
    return menu;
}

} // namespace vazu
