#include "stores/ShellStore.h"
#include "StoreTestSupport.h"
#include "stores/AppSettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using vazu::AppSettings;
using vazu::ShellStore;

namespace {

class ShellStoreTest : public testing::Test {
protected:
    QTemporaryDir dir;

    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear()
    {
        AppSettings::defaults().remove(AppSettings::Key::shellPath);
        AppSettings::defaults().remove(AppSettings::Key::shellPathCustom);
    }

    QString program(const QString &name, bool executable = true)
    {
        const QString path = dir.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        vazu::test::putFile(path, "#!/bin/sh\n");
        QFile::setPermissions(path, executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                               : QFile::ReadOwner | QFile::WriteOwner);
        return path;
    }
    QString link(const QString &name, const QString &target)
    {
        const QString path = dir.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile::link(target, path);
        return path;
    }
    static QStringList paths(const QList<ShellStore::Entry> &list)
    {
        QStringList out;
        for (const auto &e : list)
            out.append(e.path);
        return out;
    }
    static QString stored(const char *key) { return AppSettings::defaults().stringValue(key); }
};

} // namespace

TEST_F(ShellStoreTest, ListsEachResolvedShellOnceSortedByName)
{
    const QString fish = program("real/fish");
    const QString zsh2 = program("opt/zsh");
    const QStringList candidates{
        "/bin/zsh",
        link("local/fish", fish),
        link("brew/fish", fish),
        program("bin/bash"),
        program("bin/ksh", false),
        dir.filePath("bin/missing"),
        zsh2,
    };
    const auto shells = ShellStore::availableShells(candidates);
    const QString systemZsh = QFileInfo("/bin/zsh").canonicalFilePath();
    EXPECT_EQ(paths(shells), (QStringList{dir.filePath("bin/bash"), fish, systemZsh, zsh2}));
    EXPECT_EQ(shells.front().name(), "bash");
}

TEST_F(ShellStoreTest, TheCustomAndTheCurrentShellJoinTheList)
{
    const QString custom = program("custom/elvish");
    AppSettings::defaults().setString(AppSettings::Key::shellPathCustom, custom);
    AppSettings::defaults().setString(AppSettings::Key::shellPath, program("current/xonsh"));
    QStringList names;
    for (const auto &e : ShellStore::availableShells({}))
        names.append(e.name());
    EXPECT_EQ(names, (QStringList{"elvish", "xonsh"}));

    // A current shell that is gone lists /bin/zsh in its place; a custom shell
    // that is no longer executable is left out but its setting stays.
    QFile::setPermissions(custom, QFile::ReadOwner);
    AppSettings::defaults().setString(AppSettings::Key::shellPath, dir.filePath("gone/zsh"));
    EXPECT_EQ(paths(ShellStore::availableShells({})), QStringList{QFileInfo("/bin/zsh").canonicalFilePath()});
    EXPECT_EQ(ShellStore::customShellPath().value_or(""), custom);
}

TEST_F(ShellStoreTest, SelectingStoresOnlyResolvedExecutables)
{
    const QString target = program("real/fish");
    ShellStore::selectShell(link("links/fish", target));
    EXPECT_EQ(stored(AppSettings::Key::shellPath), target);
    ShellStore::selectShell(program("plain/file", false));
    EXPECT_EQ(stored(AppSettings::Key::shellPath), target);
    ShellStore::selectShell(dir.filePath("nowhere"));
    EXPECT_EQ(stored(AppSettings::Key::shellPath), target);

    EXPECT_FALSE(ShellStore::customShellPath().has_value());
    const QString custom = program("custom/nu");
    ShellStore::setCustomShell(custom);
    EXPECT_EQ(stored(AppSettings::Key::shellPathCustom), custom);
    EXPECT_EQ(stored(AppSettings::Key::shellPath), custom);
    ShellStore::setCustomShell(program("custom/nope", false));
    EXPECT_EQ(stored(AppSettings::Key::shellPathCustom), custom);
    EXPECT_EQ(ShellStore::shellDidChange(), "Zendarlowe.shellDidChange");
}

TEST_F(ShellStoreTest, NamesSortAsAFileBrowserSortsThem)
{
    const struct {
        const char *a;
        const char *b;
        int order;
    } cases[] = {
        {"shell2", "shell10", -1}, {"Bash", "ash", 1}, {"zsh", "ZSH", 0},
        {"sh", "shell", -1},       {"a01", "a1", 0},   {"csh", "dash", -1},
    };
    for (const auto &c : cases) {
        const int result = ShellStore::compareNames(c.a, c.b);
        EXPECT_EQ((result > 0) - (result < 0), c.order) << c.a << " vs " << c.b;
    }
    QList<ShellStore::Entry> entries{{"/x/shell10"}, {"/y/zsh"}, {"/x/shell2"}, {"/z/zsh"}};
    ShellStore::sortShells(entries);
    EXPECT_EQ(paths(entries), (QStringList{"/x/shell2", "/x/shell10", "/y/zsh", "/z/zsh"}));
}

TEST_F(ShellStoreTest, TheSystemShellsOfThisMachine)
{
    QStringList names;
    for (const auto &e : ShellStore::availableShells())
        names.append(e.name());
    EXPECT_TRUE(names.contains("bash"));
    EXPECT_TRUE(names.contains("zsh"));
    EXPECT_EQ(names.count("dash"), 1) << names.join(",").toStdString(); // /bin/sh links to it
    QStringList sorted = names;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const QString &a, const QString &b) { return ShellStore::compareNames(a, b) < 0; });
    EXPECT_EQ(names, sorted);
}
