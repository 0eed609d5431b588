#include "window/core/PathScanCache.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

namespace vazu {

namespace {
constexpr time_t RecentSeconds = 2;
} // namespace

bool PathScanCache::Stamp::operator==(const Stamp &other) const
{
    return present == other.present && device == other.device && inode == other.inode
           && modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

PathScanCache &PathScanCache::shared()
{
    static PathScanCache *cache = new PathScanCache; // lives for the whole program
    return *cache;
}

PathScanCache::PathScanCache()
    : queue_(QStringLiteral("com.zendarlowe.path-scan"), base::SerialQueue::Priority::background)
{
}

int PathScanCache::listingCount() const
{
    std::lock_guard lock(mutex_);
    return listings_;
}

void PathScanCache::forget()
{
    std::lock_guard lock(mutex_);
    folders_.clear();
    mergedValid_ = false;
}

PathScanCache::Stamp PathScanCache::stampOf(const QString &folder)
{
    struct stat st {};
    Stamp stamp;
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return stamp;
    stamp.present = true;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.modified = st.st_mtim;
    return stamp;
}

PathScanCache::Folder PathScanCache::list(const QString &path, const Stamp &stamp)
{
    // Listed after its status was read: a change made meanwhile gives the
    // folder a newer time than the one kept, so a later scan lists it again.
    Folder listed;
    listed.stamp = stamp;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    listed.recent = stamp.present && now.tv_sec - stamp.modified.tv_sec < RecentSeconds;
    if (!stamp.present)
        return listed;
    DIR *dir = ::opendir(QFile::encodeName(path).constData());
    if (!dir)
        return listed;
    const int fd = ::dirfd(dir);
    while (const dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (name[0] == '.')
            continue; // never a command name, "." and ".." included
        struct stat st {};
        const bool ok = ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
        listed.entries.push_back(
            {QFile::decodeName(name), ok && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) && (st.st_mode & S_IXUSR)});
    }
    ::closedir(dir);
    std::sort(listed.entries.begin(), listed.entries.end(),
              [](const Entry &a, const Entry &b) { return a.name < b.name; });
    return listed;
}

const PathScanCache::Folder &PathScanCache::folder(const QString &path, const Stamp &stamp, Freshness freshness,
                                                   bool &stale)
{
    auto it = folders_.find(path);
    if (it != folders_.end()) {
        if (it->stamp == stamp && !it->recent)
            return *it;
        if (freshness == Freshness::kept) {
            stale = true;
            return *it;
        }
    }
    if (stamp.present)
        ++listings_;
    return *folders_.insert(path, list(path, stamp));
}

QStringList PathScanCache::names(const QString &pathVariable, Freshness freshness)
{
    const QStringList paths = pathVariable.split(u':', Qt::SkipEmptyParts);
    std::vector<Stamp> stamps;
    stamps.reserve(static_cast<std::size_t>(paths.size()));
    for (const QString &path : paths)
        stamps.push_back(stampOf(path));

    std::lock_guard lock(mutex_);
    if (mergedValid_ && mergedPath_ == pathVariable && mergedStamps_ == stamps)
        return merged_;
    const int listingsBefore = listings_;

    // The sorted listings merged in one pass: the smallest name next, and of
    // the folders that hold it the first in PATH order decides.
    struct Cursor {
        const std::vector<Entry> *entries;
        std::size_t at;
    };
    std::vector<Cursor> cursors;
    cursors.reserve(stamps.size());
    bool recent = false;
    bool stale = false;
    std::size_t total = 0;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const Folder &listed = folder(paths[i], stamps[static_cast<std::size_t>(i)], freshness, stale);
        recent = recent || listed.recent;
        total += listed.entries.size();
        cursors.push_back({&listed.entries, 0});
    }
    if (stale && listings_ == listingsBefore && mergedPath_ == pathVariable && !merged_.isEmpty()) {
        // Served as kept: the names are those of the last merge, which
        // used the same listings.
        queueRefresh(pathVariable);
        return merged_;
    }
    QStringList names;
    names.reserve(static_cast<qsizetype>(total));
    while (true) {
        const Entry *smallest = nullptr;
        for (const Cursor &c : cursors)
            if (c.at < c.entries->size() && (!smallest || (*c.entries)[c.at].name < smallest->name))
                smallest = &(*c.entries)[c.at];
        if (!smallest)
            break;
        bool claimed = false;
        for (Cursor &c : cursors) {
            if (c.at < c.entries->size() && (*c.entries)[c.at].name == smallest->name) {
                if (!claimed && (*c.entries)[c.at].executable)
                    names.append(smallest->name);
                claimed = true;
                ++c.at;
            }
        }
    }
    mergedPath_ = pathVariable;
    mergedStamps_ = std::move(stamps);
    merged_ = names;
    mergedValid_ = !recent && !stale;
    if (stale)
        queueRefresh(pathVariable);
    return names;
}

void PathScanCache::queueRefresh(const QString &pathVariable)
{
    if (refreshQueued_)
        return;
    refreshQueued_ = true;
    queue_.async([this, pathVariable] {
        {
            std::lock_guard lock(mutex_);
            refreshQueued_ = false;
        }
        (void)names(pathVariable);
    });
}

void PathScanCache::refreshInBackground(const QString &pathVariable)
{
    queue_.async([this, pathVariable] { (void)names(pathVariable); });
}

void PathScanCache::waitForRefreshes()
{
    queue_.flush();
}

} // namespace vazu
