#include "app/client/Subcommand.h"

#include <charconv>
#include <optional>

namespace vazu {

namespace {

std::string joined(const Arguments &words, size_t from)
{
    std::string text;
    for (size_t i = from; i < words.size(); ++i) {
        if (i > from)
            text += ' ';
        text += words[i];
    }
    return text;
}

std::optional<int> number(const std::string &text)
{
    const char *begin = text.data();
    const char *end = begin + text.size();
    if (begin != end && *begin == '+')
        ++begin;
    int value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || stop != end || begin == end)
        return std::nullopt;
    return value;
}

// QUERY and an optional "--limit N", in any order, from `from` on, into
// `request`; `name` begins the usage errors.
std::optional<std::string> readQuery(const Arguments &args, size_t from, const std::string &name, Subcommand &request)
{
    std::optional<std::string> query;
    for (size_t i = from; i < args.size(); ++i) {
        if (args[i] == "--limit") {
            const std::optional<int> limit = i + 1 < args.size() ? number(args[++i]) : std::nullopt;
            if (!limit)
                return std::string("--limit needs a number");
            request.limit = *limit;
        } else if (!query) {
            query = args[i];
        } else {
            return name + " takes one QUERY";
        }
    }
    if (!query)
        return name + ": a QUERY is needed";
    request.query = *query;
    return std::nullopt;
}

} // namespace

std::variant<Subcommand, std::string> parseSubcommand(const Arguments &args)
{
    Subcommand request;
    if (args.empty())
        return std::string("no subcommand");
    const std::string &first = args[0];
    if (first == "--help" || first == "-h" || first == "help")
        return request;

    if (first == "run") {
        request.kind = Subcommand::Kind::run;
        size_t i = 1;
        for (; i < args.size(); ++i) {
            if (args[i] == "--root")
                request.root = true;
            else if (args[i] == "--throw")
                request.throwOnFailure = true;
            else if (args[i] == "--") {
                ++i;
                break;
            } else
                break;
        }
        if (i >= args.size())
            return std::string("run: a COMMAND is needed");
        request.command = joined(args, i);
        return request;
    }

    if (first == "history" && args.size() >= 2 && args[1] == "clear") {
        if (args.size() != 2)
            return std::string("history clear takes no arguments");
        request.kind = Subcommand::Kind::clear;
        return request;
    }

    if (first == "history" && args.size() >= 2 && args[1] == "search") {
        request.kind = Subcommand::Kind::search;
        if (auto error = readQuery(args, 2, "history search", request))
            return *error;
        return request;
    }

    if (first == "alias" && args.size() >= 2 && args[1] == "add") {
        if (args.size() < 4)
            return std::string("alias add: NAME and EXPANSION are needed");
        request.kind = Subcommand::Kind::addAlias;
        request.name = args[2];
        request.expansion = joined(args, 3);
        return request;
    }
    if (first == "remote" && args.size() >= 2) {
        const std::string &word = args[1];
        if (word == "hosts") {
            if (args.size() != 2)
                return std::string("remote hosts takes no arguments");
            request.kind = Subcommand::Kind::remoteHosts;
            return request;
        }
        if (word == "run") {
            // --throw anywhere, before HOST too; a "--" ends the options and
            // is dropped, so that a command can carry the word itself.
            request.kind = Subcommand::Kind::remoteRun;
            Arguments words;
            bool options = true;
            for (size_t i = 2; i < args.size(); ++i) {
                if (options && args[i] == "--throw")
                    request.throwOnFailure = true;
                else if (options && args[i] == "--")
                    options = false;
                else
                    words.push_back(args[i]);
            }
            if (words.empty())
                return std::string("remote run: a HOST is needed");
            request.host = words.front();
            if (words.size() < 2)
                return std::string("remote run: a COMMAND is needed");
            request.command = joined(words, 1);
            return request;
        }
        if (word == "history") {
            if (args.size() < 3)
                return std::string("remote history: a HOST is needed");
            request.kind = Subcommand::Kind::remoteHistory;
            request.host = args[2];
            if (auto error = readQuery(args, 3, "remote history", request))
                return *error;
            return request;
        }
    }
    return "unknown subcommand: " + joined(args, 0);
}

const char *commandLineUsage()
{
    return "Usage: vazu [SUBCOMMAND]\n"
           "\n"
           "  run [--root] [--throw] COMMAND   run a command line and print its output\n"
           "                                   --root: as administrator (asks for a password)\n"
           "                                   --throw: fail (exit 1) when the command fails\n"
           "  history search QUERY [--limit N] print up to N (10, at most 50) matching commands\n"
           "  alias add NAME EXPANSION         add or replace an alias\n"
           "  history clear                    clear the command history\n"
           "  remote run [--throw] HOST COMMAND run a command line on a paired remote host\n"
           "  remote history HOST QUERY [--limit N]\n"
           "                                   search a remote host's history\n"
           "  remote hosts                     list the saved remote hosts (HOST is the first column)\n"
           "  toggle                           show or hide the running launcher's window\n"
           "  --help                           show this help\n"
           "\n"
           "With a launcher running, the subcommands act through it.\n";
}

bool isActionSubcommand(const Arguments &arguments)
{
    if (arguments.empty())
        return false;
    const std::string &first = arguments[0];
    if (first == "--help" || first == "-h")
        return true;
    // Every other word is a subcommand, a mistyped one too (it gets the
    // usage error instead of silently toggling the window); options such as
    // Qt's -platform go to the application.
    return first != "toggle" && (first.empty() || first[0] != '-');
}

Arguments argumentsOf(int argc, char **argv)
{
    Arguments arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    return arguments;
}

} // namespace vazu
