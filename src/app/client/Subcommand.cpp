#include "app/client/Subcommand.h"

#include <optional>

namespace vazu {

std::variant<Subcommand, QString> parseSubcommand(const QStringList &args)
{
    Subcommand request;
    if (args.isEmpty())
        return QStringLiteral("no subcommand");
    const QString &first = args[0];
    if (first == QLatin1String("--help") || first == QLatin1String("-h") || first == QLatin1String("help"))
        return request;

    if (first == QLatin1String("run")) {
        request.kind = Subcommand::Kind::run;
        qsizetype i = 1;
        for (; i < args.size(); ++i) {
            if (args[i] == QLatin1String("--root"))
                request.root = true;
            else if (args[i] == QLatin1String("--throw"))
                request.throwOnFailure = true;
            else if (args[i] == QLatin1String("--")) {
                ++i;
                break;
            } else
                break;
        }
        if (i >= args.size())
            return QStringLiteral("run: a COMMAND is needed");
        request.command = args.mid(i).join(QLatin1Char(' '));
        return request;
    }

    if (first == QLatin1String("history") && args.size() >= 2 && args[1] == QLatin1String("clear")) {
        if (args.size() != 2)
            return QStringLiteral("history clear takes no arguments");
        request.kind = Subcommand::Kind::clear;
        return request;
    }

    if (first == QLatin1String("history") && args.size() >= 2 && args[1] == QLatin1String("search")) {
        request.kind = Subcommand::Kind::search;
        std::optional<QString> query;
        for (qsizetype i = 2; i < args.size(); ++i) {
            if (args[i] == QLatin1String("--limit")) {
                if (i + 1 >= args.size())
                    return QStringLiteral("--limit needs a number");
                bool ok = false;
                request.limit = args[++i].toInt(&ok);
                if (!ok)
                    return QStringLiteral("--limit needs a number");
            } else if (!query) {
                query = args[i];
            } else {
                return QStringLiteral("history search takes one QUERY");
            }
        }
        if (!query)
            return QStringLiteral("history search: a QUERY is needed");
        request.query = *query;
        return request;
    }

    if (first == QLatin1String("alias") && args.size() >= 2 && args[1] == QLatin1String("add")) {
        if (args.size() < 4)
            return QStringLiteral("alias add: NAME and EXPANSION are needed");
        request.kind = Subcommand::Kind::addAlias;
        request.name = args[2];
        request.expansion = args.mid(3).join(QLatin1Char(' '));
        return request;
    }
    return QStringLiteral("unknown subcommand: ") + args.join(QLatin1Char(' '));
}

QString commandLineUsage()
{
    return QStringLiteral("Usage: vazu [SUBCOMMAND]\n"
                          "\n"
                          "  run [--root] [--throw] COMMAND   run a command line and print its output\n"
                          "                                   --root: as administrator (asks for a password)\n"
                          "                                   --throw: fail (exit 1) when the command fails\n"
                          "  history search QUERY [--limit N] print up to N (10, at most 50) matching commands\n"
                          "  alias add NAME EXPANSION         add or replace an alias\n"
                          "  history clear                    clear the command history\n"
                          "  toggle                           show or hide the running launcher's window\n"
                          "  --help                           show this help\n"
                          "\n"
                          "With a launcher running, the subcommands act through it.\n");
}

bool isActionSubcommand(const QStringList &arguments)
{
    if (arguments.isEmpty())
        return false;
    const QString &first = arguments[0];
    if (first == QLatin1String("--help") || first == QLatin1String("-h"))
        return true;
    // Every other word is a subcommand, a mistyped one too (it gets the
    // usage error instead of silently toggling the window); options such as
    // Qt's -platform go to the application.
    return first != QLatin1String("toggle") && !first.startsWith(QLatin1Char('-'));
}

QStringList argumentsOf(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

} // namespace vazu
