#pragma once

// The client side of the running launcher's bus objects (see BusNames.h):
// a subcommand performed through it, and Toggle.
//
//     auto outcome = performThroughLauncher(bus, subcommand);
//     if (!outcome) ...;   // no launcher owns the name: nothing was done
//
// A run waits for its answer without a timeout of ours: an administrator
// run waits for its password prompt. Calls never start a launcher through
// bus activation. Any thread that may block on the bus.

#include "app/client/Subcommand.h"

#include <QDBusConnection>
#include <QStringList>
#include <QTextStream>

#include <optional>

namespace vazu {

// What a subcommand gives: lines for standard output, or an error text.
struct SubcommandOutcome {
    bool ok = true;
    QStringList lines;
    QString error;
};

std::optional<SubcommandOutcome> performThroughLauncher(QDBusConnection bus, const Subcommand &subcommand,
                                                        const QString &service);

// Writes the lines to `out` or the error to `err`; the exit status (0, 1).
int reportOutcome(const SubcommandOutcome &outcome, QTextStream &out, QTextStream &err);

// Asks the launcher that owns `service` to show or hide its window. False
// with a reason when none answers.
bool sendToggle(QDBusConnection connection, const QString &service, QString *error = nullptr);

// `vazu toggle`: the process's exit status (0, or 1 with a message on
// standard error).
int runToggleCommand(int argc, char **argv);

// For main(): a subcommand done through the running launcher, or a help
// or usage error. Ends the process when it did the subcommand here;
// returns when the full program must go on: no subcommand, or no launcher
// running (the action then runs in the program's own process). The Qt
// application object it may have made is left as it is: main() replaces
// the process's image next.
void runSubcommandThroughLauncher(int &argc, char **argv);

} // namespace vazu
