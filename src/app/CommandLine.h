#pragma once

// The `vazu` subcommands (see app/client/Subcommand.h) in the whole
// program. When a launcher runs (it owns "com.zendarlowe.Vazu" on the
// session bus) the subcommand asks it over D-Bus, so its window sees the
// change at once; otherwise the action runs in this process. Results go to
// standard output, failures to standard error with exit status 1 (2 for a
// usage error); whatever else the process prints (the stores' load and
// set-aside lines) goes to standard error too.
//
// main() calls runCommandLine first; NoSubcommand means the arguments name
// none of these, and main goes on (other subcommands, the application).

#include "app/client/Subcommand.h"

#include <QStringList>
#include <QTextStream>

namespace vazu {

constexpr int NoSubcommand = -1;

// For main(): makes a QCoreApplication when there is none and a subcommand
// is given; writes results to the process's standard output and the rest to
// its standard error, and ends the process when a subcommand ran
// (NoSubcommand returns).
int runCommandLine(int argc, char **argv);

// The same on arguments without the program name, writing to `out`/`err`;
// needs a running Qt application object.
int runCommandLine(const QStringList &arguments, QTextStream &out, QTextStream &err);

} // namespace vazu
