#pragma once

// OwnFolders: where the host refuses remote file writes, because a write
// there would hand the client this program itself: the settings folder
// ($XDG_CONFIG_HOME/Zendarlowe), the data folder (the access policy, the
// paired clients, the hosts) and the autostart folder.
//
//     if (ownfolders::writesInto(path, ownfolders::defaults()))
//         refuse();
//
// A path is judged as the file system would reach it (resolvedPath): made
// absolute against the working directory, "." and ".." taken in order, and
// every symbolic link followed, also a dangling one and one whose target
// does not exist yet; the part of the path that does not exist yet is
// appended as written. A write lands in a folder when the path resolved up
// to its last component, or the whole path resolved (a link there), is the
// folder or inside it; the folders are resolved the same way. Links nested
// deeper than 40 count as landing everywhere.
//
// Any thread; reads the file system, changes nothing.

#include <QString>
#include <QStringList>

namespace vazu::remote::ownfolders {

QStringList defaults();

// Empty when the links nest too deep.
QString resolvedPath(const QString &path);

bool writesInto(const QString &path, const QStringList &folders);

} // namespace vazu::remote::ownfolders
