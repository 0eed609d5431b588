#pragma once

// PathStore: the user's extra executable folders, in search order, kept in
// "paths.yml" in the support folder (written on the "com.zendarlowe.paths"
// queue). Entries are stored with the home folder as "~".
//
//     auto &paths = PathStore::shared();
//     paths.addPath("/home/alice/bin");     // stored as "~/bin", saved
//     QString suffix = paths.pathSuffix();  // "/home/alice/bin:/opt/tools"
//     env["PATH"] = inherited + (suffix.isEmpty() ? "" : ":" + suffix);
//     paths.findAppBundle("Foo");           // ".../Foo.app" or nothing
//
// Changes happen on the main thread (the Paths pane: paths(), edit,
// setPaths(), save(); load() again each time it is shown). pathSuffix() and
// revision() may be called from any thread; pathSuffix() always sees a whole
// list.

#include "stores/YamlCollectionFile.h"

#include <QStringList>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

namespace vazu {

class PathStore {
public:
    static PathStore &shared();

    // A store over "paths.yml" in `folder` (empty: the support folder).
    explicit PathStore(const QString &folder = {});
    PathStore(const PathStore &) = delete;
    PathStore &operator=(const PathStore &) = delete;

    const QString &fileURL() const { return file_.fileURL(); }

    QStringList paths() const;
    void setPaths(const QStringList &paths);

    // The entries, "~" expanded, joined by ":"; "" for no entries.
    QString pathSuffix() const;
    // Counts the changes of the list (setPaths, addPath, load): one that
    // differs from an earlier reading means the list may have changed since.
    std::uint64_t revision() const { return revision_.load(std::memory_order_acquire); }
    // Appends the normalised path unless it is empty or already listed;
    // saves when it appended.
    void addPath(const QString &path);
    // The first "<folder>/<name>.app" bundle in list order (an exact name
    // first, then a case-insensitive one), or nothing.
    std::optional<QString> findAppBundle(const QString &name) const;
    // Reads "paths.yml" again (a missing file leaves the list as it is).
    void load();
    void save();

    void flush();

    // The stored form: "~", "~/..." below the home folder, else as expanded.
    static QString normalizePath(const QString &path);
    // A directory holding "Contents/Info.plist".
    static bool isAppBundle(const QString &path);
    static std::optional<QString> findAppCaseInsensitive(const QString &directory, const QString &name);

private:
    mutable std::mutex mutex_;
    QStringList paths_;
    std::atomic<std::uint64_t> revision_{0}; // counted after each change
    YamlCollectionFile<QStringList> file_;
};

} // namespace vazu
