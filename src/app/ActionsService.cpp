#include "app/ActionsService.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace vazu {

ActionsService::ActionsService(ShortcutActions::Services services, QObject *parent)
    : QObject(parent), actions_(std::move(services))
{
}

ActionsService::~ActionsService()
{
    if (registered_)
        registered_->unregisterObject(QString::fromLatin1(ObjectPath));
}

bool ActionsService::registerOn(QDBusConnection connection)
{
    if (!connection.isConnected())
        return false;
    if (!connection.registerObject(QString::fromLatin1(ObjectPath), this, QDBusConnection::ExportScriptableSlots))
        return false;
    registered_ = connection;
    return true;
}

bool ActionsService::instanceRunning(QDBusConnection connection)
{
    if (!connection.isConnected() || !connection.interface())
        return false;
    const auto reply = connection.interface()->isServiceRegistered(QString::fromLatin1(ServiceName));
    return reply.isValid() && reply.value();
}

QString ActionsService::RunCommand(const QString &command, bool runAsRoot, bool throwOnFailure)
{
    setDelayedReply(true);
    QDBusMessage request = message();
    QDBusConnection bus = connection();
    actions_.runCommand(command, runAsRoot, throwOnFailure, [request, bus](ShortcutActions::RunOutcome outcome) {
        if (auto *text = std::get_if<QString>(&outcome)) {
            bus.send(request.createReply(*text));
        } else {
            const auto &error = std::get<RunCommandIntentError>(outcome);
            bus.send(request.createErrorReply(error.dbusErrorName(), error.localizedDescription()));
        }
    });
    return {};
}

QStringList ActionsService::SearchHistory(const QString &query, int limit)
{
    return actions_.searchHistory(query, limit);
}

void ActionsService::AddAlias(const QString &name, const QString &expansion)
{
    if (auto error = actions_.addAlias(name, expansion))
        sendErrorReply(error->dbusErrorName(), error->localizedDescription());
}

void ActionsService::ClearHistory()
{
    actions_.clearHistory();
}

} // namespace vazu
