#include "app/CommandLine.h"

#include "app/ActionsService.h"
#include "app/ShortcutActions.h"
#include "stores/AliasStore.h"
#include "stores/CommandHistory.h"
#include "stores/YamlStore.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QEventLoop>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>

namespace vazu {

namespace {

constexpr int Success = 0;
constexpr int Failure = 1;
constexpr int UsageError = 2;

struct Request {
    enum class Kind { run, search, addAlias, clear, help } kind = Kind::help;
    QString command;
    bool root = false;
    bool throwOnFailure = false;
    QString query;
    int limit = 10;
    QString name;
    QString expansion;
};

// Parses the arguments; an error text for a usage error.
std::variant<Request, QString> parse(const QStringList &args)
{
    Request request;
    if (args.isEmpty())
        return QStringLiteral("no subcommand");
    const QString &first = args[0];
    if (first == QLatin1String("--help") || first == QLatin1String("-h") || first == QLatin1String("help"))
        return request;

    if (first == QLatin1String("run")) {
        request.kind = Request::Kind::run;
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
        request.kind = Request::Kind::clear;
        return request;
    }

    if (first == QLatin1String("history") && args.size() >= 2 && args[1] == QLatin1String("search")) {
        request.kind = Request::Kind::search;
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
        request.kind = Request::Kind::addAlias;
        request.name = args[2];
        request.expansion = args.mid(3).join(QLatin1Char(' '));
        return request;
    }
    return QStringLiteral("unknown subcommand: ") + args.join(QLatin1Char(' '));
}

// The outcome of one action: lines for standard output or an error text.
struct Outcome {
    bool ok = true;
    QStringList lines;
    QString error;
};

Outcome performInProcess(const Request &request)
{
    ShortcutActions actions;
    Outcome outcome;
    switch (request.kind) {
    case Request::Kind::run: {
        std::optional<ShortcutActions::RunOutcome> result;
        QEventLoop loop;
        actions.runCommand(request.command, request.root, request.throwOnFailure,
                           [&](ShortcutActions::RunOutcome r) {
                               result = std::move(r);
                               loop.quit();
                           });
        if (!result)
            loop.exec();
        if (auto *text = std::get_if<QString>(&*result))
            outcome.lines = {*text};
        else
            outcome = {false, {}, std::get<RunCommandIntentError>(*result).localizedDescription()};
        break;
    }
    case Request::Kind::search:
        outcome.lines = actions.searchHistory(request.query, request.limit);
        break;
    case Request::Kind::addAlias:
        if (auto error = actions.addAlias(request.name, request.expansion))
            outcome = {false, {}, error->localizedDescription()};
        AliasStore::shared().flush();
        break;
    case Request::Kind::clear:
        actions.clearHistory();
        CommandHistory::shared().flush();
        break;
    case Request::Kind::help:
        break;
    }
    return outcome;
}

Outcome performOverBus(QDBusConnection bus, const Request &request)
{
    QString method;
    QVariantList arguments;
    switch (request.kind) {
    case Request::Kind::run:
        method = QStringLiteral("RunCommand");
        arguments = {request.command, request.root, request.throwOnFailure};
        break;
    case Request::Kind::search:
        method = QStringLiteral("SearchHistory");
        arguments = {request.query, request.limit};
        break;
    case Request::Kind::addAlias:
        method = QStringLiteral("AddAlias");
        arguments = {request.name, request.expansion};
        break;
    case Request::Kind::clear:
        method = QStringLiteral("ClearHistory");
        break;
    case Request::Kind::help:
        return {};
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(ActionsService::ServiceName),
                                                       QString::fromLatin1(ActionsService::ObjectPath),
                                                       QString::fromLatin1(ActionsService::InterfaceName), method);
    call.setArguments(arguments);
    // A run may wait for an administrator password prompt: no timeout of ours.
    const QDBusMessage reply = bus.call(call, QDBus::Block, std::numeric_limits<int>::max());
    if (reply.type() == QDBusMessage::ErrorMessage)
        return {false, {}, reply.errorMessage()};
    Outcome outcome;
    if (!reply.arguments().isEmpty()) {
        const QVariant value = reply.arguments().first();
        if (request.kind == Request::Kind::search)
            outcome.lines = value.toStringList();
        else
            outcome.lines = {value.toString()};
    }
    return outcome;
}

} // namespace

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

int runCommandLine(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    const auto parsed = parse(arguments);
    if (auto *problem = std::get_if<QString>(&parsed)) {
        err << "vazu: " << *problem << "\n\n" << commandLineUsage();
        err.flush();
        return UsageError;
    }
    const Request &request = std::get<Request>(parsed);
    if (request.kind == Request::Kind::help) {
        out << commandLineUsage();
        out.flush();
        return Success;
    }
    // A connection of our own, closed before the application object goes
    // away (the shared session connection would be torn down after it).
    const QString connectionName = QStringLiteral("vazu-command-line");
    Outcome outcome;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
        const bool running = ActionsService::instanceRunning(bus);
        outcome = running ? performOverBus(bus, request) : performInProcess(request);
    }
    QDBusConnection::disconnectFromBus(connectionName);
    if (!outcome.ok) {
        err << outcome.error << '\n';
        err.flush();
        return Failure;
    }
    for (const QString &line : outcome.lines)
        out << line << '\n';
    out.flush();
    return Success;
}

int runCommandLine(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (!isActionSubcommand(arguments))
        return NoSubcommand;
    std::unique_ptr<QCoreApplication> app;
    if (!QCoreApplication::instance()) {
        app = std::make_unique<QCoreApplication>(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Zendarlowe-Vazu"));
    }
    int status;
    {
        QTextStream out(stdout);
        QTextStream err(stderr);
        status = runCommandLine(arguments, out, err);
    }
    // Done: every store write lands, then the process ends here. Tearing
    // down Qt's D-Bus thread after the application object at static
    // destruction prints stray warnings into the command's error output.
    YamlStore::flushAll();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

} // namespace vazu
