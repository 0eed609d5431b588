#pragma once

// LineSettings: what every shell line reads from the settings (the user's
// shell, the extra PATH folders, the folder commands start in), read once
// per change instead of once per run.
//
//     const LineSettings settings = LineSettings::current();
//     line.shell = settings.shell;
//     line.pathSuffix = settings.pathSuffix;
//     line.workingDirectory = settings.workingDirectory;
//
// The values are the settings' at the time of the call: the stored shell
// when it names an executable file, else /bin/zsh (tested as
// AppSettings::isZsh tests it, so the shell run and the shell the line is
// built for are one); the path store's folders when
// AppSettings::customPathsEnabled(), else nothing; and
// AppSettings::defaultWorkingDirectory(). What they are read from is kept
// and read again once any of it may have changed:
// - the user defaults, on their change signal. An edit of the settings file
//   by another program reaches the defaults with their next write (of any
//   key), and so the next run after it, as it does for every reader;
// - the path store's list (its revision), when custom paths are on;
// - HOME, which "~" and the home folder come from;
// - the stored shell's file, by one stat per call: removed, replaced, moved
//   or given other rights, it is tested again;
// - the stored folder, tested on every call (one stat): a folder removed or
//   made meanwhile is seen as the accessor sees it.
// Any thread.

#include <QString>

namespace vazu {

struct LineSettings {
    QString shell;
    QString pathSuffix; // empty: none, or custom paths off
    QString workingDirectory;

    static LineSettings current();
};

} // namespace vazu
