#include "support/MachineLock.h"

#include <sys/file.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vazu::test {

MachineLock::MachineLock(const QString &name)
{
    const QByteArray path = QStringLiteral("/tmp/vazu-test-%1.lock").arg(name).toLocal8Bit();
    fd_ = ::open(path.constData(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
    if (fd_ < 0)
        return;
    ::fchmod(fd_, 0666); // usable by every user's test runs, whatever the umask (fails harmlessly if not ours)
    int locked;
    while ((locked = ::flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (locked != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

MachineLock::~MachineLock()
{
    if (fd_ >= 0)
        ::close(fd_);
}

} // namespace vazu::test
