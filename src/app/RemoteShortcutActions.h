#pragma once

// RemoteShortcutActions: the two remote actions of the desktop's automation
// (over D-Bus, see ActionsService) and of the `vazu remote ...` subcommands:
// run a command line on a saved remote host, search a host's history; and
// the list of saved hosts they pick from.
//
//     RemoteShortcutActions actions;
//     actions.runRemoteCommand("10.0.0.5#52731", "ls", false, [](RemoteShortcutActions::RunOutcome o) { ... });
//     actions.searchRemoteHistory("10.0.0.5#52731", "git", 10, [](RemoteShortcutActions::SearchOutcome o) { ... });
//
// runRemoteCommand trims the command (blank: emptyCommand), expands a
// leading alias, checks it against this machine's own access policy
// (execCommand), then takes the remote road: the host's stale transport is
// cleaned up, and the command runs through RemoteExecution with a 10 s
// limit (200 ms later when the clean-up closed a transport, else at once); a connection error is retried once after
// another clean-up and 500 ms. Success gives the output (or "output.success"); a failure's text as executionFailed when
// throwOnFailure is set, else "❌ <text>". searchRemoteHistory sends "search QUERY N" (N = limit within 0-50) as a
// history request after checking modifyHistory as "history search QUERY",
// and gives the non-empty lines of the reply. A host that is no longer
// saved fails with "error.intent.remote.host.missing". Main thread; every
// completion runs once, on the main thread.

#include "app/RunCommandIntentError.h"
#include "execution/RemoteCommandKind.h"
#include "execution/RemoteExecution.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <variant>

namespace vazu {

class AliasStore;
class RemoteAccessPolicyStore;
class RemoteHostStore;

class RemoteShortcutActions {
public:
    using RunOutcome = std::variant<QString, RunCommandIntentError>;
    using SearchOutcome = std::variant<QStringList, RunCommandIntentError>;

    static constexpr double RunLimit = 10.0;
    static constexpr int MaxHistoryLimit = 50;

    struct Services {
        std::shared_ptr<RemoteExecution> remote; // null: the installed one
        RemoteHostStore *hosts = nullptr;        // null: the shared stores
        AliasStore *aliases = nullptr;
        RemoteAccessPolicyStore *policy = nullptr;
    };

    RemoteShortcutActions();
    explicit RemoteShortcutActions(Services services);

    void runRemoteCommand(const QString &hostId, const QString &command, bool throwOnFailure,
                          std::function<void(RunOutcome)> completion);
    void searchRemoteHistory(const QString &hostId, const QString &query, int limit,
                             std::function<void(SearchOutcome)> completion);
    // "IDENTIFIER<TAB>NAME" per saved host, in list order.
    QStringList remoteHosts() const;

private:
    void remoteRoad(const RemoteHost &host, const QString &command, RemoteCommandKind kind,
                    std::function<void(RemoteExecution::Outcome)> completion);

    Services services_;
};

} // namespace vazu
