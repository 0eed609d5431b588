#include "platform/HomeFolder.h"

#include <QDir>
#include <QFile>

#include <pwd.h>
#include <sys/types.h>

namespace vazu::platform {

QString homeFolder()
{
    return QDir::homePath();
}

QString expandTilde(const QString &path)
{
    if (!path.startsWith(u'~'))
        return path;
    const qsizetype slash = path.indexOf(u'/');
    const QString user = path.mid(1, slash < 0 ? -1 : slash - 1);
    const QString rest = slash < 0 ? QString() : path.mid(slash);
    if (user.isEmpty())
        return homeFolder() + rest;
    const QByteArray name = QFile::encodeName(user);
    passwd entry{};
    passwd *found = nullptr;
    char buffer[4096];
    if (::getpwnam_r(name.constData(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
        return QFile::decodeName(found->pw_dir) + rest;
    return path;
}

QString abbreviateWithTilde(const QString &path)
{
    QString home = homeFolder();
    while (home.size() > 1 && home.endsWith(u'/'))
        home.chop(1);
    if (path == home)
        return QStringLiteral("~");
    if (home != u"/" && path.startsWith(home + u'/'))
        return u'~' + path.mid(home.size());
    return path;
}

} // namespace vazu::platform
