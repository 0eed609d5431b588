/*
 * Exercises the alias, workflow and path lists of the settings window together with the stores
 * behind them. A test fills a shared store, opens a pane on it, acts through the pane's buttons,
 * sheets or methods, and then compares both the rows shown and what the store holds. The stores
 * live for the whole process and write to files, so the fixture resets them before each test, and
 * a test that touches a file itself flushes pending writes first. File choosers and confirmations
 * are answered by the fake services, whose replies are set before the action.
 */
#include "SettingsTestSupport.h"

#include "settings/AliasesPane.h"
#include "settings/EditorSheets.h"
#include "settings/PaneKit.h"
#include "settings/PathsPane.h"

#include "platform/HomeFolder.h"
#include "platform/Localization.h"
#include "stores/AliasStore.h"
#include "stores/PathStore.h"
#include "stores/WorkflowStore.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <cstdlib>

namespace vazu::settings {
namespace {

// Reads the rows as "name=expansion", or as the name alone where a row has no expansion label, as
// with workflows. The search covers the pane's whole widget tree, so a removed row that is still
// parented to the pane would be listed too.
QStringList rowTexts(QWidget *pane, const char *rowName)
{
    QStringList rows;
    for (QWidget *row : pane->findChildren<QWidget *>(rowName)) {
        QString text = row->findChild<QLabel *>("name")->text();
        if (auto *expansion = row->findChild<QLabel *>("expansion"))
            text += "=" + expansion->text();
        rows << text;
    }
    return rows;
}

// The stores are shared by all tests in the process, so each test begins from this known content
// and not from what the last one left.
struct ListPanesTest : ::testing::Test {
    std::shared_ptr<test::FakeServices> services = std::make_shared<test::FakeServices>();
    void SetUp() override
    {
        // The third expansion looks like HTML on purpose: a label that guesses its text format
        // would render it instead of showing the characters.
        AliasStore::shared().setAliases({{"gs", "git status"}, {"ll", "ls -lah"}, {"x", "<img src=x>"}});
        WorkflowStore::shared().setWorkflows({});
        PathStore::shared().setPaths({});
        PathStore::shared().save();
        // Waits until the empty list is on disk, so that no queued write can land in the middle of
        // the test.
        PathStore::shared().flush();
    }
};

// Follows one sheet through an edit and a second one through a cancelled addition. The name is
// checked while it is typed, and the trimming shows in what is saved.
TEST_F(ListPanesTest, AliasSheetSavesTrimmedAndRenamesMoveToTheEnd)
{
    AliasesPane pane(services);
    pane.show();
    EXPECT_EQ(rowTexts(&pane, "aliasRow"), QStringList({"gs=git status", "ll=ls -lah", "x=<img src=x>"}));
    // User data is plain text, never markup.
    for (QLabel *label : pane.findChildren<QLabel *>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText);

    pane.edit({"gs", "git status"});
    AliasEditorSheet *sheet = pane.sheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->saveButton()->isEnabled()); // its own name is no duplicate
    // "ll" belongs to another alias, so the name counts as a duplicate and Save is turned off.
    sheet->nameField()->setText("ll");
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    EXPECT_EQ(sheet->nameErrorLabel()->text(), platform::localized("settings.aliases.error.duplicate"));
    sheet->nameField()->setText("  gst ");
    sheet->expansionField()->setText(" git status -s\t");
    QTest::keyClick(sheet->nameField(), Qt::Key_Escape); // plain Escape is not Cancel
    ASSERT_FALSE(sheet->isHidden());
    sheet->saveButton()->click();
    // "gs" was the first row; saved under the new name "gst" it comes after "x", and the spaces
    // and the tab around both fields are gone.
    EXPECT_EQ(rowTexts(&pane, "aliasRow"), QStringList({"ll=ls -lah", "x=<img src=x>", "gst=git status -s"}));
    // The sheet may go away only after events have run, so its end is waited for. The next edit
    // then gets a sheet of its own.
    EXPECT_TRUE(test::waitUntil([&] { return !pane.sheet(); }));

    // A new alias: Save starts disabled with no error text shown.
    pane.edit({});
    sheet = pane.sheet();
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    EXPECT_TRUE(sheet->nameErrorLabel()->isHidden());
    // A name of spaces alone counts as empty. The error text appears now because the field has
    // been changed, not when the sheet opens.
    sheet->nameField()->setText("   ");
    EXPECT_FALSE(sheet->nameErrorLabel()->isHidden());
    EXPECT_EQ(sheet->nameErrorLabel()->text(), platform::localized("settings.aliases.error.empty"));
    // Escape with Ctrl is what cancels. The alias count below shows that nothing was added.
    QTest::keyClick(sheet->nameField(), Qt::Key_Escape, Qt::ControlModifier);
    EXPECT_TRUE(test::waitUntil([&] { return !pane.sheet(); }));
    EXPECT_EQ(AliasStore::shared().aliases().size(), 3);
}

// The alias is identified by its name alone: passing {"gs", "one"} also removes the entry "gs"
// with the expansion "two".
TEST_F(ListPanesTest, DeleteAsksFirstAndRemovesEveryAliasOfTheName)
{
    AliasStore::shared().setAliases({{"gs", "one"}, {"ll", "ls"}, {"gs", "two"}});
    AliasesPane pane(services);
    // The fake answers "no" first. The question is still recorded and must name the alias, and the
    // store keeps its three entries.
    services->confirmAnswer = false;
    pane.confirmDelete({"gs", "one"});
    EXPECT_EQ(AliasStore::shared().aliases().size(), 3);
    ASSERT_EQ(services->confirmations.size(), 1);
    EXPECT_TRUE(services->confirmations.front().contains("gs"));
    services->confirmAnswer = true;
    pane.confirmDelete({"gs", "one"});
    EXPECT_EQ(rowTexts(&pane, "aliasRow"), QStringList({"ll=ls"}));
    pane.confirmDelete({"ll", "ls"});
    // isHidden() tells whether the label itself was hidden. The pane is never shown here, so
    // isVisible() would be false either way.
    EXPECT_FALSE(pane.findChild<QLabel *>("settings.aliases.empty")->isHidden());
}

TEST_F(ListPanesTest, WorkflowSheetTrimsCommandsAndKeepsInnerBlankLines)
{
    WorkflowsPane pane(services);
    EXPECT_FALSE(pane.findChild<QLabel *>("settings.workflows.empty")->isHidden());
    pane.edit({});
    WorkflowEditorSheet *sheet = pane.sheet();
    sheet->nameField()->setText(" deploy ");
    // Blank commands keep Save off even though the name is valid.
    sheet->commandsField()->setPlainText("  \n\n");
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    EXPECT_TRUE(sheet->nameErrorLabel()->isHidden()); // no text for blank commands
    sheet->commandsField()->setPlainText("\n git pull\n\nmake \n\n");
    sheet->saveButton()->click();
    ASSERT_EQ(WorkflowStore::shared().workflows().size(), 1);
    const Workflow saved = WorkflowStore::shared().workflows().front();
    EXPECT_EQ(saved.name, "deploy");
    // Only the two ends are trimmed: the leading newline and space and the trailing space and
    // newlines go, while the empty line between the two commands stays.
    EXPECT_EQ(saved.commands, "git pull\n\nmake");
    EXPECT_EQ(saved.description, "");
    EXPECT_EQ(rowTexts(&pane, "workflowRow"), QStringList({"deploy"}));
}

// The commands editor: text 4 pixels inside a 1-pixel outline of the text
// colour at 0.1 over the control background, with rounded corners.
TEST_F(ListPanesTest, WorkflowCommandsEditorIsARoundedOutlinedField)
{
    WorkflowsPane pane(services);
    pane.edit({});
    QPlainTextEdit *commands = pane.sheet()->commandsField();
    pane.sheet()->show();
    QCoreApplication::processEvents();
    const QImage image = commands->grab().toImage();
    const QColor base = commands->palette().color(QPalette::Base);
    const QColor text = commands->palette().color(QPalette::Text);
    // Allows 12 steps of difference in each colour channel, for rounding and smoothing while
    // painting.
    auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) <= 12 && std::abs(a.green() - b.green()) <= 12
               && std::abs(a.blue() - b.blue()) <= 12;
    };
    // Mixes one tenth of the text colour into the background. With black text on white, each
    // channel is about 0.9 * 255 = 230. Plain white is 25 steps away from that, beyond the
    // tolerance of near(), so a missing outline is noticed.
    const QColor outline =
        QColor::fromRgbF(base.redF() * 0.9 + text.redF() * 0.1, base.greenF() * 0.9 + text.greenF() * 0.1,
                         base.blueF() * 0.9 + text.blueF() * 0.1);
    // The middle column keeps clear of the rounded corners, where the top pixel is not pure
    // outline.
    const int middle = image.width() / 2;
    EXPECT_TRUE(near(image.pixelColor(middle, 0), outline)) << image.pixelColor(middle, 0).name().toStdString();
    EXPECT_TRUE(near(image.pixelColor(middle, image.height() / 2), base));
    // A square outline would paint this pixel in its own colour; with a rounded corner the curve
    // passes inside it.
    EXPECT_FALSE(near(image.pixelColor(0, 0), outline)) << "square corner";
    EXPECT_EQ(commands->viewport()->geometry().top(), 1 + 4);
    EXPECT_EQ(commands->viewport()->geometry().left(), 1 + 4);
    EXPECT_EQ(commands->height(), 160);
}

// The pane has to know the result of the write by the time saveAlias() returns, because the label
// is read straight after it. The message lasts until a later write succeeds.
TEST_F(ListPanesTest, AFailedWriteSaysSoInThePane)
{
    AliasesPane pane(services);
    pane.show();
    auto *failure = pane.findChild<QLabel *>("settings.save.failed");
    pane.saveAlias(QString(), "a", "b");
    EXPECT_TRUE(failure->isHidden());
    // A folder where the file goes: the store's write fails.
    AliasStore::shared().flush();
    const QString file = AliasStore::shared().fileURL();
    ASSERT_TRUE(QFile::remove(file));
    // A folder in the file's place stops the write even for root, whom file permissions would not
    // hold back.
    ASSERT_TRUE(QDir().mkdir(file));
    pane.saveAlias(QString(), "c", "d");
    EXPECT_FALSE(failure->isHidden());
    QDir().rmdir(file);
    pane.saveAlias(QString(), "e", "f");
    EXPECT_TRUE(failure->isHidden());
}

// Covers a list with a missing folder and a duplicate: whether a row is valid depends on the disk,
// while moving and deleting work on the list.
TEST_F(ListPanesTest, PathRowsMarkMissingFoldersAndStopAtTheEdges)
{
    const QString home = platform::homeFolder();
    QDir().mkpath(home + "/bin");
    // The middle entry does not exist. The other two are the same folder written with "~", which
    // has to be expanded before the check on disk.
    PathStore::shared().setPaths({"~/bin", "/gone", "~/bin"});
    PathStore::shared().save();
    PathsPane pane(services);
    auto rows = pane.rows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(rows[0]->isValid());
    EXPECT_FALSE(rows[1]->isValid());
    EXPECT_TRUE(rows[2]->isValid());
    EXPECT_FALSE(rows[0]->upButton()->isEnabled());
    EXPECT_TRUE(rows[0]->downButton()->isEnabled());
    EXPECT_FALSE(rows[2]->downButton()->isEnabled());

    // Moving row 1 up swaps it with row 0, so the missing folder comes first and the two copies
    // end up side by side.
    rows[1]->upButton()->click();
    EXPECT_EQ(pane.paths(), QStringList({"/gone", "~/bin", "~/bin"}));
    // Deleting either copy removes both.
    pane.rows()[2]->deleteButton()->click();
    EXPECT_EQ(pane.paths(), QStringList({"/gone"}));
    // Fetched again, since the list taken earlier still holds the three rows from before the move
    // and the deletion.
    rows = pane.rows();
    ASSERT_EQ(rows.size(), 1);
    // The one row left is both first and last, so it can move neither way.
    EXPECT_FALSE(rows[0]->upButton()->isEnabled());
    EXPECT_FALSE(rows[0]->downButton()->isEnabled());

    // Adding the home folder stores "~"; adding it again changes nothing.
    services->nextPaths << home << home;
    pane.addPath();
    pane.addPath();
    EXPECT_EQ(pane.paths(), QStringList({"/gone", "~"}));
}

// A long folder keeps its start and its last folder on one line, the
// middle left out; the row's buttons are 10 pixels; a folder with ":" in its
// name is refused in red, since PATH would split it in two.
TEST_F(ListPanesTest, PathRowsShowLongFoldersWholeAtBothEndsAndRefuseAColon)
{
    // 5 + 8 * 22 + 11 = 192 characters, far more than fit on one line of a pane 420 pixels wide.
    const QString longFolder = "/opt/" + QString("very-long-folder-name/").repeated(8) + "last-folder";
    PathStore::shared().setPaths({longFolder});
    PathStore::shared().save();
    PathsPane pane(services);
    pane.resize(420, 400);
    pane.show();
    // The elided text depends on the label's final width, so it is read only when the layout has
    // stopped changing.
    ASSERT_TRUE(vazu::test::waitForSteadyLayout(&pane));
    auto *path = pane.rows().value(0)->findChild<MiddleElidedLabel *>("path");
    ASSERT_NE(path, nullptr);
    // text() keeps the whole path; only shownText() is shortened.
    EXPECT_EQ(path->text(), longFolder);
    const QString shown = path->shownText();
    EXPECT_TRUE(shown.startsWith("/opt/")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("last-folder")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_LE(path->fontMetrics().horizontalAdvance(shown), path->width());
    for (QPushButton *button :
         {pane.rows()[0]->upButton(), pane.rows()[0]->downButton(), pane.rows()[0]->deleteButton()})
        EXPECT_EQ(button->iconSize(), QSize(10, 10)) << button->objectName().toStdString();

    auto *refusal = pane.findChild<QLabel *>("settings.paths.error.colon");
    ASSERT_NE(refusal, nullptr);
    EXPECT_TRUE(refusal->isHidden());
    // The folder really exists, so the colon is the one reason left to refuse it.
    QDir().mkpath(platform::homeFolder() + "/a:b");
    services->nextPaths << platform::homeFolder() + "/a:b";
    pane.addPath();
    EXPECT_EQ(pane.paths(), QStringList({longFolder}));
    EXPECT_FALSE(refusal->isHidden());
    EXPECT_EQ(refusal->palette().color(QPalette::WindowText), Palette::red());
    services->nextPaths << platform::homeFolder();
    pane.addPath();
    EXPECT_EQ(pane.paths(), QStringList({longFolder, "~"}));
    // A folder that is accepted takes the earlier refusal off the screen.
    EXPECT_TRUE(refusal->isHidden());
}

// Opens one pane after another on the same store, in the two moments when the file on disk can
// differ from the list in memory.
TEST_F(ListPanesTest, ShowingThePathsPaneNeverBringsBackADeletedEntry)
{
    PathStore::shared().setPaths({"/a", "/b"});
    PathStore::shared().save();
    {
        // This pane is destroyed at the end of the block, before the next one opens.
        PathsPane pane(services);
        pane.deletePath("/a");
    }
    // The delete's write may still be queued: the next pane waits for it.
    PathsPane next(services);
    next.show();
    EXPECT_EQ(next.paths(), QStringList({"/b"}));
    // A paths file removed while running: the list the store held stays.
    PathStore::shared().flush();
    // Pending writes were flushed just before, so none of them can create the file again after the
    // removal.
    QFile::remove(PathStore::shared().fileURL());
    PathsPane afterRemoval(services);
    EXPECT_EQ(afterRemoval.paths(), QStringList({"/b"}));
}

} // namespace
} // namespace vazu::settings
