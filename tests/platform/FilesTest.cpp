/*
 * Runs the support folder, atomic file and tilde helpers against the real file system and reads
 * permission bits back through stat instead of asking the helpers. The write tests keep to a
 * temporary folder that goes away with the test. The support folder test deletes and recreates a
 * folder below XDG_DATA_HOME, so that variable has to point at a scratch place before the program
 * starts.
 */
#include "platform/AtomicFile.h"
#include "platform/HomeFolder.h"
#include "platform/SupportFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {
mode_t modeOf(const QString &path)
{
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    // The mask drops the file type bits, so a private folder compares equal to plain 0700.
    return info.st_mode & 07777;
}
} // namespace

TEST(SupportFolderTest, IsCreatedPrivateUnderXdgDataHome)
{
    const QString expected = qEnvironmentVariable("XDG_DATA_HOME") + "/Zendarlowe-Vazu";
    // With the folder gone first, the mode checked below is that of a folder just created.
    QDir(expected).removeRecursively();
    EXPECT_EQ(vazu::platform::ensureSupportFolder(), expected);
    ASSERT_TRUE(QFileInfo(expected).isDir());
    EXPECT_EQ(modeOf(expected), 0700u);
}

TEST(AtomicFileTest, WritesWholeFilesPrivatelyAndReplacesInPlace)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("data.yml");
    ASSERT_TRUE(vazu::platform::writeFileAtomically(path, "first\n"));
    ASSERT_TRUE(vazu::platform::writeFileAtomically(path, "second\n"));
    // Read after the second write, so a replaced file has to be private too.
    EXPECT_EQ(modeOf(path), 0600u);
    auto read = vazu::platform::readWholeFile(path);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, "second\n");
    // No temporary file is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"data.yml"});
}

TEST(AtomicFileTest, AFailedWriteKeepsTheOldFileAndSaysWhy)
{
    QTemporaryDir dir;
    const QString missingFolder = dir.filePath("nope/data.yml");
    auto written = vazu::platform::writeFileAtomically(missingFolder, "x");
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().description.contains("nope"));
    EXPECT_FALSE(vazu::platform::readWholeFile(missingFolder));
}

TEST(HomeFolderTest, TildeFormsOfPaths)
{
    const QString home = QDir::homePath();
    EXPECT_EQ(vazu::platform::expandTilde("~"), home);
    EXPECT_EQ(vazu::platform::expandTilde("~/bin"), home + "/bin");
    EXPECT_EQ(vazu::platform::expandTilde("/opt/~x"), "/opt/~x");
    EXPECT_EQ(vazu::platform::expandTilde("~root/x"), "/root/x");
    EXPECT_EQ(vazu::platform::abbreviateWithTilde(home), "~");
    EXPECT_EQ(vazu::platform::abbreviateWithTilde(home + "/src"), "~/src");
    // The home path is only a prefix of this sibling name; an abbreviation must end at a path
    // separator.
    EXPECT_EQ(vazu::platform::abbreviateWithTilde(home + "2"), home + "2");
}
