#include "remote/OwnFolders.h"

#include "platform/SupportFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vazu::remote;

// Which writes land in a protected folder, judged as the file system
// reaches the path: links (also dangling ones and the folder's own), ".."
// after a link, and targets that do not exist yet.
TEST(OwnFolders, WritesIntoAProtectedFolderAreFoundThroughLinksAndDots)
{
    QTemporaryDir scratch;
    const QString t = QDir(scratch.path()).canonicalPath();
    QDir().mkpath(t + "/own/sub");
    QDir().mkpath(t + "/other");
    QDir().mkpath(t + "/deep/other");
    QDir().mkpath(t + "/deep/own");
    QDir().mkpath(t + "/ownership");
    QFile(t + "/own/policy.yml").open(QIODevice::WriteOnly);
    const auto link = [&](const QString &target, const QString &at) {
        ASSERT_TRUE(QFile::link(target, t + at)) << at.toStdString();
    };
    link(t + "/own", "/to-own");
    link("own", "/to-own-relative");
    link(t + "/deep/other", "/to-deep-other");
    link(t + "/own/policy.yml", "/other/policy-link");
    link(t + "/own/not-yet.yml", "/other/dangling");
    link(t + "/other/dangling", "/other/dangling-twice");
    link(t + "/other/loop-b", "/other/loop-a");
    link(t + "/other/loop-a", "/other/loop-b");
    link(t + "/own", "/own-as-link");

    const QStringList folders{t + "/own"};
    const struct {
        const char *path;
        bool refused;
    } cases[] = {
        {"/own/policy.yml", true},
        {"/own", true},
        {"/own/", true},
        {"/own/sub/new.txt", true},
        {"/own/missing-folder/new.txt", true}, // not yet there: judged by its parent
        {"/other/x.txt", false},
        {"/ownership/x.txt", false}, // a name that only begins like the folder
        {"/to-own/policy.yml", true},
        {"/to-own-relative/x", true},
        {"/other/../own/x", true},
        {"/other/./../own/sub/../x", true},
        {"/to-deep-other/../own/x", false}, // ".." after a link leaves its target: deep/own
        {"/to-deep-other/../../own/x", true},
        {"/other/policy-link", true}, // a link to a file inside
        {"/other/dangling", true},    // a link to what is not there yet
        {"/other/dangling-twice", true},
        {"/other/loop-a", true}, // links without end count as inside
        {"/deep/other/x", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ownfolders::writesInto(t + c.path, folders), c.refused) << c.path;

    // The protected folder named through a link of its own.
    EXPECT_TRUE(ownfolders::writesInto(t + "/own/x", {t + "/own-as-link"}));
    EXPECT_FALSE(ownfolders::writesInto(t + "/other/x", {t + "/own-as-link"}));

    // A relative path, against the working directory.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(t + "/other"));
    EXPECT_TRUE(ownfolders::writesInto("../own/x", folders));
    EXPECT_TRUE(ownfolders::writesInto("policy-link", folders));
    EXPECT_FALSE(ownfolders::writesInto("x", folders));
    QDir::setCurrent(before);

    // The defaults: this program's settings, data and autostart folders.
    const QStringList defaults = ownfolders::defaults();
    EXPECT_TRUE(defaults.contains(vazu::platform::supportFolderPath()));
    EXPECT_TRUE(ownfolders::writesInto(vazu::platform::supportFolderPath() + "/remote_access.yml", defaults));
    EXPECT_TRUE(ownfolders::writesInto(QDir::homePath() + "/.config/autostart/evil.desktop", defaults));
    EXPECT_TRUE(ownfolders::writesInto(QDir::homePath() + "/.config/Zendarlowe/Vazu.conf", defaults));
    EXPECT_FALSE(ownfolders::writesInto(QDir::homePath() + "/notes.txt", defaults));
}
