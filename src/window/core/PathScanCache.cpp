#include "window/core/PathScanCache.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace vazu {

namespace {

constexpr time_t RecentSeconds = 2;

// The first eight bytes of a name as a big-endian number, padded with
// zeros: names (which hold no zero byte) whose prefixes differ order as
// their numbers do, and names of at most eight bytes are equal when their
// numbers are.
std::uint64_t prefixOf(std::string_view name)
{
    std::uint64_t prefix = 0;
    for (std::size_t i = 0; i < 8; ++i)
        prefix = (prefix << 8) | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0u);
    return prefix;
}

// A name as its bytes order it, compared by its prefix first.
struct ByteName {
    std::uint64_t prefix;
    std::string_view bytes;

    bool operator<(const ByteName &other) const
    {
        if (prefix != other.prefix)
            return prefix < other.prefix;
        return bytes.size() > 8 && other.bytes.size() > 8 ? bytes.substr(8) < other.bytes.substr(8)
                                                          : bytes.size() < other.bytes.size();
    }
    bool operator==(const ByteName &other) const
    {
        return prefix == other.prefix && bytes.size() == other.bytes.size()
               && (bytes.size() <= 8 || bytes.substr(8) == other.bytes.substr(8));
    }
};

} // namespace

bool PathScanCache::Folder::less(const Entry &a, const Entry &b) const
{
    return ByteName{a.prefix, name(a)} < ByteName{b.prefix, name(b)};
}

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
    listed.names.reserve(16 * 1024);
    while (const dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (name[0] == '.')
            continue; // never a command name, "." and ".." included
        // What the entry is, read without following a link: the folder's
        // own record tells a link (whose mode always allows executing) and
        // anything but a regular file; only a regular file needs its mode.
        bool executable = false;
        if (entry->d_type == DT_LNK) {
            executable = true;
        } else if (entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            executable = ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0
                         && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) && (st.st_mode & S_IXUSR);
        }
        const std::size_t size = std::strlen(name);
        listed.entries.push_back({prefixOf({name, size}), static_cast<std::uint32_t>(listed.names.size()),
                                  static_cast<std::uint32_t>(size), executable});
        listed.names.append(name, size);
        for (std::size_t i = 0; i < size && listed.ascii; ++i)
            listed.ascii = static_cast<unsigned char>(name[i]) < 0x80;
    }
    ::closedir(dir);
    listed.names.shrink_to_fit(); // the listing is kept for the program's life
    std::sort(listed.entries.begin(), listed.entries.end(),
              [&listed](const Entry &a, const Entry &b) { return listed.less(a, b); });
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
    Folder &kept = folders_[path];
    kept = list(path, stamp);
    return kept;
}

namespace {

QString textOf(std::string_view name)
{
    return QFile::decodeName(QByteArray::fromRawData(name.data(), static_cast<qsizetype>(name.size())));
}

} // namespace

template <typename Name>
QStringList PathScanCache::merge(const std::vector<const Folder *> &listings)
{
    // Each listing as (name, executable), sorted by Name's order.
    struct Item {
        Name name;
        bool executable;
    };
    std::vector<std::vector<Item>> sorted(listings.size());
    std::size_t total = 0;
    for (std::size_t f = 0; f < listings.size(); ++f) {
        const Folder &folder = *listings[f];
        std::vector<Item> &items = sorted[f];
        items.reserve(folder.entries.size());
        for (const Entry &entry : folder.entries) {
            if constexpr (std::is_same_v<Name, QString>)
                items.push_back({textOf(folder.name(entry)), entry.executable});
            else
                items.push_back({{entry.prefix, folder.name(entry)}, entry.executable});
        }
        if constexpr (std::is_same_v<Name, QString>)
            std::stable_sort(items.begin(), items.end(), [](const Item &a, const Item &b) { return a.name < b.name; });
        total += items.size();
    }
    // The sorted listings merged in one pass: the smallest name next, and of
    // the folders that hold it the first in PATH order decides.
    std::vector<std::size_t> at(sorted.size(), 0);
    QStringList names;
    names.reserve(static_cast<qsizetype>(total));
    while (true) {
        const Item *smallest = nullptr;
        for (std::size_t f = 0; f < sorted.size(); ++f)
            if (at[f] < sorted[f].size() && (!smallest || sorted[f][at[f]].name < smallest->name))
                smallest = &sorted[f][at[f]];
        if (!smallest)
            break;
        const Name name = smallest->name;
        bool claimed = false;
        for (std::size_t f = 0; f < sorted.size(); ++f) {
            if (at[f] < sorted[f].size() && sorted[f][at[f]].name == name) {
                if (!claimed && sorted[f][at[f]].executable) {
                    if constexpr (std::is_same_v<Name, QString>)
                        names.append(name);
                    else
                        names.append(QString::fromLatin1(name.bytes.data(), static_cast<qsizetype>(name.bytes.size())));
                }
                claimed = true;
                ++at[f];
            }
        }
    }
    return names;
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

    bool recent = false;
    bool stale = false;
    bool ascii = true;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const Folder &listed = folder(paths[i], stamps[static_cast<std::size_t>(i)], freshness, stale);
        recent = recent || listed.recent;
        ascii = ascii && listed.ascii;
    }
    // Taken once every folder is in: an insertion may move the others.
    std::vector<const Folder *> listings;
    listings.reserve(stamps.size());
    for (const QString &path : paths)
        listings.push_back(&*folders_.constFind(path));
    if (stale && listings_ == listingsBefore && mergedPath_ == pathVariable && !merged_.isEmpty()) {
        // Served as kept: the names are those of the last merge, which
        // used the same listings.
        queueRefresh(pathVariable);
        return merged_;
    }
    // ASCII names compare and sort as their bytes do; other names are
    // compared as the text they read as (bytes that are no UTF-8 read as
    // U+FFFD, so two such names may read alike).
    const QStringList names = ascii ? merge<ByteName>(listings) : merge<QString>(listings);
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
