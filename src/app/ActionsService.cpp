#include "app/ActionsService.h"

#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QPointer>

namespace vazu {

ActionsService::ActionsService(ShortcutActions::Services services, QObject *parent)
    : QObject(parent), actions_(std::move(services))
{
}

ActionsService::~ActionsService()
{
    if (registered_)
        registered_->unregisterObject(QString::fromLatin1(ObjectPath));
    // Runs still going finish on their own; nobody is answered any more.
    for (auto it = running_.begin(); it != running_.end(); ++it)
        actions_.cancelRun(it->ticket);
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
    Request request{nextId_++, message(), connection(), command, runAsRoot, throwOnFailure};
    watchCaller(request.bus, request.call.service());
    waiting_.push_back(std::move(request));
    startWaitingRuns();
    return {};
}

void ActionsService::startWaitingRuns()
{
    while (!waiting_.empty() && int(running_.size()) < maxRunsInFlight_) {
        Request request = std::move(waiting_.front());
        waiting_.pop_front();
        start(std::move(request));
    }
}

void ActionsService::start(Request request)
{
    const quint64 id = request.id;
    running_.insert(id, Running{request.call.service(), {}, false});
    QPointer<ActionsService> self(this);
    ShortcutActions::RunTicket ticket =
        actions_.runCommand(request.command, request.runAsRoot, request.throwOnFailure,
                            [self, id, call = request.call, bus = request.bus](ShortcutActions::RunOutcome outcome) {
                                if (self)
                                    self->finished(id, call, bus, std::move(outcome));
                            });
    // The completion comes later, on the main loop: the entry is still here.
    auto it = running_.find(id);
    if (it != running_.end())
        it->ticket = std::move(ticket);
}

void ActionsService::finished(quint64 id, QDBusMessage call, QDBusConnection bus, ShortcutActions::RunOutcome outcome)
{
    const Running run = running_.take(id);
    if (!run.callerGone) {
        if (auto *text = std::get_if<QString>(&outcome)) {
            bus.send(call.createReply(*text));
        } else {
            const auto &error = std::get<RunCommandIntentError>(outcome);
            bus.send(call.createErrorReply(error.dbusErrorName(), error.localizedDescription()));
        }
    }
    forgetCallerIfIdle(run.caller);
    startWaitingRuns();
}

void ActionsService::watchCaller(const QDBusConnection &bus, const QString &caller)
{
    if (caller.isEmpty())
        return;
    if (!callers_) {
        callers_ = new QDBusServiceWatcher(QString(), bus, QDBusServiceWatcher::WatchForUnregistration, this);
        connect(callers_, &QDBusServiceWatcher::serviceUnregistered, this, &ActionsService::callerLeft);
    }
    if (callers_->watchedServices().contains(caller))
        return;
    callers_->addWatchedService(caller);
    // A caller that left before the watch was in place: the bus answers this
    // after it has the watch, so one of the two tells.
    QDBusMessage ask =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    ask.setArguments({caller});
    auto *pending = new QDBusPendingCallWatcher(bus.asyncCall(ask), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, caller](QDBusPendingCallWatcher *watcher) {
        watcher->deleteLater();
        const QDBusPendingReply<bool> reply = *watcher;
        if (reply.isValid() && !reply.value())
            callerLeft(caller);
    });
}

void ActionsService::callerLeft(const QString &caller)
{
    std::erase_if(waiting_, [&](const Request &request) { return request.call.service() == caller; });
    for (auto it = running_.begin(); it != running_.end(); ++it) {
        if (it->caller == caller && !it->callerGone) {
            it->callerGone = true;
            actions_.cancelRun(it->ticket);
        }
    }
    forgetCallerIfIdle(caller);
    startWaitingRuns();
}

void ActionsService::forgetCallerIfIdle(const QString &caller)
{
    if (!callers_ || caller.isEmpty())
        return;
    for (const Request &request : waiting_) {
        if (request.call.service() == caller)
            return;
    }
    for (const Running &run : std::as_const(running_)) {
        if (run.caller == caller && !run.callerGone)
            return;
    }
    callers_->removeWatchedService(caller);
}

QStringList ActionsService::SearchHistory(const QString &query, int limit)
{
    return actions_.searchHistory(query, limit);
}

namespace {

QDBusMessage errorReply(const QDBusMessage &call, const RunCommandIntentError &error)
{
    return call.createErrorReply(error.dbusErrorName(), error.localizedDescription());
}

} // namespace

QString ActionsService::RunRemoteCommand(const QString &host, const QString &command, bool throwOnFailure)
{
    setDelayedReply(true);
    remote_.runRemoteCommand(host, command, throwOnFailure,
                             [call = message(), bus = connection()](RemoteShortcutActions::RunOutcome outcome) mutable {
                                 if (auto *text = std::get_if<QString>(&outcome))
                                     bus.send(call.createReply(*text));
                                 else
                                     bus.send(errorReply(call, std::get<RunCommandIntentError>(outcome)));
                             });
    return {};
}

QStringList ActionsService::SearchRemoteHistory(const QString &host, const QString &query, int limit)
{
    setDelayedReply(true);
    remote_.searchRemoteHistory(
        host, query, limit,
        [call = message(), bus = connection()](RemoteShortcutActions::SearchOutcome outcome) mutable {
            if (auto *lines = std::get_if<QStringList>(&outcome))
                bus.send(call.createReply(QVariant(*lines)));
            else
                bus.send(errorReply(call, std::get<RunCommandIntentError>(outcome)));
        });
    return {};
}

QStringList ActionsService::RemoteHosts()
{
    return remote_.remoteHosts();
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
