/*
 * Works out where the program's data folder lies and creates it on demand, open to its owner only.
 */
#include "platform/SupportFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>

namespace vazu::platform {

QString supportFolderPath()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/Zendarlowe-Vazu");
}

bool makePrivateFolder(const QString &path)
{
    const QFileInfo info(path);
    // An existing folder keeps its mode.
    if (info.isDir())
        return true;
    QDir().mkpath(info.absolutePath());
    const QByteArray native = QFile::encodeName(path);
    // Another process may have created the folder since the check above, which counts as success;
    // a plain file of that name does not.
    if (::mkdir(native.constData(), 0700) != 0)
        return QFileInfo(path).isDir();
    // mkdir's mode is cut by the umask; 0700 is what we want regardless.
    ::chmod(native.constData(), 0700);
    return true;
}

QString ensureSupportFolder()
{
    const QString path = supportFolderPath();
    makePrivateFolder(path);
    return path;
}

} // namespace vazu::platform
