#include "execution/LineSettings.h"

#include "platform/Executable.h"
#include "platform/HomeFolder.h"
#include "stores/AppSettings.h"
#include "stores/PathStore.h"

#include <QFile>

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>

namespace vazu {

namespace {

const QString DefaultShell = QStringLiteral("/bin/zsh");

// What a test of a file hangs on: whether it is there, what it is, its
// rights and owner, and its inode (a file put in its place is another).
struct FileState {
    int error = 0; // of stat; 0: the fields below are the file's
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    timespec changed{};

    bool operator==(const FileState &other) const
    {
        return error == other.error && device == other.device && inode == other.inode && mode == other.mode
               && owner == other.owner && group == other.group && changed.tv_sec == other.changed.tv_sec
               && changed.tv_nsec == other.changed.tv_nsec;
    }
};

FileState fileState(const QByteArray &path)
{
    struct stat info {};
    if (::stat(path.constData(), &info) != 0)
        return {errno == 0 ? -1 : errno};
    return {0, info.st_dev, info.st_ino, info.st_mode, info.st_uid, info.st_gid, info.st_ctim};
}

bool isDirectory(const QByteArray &path)
{
    struct stat info {};
    return ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Counts the writes of the user defaults; every one may change a setting
// read here.
std::atomic<std::uint64_t> defaultsRevision{1};

void followTheDefaults()
{
    static const bool connected = [] {
        // Direct: counted on the writer's thread, before its write returns.
        QObject::connect(&AppSettings::defaults(), &platform::UserDefaults::changed,
                         [] { defaultsRevision.fetch_add(1, std::memory_order_acq_rel); });
        return true;
    }();
    (void)connected;
}

struct Cache {
    std::mutex mutex;
    bool filled = false;
    std::uint64_t defaultsRevision = 0;
    QByteArray home; // HOME as read
    bool pathsOn = false;
    std::uint64_t pathsRevision = 0;
    QByteArray shellFile; // the stored shell; empty: the shell is /bin/zsh whatever is there
    FileState shellState;
    QString shell;
    QString pathSuffix;
    QString storedFolder; // "~" expanded; empty: none stored
    QByteArray storedFolderFile;
    QString homeFolder;

    bool current(std::uint64_t revision, const QByteArray &currentHome) const
    {
        return filled && defaultsRevision == revision && home == currentHome
               && (!pathsOn || PathStore::shared().revision() == pathsRevision)
               && (shellFile.isEmpty() || fileState(shellFile) == shellState);
    }

    // What a value hangs on is taken before the value is read, so that a
    // change in between is seen by the next call.
    void fill(std::uint64_t revision, const QByteArray &currentHome)
    {
        defaultsRevision = revision;
        home = currentHome;

        const QString stored = AppSettings::shellPath();
        shellFile = stored == DefaultShell ? QByteArray() : QFile::encodeName(stored);
        if (!shellFile.isEmpty())
            shellState = fileState(shellFile);
        // The same test as AppSettings::isZsh, so the shell run and the
        // shell the line is built for are always one.
        shell = platform::isExecutableFile(stored) ? stored : DefaultShell;

        pathsOn = AppSettings::customPathsEnabled();
        pathSuffix.clear();
        if (pathsOn) {
            PathStore &paths = PathStore::shared();
            pathsRevision = paths.revision();
            pathSuffix = paths.pathSuffix();
        }

        const QString folder = AppSettings::defaults().stringValue(AppSettings::Key::workingDirectoryDefault);
        storedFolder = folder.isEmpty() ? QString() : platform::expandTilde(folder);
        storedFolderFile = QFile::encodeName(storedFolder);
        homeFolder = platform::homeFolder();
        filled = true;
    }
};

} // namespace

LineSettings LineSettings::current()
{
    static Cache &cache = *new Cache; // never destroyed: runs may start while the program ends
    followTheDefaults();
    const QByteArray home = qgetenv("HOME");
    std::lock_guard lock(cache.mutex);
    const std::uint64_t revision = defaultsRevision.load(std::memory_order_acquire);
    if (!cache.current(revision, home))
        cache.fill(revision, home);
    // As AppSettings::defaultWorkingDirectory: the stored folder while it
    // is a directory, else the home folder.
    const bool storedFolderUsable = !cache.storedFolder.isEmpty() && isDirectory(cache.storedFolderFile);
    return {cache.shell, cache.pathSuffix, storedFolderUsable ? cache.storedFolder : cache.homeFolder};
}

} // namespace vazu
