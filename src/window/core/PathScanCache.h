#pragma once

// PathScanCache: the command names of the PATH folders, kept between scans
// and shared by every launcher window.
//
//     QStringList names = PathScanCache::shared().names(qEnvironmentVariable("PATH"));
//     PathScanCache::shared().refreshInBackground(path); // when a window opens
//
// Each folder's listing (its entries and whether each is an executable
// regular file or symbolic link, read without following links) is kept with
// the folder's identity and modification time. A later scan reads only the
// folder's status: an unchanged folder is not listed again, one whose
// modification time (or identity) changed is, and a folder that cannot be
// read counts as empty. Adding, removing or renaming an entry changes its
// folder's time; a changed mode of an existing entry does not, and shows
// once the folder changes. File times advance in clock ticks, so a folder
// whose time is less than two seconds old when it is listed is listed again
// next time: a change in the same tick would not move its time. The names of the whole PATH are kept as well,
// so a scan that finds every folder unchanged costs one status per folder.
//
// names() gives what CommandSuggester::scanPATH promises: the executable
// names, each belonging to its first folder in PATH order (an earlier entry
// of that name hides later ones, executable or not), names beginning with
// "." left out, sorted (the names of one scan share one block of text; each
// is a string of its own, which a change copies first). A folder that PATH
// names twice is listed once. refreshInBackground() makes the listings on
// the cache's own queue, so that the first scan of a window does not run on
// the typing path; there, names() with Freshness::kept lists only folders it
// has never seen, and leaves a changed one to the queue (its change shows in
// the scan after that listing).
//
// Threads: any; calls are serialised by a mutex (a scan in progress holds
// the others). shared() lives for the whole program.

#include "base/SerialQueue.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vazu {

class PathScanCache {
public:
    static PathScanCache &shared();

    PathScanCache();
    PathScanCache(const PathScanCache &) = delete;
    PathScanCache &operator=(const PathScanCache &) = delete;

    enum class Freshness {
        current, // a changed folder is listed again now
        kept,    // a changed folder that was listed before is served as it
                 // was and listed again in the background (the typing path)
    };
    QStringList names(const QString &pathVariable, Freshness freshness = Freshness::current);
    void refreshInBackground(const QString &pathVariable);
    // Blocks until the refreshes asked for so far are done.
    void waitForRefreshes();

    // Folder listings made so far (a folder listed again counts again).
    int listingCount() const;
    // Drops every listing: the next scan is a first one (benchmarks).
    void forget();

private:
    struct Stamp {
        bool present = false;
        dev_t device = 0;
        ino_t inode = 0;
        timespec modified{};
        bool operator==(const Stamp &other) const;
    };
    // A listing keeps its names as bytes, one after another in one block,
    // sorted by their bytes: they become text only when they are merged.
    struct Entry {
        std::uint64_t prefix = 0; // the first 8 bytes, big-endian, zero-padded: orders as the bytes do
        std::uint32_t at = 0;     // in Folder::names
        std::uint16_t size = 0;   // a name has at most 255 bytes
        bool executable = false;
    };
    struct Folder {
        Stamp stamp;
        std::string names;
        std::vector<Entry> entries; // sorted by their bytes
        bool ascii = true;          // every name is ASCII
        bool recent = false;        // changed too recently for its time to tell a later change
        std::string_view name(const Entry &entry) const { return {names.data() + entry.at, entry.size}; }
    };

    static Stamp stampOf(const QByteArray &folder);
    static Stamp stampOf(const struct stat &status);
    void queueRefresh(const QString &pathVariable); // under mutex_
    // Opens the folder, takes its status from the open folder and lists it.
    static Folder list(const QString &path);
    // The executable names of the listings, in PATH order of precedence,
    // sorted: compared as bytes (for ASCII names) or as text.
    static QStringList mergeBytes(const std::vector<const Folder *> &listings);
    static QStringList mergeText(const std::vector<const Folder *> &listings);
    // The folder's listing, made now or kept; `stale` tells that a kept one
    // was served although the folder changed. `stamp` is the status read
    // for a folder `known` before the scan (none for a new one); it is set
    // to the status of the listing given.
    const Folder &folder(const QString &path, bool known, Stamp &stamp, Freshness freshness, bool &stale);

    mutable std::mutex mutex_;
    QHash<QString, Folder> folders_;
    QString mergedPath_;
    std::vector<Stamp> mergedStamps_;
    QStringList merged_;
    bool mergedValid_ = false;
    bool refreshQueued_ = false;
    int listings_ = 0;
    base::SerialQueue queue_;
};

} // namespace vazu
