#pragma once

// The `vazu` subcommands: the Shortcuts actions from a terminal.
//
//     vazu run [--root] [--throw] COMMAND
//     vazu history search QUERY [--limit N]
//     vazu alias add NAME EXPANSION
//     vazu history clear
//     vazu remote run [--throw] HOST COMMAND   (--throw anywhere before a "--")
//     vazu remote history HOST QUERY [--limit N]
//     vazu remote hosts
//     vazu --help
//
// parseSubcommand turns the arguments (without the program's name, UTF-8)
// into a Subcommand, or a usage error's text. No Qt here: see
// CMakeLists.txt.

#include <string>
#include <variant>
#include <vector>

namespace vazu {

using Arguments = std::vector<std::string>;

struct Subcommand {
    enum class Kind { run, search, addAlias, clear, remoteRun, remoteHistory, remoteHosts, help } kind = Kind::help;
    std::string host; // a remote host identifier (HOST#PORT) for the remote kinds
    std::string command;
    bool root = false;
    bool throwOnFailure = false;
    std::string query;
    int limit = 10;
    std::string name;
    std::string expansion;
};

std::variant<Subcommand, std::string> parseSubcommand(const Arguments &arguments);

// True when the arguments start with a word that is not an option: one of
// the subcommands above, or a mistyped one (a usage error). "toggle" and
// options (Qt's -platform and the like) are left to the application.
bool isActionSubcommand(const Arguments &arguments);

const char *commandLineUsage();

// The process's arguments without the program's name.
Arguments argumentsOf(int argc, char **argv);

} // namespace vazu
