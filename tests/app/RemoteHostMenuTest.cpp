/*
 * Drives a RemoteHostMenu with a fake browser and compares the submenu, turned into strings, with
 * the expected entries. The fixture gives the menu one callback that makes the browser and one
 * that returns the saved hosts. A test starts discovery, announces or withdraws names through the
 * fake, lets the event loop run and reads the submenu again. Discovery is limited to 100 ms here,
 * so the tests can wait out the real timer.
 */
#include "app/RemoteHostMenu.h"
#include "platform/Localization.h"

#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using vazu::HostBrowser;
using vazu::RemoteHostMenu;

namespace {

class FakeBrowser : public HostBrowser {
public:
    explicit FakeBrowser(int *starts) : starts_(starts) {}
    void start() override { ++*starts_; }
    void stop() override {}
    void resolve(const QVariant &, double, std::function<void(const QString &, const QString &)> done) override
    {
        done("192.168.1.20", QString());
    }

private:
    // Points at the fixture's counter, so starts add up even when the menu asks for a new browser.
    int *starts_;
};

QString L(const char *key)
{
    return RemoteHostMenu::menuText(vazu::platform::localized(key));
}

// The submenu as text: separators as "---", widget items by their name.
QStringList itemsOf(QMenu *menu)
{
    QStringList items;
    for (QAction *action : menu->actions()) {
        if (action->isSeparator())
            items << "---";
        else if (!action->objectName().isEmpty())
            items << action->objectName();
        else
            items << action->text();
    }
    return items;
}

class RemoteHostMenuTest : public ::testing::Test {
protected:
    RemoteHostMenuTest()
        : menu(
            [this] {
                auto browser = std::make_unique<FakeBrowser>(&starts);
                // A borrowed pointer: ownership goes to the menu, so current is usable only while
                // the menu keeps this browser.
                current = browser.get();
                return browser;
            },
            [this] { return saved; })
    {
        menu.setDiscoveryTimeout(100);
        submenu = menu.makeSubmenu();
    }
    // The body runs before the members are destroyed, so the submenu goes while menu is still
    // alive.
    ~RemoteHostMenuTest() override { delete submenu; }

    void open() { QMetaObject::invokeMethod(submenu, "aboutToShow"); }
    void close() { QMetaObject::invokeMethod(submenu, "aboutToHide"); }
    void found(const QString &name) { current->onFound(name, QVariant(name + ".endpoint")); }
    void lost(const QString &name) { current->onLost(name, QVariant()); }
    // Lets the menu's discovery time-out run out when it is still set: after
    // its own signal the menu has had its chance to report a time-out.
    void passTheTimeout()
    {
        auto *timer = menu.findChild<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_NE(timer, nullptr);
        if (timer->isActive()) {
            QSignalSpy fired(timer, &QTimer::timeout);
            ASSERT_TRUE(fired.wait(5000));
        }
    }

    // starts, current and saved stand before menu because members are built in declaration order
    // and the menu's callbacks use them. Declared after menu, current would have its nullptr
    // initializer wipe a pointer stored while the menu was being built.
    int starts = 0;
    FakeBrowser *current = nullptr;
    QList<RemoteHostMenu::SavedHost> saved;
    RemoteHostMenu menu;
    QMenu *submenu = nullptr;
};

TEST_F(RemoteHostMenuTest, SearchesThenOffersARetryWhileOpen)
{
    menu.startDiscovery();
    open();
    EXPECT_EQ(itemsOf(submenu), (QStringList{L("menu.remote.local"), "---", "searchingItem"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu.discoveryTimedOut(); }, 2000));
    EXPECT_EQ(itemsOf(submenu), (QStringList{L("menu.remote.local"), "---", "retryItem"}));

    // A host announced after the time-out is not listed until a retry.
    found("Late");
    // Gives anything queued by the late announcement its turn, so the empty list below is not just
    // a delay.
    QCoreApplication::processEvents();
    EXPECT_TRUE(menu.discoveredNames().isEmpty());

    menu.retryDiscovery();
    EXPECT_EQ(starts, 2);
    EXPECT_FALSE(menu.discoveryTimedOut());
    EXPECT_EQ(itemsOf(submenu), (QStringList{L("menu.remote.local"), "---", "searchingItem"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu.discoveryTimedOut(); }, 2000));
}

TEST_F(RemoteHostMenuTest, ListsSavedAndDiscoveredHostsInOrder)
{
    saved = {{"Office & Lab", "office.local#52731"}, {"Home", "10.0.0.2#52731"}};
    menu.setPlainItems(true);
    menu.startDiscovery();
    for (const char *name : {"zeta", "Zeta", "alpha"})
        found(name);
    QCoreApplication::processEvents();
    open();
    // Discovered names sort with capitals first, and Zeta and zeta stay separate entries. Saved
    // hosts keep their given order, and the ampersand is doubled because Qt reads a single one as
    // a shortcut mark.
    EXPECT_EQ(itemsOf(submenu), (QStringList{L("menu.remote.local"), "---", "Office && Lab", "Home", "---",
                                             L("menu.remote.discovered"), "Zeta", "alpha", "zeta"}));
    EXPECT_EQ(submenu->actions()[2]->data().toString(), "office.local#52731");
    EXPECT_FALSE(submenu->actions()[5]->isEnabled());

    QStringList chosen;
    QObject::connect(&menu, &RemoteHostMenu::hostSelected, [&](const QString &id) { chosen << id; });
    QObject::connect(&menu, &RemoteHostMenu::discoveredHostChosen, [&](const QString &name, const QVariant &endpoint) {
        chosen << name + "@" + endpoint.toString();
    });
    // Separators count as actions: 0 is the local entry, which selects an empty id, 3 is Home, and
    // 6 is the first name below the disabled heading at 5.
    submenu->actions()[0]->trigger();
    submenu->actions()[3]->trigger();
    submenu->actions()[6]->trigger();
    EXPECT_EQ(chosen, (QStringList{"", "10.0.0.2#52731", "Zeta@Zeta.endpoint"}));

    // The time-out no longer fires once something was found.
    passTheTimeout();
    EXPECT_FALSE(menu.discoveryTimedOut());
}

TEST_F(RemoteHostMenuTest, LosingTheLastHostSearchesAgainAndThenOffersARetry)
{
    menu.startDiscovery();
    found("Desk");
    QCoreApplication::processEvents();
    open();
    EXPECT_EQ(itemsOf(submenu).last(), "Desk");
    passTheTimeout(); // the search had succeeded
    EXPECT_FALSE(menu.discoveryTimedOut());

    lost("Desk");
    QCoreApplication::processEvents();
    EXPECT_EQ(itemsOf(submenu), (QStringList{L("menu.remote.local"), "---", "searchingItem"}));
    // The earlier success no longer counts: losing the only host begins a search that can time out
    // again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu.discoveryTimedOut(); }, 2000));
    EXPECT_EQ(itemsOf(submenu).last(), "retryItem");
    close();
    EXPECT_FALSE(menu.isMenuOpen());
}

} // namespace
