#pragma once

// ShellLine: the program, arguments, folder and limit of one shell run, made
// the same way for every road that runs a shell: the runner and its sudo
// road, the session's one-shot road, the persistent shell's start, the
// remote host's runs, the run as administrator and the completion's listing
// of the shell's commands.
//
//     const LineSettings settings = LineSettings::current();
//     ShellLine line;
//     line.shell = settings.shell;           // ShellLine::userShell()
//     line.command = "ls -l";
//     line.pathSuffix = settings.pathSuffix; // the extra PATH folders, if on
//     line.workingDirectory = settings.workingDirectory;
//     line.timeLimit = 10.0;
//     CapturedRun::Options options = line.runOptions(); // then the road's own settings
//
// The arguments are `[elevation...] SHELL [-l] -c LINE`, where LINE is the
// command, behind "exec </dev/null; " when closeInputFirst is set (a password
// that sudo did not need is then never read by the command), and behind an
// export of PATH with the extra folders when pathSuffix is not empty (see
// CommandExecutor::wrapWithCustomPath). The elevation, when there is one,
// is the program that is started, with the shell as part of its arguments.
// Plain values: any thread.

#include "execution/CapturedRun.h"
#include "execution/ChildProcess.h"

#include <QString>
#include <QStringList>

namespace vazu {

struct ShellLine {
    QString shell = QStringLiteral("/bin/zsh");
    QString command;
    bool login = true; // -l: a login shell
    bool closeInputFirst = false;
    QString pathSuffix;       // extra PATH folders after the inherited ones; empty: none
    QStringList elevation;    // e.g. {"/usr/bin/sudo", "-S", "-k"}; empty: the shell itself
    QString workingDirectory; // empty: the program's own
    double timeLimit = 0;     // not positive: none

    QString program() const;
    QStringList arguments() const;
    // The shell's command line as it reaches the shell.
    QString line() const;

    CapturedRun::Options runOptions() const;    // program, arguments, folder, limit
    ChildProcess::Options childOptions() const; // program, arguments, folder

    // The user's shell setting when it names an executable file, else
    // /bin/zsh (tested as AppSettings::isZsh tests it). Both read through
    // LineSettings, which reads the settings again only when they changed.
    static QString userShell();
    // The path store's folders when custom paths are on, else nothing.
    static QString customPathSuffix();
};

} // namespace vazu
