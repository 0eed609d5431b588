#pragma once

// The `vazu` subcommands: the Shortcuts actions from a terminal.
//
//     vazu run [--root] [--throw] COMMAND
//     vazu history search QUERY [--limit N]
//     vazu alias add NAME EXPANSION
//     vazu history clear
//     vazu --help
//
// When a launcher runs (it owns "com.zendarlowe.Vazu" on the session bus)
// the subcommand asks it over D-Bus, so its window sees the change at once;
// otherwise the action runs in this process. Results go to standard output,
// failures to standard error with exit status 1 (2 for a usage error).
//
// main() calls runCommandLine first; NoSubcommand means the arguments name
// none of these, and main goes on (other subcommands, the application).

#include <QStringList>
#include <QTextStream>

namespace vazu {

constexpr int NoSubcommand = -1;

// For main(): makes a QCoreApplication when there is none and a subcommand
// is given; writes to the process's standard output and error, and ends the
// process when a subcommand ran (NoSubcommand returns).
int runCommandLine(int argc, char **argv);

// The same on arguments without the program name, writing to `out`/`err`;
// needs a running Qt application object.
int runCommandLine(const QStringList &arguments, QTextStream &out, QTextStream &err);

// True when the arguments start with a word that is not an option: one of
// the subcommands above, or a mistyped one (a usage error). "toggle" and
// options (Qt's -platform and the like) are left to the application.
bool isActionSubcommand(const QStringList &arguments);

QString commandLineUsage();

} // namespace vazu
