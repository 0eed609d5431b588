/*
 * Checks a list of folders that is kept in a file, joined into a colon-separated suffix and
 * searched for application bundles. Paths are brought into a form with ~ for the home folder when
 * they are added, which is also how repeats are found, and they are expanded again for the suffix.
 * Tests use temporary folders and flush before they read the file or load it in another store. The
 * final test swaps the list on one thread while another builds suffixes from it.
 */
#include "stores/PathStore.h"
#include "StoreTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using vazu::PathStore;
using vazu::test::fileText;
using vazu::test::fixture;
using vazu::test::putFile;

namespace {

// Without the Info.plist the folder only looks like a bundle by its name, and the search must not
// accept it.
void makeBundle(const QString &path, bool withInfo = true)
{
    QDir().mkpath(path + "/Contents");
    if (withInfo)
        putFile(path + "/Contents/Info.plist", "<plist/>");
}

} // namespace

TEST(PathStoreTest, NormalisesPathsToTheHomeFolderForm)
{
    // The expected values depend on the home folder of whoever runs the test. Adding "2" to it
    // gives a sibling that shares the prefix but lies outside, so it must not turn into "~2".
    const QString home = QDir::homePath();
    const struct {
        QString path;
        QString stored;
    } cases[] = {
        {home, "~"},
        {"~", "~"},
        {home + "/bin", "~/bin"},
        {"~/bin", "~/bin"},
        {home + "2", home + "2"},
        {"/opt/tools", "/opt/tools"},
        {"relative/dir", "relative/dir"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PathStore::normalizePath(c.path).toStdString(), c.stored.toStdString()) << c.path.toStdString();

    // With the root folder as home, other folders keep their own names.
    const QByteArray savedHome = qgetenv("HOME");
    // The change affects the whole process, so HOME is put back before the results are checked.
    qputenv("HOME", "/");
    const QString underRoot = PathStore::normalizePath("/usr/local/bin");
    const QString rootItself = PathStore::normalizePath("/");
    qputenv("HOME", savedHome);
    EXPECT_EQ(underRoot, "/usr/local/bin");
    EXPECT_EQ(rootItself, "~");
}

TEST(PathStoreTest, AddPathSkipsEmptyAndRepeatedPathsAndSavesOtherwise)
{
    QTemporaryDir dir;
    PathStore store(dir.path());
    store.addPath("");
    store.flush();
    // A skipped path does not save either, so no file appears.
    EXPECT_FALSE(QFileInfo::exists(store.fileURL()));

    store.addPath(QDir::homePath());
    // This and the next path have the same stored form, so the second is dropped as a repeat.
    store.addPath(QDir::homePath() + "/bin");
    store.addPath("~/bin");
    store.addPath("/opt/tools");
    store.flush();
    EXPECT_EQ(store.paths(), (QStringList{"~", "~/bin", "/opt/tools"}));
    EXPECT_EQ(fileText(store.fileURL()), fixture("paths.yml").toStdString());
    // The file and the list keep the short form, while the suffix carries full paths.
    EXPECT_EQ(store.pathSuffix(), QDir::homePath() + ":" + QDir::homePath() + "/bin:/opt/tools");

    PathStore reloaded(dir.path());
    EXPECT_EQ(reloaded.paths(), store.paths());
}

TEST(PathStoreTest, AnEmptyListGivesAnEmptySuffix)
{
    QTemporaryDir dir;
    PathStore store(dir.path());
    EXPECT_EQ(store.pathSuffix(), "");
}

TEST(PathStoreTest, BrokenFilesEmptyTheListWithTheLoadLine)
{
    QTemporaryDir dir;
    // The three texts fail in different ways: no document at all, no paths key, and an entry that
    // is a list instead of text.
    for (const QByteArray &text :
         {QByteArray(""), QByteArray("other:\n- /bin\n"), QByteArray("paths:\n- [nested]\n")}) {
        PathStore store(dir.path());
        // The list is filled first, so finding it empty afterwards proves that load cleared it.
        store.setPaths({"/kept/in/memory"});
        putFile(store.fileURL(), text);
        testing::internal::CaptureStdout();
        store.load();
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed.rfind("⚠️ 加载路径失败: ", 0), 0u) << printed;
        EXPECT_TRUE(store.paths().isEmpty()) << text.toStdString();
    }
    // A missing file leaves the list as it is.
    QDir(dir.path()).removeRecursively();
    PathStore store(dir.path());
    store.setPaths({"/still/here"});
    store.load();
    EXPECT_EQ(store.paths(), QStringList{"/still/here"});
}

TEST(PathStoreTest, FindsApplicationBundlesInListOrder)
{
    QTemporaryDir dir;
    const QString first = dir.filePath("first");
    const QString second = dir.filePath("second");
    const QString lower = dir.filePath("lower");
    const QString fakes = dir.filePath("fakes");
    // The second folder gets its bundle first, so creation order cannot explain why the first one
    // wins.
    makeBundle(second + "/Foo.app");
    makeBundle(first + "/Foo.app");
    makeBundle(lower + "/foo.app");
    makeBundle(fakes + "/Bar.app", false);
    QDir().mkpath(fakes);
    putFile(fakes + "/Baz.app", "a plain file");

    PathStore store(dir.filePath("support"));
    store.setPaths({dir.filePath("missing"), first, second});
    EXPECT_EQ(store.findAppBundle("Foo").value_or("-"), first + "/Foo.app");
    // A folder that does not exist is passed over by the search but stays in the suffix.
    EXPECT_EQ(store.pathSuffix(), dir.filePath("missing") + ":" + first + ":" + second);

    store.setPaths({lower});
    // The letter case is ignored when matching, and the path comes back as it is spelled on disk.
    EXPECT_EQ(store.findAppBundle("Foo").value_or("-"), lower + "/foo.app");

    store.setPaths({fakes});
    EXPECT_FALSE(store.findAppBundle("Bar").has_value());
    EXPECT_FALSE(store.findAppBundle("Baz").has_value());
    EXPECT_FALSE(PathStore::findAppCaseInsensitive(dir.filePath("missing"), "Foo").has_value());
}

TEST(PathStoreTest, ReadersOnOtherThreadsSeeWholeLists)
{
    QTemporaryDir dir;
    PathStore store(dir.path());
    // The lists differ in length and names, so a suffix built from a mixture would equal neither
    // expected text.
    const QStringList a{"/a1", "/a2", "/a3"};
    const QStringList b{"/b1", "/b2"};
    std::atomic<bool> stop{false};
    std::atomic<bool> torn{false};
    std::thread reader([&] {
        while (!stop) {
            const QString suffix = store.pathSuffix();
            // An empty suffix is allowed because the reader may run before the first setPaths.
            if (suffix != "/a1:/a2:/a3" && suffix != "/b1:/b2" && !suffix.isEmpty())
                torn = true;
        }
    });
    for (int i = 0; i < 2000; ++i)
        store.setPaths(i % 2 ? a : b);
    stop = true;
    // The reader uses local variables by reference, so it has to end before they go out of scope.
    reader.join();
    EXPECT_FALSE(torn);
}
