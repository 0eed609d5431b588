#include "CoreTestSupport.h"

#include "settings/core/ListEditing.h"
#include "settings/core/SaveCheck.h"

#include "stores/AliasStore.h"
#include "stores/PathStore.h"
#include "stores/WorkflowStore.h"

#include <QDir>
#include <QFile>

namespace vazu::settings::core {
namespace {

QStringList names(const QList<CommandAlias> &aliases)
{
    QStringList list;
    for (const CommandAlias &alias : aliases)
        list << alias.name + QLatin1Char('=') + alias.expansion;
    return list;
}

QStringList names(const QList<Workflow> &workflows)
{
    QStringList list;
    for (const Workflow &workflow : workflows)
        list << workflow.name + QLatin1Char('=') + workflow.commands;
    return list;
}

TEST(ListEditing, AliasRenameMovesToTheEndAndAnEditKeepsItsPlace)
{
    QTemporaryDir folder;
    AliasStore store(folder.path());
    store.setAliases({{"a", "1"}, {"b", "2"}, {"c", "3"}});

    saveAlias(store, QStringLiteral("b"), QStringLiteral("b"), QStringLiteral("22"));
    EXPECT_EQ(names(store.aliases()), QStringList({"a=1", "b=22", "c=3"}));

    saveAlias(store, QStringLiteral("a"), QStringLiteral("z"), QStringLiteral("1"));
    EXPECT_EQ(names(store.aliases()), QStringList({"b=22", "c=3", "z=1"}));

    saveAlias(store, QString(), QStringLiteral("n"), QStringLiteral("new"));
    EXPECT_EQ(names(store.aliases()), QStringList({"b=22", "c=3", "z=1", "n=new"}));

    // What the file ends with is the final list.
    store.flush();
    AliasStore reread(folder.path());
    EXPECT_EQ(names(reread.aliases()), names(store.aliases()));
}

TEST(ListEditing, DuplicatedNamesDeleteTogetherAndSaveChangesTheFirst)
{
    QTemporaryDir folder;
    AliasStore aliases(folder.path());
    aliases.setAliases({{"gs", "one"}, {"ll", "ls"}, {"gs", "two"}});
    saveAlias(aliases, QStringLiteral("gs"), QStringLiteral("gs"), QStringLiteral("first"));
    EXPECT_EQ(names(aliases.aliases()), QStringList({"gs=first", "ll=ls", "gs=two"}));
    deleteAlias(aliases, QStringLiteral("gs"));
    EXPECT_EQ(names(aliases.aliases()), QStringList({"ll=ls"}));

    WorkflowStore workflows(folder.path());
    workflows.setWorkflows({{"d", "a", ""}, {"e", "b", ""}, {"d", "c", ""}});
    saveWorkflow(workflows, QStringLiteral("e"), {"f", "b2", "moved"});
    EXPECT_EQ(names(workflows.workflows()), QStringList({"d=a", "d=c", "f=b2"}));
    deleteWorkflow(workflows, QStringLiteral("d"));
    EXPECT_EQ(names(workflows.workflows()), QStringList({"f=b2"}));
}

TEST(ListEditing, PathMovesStopAtTheEdges)
{
    QTemporaryDir folder;
    PathStore store(folder.path());
    struct Case {
        const char *what;
        QStringList before;
        int row;
        int step;
        bool moved;
        QStringList after;
    } const cases[] = {
        {"first up", {"/a", "/b", "/c"}, 0, -1, false, {"/a", "/b", "/c"}},
        {"last down", {"/a", "/b", "/c"}, 2, +1, false, {"/a", "/b", "/c"}},
        {"single row up", {"/a"}, 0, -1, false, {"/a"}},
        {"single row down", {"/a"}, 0, +1, false, {"/a"}},
        {"row past the end", {"/a", "/b"}, 5, -1, false, {"/a", "/b"}},
        {"middle up", {"/a", "/b", "/c"}, 1, -1, true, {"/b", "/a", "/c"}},
        {"first down", {"/a", "/b", "/c"}, 0, +1, true, {"/b", "/a", "/c"}},
        {"last up", {"/a", "/b", "/c"}, 2, -1, true, {"/a", "/c", "/b"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        store.setPaths(c.before);
        store.save();
        store.flush();
        SaveCheck check(store.fileURL());
        EXPECT_EQ(movePath(store, c.row, c.step), c.moved);
        store.flush();
        EXPECT_EQ(store.paths(), c.after);
        // A refused move writes nothing.
        EXPECT_EQ(check.succeeded(), c.moved);
    }
}

TEST(ListEditing, PathDeleteRemovesEveryCopyAndValidityMarksMissingFolders)
{
    QTemporaryDir folder;
    QDir(folder.path()).mkdir(QStringLiteral("real"));
    QFile file(folder.filePath(QStringLiteral("plain-file")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString real = folder.filePath(QStringLiteral("real"));
    const QString missing = folder.filePath(QStringLiteral("gone"));
    const QString notFolder = file.fileName();

    PathStore store(folder.path());
    store.setPaths({real, missing, notFolder, missing, QStringLiteral("~")});
    const auto validity = pathValidity(store.paths());
    EXPECT_EQ(validity.size(), 4); // one entry per distinct folder
    EXPECT_TRUE(validity.value(real));
    EXPECT_FALSE(validity.value(missing));
    EXPECT_FALSE(validity.value(notFolder));
    EXPECT_TRUE(validity.value(QStringLiteral("~")));

    deletePath(store, missing);
    EXPECT_EQ(store.paths(), QStringList({real, notFolder, QStringLiteral("~")}));
}

TEST(SaveCheck, ToldOnlyWhenTheFileWasReallyWritten)
{
    QTemporaryDir folder;
    PathStore store(folder.path());
    {
        SaveCheck check(store.fileURL());
        EXPECT_FALSE(check.succeeded()); // nothing written yet
        store.addPath(QStringLiteral("/opt/one"));
        store.flush();
        EXPECT_TRUE(check.succeeded());
    }
    {
        // Two writes in a row still count as another file.
        SaveCheck check(store.fileURL());
        store.save();
        store.save();
        store.flush();
        EXPECT_TRUE(check.succeeded());
    }
    {
        // A folder in the file's place: the write fails, the check says so.
        ASSERT_TRUE(QFile::remove(store.fileURL()));
        ASSERT_TRUE(QDir().mkdir(store.fileURL()));
        SaveCheck check(store.fileURL());
        store.addPath(QStringLiteral("/opt/two"));
        store.flush();
        EXPECT_FALSE(check.succeeded());
    }
}

} // namespace
} // namespace vazu::settings::core
