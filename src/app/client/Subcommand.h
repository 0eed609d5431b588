#pragma once

// The `vazu` subcommands: the Shortcuts actions from a terminal.
//
//     vazu run [--root] [--throw] COMMAND
//     vazu history search QUERY [--limit N]
//     vazu alias add NAME EXPANSION
//     vazu history clear
//     vazu --help
//
// parseSubcommand turns the arguments (without the program's name) into a
// Subcommand, or a usage error's text.

#include <QString>
#include <QStringList>

#include <variant>

namespace vazu {

struct Subcommand {
    enum class Kind { run, search, addAlias, clear, help } kind = Kind::help;
    QString command;
    bool root = false;
    bool throwOnFailure = false;
    QString query;
    int limit = 10;
    QString name;
    QString expansion;
};

std::variant<Subcommand, QString> parseSubcommand(const QStringList &arguments);

// True when the arguments start with a word that is not an option: one of
// the subcommands above, or a mistyped one (a usage error). "toggle" and
// options (Qt's -platform and the like) are left to the application.
bool isActionSubcommand(const QStringList &arguments);

QString commandLineUsage();

// The process's arguments without the program's name.
QStringList argumentsOf(int argc, char **argv);

} // namespace vazu
