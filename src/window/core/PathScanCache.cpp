#include "window/core/PathScanCache.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace vazu {

namespace {

constexpr time_t RecentSeconds = 2;

// The first eight bytes of a name as a big-endian number, padded with
// zeros: names (which hold no zero byte) whose prefixes differ order as
// their numbers do, and names of at most eight bytes are equal when their
// numbers are.
std::uint64_t prefixOf(std::string_view name)
{
    unsigned char bytes[8] = {};
    std::memcpy(bytes, name.data(), std::min<std::size_t>(name.size(), 8));
    std::uint64_t prefix = 0;
    std::memcpy(&prefix, bytes, 8);
    if constexpr (std::endian::native == std::endian::little)
        prefix = __builtin_bswap64(prefix);
    return prefix;
}

// Whether the name at `a` orders before the one at `b` by their bytes, the
// names' prefixes being equal: then only a longer name has bytes past them.
bool tailCompare(const char *aNames, std::uint32_t aAt, std::uint16_t aSize, const char *bNames, std::uint32_t bAt,
                 std::uint16_t bSize)
{
    if (aSize <= 8 || bSize <= 8)
        return aSize < bSize;
    return std::string_view(aNames + aAt + 8, aSize - 8u) < std::string_view(bNames + bAt + 8, bSize - 8u);
}

// Sorts items by their prefixes: one stable pass per byte, the lowest
// first; a byte alike in every item takes no pass.
template <typename Item>
void sortByPrefix(std::vector<Item> &items)
{
    if (items.size() < 2)
        return;
    std::uint64_t varies = 0;
    for (const Item &item : items)
        varies |= item.prefix ^ items[0].prefix;
    std::vector<Item> spare(items.size());
    for (int shift = 0; shift < 64; shift += 8) {
        if (((varies >> shift) & 0xff) == 0)
            continue;
        std::uint32_t count[256] = {};
        for (const Item &item : items)
            ++count[(item.prefix >> shift) & 0xff];
        std::uint32_t at = 0;
        for (std::uint32_t &c : count)
            at += std::exchange(c, at);
        for (const Item &item : items)
            spare[count[(item.prefix >> shift) & 0xff]++] = item;
        items.swap(spare);
    }
}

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
    merged_ = QStringList(); // a first scan has no names of an earlier one to let go
    mergedPath_.clear();
    mergedStamps_.clear();
    mergedValid_ = false;
}

PathScanCache::Stamp PathScanCache::stampOf(const struct stat &status)
{
    Stamp stamp;
    if (!S_ISDIR(status.st_mode))
        return stamp;
    stamp.present = true;
    stamp.device = status.st_dev;
    stamp.inode = status.st_ino;
    stamp.modified = status.st_mtim;
    return stamp;
}

PathScanCache::Stamp PathScanCache::stampOf(const QByteArray &folder)
{
    struct stat status {};
    return ::stat(folder.constData(), &status) == 0 ? stampOf(status) : Stamp{};
}

PathScanCache::Folder PathScanCache::list(const QString &path)
{
    // The status comes from the open folder, before it is read: a change
    // made meanwhile gives the folder a newer time than the one kept, so a
    // later scan lists it again.
    Folder listed;
    const QByteArray encoded = QFile::encodeName(path);
    const int fd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat status {};
    if (fd >= 0 && ::fstat(fd, &status) == 0)
        listed.stamp = stampOf(status);
    else
        listed.stamp = stampOf(encoded); // a folder that cannot be read counts as empty
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    listed.recent = listed.stamp.present && now.tv_sec - listed.stamp.modified.tv_sec < RecentSeconds;
    if (fd < 0)
        return listed;
    if (!listed.stamp.present) {
        ::close(fd);
        return listed;
    }

    // The folder's records read in blocks as readdir would, their names
    // copied into one block of the listing.
    alignas(dirent64) char records[32 * 1024];
    listed.names.reserve(16 * 1024);
    std::uint64_t bits = 0; // every byte of every name, or-ed (in its low byte or its place in a prefix)
    while (true) {
        const ssize_t got = ::getdents64(fd, records, sizeof records);
        if (got <= 0)
            break; // the end, or a folder that cannot be read further: what was read is kept
        listed.entries.reserve(listed.entries.size() + std::size_t(got) / 24); // a record takes at least 24 bytes
        for (ssize_t at = 0; at < got;) {
            const auto *entry = reinterpret_cast<const dirent64 *>(records + at);
            at += entry->d_reclen;
            const char *name = entry->d_name;
            if (name[0] == '.')
                continue; // never a command name, "." and ".." included
            // What the entry is, read without following a link: the folder's
            // own record tells a link (whose mode always allows executing)
            // and anything but a regular file; only a regular file needs its
            // mode.
            bool executable = false;
            if (entry->d_type == DT_LNK) {
                executable = true;
            } else if (entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN) {
                struct stat st; // filled by a call that succeeds
                executable = ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0
                             && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) && (st.st_mode & S_IXUSR);
            }
            const std::size_t size = std::strlen(name);
            const std::uint64_t prefix = prefixOf({name, size});
            bits |= prefix;
            for (std::size_t i = 8; i < size; ++i)
                bits |= static_cast<unsigned char>(name[i]);
            listed.entries.push_back({prefix, static_cast<std::uint32_t>(listed.names.size()),
                                      static_cast<std::uint16_t>(size), executable});
            listed.names.append(name, size);
        }
    }
    ::close(fd);
    listed.ascii = (bits & 0x8080808080808080u) == 0;
    listed.names.shrink_to_fit(); // the listing is kept for the program's life
    std::vector<Entry> &entries = listed.entries;
    sortByPrefix(entries);
    const char *names = listed.names.data();
    for (auto run = entries.begin(); run != entries.end();) {
        const auto end = std::find_if(run, entries.end(), [&](const Entry &e) { return e.prefix != run->prefix; });
        if (end - run > 1) // names alike in their first bytes, ordered by the rest
            std::sort(run, end, [names](const Entry &a, const Entry &b) {
                return tailCompare(names, a.at, a.size, names, b.at, b.size);
            });
        run = end;
    }
    entries.shrink_to_fit();
    return listed;
}

const PathScanCache::Folder &PathScanCache::folder(const QString &path, bool known, Stamp &stamp, Freshness freshness,
                                                   bool &stale)
{
    auto it = folders_.find(path);
    if (it != folders_.end()) {
        if (!known) { // listed earlier in this scan: PATH names it twice
            stamp = it->stamp;
            return *it;
        }
        if (it->stamp == stamp && !it->recent)
            return *it;
        if (freshness == Freshness::kept) {
            stale = true;
            return *it;
        }
    }
    Folder listed = list(path);
    stamp = listed.stamp;
    if (stamp.present)
        ++listings_;
    Folder &kept = folders_[path];
    kept = std::move(listed);
    return kept;
}

namespace {

QString textOf(std::string_view name)
{
    return QFile::decodeName(QByteArray::fromRawData(name.data(), static_cast<qsizetype>(name.size())));
}

// The names (ASCII) as text, all in one block: each string holds its own
// range of it, ended by a zero, and shares the block as copies of one
// string do (as a string whose front was removed does); changing one copies
// it first. The block goes with the last of them. `units` is the names'
// sizes plus one each.
QStringList asciiTexts(const std::vector<std::string_view> &names, std::size_t units)
{
    QStringList texts;
    if (names.empty())
        return texts;
    texts.reserve(static_cast<qsizetype>(names.size()));
    QString block(static_cast<qsizetype>(units), Qt::Uninitialized);
    char16_t *at = reinterpret_cast<char16_t *>(block.data());
    for (const std::string_view name : names) {
        QString::DataPointer range = block.data_ptr(); // holds the block
        range.ptr = at;
        range.size = static_cast<qsizetype>(name.size());
        for (const char c : name)
            *at++ = static_cast<unsigned char>(c);
        *at++ = u'\0';
        texts.append(QString(std::move(range)));
    }
    return texts;
}

} // namespace

QStringList PathScanCache::mergeBytes(const std::vector<const Folder *> &listings)
{
    // The sorted listings merged in one pass: the smallest name next, and of
    // the folders that hold it the first in PATH order decides.
    struct Head {
        const Entry *next;
        const Entry *end;
        const char *names;
    };
    std::vector<Head> heads;
    heads.reserve(listings.size());
    std::size_t total = 0;
    for (const Folder *folder : listings) {
        if (folder->entries.empty())
            continue;
        heads.push_back(
            {folder->entries.data(), folder->entries.data() + folder->entries.size(), folder->names.data()});
        total += folder->entries.size();
    }
    // Each folder's next prefix, the largest number when it has no more
    // names (an ASCII name has no such prefix).
    constexpr std::uint64_t none = ~std::uint64_t{0};
    std::vector<std::uint64_t> front(heads.size());
    for (std::size_t f = 0; f < heads.size(); ++f)
        front[f] = heads[f].next->prefix;
    const auto tailLess = [](const Head &a, const Head &b) {
        return tailCompare(a.names, a.next->at, a.next->size, b.names, b.next->at, b.next->size);
    };
    std::vector<std::string_view> kept;
    kept.reserve(total);
    std::size_t units = 0;
    while (true) {
        std::uint64_t smallest = none;
        for (const std::uint64_t prefix : front)
            smallest = std::min(smallest, prefix);
        if (smallest == none)
            break;
        // Of the names with that prefix the smallest; ties keep the earlier folder.
        std::size_t first = heads.size();
        for (std::size_t f = 0; f < heads.size(); ++f)
            if (front[f] == smallest && (first == heads.size() || tailLess(heads[f], heads[first])))
                first = f;
        const Head name = heads[first]; // a copy: its folder moves on below
        if (name.next->executable) {
            kept.emplace_back(name.names + name.next->at, name.next->size);
            units += name.next->size + 1u;
        }
        // Every folder that holds the name gives it up (none holds a
        // smaller one).
        for (std::size_t f = 0; f < heads.size(); ++f) {
            Head &head = heads[f];
            if (front[f] == smallest && !tailLess(name, head))
                front[f] = ++head.next == head.end ? none : head.next->prefix;
        }
    }
    return asciiTexts(kept, units);
}

QStringList PathScanCache::mergeText(const std::vector<const Folder *> &listings)
{
    // Each listing as (name, executable), sorted as text.
    struct Item {
        QString name;
        bool executable;
    };
    std::vector<std::vector<Item>> sorted(listings.size());
    std::size_t total = 0;
    for (std::size_t f = 0; f < listings.size(); ++f) {
        const Folder &folder = *listings[f];
        std::vector<Item> &items = sorted[f];
        items.reserve(folder.entries.size());
        for (const Entry &entry : folder.entries)
            items.push_back({textOf(folder.name(entry)), entry.executable});
        std::stable_sort(items.begin(), items.end(), [](const Item &a, const Item &b) { return a.name < b.name; });
        total += items.size();
    }
    // Merged as above; two names that read alike are one name here.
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
        const QString name = smallest->name;
        bool claimed = false;
        for (std::size_t f = 0; f < sorted.size(); ++f) {
            if (at[f] < sorted[f].size() && sorted[f][at[f]].name == name) {
                if (!claimed && sorted[f][at[f]].executable)
                    names.append(name);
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
    std::lock_guard lock(mutex_);
    // A folder listed before is checked by its status; a new one is read
    // from its status when it is listed.
    std::vector<Stamp> stamps(static_cast<std::size_t>(paths.size()));
    std::vector<bool> known(stamps.size());
    for (std::size_t i = 0; i < stamps.size(); ++i) {
        const QString &path = paths[static_cast<qsizetype>(i)];
        known[i] = folders_.contains(path);
        if (known[i])
            stamps[i] = stampOf(QFile::encodeName(path));
    }
    if (mergedValid_ && mergedPath_ == pathVariable && mergedStamps_ == stamps)
        return merged_;
    const int listingsBefore = listings_;

    bool recent = false;
    bool stale = false;
    bool ascii = true;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const auto at = static_cast<std::size_t>(i);
        const Folder &listed = folder(paths[i], known[at], stamps[at], freshness, stale);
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
    const QStringList names = ascii ? mergeBytes(listings) : mergeText(listings);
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
