#pragma once

// ActionsService: the Shortcuts actions on the session bus, for the
// desktop's automation and for `vazu` subcommands that find the launcher
// running. Object "/com/zendarlowe/Vazu", interface "com.zendarlowe.Vazu",
// on the bus name "com.zendarlowe.Vazu" that the running instance owns
// (LauncherService::claim takes it; this object only registers itself):
//
//     RunCommand(s command, b runAsRoot, b throwOnFailure) -> s
//     SearchHistory(s query, i limit) -> as
//     AddAlias(s name, s expansion)
//     ClearHistory()
//     RunRemoteCommand(s host, s command, b throwOnFailure) -> s
//     SearchRemoteHistory(s host, s query, i limit) -> as
//     RemoteHosts() -> as                      "IDENTIFIER<TAB>NAME" per saved host
//
// Failures are D-Bus errors named after RunCommandIntentError's case
// ("com.zendarlowe.Vazu.Error.ExecutionFailed", ".EmptyCommand",
// ".AliasNameInvalid") with the localised description as the message.
// RunCommand answers when the run ends (a delayed reply), so callers pass a
// long timeout: an administrator run waits for its password prompt.
//
// At most maxRunsInFlight runs go at once; later RunCommand calls wait in
// a queue, first come first served. A caller that leaves the bus (its
// unique name goes) takes its runs with it: the waiting ones are dropped
// and the running ones stopped (ShortcutActions::cancelRun), and no answer
// is sent. Main thread only.

#include "app/RemoteShortcutActions.h"
#include "app/ShortcutActions.h"
#include "app/client/BusNames.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QHash>
#include <QObject>
#include <QStringList>

#include <algorithm>
#include <deque>
#include <optional>

class QDBusServiceWatcher;

namespace vazu {

class ActionsService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.zendarlowe.Vazu")
public:
    static constexpr const char *ServiceName = bus::ServiceName;
    static constexpr const char *ObjectPath = bus::ActionsPath;
    static constexpr const char *InterfaceName = bus::ActionsInterface;

    static constexpr int defaultMaxRunsInFlight = 8;

    explicit ActionsService(ShortcutActions::Services services = {}, QObject *parent = nullptr);
    ~ActionsService() override;

    // Exports the object on `connection` (the name is claimed elsewhere).
    bool registerOn(QDBusConnection connection);

    // True when some process owns the service name on `connection`.
    static bool instanceRunning(QDBusConnection connection);

    void setMaxRunsInFlight(int runs) { maxRunsInFlight_ = std::max(1, runs); }
    int runsInFlight() const { return int(running_.size()); }
    int runsWaiting() const { return int(waiting_.size()); }

public slots:
    Q_SCRIPTABLE QString RunCommand(const QString &command, bool runAsRoot, bool throwOnFailure);
    Q_SCRIPTABLE QStringList SearchHistory(const QString &query, int limit);
    // The remote actions answer when their remote road ends (delayed replies,
    // at most two attempts of 12 s).
    Q_SCRIPTABLE QString RunRemoteCommand(const QString &host, const QString &command, bool throwOnFailure);
    Q_SCRIPTABLE QStringList SearchRemoteHistory(const QString &host, const QString &query, int limit);
    Q_SCRIPTABLE QStringList RemoteHosts();
    Q_SCRIPTABLE void AddAlias(const QString &name, const QString &expansion);
    Q_SCRIPTABLE void ClearHistory();

private:
    struct Request {
        quint64 id = 0;
        QDBusMessage call;
        QDBusConnection bus;
        QString command;
        bool runAsRoot = false;
        bool throwOnFailure = false;
    };
    struct Running {
        QString caller;
        ShortcutActions::RunTicket ticket;
        bool callerGone = false;
    };

    void startWaitingRuns();
    void start(Request request);
    void finished(quint64 id, QDBusMessage call, QDBusConnection bus, ShortcutActions::RunOutcome outcome);
    void watchCaller(const QDBusConnection &bus, const QString &caller);
    void callerLeft(const QString &caller);
    void forgetCallerIfIdle(const QString &caller);

    ShortcutActions actions_;
    RemoteShortcutActions remote_;
    std::optional<QDBusConnection> registered_;
    std::deque<Request> waiting_;
    QHash<quint64, Running> running_;
    quint64 nextId_ = 1;
    int maxRunsInFlight_ = defaultMaxRunsInFlight;
    QDBusServiceWatcher *callers_ = nullptr;
};

} // namespace vazu
