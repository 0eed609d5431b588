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
//
// Failures are D-Bus errors named after RunCommandIntentError's case
// ("com.zendarlowe.Vazu.Error.ExecutionFailed", ".EmptyCommand",
// ".AliasNameInvalid") with the localised description as the message.
// RunCommand answers when the run ends (a delayed reply), so callers pass a
// long timeout: an administrator run waits for its password prompt.

#include "app/ShortcutActions.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QStringList>

namespace vazu {

class ActionsService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.zendarlowe.Vazu")
public:
    static constexpr const char *ServiceName = "com.zendarlowe.Vazu";
    static constexpr const char *ObjectPath = "/com/zendarlowe/Vazu";
    static constexpr const char *InterfaceName = "com.zendarlowe.Vazu";

    explicit ActionsService(ShortcutActions::Services services = {}, QObject *parent = nullptr);
    ~ActionsService() override;

    // Exports the object on `connection` (the name is claimed elsewhere).
    bool registerOn(QDBusConnection connection);

    // True when some process owns the service name on `connection`.
    static bool instanceRunning(QDBusConnection connection);

public slots:
    Q_SCRIPTABLE QString RunCommand(const QString &command, bool runAsRoot, bool throwOnFailure);
    Q_SCRIPTABLE QStringList SearchHistory(const QString &query, int limit);
    Q_SCRIPTABLE void AddAlias(const QString &name, const QString &expansion);
    Q_SCRIPTABLE void ClearHistory();

private:
    ShortcutActions actions_;
    std::optional<QDBusConnection> registered_;
};

} // namespace vazu
