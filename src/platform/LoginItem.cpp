#include "platform/LoginItem.h"

#include "platform/AtomicFile.h"
#include "platform/DesktopEntry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace vazu::platform {

namespace {

// The keys of the [Desktop Entry] group that decide whether an entry starts.
bool entryStarts(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bool inMainGroup = false;
    bool starts = true;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (QByteArray line : lines) {
        line = line.trimmed();
        if (line.startsWith('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        const QByteArray key = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1).trimmed();
        if (key == "Hidden" && value == "true")
            starts = false;
        if (key == "X-GNOME-Autostart-enabled" && value == "false")
            starts = false;
    }
    return starts;
}

QStringList systemEntryPaths()
{
    QString dirs = qEnvironmentVariable("XDG_CONFIG_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/etc/xdg");
    QStringList paths;
    for (const QString &dir : dirs.split(u':', Qt::SkipEmptyParts)) {
        const QString path = dir + QStringLiteral("/autostart/") + desktopEntryFileName();
        if (QFileInfo(path).isFile())
            paths.append(path);
    }
    return paths;
}

Result<void> writeUserEntry(const QByteArray &text)
{
    const QString path = LoginItem::userEntryPath();
    const QString folder = QFileInfo(path).path();
    const QFileInfo folderInfo(folder);
    if (folderInfo.exists() && !folderInfo.isDir())
        return makeError(QStringLiteral("\"%1\" is not a folder").arg(folder));
    if (!QDir().mkpath(folder))
        return makeError(QStringLiteral("Could not create the folder \"%1\"").arg(folder));
    return writeFileAtomically(path, text);
}

} // namespace

LoginItem::LoginItem(QString executable) : executable_(std::move(executable))
{
    if (executable_.isEmpty())
        executable_ = QCoreApplication::applicationFilePath();
}

QString LoginItem::userEntryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart/")
           + desktopEntryFileName();
}

LoginItem::Status LoginItem::status() const
{
    const QString user = userEntryPath();
    if (QFileInfo(user).isFile())
        return entryStarts(user) ? Status::enabled : Status::notRegistered;
    const QStringList system = systemEntryPaths();
    if (!system.isEmpty() && entryStarts(system.first()))
        return Status::enabled;
    return Status::notRegistered;
}

Result<void> LoginItem::registerItem() const
{
    return writeUserEntry(
        desktopEntryText(desktopExecArgument(executable_), {QStringLiteral("X-GNOME-Autostart-enabled=true")}));
}

Result<void> LoginItem::unregisterItem() const
{
    const QString user = userEntryPath();
    const QFileInfo info(user);
    if (info.exists() || info.isSymLink()) {
        if (info.isDir())
            return makeError(QStringLiteral("\"%1\" is a folder").arg(user));
        if (::unlink(QFile::encodeName(user).constData()) != 0)
            return makeError(
                QStringLiteral("Could not remove \"%1\": %2").arg(user, QString::fromLocal8Bit(std::strerror(errno))));
    }
    const QStringList system = systemEntryPaths();
    if (system.isEmpty() || !entryStarts(system.first()))
        return {};
    // Only a user's entry can switch a system-wide one off.
    return writeUserEntry(desktopEntryText(desktopExecArgument(executable_), {QStringLiteral("Hidden=true")}));
}

} // namespace vazu::platform
