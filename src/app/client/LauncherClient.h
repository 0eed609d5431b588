#pragma once

// The client side of the running launcher's bus objects (see BusNames.h),
// on libdbus: a subcommand performed through the launcher, and Toggle.
//
//     auto outcome = performThroughLauncher(subcommand);
//     if (!outcome) ...;   // no launcher owns the name: nothing was done
//
// Each call opens a private connection to the session bus and closes it
// again. With no launcher running, a subcommand asks the bus to start an
// installed one (its D-Bus service file); where none is installed or it
// cannot start, the outcome is empty as with no launcher. Toggle never
// starts one. A run waits for
// its answer without a timeout of ours: an administrator run waits for its
// password prompt. Texts are UTF-8 both ways; text that is not valid UTF-8
// cannot go on the bus, and such a subcommand is left to the caller
// (nullopt). Any thread that may block.

#include "app/client/Subcommand.h"

#include <optional>
#include <string>
#include <vector>

namespace vazu {

// What a subcommand gives: lines for standard output, or an error text.
struct SubcommandOutcome {
    bool ok = true;
    std::vector<std::string> lines;
    std::string error;
};

std::optional<SubcommandOutcome> performThroughLauncher(const Subcommand &subcommand, const char *service = nullptr);

// Asks the launcher to show or hide its window. False with a reason when
// none answers.
bool sendToggle(std::string *error = nullptr, const char *service = nullptr);

// `vazu toggle`: the process's exit status (0, or 1 with a message on
// standard error).
int runToggleCommand();

// For main(): a subcommand done through the running launcher, or a help
// or usage error. Ends the process when it did the subcommand here;
// returns when the full program must go on: no subcommand, or no launcher
// running (the action then runs in the program's own process).
void runSubcommandThroughLauncher(int argc, char **argv);

} // namespace vazu
