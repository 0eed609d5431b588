/*
 * Fills a submenu with the local computer, the saved hosts and the launchers found on the network,
 * and reports the user's choice by signal. rebuild() reads the state of the search from
 * discovered_ and timedOut_: hosts found, timed out (a retry row) or still searching (a spinner
 * row). startDiscovery() begins a search, browser callbacks and the single-shot timer move it
 * between these states, and rebuildIfOpen() redraws the rows while the submenu is showing. This
 * state belongs to the main thread, so browser callbacks are posted there before they touch it.
 */
#include "app/RemoteHostMenu.h"

#include "platform/Localization.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWidgetAction>

namespace vazu {

using platform::localized;

RemoteHostMenu::RemoteHostMenu(BrowserFactory browserFactory, std::function<QList<SavedHost>()> savedHosts,
                               QObject *parent)
    : QObject(parent), factory_(std::move(browserFactory)), savedHosts_(std::move(savedHosts))
{
    timeout_ = new QTimer(this);
    timeout_->setSingleShot(true);
    connect(timeout_, &QTimer::timeout, this, &RemoteHostMenu::handleTimeout);
}

RemoteHostMenu::~RemoteHostMenu()
{
    stopDiscovery();
}

// Menus take a single "&" as the mark of a shortcut letter, so "R&D" becomes "R&&D" and is shown
// as "R&D".
QString RemoteHostMenu::menuText(const QString &text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('&'), QLatin1String("&&"));
    return escaped;
}

QMenu *RemoteHostMenu::makeSubmenu(QWidget *parent)
{
    auto *menu = new QMenu(localized("menu.remote.title"), parent);
    // The first theme icon of the program costs a search of the icon
    // theme: in the status menu it is looked up when that menu is first
    // about to show, as the submenu's own rows are, not at launch.
    auto setIcon = [menu] {
        if (menu->icon().isNull())
            menu->setIcon(QIcon::fromTheme("network-workgroup"));
    };
    if (auto *statusMenu = qobject_cast<QMenu *>(parent))
        connect(statusMenu, &QMenu::aboutToShow, menu, setIcon);
    else
        setIcon();
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        // After a second makeSubmenu() call submenu_ is the newer menu, and signals from the older
        // one are ignored.
        if (menu != submenu_)
            return;
        menuOpen_ = true;
        // Built anew at each opening, which is how changes to the saved hosts get in without a
        // notification.
        rebuild();
    });
    connect(menu, &QMenu::aboutToHide, this, [this, menu] {
        if (menu == submenu_)
            menuOpen_ = false;
    });
    submenu_ = menu;
    return menu;
}

void RemoteHostMenu::startDiscovery()
{
    timeout_->stop();
    timedOut_ = false;
    if (browser_)
        browser_->stop();
    browser_ = factory_ ? factory_() : nullptr;
    // Each search has its own number, which its callbacks carry. A call queued under 3 is dropped
    // once generation_ is 4, so a host reported by the old browser cannot enter the new list.
    const quint64 generation = ++generation_;
    if (browser_) {
        QPointer<RemoteHostMenu> self(this);
        // The browser calls from its own thread: hop to the main one, and
        // look at this object only there.
        browser_->onFound = [self, generation](const QString &name, const QVariant &endpoint) {
            // Posted to the application object, not to this one, which may be destroyed while the
            // browser's thread is calling.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, generation, name, endpoint] {
                    if (self && self->generation_ == generation)
                        self->handleServiceFound(name, endpoint);
                },
                Qt::QueuedConnection);
        };
        browser_->onLost = [self, generation](const QString &name, const QVariant &) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, generation, name] {
                    if (self && self->generation_ == generation)
                        self->handleServiceLost(name);
                },
                Qt::QueuedConnection);
        };
        // The callbacks have to be set by now, since reports may come from another thread as soon
        // as the browser runs.
        browser_->start();
    }
    // Runs without a browser as well, so that the menu ends at the retry row rather than searching
    // for good.
    scheduleTimeout();
}

void RemoteHostMenu::scheduleTimeout()
{
    timeout_->start(timeoutMs_);
}

void RemoteHostMenu::retryDiscovery()
{
    // Emptied here, while startDiscovery() clears timedOut_; with both reset, an open menu goes
    // back to the searching row.
    discovered_.clear();
    startDiscovery();
    rebuildIfOpen();
}

void RemoteHostMenu::stopDiscovery()
{
    timeout_->stop();
    // Stopping the browser cannot recall calls already queued to the main thread; the new number
    // makes them void.
    ++generation_;
    if (browser_) {
        browser_->stop();
        browser_.reset();
    }
}

void RemoteHostMenu::handleServiceFound(const QString &name, const QVariant &endpoint)
{
    // After a time-out the retry row stays until retryDiscovery(), and late reports are ignored.
    if (timedOut_)
        return;
    const bool wasEmpty = discovered_.isEmpty();
    discovered_.insert(name, endpoint);
    timeout_->stop();
    // The first host replaces the searching row at once; further ones appear when the submenu is
    // next opened.
    if (wasEmpty)
        rebuildIfOpen();
}

void RemoteHostMenu::handleServiceLost(const QString &name)
{
    if (timedOut_)
        return;
    // When other hosts remain, an open menu keeps its rows until the next opening.
    discovered_.remove(name);
    if (discovered_.isEmpty()) {
        // Search again for a while rather than showing "searching" for good.
        scheduleTimeout();
        rebuildIfOpen();
    }
}

void RemoteHostMenu::handleTimeout()
{
    if (!discovered_.isEmpty())
        return;
    timedOut_ = true;
    rebuildIfOpen();
}

void RemoteHostMenu::rebuildIfOpen()
{
    if (menuOpen_ && submenu_)
        rebuild();
}

void RemoteHostMenu::rebuild()
{
    QMenu *menu = submenu_;
    if (!menu)
        return;
    // Deletes the actions that belong to the menu and are shown nowhere else, which can include
    // the retry row whose click led here.
    menu->clear();

    QAction *local = menu->addAction(QIcon::fromTheme("computer"), menuText(localized("menu.remote.local")));
    // The local computer is reported as an empty id, a saved host by its own.
    connect(local, &QAction::triggered, this, [this] { emit hostSelected(QString()); });

    const QList<SavedHost> saved = savedHosts_ ? savedHosts_() : QList<SavedHost>{};
    if (!saved.isEmpty()) {
        menu->addSeparator();
        for (const SavedHost &host : saved) {
            QAction *item = menu->addAction(QIcon::fromTheme("network-server"), menuText(host.name));
            item->setData(host.id);
            const QString id = host.id;
            connect(item, &QAction::triggered, this, [this, id] { emit hostSelected(id); });
        }
    }
    menu->addSeparator();

    if (!discovered_.isEmpty()) {
        QAction *header = menu->addAction(menuText(localized("menu.remote.discovered")));
        header->setEnabled(false);
        for (auto it = discovered_.cbegin(); it != discovered_.cend(); ++it) {
            QAction *item = menu->addAction(QIcon::fromTheme("network-wireless"), menuText(it.key()));
            item->setData(it.value());
            // Name and endpoint are copied, so the row still works after the host has left
            // discovered_.
            const QString name = it.key();
            const QVariant endpoint = it.value();
            connect(item, &QAction::triggered, this,
                    [this, name, endpoint] { emit discoveredHostChosen(name, endpoint); });
        }
    } else if (timedOut_) {
        menu->addAction(makeRetryItem(menu));
    } else {
        menu->addAction(makeSearchingItem(menu));
    }
}

QAction *RemoteHostMenu::makeRetryItem(QMenu *menu)
{
    const QString title = localized("menu.remote.retry");
    if (plainItems_) {
        auto *item = new QAction(QIcon::fromTheme("view-refresh"), menuText(title), menu);
        item->setObjectName("retryItem");
        // Queued, because retryDiscovery() can rebuild the menu and delete this action while it is
        // still emitting.
        connect(item, &QAction::triggered, this, &RemoteHostMenu::retryDiscovery, Qt::QueuedConnection);
        return item;
    }
    auto *item = new QWidgetAction(menu);
    item->setObjectName("retryItem");
    item->setText(menuText(title));
    auto *button = new QPushButton(QIcon::fromTheme("view-refresh"), title);
    button->setFlat(true);
    button->setFixedHeight(26);
    button->setMinimumWidth(240);
    button->setStyleSheet("text-align: left; padding-left: 10px;");
    // A click on an embedded button leaves the menu open, so the retry does rebuild it; queueing
    // lets the click finish before the button is deleted.
    connect(button, &QPushButton::clicked, this, &RemoteHostMenu::retryDiscovery, Qt::QueuedConnection);
    // The item takes ownership of the widget, so the button is made without a parent.
    item->setDefaultWidget(button);
    return item;
}

QAction *RemoteHostMenu::makeSearchingItem(QMenu *menu)
{
    const QString title = localized("menu.remote.searching");
    if (plainItems_) {
        auto *item = new QAction(menuText(title), menu);
        item->setObjectName("searchingItem");
        item->setEnabled(false);
        return item;
    }
    auto *item = new QWidgetAction(menu);
    item->setObjectName("searchingItem");
    item->setText(menuText(title));
    auto *view = new QWidget;
    auto *layout = new QHBoxLayout(view);
    layout->setContentsMargins(10, 4, 10, 4);
    auto *spinner = new QProgressBar;
    spinner->setRange(0, 0); // indeterminate: it keeps moving
    spinner->setTextVisible(false);
    spinner->setFixedSize(14, 14);
    auto *label = new QLabel(title);
    // Keeps a translated title from being interpreted as rich text.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(12);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(spinner);
    layout->addSpacing(8);
    layout->addWidget(label, 1);
    view->setMinimumWidth(200);
    item->setDefaultWidget(view);
    // The row only informs: disabled, it cannot be chosen.
    item->setEnabled(false);
    return item;
}

} // namespace vazu
