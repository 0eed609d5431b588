#pragma once

// The user's home folder and the "~" forms of paths.
//
//     expandTilde("~/bin")          -> "/home/alice/bin"
//     expandTilde("~bob/x")         -> "/home/bob/x" (when bob exists)
//     abbreviateWithTilde("/home/alice/src") -> "~/src"
//
// A path that does not begin with "~" is returned unchanged by expandTilde;
// abbreviateWithTilde only shortens the home folder itself or a path below it
// ("/home/alice2" stays as it is).

#include <QString>

namespace vazu::platform {

QString homeFolder();
QString expandTilde(const QString &path);
QString abbreviateWithTilde(const QString &path);

} // namespace vazu::platform
