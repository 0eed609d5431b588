#pragma once

// The application-support folder: $XDG_DATA_HOME/Zendarlowe-Vazu
// (~/.local/share/Zendarlowe-Vazu), where the data stores keep their files.
//
//     const QString folder = vazu::platform::ensureSupportFolder();
//     const QString file = folder + "/aliases.yml";
//
// ensureSupportFolder() creates it (and missing parents) with mode 0700 when
// it is missing; an error is ignored (later reads find nothing and writes
// report their own failure). Data files go in through writeFileAtomically()
// (AtomicFile.h), which writes them 0600.

#include <QString>

namespace vazu::platform {

// The folder's path; nothing is created.
QString supportFolderPath();

// Makes sure the folder exists, then returns its path.
QString ensureSupportFolder();

// Creates `path` with mode 0700 (parents with the default mode) when it does
// not exist yet. True when the folder exists afterwards.
bool makePrivateFolder(const QString &path);

} // namespace vazu::platform
