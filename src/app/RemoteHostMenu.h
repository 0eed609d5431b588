#pragma once

#include "app/HostBrowser.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class QAction;
#include <QMenu>
class QTimer;

namespace vazu {

// The status menu's submenu of places to run commands: this machine, the
// saved remote hosts, and the launchers found on the local network.
//
// Discovery runs from start() on: the first 10 s search; a host found ends
// the search, nothing found by then shows a retry item, and events are then
// ignored until retry(). Losing the last found host searches again for
// another 10 s before the retry item comes back. The submenu is refilled
// each time it opens, and while it is open whenever it would look different.
class RemoteHostMenu : public QObject {
    Q_OBJECT
public:
    struct SavedHost {
        QString name;
        QString id; // host, "#", port
    };

    using BrowserFactory = std::function<std::unique_ptr<HostBrowser>()>;

    RemoteHostMenu(BrowserFactory browserFactory, std::function<QList<SavedHost>()> savedHosts,
                   QObject *parent = nullptr);
    ~RemoteHostMenu() override;

    // A new, empty submenu that replaces the current one; filled when it opens.
    // Inside a status menu `parent` it takes its icon when that menu is
    // about to show.
    QMenu *makeSubmenu(QWidget *parent = nullptr);
    QMenu *submenu() const { return submenu_; }

    // Plain actions instead of items with their own widgets (trays that
    // show menus through D-Bus cannot show widgets).
    void setPlainItems(bool plain) { plainItems_ = plain; }

    void startDiscovery();
    void retryDiscovery();
    void stopDiscovery();

    // Fills the submenu now (also called when it opens).
    void rebuild();

    void setDiscoveryTimeout(int milliseconds) { timeoutMs_ = milliseconds; }
    bool discoveryTimedOut() const { return timedOut_; }
    bool isMenuOpen() const { return menuOpen_; }
    QStringList discoveredNames() const { return discovered_.keys(); }
    QVariant endpointOf(const QString &name) const { return discovered_.value(name); }
    HostBrowser *browser() const { return browser_.get(); }

    // For tests: what a found or lost event does once on this thread.
    void handleServiceFound(const QString &name, const QVariant &endpoint);
    void handleServiceLost(const QString &name);

    // The title of a menu item showing outside text: "&" shown as itself.
    static QString menuText(const QString &text);

signals:
    // The local item (an empty id) or a saved host was chosen.
    void hostSelected(const QString &hostId);
    // A discovered host was chosen.
    void discoveredHostChosen(const QString &name, const QVariant &endpoint);

private:
    void handleTimeout();
    void scheduleTimeout();
    void rebuildIfOpen();
    QAction *makeRetryItem(QMenu *menu);
    QAction *makeSearchingItem(QMenu *menu);

    BrowserFactory factory_;
    std::function<QList<SavedHost>()> savedHosts_;
    std::unique_ptr<HostBrowser> browser_;
    QMap<QString, QVariant> discovered_; // ordered by plain string comparison
    QPointer<QMenu> submenu_;
    QTimer *timeout_ = nullptr;
    int timeoutMs_ = 10000;
    bool timedOut_ = false;
    bool menuOpen_ = false;
    bool plainItems_ = false;
    quint64 generation_ = 0; // drops events of an earlier browser
};

} // namespace vazu
