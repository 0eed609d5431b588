#include "app/client/LauncherClient.h"

#include "app/client/BusNames.h"

#include <QCoreApplication>
#include <QDBusMessage>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>

namespace vazu {

namespace {

constexpr int Success = 0;
constexpr int Failure = 1;
constexpr int UsageError = 2;

bool noOwner(const QDBusMessage &reply)
{
    const QString name = reply.errorName();
    return name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
           name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
}

// Ends the process with `status` once both streams are out. Tearing down
// Qt's D-Bus thread after the application object at static destruction
// prints stray warnings into the command's error output.
[[noreturn]] void finish(int status)
{
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

} // namespace

std::optional<SubcommandOutcome> performThroughLauncher(QDBusConnection bus, const Subcommand &subcommand,
                                                        const QString &service)
{
    if (!bus.isConnected())
        return std::nullopt;
    QString method;
    QVariantList arguments;
    switch (subcommand.kind) {
    case Subcommand::Kind::run:
        method = QStringLiteral("RunCommand");
        arguments = {subcommand.command, subcommand.root, subcommand.throwOnFailure};
        break;
    case Subcommand::Kind::search:
        method = QStringLiteral("SearchHistory");
        arguments = {subcommand.query, subcommand.limit};
        break;
    case Subcommand::Kind::addAlias:
        method = QStringLiteral("AddAlias");
        arguments = {subcommand.name, subcommand.expansion};
        break;
    case Subcommand::Kind::clear:
        method = QStringLiteral("ClearHistory");
        break;
    case Subcommand::Kind::help:
        return SubcommandOutcome{};
    }
    QDBusMessage call = QDBusMessage::createMethodCall(service, QString::fromLatin1(bus::ActionsPath),
                                                       QString::fromLatin1(bus::ActionsInterface), method);
    call.setArguments(arguments);
    call.setAutoStartService(false);
    const QDBusMessage reply = bus.call(call, QDBus::Block, std::numeric_limits<int>::max());
    if (reply.type() == QDBusMessage::ErrorMessage) {
        if (noOwner(reply))
            return std::nullopt;
        return SubcommandOutcome{false, {}, reply.errorMessage()};
    }
    SubcommandOutcome outcome;
    if (!reply.arguments().isEmpty()) {
        const QVariant value = reply.arguments().first();
        if (subcommand.kind == Subcommand::Kind::search)
            outcome.lines = value.toStringList();
        else
            outcome.lines = {value.toString()};
    }
    return outcome;
}

int reportOutcome(const SubcommandOutcome &outcome, QTextStream &out, QTextStream &err)
{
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

bool sendToggle(QDBusConnection connection, const QString &service, QString *error)
{
    if (!connection.isConnected()) {
        if (error)
            *error = QStringLiteral("no session bus");
        return false;
    }
    auto call = QDBusMessage::createMethodCall(service, QString::fromLatin1(bus::LauncherPath),
                                               QString::fromLatin1(bus::LauncherInterface), QStringLiteral("Toggle"));
    const QDBusMessage reply = connection.call(call, QDBus::Block, 5000);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        if (error)
            *error = reply.errorMessage();
        return false;
    }
    return true;
}

int runToggleCommand(int argc, char **argv)
{
    std::optional<QCoreApplication> app;
    if (!QCoreApplication::instance())
        app.emplace(argc, argv);
    QString error;
    if (sendToggle(QDBusConnection::sessionBus(), QString::fromLatin1(bus::ServiceName), &error))
        return 0;
    std::fprintf(stderr, "vazu: the launcher is not running (%s)\n", error.toLocal8Bit().constData());
    return 1;
}

void runSubcommandThroughLauncher(int &argc, char **argv)
{
    const QStringList arguments = argumentsOf(argc, argv);
    if (!isActionSubcommand(arguments))
        return;
    const auto parsed = parseSubcommand(arguments);
    if (auto *problem = std::get_if<QString>(&parsed)) {
        QTextStream err(stderr);
        err << "vazu: " << *problem << "\n\n" << commandLineUsage();
        err.flush();
        finish(UsageError);
    }
    const Subcommand &subcommand = std::get<Subcommand>(parsed);
    if (subcommand.kind == Subcommand::Kind::help) {
        QTextStream out(stdout);
        out << commandLineUsage();
        out.flush();
        finish(Success);
    }
    new QCoreApplication(argc, argv); // see the header: never deleted
    std::optional<SubcommandOutcome> outcome =
        performThroughLauncher(QDBusConnection::sessionBus(), subcommand, QString::fromLatin1(bus::ServiceName));
    if (!outcome)
        return;
    QTextStream out(stdout);
    QTextStream err(stderr);
    finish(reportOutcome(*outcome, out, err));
}

} // namespace vazu
