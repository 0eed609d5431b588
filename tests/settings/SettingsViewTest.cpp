/*
 * Drives the settings window by mouse, keyboard and direct selection, then compares the selected
 * row, the pane on show and the stored values. Each test builds its own view on the fixture's fake
 * services, and plugs in factories for the panes the view does not supply itself. The settings and
 * stores are shared by the whole process and outlive a test, so starting values are cleared or
 * written before the view is made. Tests that measure geometry wait for the layout to settle
 * first, since sizes read earlier may be stale.
 */
#include "SettingsTestSupport.h"

#include "settings/AppearancePane.h"
#include "settings/RemoteHostsPane.h"
#include "settings/SettingsView.h"
#include "settings/StartupPane.h"
#include "settings/UpdatesPane.h"

#include "stores/AliasStore.h"
#include "stores/AppSettings.h"
#include "stores/PathStore.h"
#include "stores/WorkflowStore.h"
#include "window/AdaptiveWindowBackground.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QRadioButton>
#include <QTest>

#include <cstdlib>

namespace vazu::settings {
namespace {

using core::SettingsCategory;

// GoogleTest creates a new fixture object for each test, so the logs and answers in the fake
// services start fresh, while the shared settings do not; that is why SetUp removes keys. Removing
// a key, rather than writing a value, lets the code under test fall back to its own default.
struct SettingsViewTest : ::testing::Test {
    std::shared_ptr<test::FakeServices> services = std::make_shared<test::FakeServices>();

    void SetUp() override
    {
        for (const char *key : {AppSettings::Key::sudoDefault, AppSettings::Key::appearanceStyle,
                                AppSettings::Key::shellPath, AppSettings::Key::sessionEnabled})
            AppSettings::defaults().remove(QString::fromLatin1(key));
    }

    static SidebarRow *row(SettingsView &view, SettingsCategory category)
    {
        // The enum value serves as the row index, so the categories must be numbered from 0 in
        // sidebar order. If the two orders drift apart, tests using this helper would click the
        // wrong row.
        return view.sidebarRows().at(static_cast<int>(category));
    }
};

TEST_F(SettingsViewTest, StartsOnGeneralWithTenRowsInOrder)
{
    SettingsView view(services);
    QStringList rows;
    // Comparing the two booleans in each row proves both that General is selected and that no
    // other row is.
    for (SidebarRow *r : view.sidebarRows()) {
        rows << r->objectName();
        EXPECT_EQ(r->isSelected(), r->category() == SettingsCategory::general);
    }
    EXPECT_EQ(rows, QStringList({"general", "appearance", "session", "paths", "sudo", "aliases", "workflows", "remote",
                                 "startup", "updates"}));
    EXPECT_EQ(view.selected(), SettingsCategory::general);
    EXPECT_EQ(view.pane()->objectName(), "generalPane");
    auto *title = view.findChild<QLabel *>("title");
    // A missing label ends the test here instead of crashing on the next line.
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), core::title(SettingsCategory::general));
    EXPECT_EQ(view.findChild<QLabel *>("subtitle")->text(), core::subtitle(SettingsCategory::general));
    // Qt does not let a widget shrink below its minimum, so the 720 by 480 used by other tests
    // takes effect only while the minimum is smaller.
    EXPECT_LT(view.minimumWidth(), 720);
    EXPECT_LT(view.minimumHeight(), 480);
}

TEST_F(SettingsViewTest, ClickingSelectsAndTheSelectedRowAgainChangesNothing)
{
    SettingsView view(services);
    view.resize(720, 480);
    view.show();
    QTest::mouseClick(row(view, SettingsCategory::paths), Qt::LeftButton);
    EXPECT_EQ(view.selected(), SettingsCategory::paths);
    EXPECT_TRUE(row(view, SettingsCategory::paths)->isSelected());
    EXPECT_FALSE(row(view, SettingsCategory::general)->isSelected());
    // The same pointer after the second click shows that the pane was kept and not built again,
    // which would lose any state its widgets hold.
    QWidget *pane = view.pane();
    QTest::mouseClick(row(view, SettingsCategory::paths), Qt::LeftButton);
    EXPECT_EQ(view.pane(), pane);
}

// The sidebar by keyboard: Tab reaches its rows, Up and Down change the
// category and carry the focus along, stopping at both ends.
TEST_F(SettingsViewTest, TheSidebarWorksFromTheKeyboard)
{
    SettingsView view(services);
    view.resize(720, 480);
    view.show();
    // QApplication::focusWidget() returns null while none of the application's windows is active,
    // and the key clicks below are sent to that widget.
    QApplication::setActiveWindow(&view);
    for (SidebarRow *r : view.sidebarRows())
        EXPECT_TRUE(r->focusPolicy() & Qt::TabFocus) << r->objectName().toStdString();
    // The walk starts on the first row: Up stays on General, two Downs reach Appearance and
    // Session, and Up returns to Appearance.
    row(view, SettingsCategory::general)->setFocus(Qt::TabFocusReason);
    const struct {
        Qt::Key key;
        SettingsCategory selected;
    } steps[] = {
        {Qt::Key_Up, SettingsCategory::general},
        {Qt::Key_Down, SettingsCategory::appearance},
        {Qt::Key_Down, SettingsCategory::session},
        {Qt::Key_Up, SettingsCategory::appearance},
    };
    // Each key goes to whichever widget has the focus, not to a fixed row, so a step works only if
    // the one before it moved the focus along with the selection.
    for (const auto &step : steps) {
        QTest::keyClick(QApplication::focusWidget(), step.key);
        EXPECT_EQ(view.selected(), step.selected);
        EXPECT_EQ(QApplication::focusWidget(), row(view, step.selected));
    }
    // The other end: Appearance was selected until now, yet after Down on the last row Updates
    // must be the selected one, with no wrap to General. Up then gives its neighbour, Startup.
    row(view, SettingsCategory::updates)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(view.selected(), SettingsCategory::updates);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_EQ(view.selected(), SettingsCategory::startup);
}

// Climbs from the pane through its parents to the nearest scroll area, so callers need not know
// how many widgets lie between. It returns null if there is none, which callers must check.
QScrollArea *scrollAreaOf(QWidget *pane)
{
    for (QWidget *up = pane->parentWidget(); up; up = up->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(up))
            return area;
    return nullptr;
}

// Small screens: every pane's rows still fit at the smallest size (the
// column scrolls); an enlarged window keeps the form centred, 540 at most.
TEST_F(SettingsViewTest, SmallestSizeFitsEveryPaneAndALargeOneCentresTheForm)
{
    SettingsView view(services);
    view.setPaneFactory(SettingsCategory::startup, [] { return new StartupPane; });
    view.setPaneFactory(SettingsCategory::remote, [] { return new RemoteHostsPane(core::RemoteServices::shared()); });
    view.setPaneFactory(SettingsCategory::updates, [] { return new UpdatesPane; });
    // The tightest case is tested first: if the rows fit at the minimum width, the column needs no
    // sideways scrolling.
    view.resize(view.minimumSize());
    view.show();
    for (SettingsCategory category : core::allSettingsCategories) {
        SCOPED_TRACE(core::rawValue(category).toStdString());
        view.select(category);
        // Selecting a category swaps the pane, and its layout is settled through events, so widths
        // are read only after this wait.
        ASSERT_TRUE(vazu::test::waitForSteadyLayout(&view));
        auto *area = scrollAreaOf(view.pane());
        ASSERT_NE(area, nullptr);
        EXPECT_LE(view.pane()->width(), area->viewport()->width());
        for (QWidget *child : view.pane()->findChildren<QWidget *>()) {
            // Hidden children may keep geometry that was never laid out, and child windows such as
            // popups are placed on the screen, not within the pane.
            if (!child->isVisibleTo(view.pane()) || child->isWindow())
                continue;
            // Gives the child's right edge in pane coordinates, however deeply it is nested. In a
            // pane 400 wide, a child at 300 with width 100 ends at 400 and passes; with width 102
            // it ends at 402, beyond the one pixel of tolerance.
            const int right = child->mapTo(view.pane(), QPoint(child->width(), 0)).x();
            EXPECT_LE(right, view.pane()->width() + 1)
                << child->metaObject()->className() << " " << child->objectName().toStdString();
        }
    }
    view.resize(1200, 600);
    ASSERT_TRUE(vazu::test::waitForSteadyLayout(&view));
    EXPECT_EQ(view.width(), 1200);
    // Relies on the nesting pane, column, content; a widget added between them would make the
    // checks below measure the wrong one.
    QWidget *column = view.pane()->parentWidget();
    QWidget *content = column->parentWidget();
    EXPECT_EQ(column->width(), 540);
    // QRect::right() is x + width - 1, hence the extra - 1 to get the right margin. With content
    // 981 wide and the column at 220, right() is 759 and the margins are 220 and 221; the
    // difference of 1 is allowed because an odd remainder cannot be split evenly.
    EXPECT_LE(std::abs(column->x() - (content->width() - column->geometry().right() - 1)), 1)
        << column->x() << " " << content->width();
}

// A Remote sub-page starts at its top, whatever the main page's offset was.
TEST_F(SettingsViewTest, ASubPageStartsAtItsTop)
{
    // Set before the view is made, so that the main Remote page is long enough to scroll at the
    // minimum size.
    AppSettings::defaults().setBool(AppSettings::Key::allowRemoteControl, true);
    SettingsView view(services);
    view.setPaneFactory(SettingsCategory::remote, [] { return new RemoteHostsPane(core::RemoteServices::shared()); });
    view.resize(view.minimumSize());
    view.show();
    view.select(SettingsCategory::remote);
    ASSERT_TRUE(vazu::test::waitForSteadyLayout(&view));
    auto *area = scrollAreaOf(view.pane());
    ASSERT_NE(area, nullptr);
    // Without a scroll range the offset would be 0 all along, and the final check would prove
    // nothing.
    ASSERT_GT(area->verticalScrollBar()->maximum(), 0);
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    auto *pane = qobject_cast<RemoteHostsPane *>(view.pane());
    pane->findChild<QPushButton *>("permissionsRow")->click();
    ASSERT_TRUE(vazu::test::waitForSteadyLayout(&view));
    EXPECT_EQ(area->verticalScrollBar()->value(), 0);
    // SetUp does not clear this key, so the test removes it itself.
    AppSettings::defaults().remove(QString::fromLatin1(AppSettings::Key::allowRemoteControl));
}

TEST_F(SettingsViewTest, AReturnVisitReadsTheStoreAgain)
{
    SettingsView view(services);
    view.select(SettingsCategory::sudo);
    // The check box carries its settings key as object name, so the key finds it.
    auto *toggle = view.pane()->findChild<QCheckBox *>(AppSettings::Key::sudoDefault);
    ASSERT_NE(toggle, nullptr);
    EXPECT_FALSE(toggle->isChecked());
    view.select(SettingsCategory::general);
    // The value changes behind the view's back while another pane is showing, so only a fresh read
    // on return can tick the box. The box is then looked up again, because the earlier pointer
    // belongs to the pane that was left.
    AppSettings::defaults().setBool(AppSettings::Key::sudoDefault, true);
    view.select(SettingsCategory::sudo);
    EXPECT_TRUE(view.pane()->findChild<QCheckBox *>(AppSettings::Key::sudoDefault)->isChecked());
}

TEST_F(SettingsViewTest, OpeningAndLeavingEveryPaneWritesNothing)
{
    // Stored values a careless pane would write back: a true session mode
    // and custom paths with bash, and a stale shell path.
    AppSettings::defaults().setString(AppSettings::Key::shellPath, "/bin/bash");
    AppSettings::defaults().setBool(AppSettings::Key::sessionEnabled, true);
    AppSettings::defaults().setBool(AppSettings::Key::customPathsEnabled, true);
    AppSettings::defaults().setString(AppSettings::Key::appearanceStyle, "liquidGlass");
    // The stores are flushed here and again after the view is gone, so that saves still pending
    // from the set-up are not blamed on the panes, and those caused by the panes are not missed.
    AliasStore::shared().flush();
    PathStore::shared().addPath("/opt/tools");
    PathStore::shared().flush();
    WorkflowStore::shared().upsertWorkflow({"deploy", "git pull", ""});
    WorkflowStore::shared().flush();

    AppSettings::defaults().setString(AppSettings::Key::updatesChannel, "custom");
    AppSettings::defaults().setString(AppSettings::Key::updatesCustomURL, "https://feed.invalid/appcast.xml");
    AppSettings::defaults().setBool(AppSettings::Key::allowRemoteControl, true); // every Remote section

    // Both start after the last set-up write; any earlier and the test would count its own
    // changes.
    const auto before = test::fileSnapshot();
    test::DefaultsRecorder writes;
    {
        // The view lives in an inner scope, so anything written while it is being destroyed is
        // caught as well.
        SettingsView view(services);
        // The three panes the application plugs in, as it does.
        view.setPaneFactory(SettingsCategory::startup, [] { return new StartupPane; });
        view.setPaneFactory(SettingsCategory::remote,
                            [] { return new RemoteHostsPane(core::RemoteServices::shared()); });
        view.setPaneFactory(SettingsCategory::updates, [] { return new UpdatesPane; });
        view.resize(720, 480);
        view.show();
        for (SettingsCategory category : core::allSettingsCategories) {
            view.select(category);
            // Lets work that a pane has queued run before the next category replaces it.
            QCoreApplication::processEvents();
            EXPECT_FALSE(view.pane()->children().isEmpty()) << core::rawValue(category).toStdString();
        }
        // The Remote pane's two policy pages too.
        view.select(SettingsCategory::remote);
        auto *remote = qobject_cast<RemoteHostsPane *>(view.pane());
        ASSERT_NE(remote, nullptr);
        remote->setRoute(RemoteHostsPane::Route::permissions);
        remote->setRoute(RemoteHostsPane::Route::blockedWords);
        remote->setRoute(RemoteHostsPane::Route::main);
        QCoreApplication::processEvents();
        // Moves off the Remote pane, so that leaving it is covered like the others.
        view.select(SettingsCategory::general);
    }
    AliasStore::shared().flush();
    PathStore::shared().flush();
    WorkflowStore::shared().flush();
    // The signals reveal a setting that was changed and then put back, which equal bytes would
    // hide; the snapshot also covers the data files of the stores.
    EXPECT_EQ(writes.keys(), QStringList());
    EXPECT_EQ(test::fileSnapshot(), before);
    EXPECT_TRUE(AppSettings::defaults().boolValue(AppSettings::Key::sessionEnabled));
    EXPECT_TRUE(AppSettings::defaults().boolValue(AppSettings::Key::customPathsEnabled));
}

TEST_F(SettingsViewTest, StoredLiquidGlassShowsNoStyleAndDrawsFrosted)
{
    AppSettings::defaults().setString(AppSettings::Key::appearanceStyle, "liquidGlass");
    SettingsView view(services);
    // The background keeps the style it was given, and effectiveStyle maps that to the one really
    // drawn, here from liquid glass to frosted glass.
    EXPECT_EQ(AdaptiveWindowBackground::effectiveStyle(view.background()->style()), AppearanceStyle::frostedGlass);
    view.select(SettingsCategory::appearance);
    const auto radios = view.pane()->findChildren<QRadioButton *>();
    ASSERT_EQ(radios.size(), 2); // liquid glass is not offered here
    for (QRadioButton *radio : radios)
        EXPECT_FALSE(radio->isChecked()) << radio->objectName().toStdString();

    // Choosing a style redraws the frame's background at once.
    radios.front()->click();
    EXPECT_EQ(AppSettings::defaults().stringValue(AppSettings::Key::appearanceStyle), "none");
    EXPECT_EQ(view.background()->style(), AppearanceStyle::none);
}

TEST_F(SettingsViewTest, APluggedPaneReplacesTheEmptyOne)
{
    SettingsView view(services);
    view.select(SettingsCategory::updates);
    // With no factory set for Updates, the view shows a pane without children.
    EXPECT_TRUE(view.pane()->children().isEmpty());
    // The factory is set while its category is already selected, so the view has to swap the pane
    // within this call; the test does not select again before looking.
    view.setPaneFactory(SettingsCategory::updates, [] {
        auto *pane = new QLabel("updates");
        pane->setObjectName("pluggedPane");
        return pane;
    });
    EXPECT_EQ(view.pane()->objectName(), "pluggedPane");
}

} // namespace
} // namespace vazu::settings
