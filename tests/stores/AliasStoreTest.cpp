/*
 * Checks how the alias store loads, expands, changes and saves its list. Each test works in its
 * own temporary folder, so no list carries over between tests. Where a test looks at the written
 * file, it calls flush() first; where it checks that a list survives, it makes a second store over
 * the same folder and compares what that one loads.
 */
#include "stores/AliasStore.h"
#include "StoreTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using vazu::AliasStore;
using vazu::CommandAlias;
using vazu::test::fileText;
using vazu::test::fixture;
using vazu::test::putFile;

namespace {

// Keeps list order, so a test can compare positions without repeating the expansions.
QStringList names(const QList<CommandAlias> &list)
{
    QStringList out;
    for (const CommandAlias &a : list)
        out.append(a.name);
    return out;
}

} // namespace

TEST(AliasStoreTest, AFreshStoreGetsTheDefaultsWrittenWithBlankLines)
{
    QTemporaryDir dir;
    AliasStore store(dir.path());
    store.flush();
    EXPECT_EQ(store.aliases(), AliasStore::defaultAliases());
    EXPECT_EQ(fileText(store.fileURL()), fixture("aliases-defaults.yml").toStdString());
}

TEST(AliasStoreTest, ExpandsOnlyALeadingAliasOnce)
{
    QTemporaryDir dir;
    AliasStore store(dir.path());
    const struct {
        const char *line;
        const char *expanded;
    } cases[] = {
        {"gs", "git status"},
        {"gs -s", "git status -s"},
        {"gs  -s", "git status  -s"},
        {"gs ", "git status "},
        {" gs", " gs"},
        {"gs\t-s", "gs\t-s"},
        {"GS", "GS"},
        {"ll ll", "ls -lah ll"},
        {"", ""},
        {"unknown word", "unknown word"},
    };
    // Only a plain space ends the alias: "gs  -s" keeps both spaces after the expansion, while a
    // tab or a leading space leaves the line untouched. The result is not expanded again, so "ll
    // ll" becomes "ls -lah ll".
    for (const auto &c : cases)
        EXPECT_EQ(store.expandAlias(c.line).toStdString(), c.expanded) << '"' << c.line << '"';
}

TEST(AliasStoreTest, SetAliasReplacesInPlaceOrAppendsAndPrefixesKeepListOrder)
{
    QTemporaryDir dir;
    AliasStore store(dir.path());
    // gp is among the defaults and keeps its second place with the new expansion; gco is new and
    // goes to the end.
    store.setAlias("gp", "git push");
    store.setAlias("gco", "git checkout");
    EXPECT_EQ(names(store.aliases()), (QStringList{"gs", "gp", "ll", "serve", "gco"}));
    EXPECT_EQ(store.expansionForName("gp").value_or(""), "git push");
    // A lookup by name needs the whole name, though g begins three of them.
    EXPECT_FALSE(store.expansionForName("g").has_value());
    EXPECT_EQ(names(store.aliasesWithPrefix("g")), (QStringList{"gs", "gp", "gco"}));
    // An empty prefix matches nothing rather than the whole list.
    EXPECT_TRUE(store.aliasesWithPrefix("").isEmpty());
    EXPECT_TRUE(store.aliasesWithPrefix("G").isEmpty());
    store.flush();
    AliasStore reloaded(dir.path());
    EXPECT_EQ(reloaded.aliases(), store.aliases());
}

TEST(AliasStoreTest, AwkwardValuesSurviveASaveAndALoad)
{
    QTemporaryDir dir;
    // Plain YAML would read several of these as something other than text: ~ as null, 8000 as a
    // number, yes and on as booleans in YAML 1.1. A leading "- " starts a list item and " #" a
    // comment, so the writer has to quote or escape them.
    const QList<CommandAlias> awkward{
        {"yes", "~"},        {"8000", "on"},
        {"1:20", ""},        {"中", "echo 你好\nworld"},
        {"- x", "a: b # c"}, {"list", "first\n- second\n\n- third"},
    };
    {
        AliasStore store(dir.path());
        store.setAliases(awkward);
        store.saveAliases();
    }
    // The first store is gone by now, so the list has to come from the file.
    AliasStore reloaded(dir.path());
    EXPECT_EQ(reloaded.aliases(), awkward);
}

TEST(AliasStoreTest, AnEmptiedListGetsTheDefaultsBackAtTheNextStart)
{
    QTemporaryDir dir;
    {
        AliasStore store(dir.path());
        store.setAliases({});
        store.saveAliases();
        store.flush();
        const std::string text = fileText(store.fileURL());
        // The search for a line feed starts just before the closing one, so the substring is the
        // last line of the file.
        EXPECT_EQ(text.substr(text.rfind('\n', text.size() - 2) + 1), "aliases: []\n") << text;
        EXPECT_EQ(text.find("\n\naliases"), std::string::npos) << text;
    }
    // An empty list is not remembered as a choice: the next start fills in the defaults and writes
    // them.
    AliasStore restarted(dir.path());
    restarted.flush();
    EXPECT_EQ(restarted.aliases(), AliasStore::defaultAliases());
    EXPECT_EQ(fileText(restarted.fileURL()), fixture("aliases-defaults.yml").toStdString());
}

TEST(AliasStoreTest, ALegacyJsonFileIsTakenOverWithoutDefaults)
{
    QTemporaryDir dir;
    putFile(dir.filePath("aliases.json"), fixture("aliases.json"));
    {
        AliasStore store(dir.path());
        store.flush();
        EXPECT_EQ(store.aliases(), (QList<CommandAlias>{{"k", "kubectl"}, {"yes", "~"}}));
    }
    // The old file goes once its aliases have been taken over, so it is not migrated again.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("aliases.json")));
    const std::string text = fileText(dir.filePath("aliases.yml"));
    // Texts that YAML could take for another type are quoted, here 'yes' and '~', while k stays
    // plain.
    EXPECT_NE(text.find("aliases:\n\n- name: k\n  expansion: kubectl\n\n- name: 'yes'\n  expansion: '~'\n"),
              std::string::npos)
        << text;
}

TEST(AliasStoreTest, ADamagedLegacyFileStaysAndTheDefaultsAreUsed)
{
    QTemporaryDir dir;
    // This is well-formed JSON, but the name is a number instead of text, so the migration fails
    // on the content.
    putFile(dir.filePath("aliases.json"), "[{\"name\": 1}]");
    testing::internal::CaptureStdout();
    AliasStore store(dir.path());
    store.flush();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.rfind("⚠️ 迁移旧别名失败: ", 0), 0u) << printed;
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("aliases.json")));
    EXPECT_EQ(store.aliases(), AliasStore::defaultAliases());
    EXPECT_EQ(fileText(store.fileURL()), fixture("aliases-defaults.yml").toStdString());
}

TEST(AliasStoreTest, TheDefaultsNeverDestroyABrokenFile)
{
    QTemporaryDir dir;
    // The bracket is never closed, so the YAML parser fails.
    const QByteArray broken = "aliases:\n- name: gs\n  expansion: [git, status\n";
    putFile(dir.filePath("aliases.yml"), broken);
    testing::internal::CaptureStdout();
    AliasStore store(dir.path());
    store.flush();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.rfind("⚠️ 加载别名失败: ", 0), 0u) << printed;
    EXPECT_EQ(store.aliases(), AliasStore::defaultAliases());
    const QStringList aside = QDir(dir.path()).entryList({"aliases.yml.unreadable-*"});
    // A fatal check, because front() below needs an entry.
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(fileText(dir.filePath(aside.front())), broken.toStdString());
    EXPECT_EQ(fileText(store.fileURL()), fixture("aliases-defaults.yml").toStdString());
}
