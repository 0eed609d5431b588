#include "remote/OwnFolders.h"

#include "platform/LoginItem.h"
#include "platform/SupportFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

#include <optional>

namespace vazu::remote::ownfolders {

namespace {

constexpr int maxLinkDepth = 40;

QString parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString joined(const QString &folder, const QString &name)
{
    return folder == QLatin1String("/") ? folder + name : folder + u'/' + name;
}

std::optional<QString> linkTarget(const QString &path)
{
    const QByteArray local = QFile::encodeName(path);
    QByteArray target(4096, '\0');
    const ssize_t size = ::readlink(local.constData(), target.data(), target.size());
    if (size < 0 || size >= target.size())
        return std::nullopt;
    target.resize(size);
    return QFile::decodeName(target);
}

// Walks `path` from `from` (a resolved folder) a component at a time.
std::optional<QString> walk(QString current, const QString &path, int depth)
{
    if (depth > maxLinkDepth)
        return std::nullopt;
    if (path.startsWith(u'/'))
        current = QStringLiteral("/");
    for (const QString &component : path.split(u'/', Qt::SkipEmptyParts)) {
        if (component == QLatin1String("."))
            continue;
        if (component == QLatin1String("..")) {
            current = parentOf(current);
            continue;
        }
        const QString next = joined(current, component);
        struct stat info {};
        if (::lstat(QFile::encodeName(next).constData(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            current = next; // a folder or file, or nothing yet
            continue;
        }
        const std::optional<QString> target = linkTarget(next);
        if (!target)
            return std::nullopt;
        auto followed = walk(current, *target, depth + 1);
        if (!followed)
            return std::nullopt;
        current = *followed;
    }
    return current;
}

bool inside(const QString &path, const QString &folder)
{
    if (folder == QLatin1String("/"))
        return true;
    return path == folder || path.startsWith(folder + u'/');
}

} // namespace

QStringList defaults()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return {config + QStringLiteral("/Zendarlowe"), platform::supportFolderPath(),
            QFileInfo(platform::LoginItem::userEntryPath()).absolutePath()};
}

QString resolvedPath(const QString &path)
{
    return walk(QDir::currentPath(), path, 0).value_or(QString());
}

bool writesInto(const QString &path, const QStringList &folders)
{
    const QString whole = resolvedPath(path);
    // The last component itself, not followed: where a write that replaces
    // a link lands.
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString last = path.mid(slash + 1);
    QString location;
    if (slash < 0)
        location = resolvedPath(QStringLiteral("."));
    else
        location = resolvedPath(slash == 0 ? QStringLiteral("/") : path.left(slash));
    if (whole.isEmpty() || location.isEmpty())
        return true;
    if (!last.isEmpty() && last != QLatin1String(".") && last != QLatin1String(".."))
        location = joined(location, last);
    else
        location = whole;
    for (const QString &folder : folders) {
        const QString root = resolvedPath(folder);
        if (root.isEmpty() || inside(whole, root) || inside(location, root))
            return true;
    }
    return false;
}

} // namespace vazu::remote::ownfolders
