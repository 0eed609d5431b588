#pragma once

// The PATH folders the completion benchmarks scan.

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

namespace vazu::benchsupport {

// Six folders of 500 entries, four in five of them executable, their times
// an hour old (as a PATH folder nobody touched lately).
struct PathFolders {
    QTemporaryDir dir;
    QStringList folders;
    QString path;

    PathFolders()
    {
        for (int f = 0; f < 6; ++f) {
            const QString folder = dir.path() + QStringLiteral("/bin%1").arg(f);
            QDir().mkpath(folder);
            folders.append(folder);
            for (int i = 0; i < 500; ++i) {
                QFile file(folder + QStringLiteral("/tool%1").arg(i * 7 + f));
                file.open(QIODevice::WriteOnly);
                file.setPermissions(i % 5 ? QFile::ReadOwner | QFile::ExeOwner : QFile::ReadOwner);
            }
            age(folder);
        }
        path = folders.join(u':');
    }

    static void age(const QString &folder)
    {
        timespec times[2];
        ::clock_gettime(CLOCK_REALTIME, &times[0]);
        times[0].tv_sec -= 3600;
        times[1] = times[0];
        ::utimensat(AT_FDCWD, QFile::encodeName(folder).constData(), times, 0);
    }
};

} // namespace vazu::benchsupport
