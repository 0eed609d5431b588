#include "platform/AtomicFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vazu::platform {

namespace {

Error errnoError(const QString &what, const QString &path, int code)
{
    return makeError(
        QStringLiteral("%1 \"%2\": %3").arg(what, path, QString::fromLocal8Bit(std::strerror(code))));
}

} // namespace

Result<void> writeFileAtomically(const QString &path, const QByteArray &data)
{
    const QByteArray target = QFile::encodeName(path);
    QByteArray pattern = target + ".tmp-XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return errnoError(QStringLiteral("Could not create a temporary file for"), path, errno);
    const QString tempPath = QFile::decodeName(pattern);
    auto fail = [&](const QString &what) {
        const int code = errno;
        ::close(fd);
        ::unlink(pattern.constData());
        return errnoError(what, tempPath, code);
    };
    if (::fchmod(fd, 0600) != 0)
        return fail(QStringLiteral("Could not set the mode of"));
    const char *cursor = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, cursor, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return fail(QStringLiteral("Could not write"));
        }
        cursor += written;
        left -= written;
    }
    if (::fsync(fd) != 0)
        return fail(QStringLiteral("Could not flush"));
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(pattern.constData());
        return errnoError(QStringLiteral("Could not close"), tempPath, code);
    }
    if (::rename(pattern.constData(), target.constData()) != 0) {
        const int code = errno;
        ::unlink(pattern.constData());
        return errnoError(QStringLiteral("Could not move the new file into place at"), path, code);
    }
    return {};
}

Result<QByteArray> readWholeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return makeError(QStringLiteral("Could not open \"%1\": %2").arg(path, file.errorString()));
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return makeError(QStringLiteral("Could not read \"%1\": %2").arg(path, file.errorString()));
    return data;
}

} // namespace vazu::platform
