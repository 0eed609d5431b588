/*
 * Drives the help and about widgets with a fake services object and checks what they show and
 * which links they ask for. The help tests set a query, by typing or through the view, then
 * compare the visible rows, the selected topic and the page; the query and the selection are
 * separate state, and much of the first test checks that changing one leaves the other alone.
 * Geometry is read only after pending events have run, since layout is not settled before that.
 * The about tests click the buttons and compare the addresses the fake recorded.
 */
#include "SettingsTestSupport.h"

#include "settings/AboutView.h"
#include "settings/HelpView.h"
#include "settings/core/AboutInfo.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include <cstdlib>

namespace vazu::settings {
namespace {

using core::HelpTopic;

// Turns the rows into strings, so that one comparison covers membership, order and excerpts. A row
// named "remote" with a non-empty snippet becomes "remote+snippet"; without one it stays "remote".
QStringList listed(HelpView &view)
{
    QStringList names;
    for (TopicRow *row : view.topicRows())
        names << row->objectName() + (row->snippet().isEmpty() ? "" : "+snippet");
    return names;
}

TEST(HelpView, SearchNarrowsTheListAndHomeBringsItBack)
{
    auto services = std::make_shared<test::FakeServices>();
    services->shortcut = QKeySequence("Ctrl+Shift+Space");
    HelpView view(services);
    view.show();
    EXPECT_EQ(view.selected(), HelpTopic::overview);
    EXPECT_EQ(listed(view).size(), 8);
    EXPECT_TRUE(view.clearButton()->isHidden());
    // The recorded hot key is what the page shows.
    QStringList caps;
    for (QLabel *cap : view.page()->findChildren<QLabel *>("keyCap"))
        caps << cap->text();
    EXPECT_TRUE(caps.contains(QKeySequence("Ctrl+Shift+Space").toString(QKeySequence::NativeText)));

    // The query is typed in capitals and must still find the row named "sudo", so the search has
    // to ignore case.
    QTest::keyClicks(view.searchField(), "SUDO");
    EXPECT_EQ(listed(view), QStringList({"sudo", "remote+snippet"}));
    QCoreApplication::processEvents();
    EXPECT_GT(view.topicRows().front()->height(), 0);
    EXPECT_FALSE(view.clearButton()->isHidden());
    QTest::mouseClick(view.topicRows().front(), Qt::LeftButton);
    EXPECT_EQ(view.selected(), HelpTopic::sudo);
    EXPECT_EQ(view.searchText(), "SUDO"); // a tap keeps the query
    EXPECT_EQ(view.page()->findChild<QLabel *>("title")->text(), core::title(HelpTopic::sudo));

    view.setSearchText("six-digit");
    EXPECT_EQ(listed(view), QStringList({"remote+snippet"}));
    // Laid out, a row is tall enough for its title and its excerpt.
    QCoreApplication::processEvents();
    QWidget *row = view.topicRows().front();
    EXPECT_GE(row->height(), row->findChild<QLabel *>("title")->sizeHint().height()
                                 + row->findChild<QLabel *>("snippet")->fontMetrics().lineSpacing());
    // QRect::bottom() is the last pixel row inside the title, so the excerpt may start on that row
    // but no higher.
    EXPECT_GE(row->findChild<QLabel *>("snippet")->geometry().top(),
              row->findChild<QLabel *>("title")->geometry().bottom());
    EXPECT_EQ(view.selected(), HelpTopic::sudo); // filtered out, still shown

    view.setSearchText("Ctrl+N");
    EXPECT_TRUE(view.topicRows().isEmpty());
    EXPECT_TRUE(view.showsNoResults());

    view.clearButton()->click();
    EXPECT_EQ(view.searchText(), "");
    EXPECT_EQ(listed(view).size(), 8);
    // A query is set again so that the home button has one to clear: it must empty the search as
    // well as select the overview.
    view.setSearchText("zsh");
    view.findChild<QToolButton *>("help.home")->click();
    EXPECT_EQ(view.selected(), HelpTopic::overview);
    EXPECT_EQ(view.searchText(), "");
    EXPECT_FALSE(view.showsNoResults());
}

// At the window's smallest size, a selected row with an excerpt keeps its
// margin from the divider: no row is wider than the sidebar's list.
TEST(HelpView, RowsWithExcerptsStayInsideTheSidebar)
{
    HelpView view(std::make_shared<test::FakeServices>());
    view.resize(view.minimumSize());
    view.show();
    view.setSearchText("sudo");
    view.selectTopic(HelpTopic::remote);
    QCoreApplication::processEvents();
    QWidget *list = nullptr;
    const auto rows = view.findChildren<QAbstractButton *>("remote");
    ASSERT_FALSE(rows.isEmpty());
    list = rows.front()->parentWidget();
    // A scroll area holds its content inside a viewport widget, so the area is two parents above
    // the list. With any other nesting the cast gives null and the test stops at the next line.
    auto *area = qobject_cast<QScrollArea *>(list->parentWidget()->parentWidget());
    ASSERT_NE(area, nullptr);
    for (QAbstractButton *row : list->findChildren<QAbstractButton *>()) {
        SCOPED_TRACE(row->objectName().toStdString());
        // Both sides are the last pixel column, counted from 0. In a viewport 200 wide that column
        // is 199, so a row may end at 193 at most, which leaves 6 free columns.
        EXPECT_LE(row->geometry().right() + 6, area->viewport()->width() - 1);
    }
}

TEST(AboutView, ShowsTheBuildAndOpensLinksThroughTheServices)
{
    auto services = std::make_shared<test::FakeServices>();
    AboutView view(services);
    EXPECT_EQ(view.width(), 320);
    EXPECT_TRUE(view.findChild<QLabel *>("about.version")->text().endsWith(core::aboutVersionText()));
    EXPECT_EQ(view.findChild<QLabel *>("appName")->text(), core::aboutAppName());
    view.findChild<QPushButton *>("about.repository")->click();
    view.findChild<QPushButton *>("about.license")->click();
    // Stops the test here if a click was lost, since the lines below index the list.
    ASSERT_EQ(services->links.size(), 2);
    EXPECT_EQ(services->links[0], QUrl(core::repositoryURL()));
    EXPECT_EQ(services->links[1], QUrl(core::licenseURL()));
}

// The two links are one leading-aligned column, centred as a whole.
TEST(AboutView, LinksAreOneColumnCentredAsAWhole)
{
    AboutView view(std::make_shared<test::FakeServices>());
    view.show();
    QCoreApplication::processEvents();
    auto *repository = view.findChild<QPushButton *>("about.repository");
    auto *license = view.findChild<QPushButton *>("about.license");
    const QRect first(repository->mapTo(&view, QPoint()), repository->size());
    const QRect second(license->mapTo(&view, QPoint()), license->size());
    // Two buttons of equal width, each centred by itself, would share a left edge too; only
    // different widths prove the alignment.
    ASSERT_NE(first.width(), second.width()); // else the test shows nothing
    EXPECT_EQ(first.left(), second.left());
    const QRect both = first.united(second);
    // QRect::right() is inclusive, hence the extra 1. In a view 320 wide, a column from 100 to 219
    // has 100 pixels on the left and 320 - 219 - 1 = 100 on the right. One pixel of difference is
    // allowed for an odd remainder.
    EXPECT_LE(std::abs(both.left() - (view.width() - both.right() - 1)), 1)
        << both.left() << " " << view.width() - both.right() - 1;
}

} // namespace
} // namespace vazu::settings
