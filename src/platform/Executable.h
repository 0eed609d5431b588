#pragma once

// File tests used when picking a shell or a program.
//
//     isExecutableFile("/usr/bin/zsh")   // a file the current user may run
//     resolveSymlinks("/bin/zsh")        // "/usr/bin/zsh" on a merged /usr
//
// isExecutableFile() is false for directories and missing paths.
// resolveSymlinks() resolves every link in the path; a path that does not
// exist comes back unchanged.

#include <QString>

namespace vazu::platform {

bool isExecutableFile(const QString &path);
QString resolveSymlinks(const QString &path);

} // namespace vazu::platform
