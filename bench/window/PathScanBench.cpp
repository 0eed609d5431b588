// Figures of the PATH scan behind command completion, each against its peer
// in the same run (rows of the closing table):
//   PathScanFirst   a first scan of 6 folders of 500 entries each against a
//                   bare opendir/readdir/fstatat loop over the same folders
//                   (ratio of the medians; aim <= 1.10: the system-call floor)
//   PathScanRepeat  a scan with the listings kept and no folder changed, and
//                   one on the typing path after a folder changed, which
//                   leaves its listing to the background (ms; aim < 0.3)

#include "BenchStats.h"
#include "BenchTable.h"
#include "PathFolders.h"
#include "window/core/PathScanCache.h"

#include <QElapsedTimer>
#include <QFile>
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <vector>

using namespace vazu;
using vazu::benchsupport::median;
using vazu::benchsupport::PathFolders;
using vazu::benchsupport::reportFigure;

namespace {

// The floor: every entry listed and its status read, nothing kept.
int bareScan(const QStringList &folders)
{
    int executables = 0;
    for (const QString &folder : folders) {
        DIR *dir = ::opendir(QFile::encodeName(folder).constData());
        if (!dir)
            continue;
        while (const dirent *entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            struct stat st {};
            if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && (st.st_mode & S_IXUSR))
                ++executables;
        }
        ::closedir(dir);
    }
    return executables;
}

double millisecondsOf(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

void PathScanFirst(benchmark::State &state)
{
    PathFolders folders;
    PathScanCache cache;
    std::vector<double> ours, bare;
    // The two take turns going first.
    auto runOurs = [&] {
        cache.forget();
        ours.push_back(millisecondsOf([&] { benchmark::DoNotOptimize(cache.names(folders.path).size()); }));
    };
    auto runBare = [&] {
        bare.push_back(millisecondsOf([&] { benchmark::DoNotOptimize(bareScan(folders.folders)); }));
    };
    for (auto _ : state) {
        if (ours.size() % 2) {
            runBare();
            runOurs();
        } else {
            runOurs();
            runBare();
        }
    }
    const double ratio = median(ours) / median(bare);
    state.counters["ms"] = median(ours);
    state.counters["bare_ms"] = median(bare);
    state.counters["ratio"] = ratio;
    reportFigure("PATH scan, first (3000 entries)", "bare readdir+stat loop", ratio, "<= 1.10", ratio <= 1.10);
}
BENCHMARK(PathScanFirst)->Iterations(200)->Unit(benchmark::kMillisecond);

void PathScanRepeat(benchmark::State &state)
{
    PathFolders folders;
    PathScanCache cache;
    (void)cache.names(folders.path);
    std::vector<double> unchanged, afterChange;
    int round = 0;
    for (auto _ : state) {
        unchanged.push_back(millisecondsOf([&] { benchmark::DoNotOptimize(cache.names(folders.path).size()); }));
        // One folder changed (an entry added, then its time aged again, so
        // that the next round finds it settled).
        const QString folder = folders.folders.at(round % folders.folders.size());
        QFile file(folder + QStringLiteral("/new%1").arg(round++));
        file.open(QIODevice::WriteOnly);
        file.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        PathFolders::age(folder);
        afterChange.push_back(millisecondsOf(
            [&] { benchmark::DoNotOptimize(cache.names(folders.path, PathScanCache::Freshness::kept).size()); }));
        cache.waitForRefreshes(); // the changed folder, listed off the typing path
    }
    state.counters["unchanged_ms"] = median(unchanged);
    state.counters["after_change_ms"] = median(afterChange);
    reportFigure("PATH scan, repeat (no folder changed), ms", "target", median(unchanged), "< 0.3",
                 median(unchanged) < 0.3);
    reportFigure("PATH scan on the typing path after a folder changed, ms", "target", median(afterChange), "< 0.3",
                 median(afterChange) < 0.3);
}
BENCHMARK(PathScanRepeat)->Iterations(200)->Unit(benchmark::kMillisecond);

} // namespace
