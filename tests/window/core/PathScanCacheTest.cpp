#include "window/core/PathScanCache.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "QtPrinters.h"

#include <fcntl.h>
#include <sys/stat.h>

using namespace vazu;

namespace {

void tool(const QString &path, bool executable = true)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    f.setPermissions(executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                : QFile::ReadOwner | QFile::WriteOwner);
}

// Sets a folder's modification time `seconds` into the past, as a folder
// that nobody changed lately has it.
void age(const QString &folder, int seconds = 3600)
{
    timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(folder).constData(), times, 0), 0);
}

} // namespace

// Only folders whose time or identity changed are listed again; each change
// to the entries (added, removed, a folder that appears, one that is
// replaced) shows in the next scan, and the order rules stay those of a
// fresh scan.
TEST(PathScanCacheTest, ListsAgainOnlyTheFoldersThatChanged)
{
    QTemporaryDir dir;
    const QString a = dir.path() + "/a", b = dir.path() + "/b", later = dir.path() + "/later";
    QDir().mkpath(a);
    QDir().mkpath(b);
    tool(a + "/one");
    tool(a + "/shadow", false); // hides b's executable one
    tool(b + "/shadow");
    tool(b + "/two");
    age(a);
    age(b);
    const QString path = a + ":" + b + ":" + later;

    PathScanCache cache;
    EXPECT_EQ(cache.names(path), QStringList({"one", "two"}));
    EXPECT_EQ(cache.listingCount(), 2); // the missing folder is not listed
    EXPECT_EQ(cache.names(path), QStringList({"one", "two"}));
    EXPECT_EQ(cache.listingCount(), 2) << "unchanged folders were listed again";

    struct Step {
        const char *name;
        std::function<void()> change;
        QStringList expected;
        int listed; // folders listed for it
    };
    const Step steps[] = {
        {"a tool added to b", [&] { tool(b + "/three"); }, {"one", "three", "two"}, 1},
        {"a tool removed from a", [&] { QFile::remove(a + "/one"); }, {"three", "two"}, 1},
        {"a folder that appears",
         [&] {
             QDir().mkpath(later);
             tool(later + "/four");
         },
         {"four", "three", "two"},
         1},
        {"a folder replaced by another",
         [&] {
             QDir(a).removeRecursively();
             QDir().mkpath(a);
             tool(a + "/five");
             age(a, 7200);
         },
         {"five", "four", "shadow", "three", "two"}, // b's shadow no longer hidden,
         1},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        age(a);
        age(b);
        if (QFile::exists(later))
            age(later);
        (void)cache.names(path); // the aged times are new to the cache: listed once more
        const int before = cache.listingCount();
        step.change();
        EXPECT_EQ(cache.names(path), step.expected);
        EXPECT_EQ(cache.listingCount() - before, step.listed);
    }
}

// A folder changed within the last seconds is listed at every scan: a
// second change in the same clock tick would not move its time.
TEST(PathScanCacheTest, RecentlyChangedFolderIsListedUntilItsTimeIsOld)
{
    QTemporaryDir dir;
    const QString a = dir.path() + "/a";
    QDir().mkpath(a);
    tool(a + "/one");

    PathScanCache cache;
    EXPECT_EQ(cache.names(a), QStringList({"one"}));
    tool(a + "/two"); // maybe within the same tick
    EXPECT_EQ(cache.names(a), QStringList({"one", "two"}));
    EXPECT_EQ(cache.listingCount(), 2);
    age(a);
    (void)cache.names(a);
    (void)cache.names(a);
    EXPECT_EQ(cache.listingCount(), 3);
}

// The background refresh makes the listings, so that the next scan only
// reads the folders' times; a scan that keeps what it has (the typing path)
// serves a changed folder as it was and leaves its listing to the queue.
TEST(PathScanCacheTest, BackgroundRefreshListsAheadOfTheScan)
{
    QTemporaryDir dir;
    const QString a = dir.path() + "/a", b = dir.path() + "/b";
    QDir().mkpath(a);
    QDir().mkpath(b);
    tool(a + "/one");
    tool(b + "/two");
    age(a);
    age(b);
    const QString path = a + ":" + b;

    PathScanCache cache;
    cache.refreshInBackground(path);
    cache.waitForRefreshes();
    EXPECT_EQ(cache.listingCount(), 2);
    EXPECT_EQ(cache.names(path, PathScanCache::Freshness::kept), QStringList({"one", "two"}));
    EXPECT_EQ(cache.listingCount(), 2);

    tool(b + "/three");
    age(b);
    EXPECT_EQ(cache.names(path, PathScanCache::Freshness::kept), QStringList({"one", "two"}));
    cache.waitForRefreshes();
    EXPECT_EQ(cache.listingCount(), 3); // b alone, on the queue
    EXPECT_EQ(cache.names(path, PathScanCache::Freshness::kept), QStringList({"one", "three", "two"}));
    EXPECT_EQ(cache.listingCount(), 3);

    // A folder never seen is listed at once: there is nothing to serve.
    const QString c = dir.path() + "/c";
    QDir().mkpath(c);
    tool(c + "/four");
    EXPECT_EQ(cache.names(path + ":" + c, PathScanCache::Freshness::kept),
              QStringList({"four", "one", "three", "two"}));
}

// Entries are taken as the folder holds them, links not followed: a link
// counts whatever it points to, a folder or a pipe never does, and names
// sort as text, also names that are no UTF-8 or that lie beyond the basic
// plane (which sort differently as bytes).
TEST(PathScanCacheTest, NamesAreTakenAsTheFolderHoldsThem)
{
    QTemporaryDir dir;
    const QString a = dir.path() + "/a", b = dir.path() + "/b";
    QDir().mkpath(a);
    QDir().mkpath(b);
    tool(a + "/tool-longer-name-b");
    tool(a + "/tool-longer-name-ab");
    tool(a + "/tool");
    tool(a + "/tools", false);
    ASSERT_TRUE(QFile::link(a + "/tool", a + "/tool-link"));
    ASSERT_TRUE(QFile::link(dir.path() + "/nowhere", a + "/dangling"));
    QDir().mkpath(a + "/folder");
    ASSERT_EQ(::mkfifo(QFile::encodeName(a + "/pipe").constData(), 0755), 0);
    age(a);
    const QStringList ascii = {"dangling", "tool", "tool-link", "tool-longer-name-ab", "tool-longer-name-b"};

    const QByteArray raw[] = {"z\xc3\xa9", "\xff-raw", "a\xf0\x9f\x98\x80", "a\xee\x80\x80", "tools"};
    for (const QByteArray &name : raw) {
        const QByteArray path = QFile::encodeName(b) + "/" + name;
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY, 0755);
        ASSERT_GE(fd, 0) << path.constData();
        ::close(fd);
    }
    age(b);
    QStringList all = ascii;
    for (const QByteArray &name : raw)
        if (name != "tools") // a's entry of that name is not executable and hides this one
            all.append(QFile::decodeName(name));
    std::sort(all.begin(), all.end());

    PathScanCache cache;
    EXPECT_EQ(cache.names(a), ascii);
    EXPECT_EQ(cache.names(a + ":" + b), all);
    EXPECT_EQ(cache.names(b + ":" + a).size(), all.size() + 1); // b's tools comes first there
}

// A first scan of a long PATH: every folder's listing is taken while later
// folders are still being added to the cache.
TEST(PathScanCacheTest, LongPathListsEveryFolder)
{
    QTemporaryDir dir;
    QStringList folders, expected;
    for (int i = 0; i < 300; ++i) {
        const QString folder = dir.path() + QStringLiteral("/f%1").arg(i);
        QDir().mkpath(folder);
        tool(folder + QStringLiteral("/tool%1").arg(i, 3, 10, QLatin1Char('0')));
        age(folder);
        folders.append(folder);
        expected.append(QStringLiteral("tool%1").arg(i, 3, 10, QLatin1Char('0')));
    }
    PathScanCache cache;
    EXPECT_EQ(cache.names(folders.join(u':')), expected);
}

// The names handed out are strings of their own: each ends where its name
// does, changing one leaves the others and the cache's list as they were,
// and one outlives the cache that made it. A folder that PATH names twice is
// listed once.
TEST(PathScanCacheTest, NamesAreStringsOfTheirOwn)
{
    QTemporaryDir dir;
    const QString a = dir.path() + "/a";
    QDir().mkpath(a);
    const QStringList expected = {"cc", "git", "grep", "long-tool-name-here"};
    for (const QString &name : expected)
        tool(a + "/" + name);
    age(a);

    QString survivor;
    {
        PathScanCache cache;
        QStringList names = cache.names(a + ":" + a);
        EXPECT_EQ(cache.listingCount(), 1);
        ASSERT_EQ(names, expected);
        for (const QString &name : names)
            EXPECT_EQ(name.utf16()[name.size()], u'\0') << name.toStdString();

        names[1].append(QStringLiteral("-x"));
        names[2].replace(0, 1, QStringLiteral("G"));
        names[0].prepend(u'-');
        EXPECT_EQ(names, QStringList({"-cc", "git-x", "Grep", "long-tool-name-here"}));
        EXPECT_EQ(cache.names(a), expected);
        survivor = cache.names(a).at(2);
    }
    // The last holder of the names' block: it may grow in place.
    survivor.append(QStringLiteral(" and more"));
    EXPECT_EQ(survivor, QStringLiteral("grep and more"));
    EXPECT_EQ(survivor.utf16()[survivor.size()], u'\0');
}
