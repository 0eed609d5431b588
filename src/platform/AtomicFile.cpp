/*
 * Replaces a file by filling a temporary one beside it and renaming that over the target, so that
 * the path leads to the old content or the new, not to a half-written mix. An flock ties the
 * writer to removeStaleTemporaryFiles(), which unlinks only temporaries whose lock it can take.
 * readWholeFile() is independent of both and reads a regular file up to a size limit.
 */
#include "platform/AtomicFile.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vazu::platform {

namespace {

// The code is a parameter because cleanup calls between a failure and its report may overwrite
// errno.
Error errnoError(const QString &what, const QString &path, int code)
{
    return makeError(QStringLiteral("%1 \"%2\": %3").arg(what, path, QString::fromLocal8Bit(std::strerror(code))));
}

constexpr char kTemporaryInfix[] = ".tmp-";
constexpr int kTemporaryLetters = 6; // as mkostemp's "XXXXXX"

bool isTemporaryLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// True for "<base>.tmp-XXXXXX" as createTemporary() fills in the X's.
bool isTemporaryName(const char *name, const QByteArray &prefix)
{
    const std::size_t length = std::strlen(name);
    const auto prefixLength = static_cast<std::size_t>(prefix.size());
    // For the prefix "a.json.tmp-", 11 bytes long, only names of 17 bytes go on to the letter
    // test.
    if (length != prefixLength + kTemporaryLetters || std::strncmp(name, prefix.constData(), prefixLength) != 0)
        return false;
    for (std::size_t i = prefixLength; i < length; ++i) {
        if (!isTemporaryLetter(name[i]))
            return false;
    }
    return true;
}

// What mkostemp(pattern, O_CLOEXEC) does, through open(2): the thread
// checker does not see mkostemp create a descriptor, and would take the
// file's number for the socket that last had it.
int createTemporary(QByteArray &pattern)
{
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const qsizetype first = pattern.size() - kTemporaryLetters;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // sizeof counts the closing NUL, so the bound is 62 and the index runs from 0 to 61.
        for (qsizetype i = first; i < pattern.size(); ++i)
            pattern[i] = letters[QRandomGenerator::system()->bounded(int(sizeof letters - 1))];
        // O_EXCL refuses a name that exists, even as a symbolic link, so another writer's file is
        // never opened. Only that collision is worth a new name; other errors go to the caller.
        const int fd = ::open(pattern.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// A signal can interrupt the wait for the lock, which is then simply taken up again.
int lockExclusively(int fd)
{
    int result = 0;
    do
        result = ::flock(fd, LOCK_EX);
    while (result != 0 && errno == EINTR);
    return result;
}

} // namespace

Result<void> writeFileAtomically(const QString &path, const QByteArray &data)
{
    const QByteArray target = QFile::encodeName(path);
    QByteArray pattern;
    int fd = -1;
    // The lock says "a writer is at work" to removeStaleTemporaryFiles(). A
    // cleaner that took the file between its creation and the lock has
    // unlinked it: start again with a new one.
    for (int attempt = 0; fd < 0; ++attempt) {
        // The temporary shares the target's folder, since rename() cannot cross file systems.
        pattern = target + kTemporaryInfix + QByteArray(kTemporaryLetters, 'X');
        fd = createTemporary(pattern);
        if (fd < 0)
            return errnoError(QStringLiteral("Could not create a temporary file for"), path, errno);
        struct stat info {};
        // The link count is read only after the lock is held. From then on a cleaner fails to get
        // the lock, so a file still linked here stays linked.
        if (lockExclusively(fd) != 0 || ::fstat(fd, &info) != 0) {
            const int code = errno;
            ::close(fd);
            ::unlink(pattern.constData());
            return errnoError(QStringLiteral("Could not lock"), QFile::decodeName(pattern), code);
        }
        if (info.st_nlink == 0) {
            ::close(fd);
            fd = -1;
            // Attempts 0 to 8 allow nine files before giving up.
            if (attempt >= 8)
                return errnoError(QStringLiteral("Could not keep a temporary file for"), path, ENOENT);
        }
    }
    const QString tempPath = QFile::decodeName(pattern);
    // Must directly follow the failed call, as it picks up errno first. The name goes before the
    // descriptor, so the lock lasts as long as the file can be found.
    auto fail = [&](const QString &what, const QString &where) {
        const int code = errno;
        ::unlink(pattern.constData());
        ::close(fd);
        return errnoError(what, where, code);
    };
    // Sets the exact mode even where the umask removed bits at creation. The replaced file's own
    // mode is not carried over.
    if (::fchmod(fd, 0600) != 0)
        return fail(QStringLiteral("Could not set the mode of"), tempPath);
    const char *cursor = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        // write() may accept only part of the data; the loop goes on from there. Empty data skips
        // it and yields an empty file.
        const ssize_t written = ::write(fd, cursor, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return fail(QStringLiteral("Could not write"), tempPath);
        }
        cursor += written;
        left -= written;
    }
    // Flushed before the rename, otherwise a crash could leave the target's name on a file whose
    // data never reached the disk.
    if (::fsync(fd) != 0)
        return fail(QStringLiteral("Could not flush"), tempPath);
    // Renamed while still open and locked; the data is on disk already, so
    // what close() says afterwards changes nothing.
    if (::rename(pattern.constData(), target.constData()) != 0)
        return fail(QStringLiteral("Could not move the new file into place at"), path);
    ::close(fd);
    return {};
}

Result<QByteArray> readWholeFile(const QString &path, qint64 maxSize)
{
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer, which the file type test
    // then turns away; O_NOCTTY keeps a terminal from becoming the controlling one.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return errnoError(QStringLiteral("Could not open"), path, errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return errnoError(QStringLiteral("Could not read"), path, errno);
    if (!S_ISREG(info.st_mode))
        return makeError(QStringLiteral("Could not read \"%1\": it is not a regular file.").arg(path));
    auto tooLarge = [&] {
        return makeError(QStringLiteral("Could not read \"%1\": it is larger than %2 bytes.").arg(path).arg(maxSize));
    };
    if (info.st_size > maxSize)
        return tooLarge();
    // Up to one byte past the limit, for a file that grows while it is read.
    QByteArray data;
    // The spare byte lets the end be seen without growing: for 100 bytes the buffer is 101, and
    // the second read asks for 1 and gets 0.
    data.resize(static_cast<qsizetype>(info.st_size) + 1);
    qsizetype filled = 0;
    while (true) {
        if (filled == data.size()) {
            if (filled > maxSize)
                return tooLarge();
            // With maxSize 10 and a reported size of 0 the buffer grows 1, 2, 4, 8, 11; an
            // eleventh byte proves the file too large.
            data.resize(std::min<qsizetype>(data.size() * 2, maxSize + 1));
        }
        const ssize_t got = ::read(fd, data.data() + filled, static_cast<size_t>(data.size() - filled));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errnoError(QStringLiteral("Could not read"), path, errno);
        }
        if (got == 0)
            break;
        filled += got;
    }
    if (filled > maxSize)
        return tooLarge();
    data.resize(filled);
    return data;
}

// Best effort: what cannot be opened, locked or unlinked stays, and nothing is reported.
void removeStaleTemporaryFiles(const QString &path)
{
    const QByteArray target = QFile::encodeName(path);
    const qsizetype slash = target.lastIndexOf('/');
    // A bare name means the current folder, and a slash at index 0 means the root, where left(0)
    // would give an empty name.
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : target.left(slash);
    const QByteArray prefix = target.mid(slash + 1) + kTemporaryInfix;
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return;
    while (const dirent *entry = ::readdir(dir)) {
        if (!isTemporaryName(entry->d_name, prefix))
            continue;
        // O_NOFOLLOW makes a symbolic link fail to open, so it is skipped, and O_NONBLOCK avoids
        // waiting on a FIFO.
        const int fd = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
        if (fd < 0)
            continue;
        struct stat info {};
        // Only a regular file nobody holds: a live writer keeps its lock
        // until it has renamed the file away.
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

} // namespace vazu::platform
