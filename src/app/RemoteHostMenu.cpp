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
    : QObject(parent), m_factory(std::move(browserFactory)), m_savedHosts(std::move(savedHosts))
{
    m_timeout = new QTimer(this);
    m_timeout->setSingleShot(true);
    connect(m_timeout, &QTimer::timeout, this, &RemoteHostMenu::handleTimeout);
}

RemoteHostMenu::~RemoteHostMenu()
{
    stopDiscovery();
}

QString RemoteHostMenu::menuText(const QString &text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('&'), QLatin1String("&&"));
    return escaped;
}

QMenu *RemoteHostMenu::makeSubmenu(QWidget *parent)
{
    auto *menu = new QMenu(localized("menu.remote.title"), parent);
    menu->setIcon(QIcon::fromTheme("network-workgroup"));
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        if (menu != m_submenu)
            return;
        m_menuOpen = true;
        rebuild();
    });
    connect(menu, &QMenu::aboutToHide, this, [this, menu] {
        if (menu == m_submenu)
            m_menuOpen = false;
    });
    m_submenu = menu;
    return menu;
}

void RemoteHostMenu::startDiscovery()
{
    m_timeout->stop();
    m_timedOut = false;
    if (m_browser)
        m_browser->stop();
    m_browser = m_factory ? m_factory() : nullptr;
    const quint64 generation = ++m_generation;
    if (m_browser) {
        QPointer<RemoteHostMenu> self(this);
        // The browser calls from its own thread: hop to the main one, and
        // look at this object only there.
        m_browser->onFound = [self, generation](const QString &name, const QVariant &endpoint) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), [self, generation, name, endpoint] {
                if (self && self->m_generation == generation)
                    self->handleServiceFound(name, endpoint);
            }, Qt::QueuedConnection);
        };
        m_browser->onLost = [self, generation](const QString &name, const QVariant &) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), [self, generation, name] {
                if (self && self->m_generation == generation)
                    self->handleServiceLost(name);
            }, Qt::QueuedConnection);
        };
        m_browser->start();
    }
    scheduleTimeout();
}

void RemoteHostMenu::scheduleTimeout()
{
    m_timeout->start(m_timeoutMs);
}

void RemoteHostMenu::retryDiscovery()
{
    m_discovered.clear();
    startDiscovery();
    rebuildIfOpen();
}

void RemoteHostMenu::stopDiscovery()
{
    m_timeout->stop();
    ++m_generation;
    if (m_browser) {
        m_browser->stop();
        m_browser.reset();
    }
}

void RemoteHostMenu::handleServiceFound(const QString &name, const QVariant &endpoint)
{
    if (m_timedOut)
        return;
    const bool wasEmpty = m_discovered.isEmpty();
    m_discovered.insert(name, endpoint);
    m_timeout->stop();
    if (wasEmpty)
        rebuildIfOpen();
}

void RemoteHostMenu::handleServiceLost(const QString &name)
{
    if (m_timedOut)
        return;
    m_discovered.remove(name);
    if (m_discovered.isEmpty()) {
        // Search again for a while rather than showing "searching" for good.
        scheduleTimeout();
        rebuildIfOpen();
    }
}

void RemoteHostMenu::handleTimeout()
{
    if (!m_discovered.isEmpty())
        return;
    m_timedOut = true;
    rebuildIfOpen();
}

void RemoteHostMenu::rebuildIfOpen()
{
    if (m_menuOpen && m_submenu)
        rebuild();
}

void RemoteHostMenu::rebuild()
{
    QMenu *menu = m_submenu;
    if (!menu)
        return;
    menu->clear();

    QAction *local = menu->addAction(QIcon::fromTheme("computer"), menuText(localized("menu.remote.local")));
    connect(local, &QAction::triggered, this, [this] { emit hostSelected(QString()); });

    const QList<SavedHost> saved = m_savedHosts ? m_savedHosts() : QList<SavedHost>{};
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

    if (!m_discovered.isEmpty()) {
        QAction *header = menu->addAction(menuText(localized("menu.remote.discovered")));
        header->setEnabled(false);
        for (auto it = m_discovered.cbegin(); it != m_discovered.cend(); ++it) {
            QAction *item = menu->addAction(QIcon::fromTheme("network-wireless"), menuText(it.key()));
            item->setData(it.value());
            const QString name = it.key();
            const QVariant endpoint = it.value();
            connect(item, &QAction::triggered, this,
                    [this, name, endpoint] { emit discoveredHostChosen(name, endpoint); });
        }
    } else if (m_timedOut) {
        menu->addAction(makeRetryItem(menu));
    } else {
        menu->addAction(makeSearchingItem(menu));
    }
}

QAction *RemoteHostMenu::makeRetryItem(QMenu *menu)
{
    const QString title = localized("menu.remote.retry");
    if (m_plainItems) {
        auto *item = new QAction(QIcon::fromTheme("view-refresh"), menuText(title), menu);
        item->setObjectName("retryItem");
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
    connect(button, &QPushButton::clicked, this, &RemoteHostMenu::retryDiscovery, Qt::QueuedConnection);
    item->setDefaultWidget(button);
    return item;
}

QAction *RemoteHostMenu::makeSearchingItem(QMenu *menu)
{
    const QString title = localized("menu.remote.searching");
    if (m_plainItems) {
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
    item->setEnabled(false);
    return item;
}

} // namespace vazu
