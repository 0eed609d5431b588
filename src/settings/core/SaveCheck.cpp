#include "settings/core/SaveCheck.h"

#include <QFile>

#include <sys/stat.h>

namespace vazu::settings::core {

SaveCheck::SaveCheck(QString path) : path_(std::move(path)), before_(identityOf(path_))
{
}

std::optional<SaveCheck::Identity> SaveCheck::identityOf(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    Identity identity;
    identity.device = static_cast<unsigned long long>(info.st_dev);
    identity.inode = static_cast<unsigned long long>(info.st_ino);
    identity.changeSeconds = static_cast<long long>(info.st_ctim.tv_sec);
    identity.changeNanoseconds = static_cast<long long>(info.st_ctim.tv_nsec);
    return identity;
}

bool SaveCheck::succeeded() const
{
    const auto now = identityOf(path_);
    return now && now != before_;
}

} // namespace vazu::settings::core
