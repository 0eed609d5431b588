#pragma once

// ShortcutActions: the four actions the desktop's automation can call (over
// D-Bus, see ActionsService) and the `vazu` subcommands perform (see
// CommandLine): run a command line, search the history, add an alias, clear
// the history. They use the same stores and runner as the launcher and never
// show a window.
//
//     ShortcutActions actions;
//     actions.runCommand("ls", false, false, [](ShortcutActions::RunOutcome outcome) { ... });
//     QStringList found = actions.searchHistory("gst", 10);
//     if (auto error = actions.addAlias("gs", "git status")) ...;
//     actions.clearHistory();
//
// runCommand trims the line (blank: emptyCommand), expands a leading alias
// and then
// - as administrator: `pkexec /bin/zsh -c COMMAND`, the command as one
//   argument; output and errors in one pipe, trimmed; status 0 gives the
//   output (or "output.success"), a dismissed password prompt (pkexec's 126)
//   gives executionFailed("error.intent.sudo.cancelled"), any other status
//   executionFailed(output). No time limit; nothing blocks the main thread.
// - otherwise through CommandExecutor::run with a 10 s limit: the output (or
//   "output.success"); a failure's first non-empty line, cut to 200
//   characters plus "…", as executionFailed when throwOnFailure is set, else
//   as the result "❌ <text>".
// The completion runs once, on the main thread. cancelRun stops a run still
// in flight: a local run then fails as cancelled (-2); a run as
// administrator is sent SIGTERM, which reaches it only until pkexec has
// become root. Main thread only.

#include "app/RunCommandIntentError.h"
#include "execution/CommandExecutor.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace vazu {

class CapturedRun;

class ShortcutActions {
public:
    using RunOutcome = std::variant<QString, RunCommandIntentError>;
    using RunCompletion = std::function<void(RunOutcome)>;

    // A run in flight, for cancelRun.
    struct RunTicket {
        std::optional<CommandExecutor::Execution> local;
        std::weak_ptr<CapturedRun> administrator;
    };

    static constexpr double RunLimit = 10.0;
    static constexpr int MaxSearchResults = 50;

    struct Services {
        CommandExecutor *executor = nullptr; // null: CommandExecutor::shared()
        QString pkexec = QStringLiteral("/usr/bin/pkexec");
        QString rootShell = QStringLiteral("/bin/zsh");
    };

    ShortcutActions();
    explicit ShortcutActions(Services services);

    RunTicket runCommand(const QString &command, bool runAsRoot, bool throwOnFailure, RunCompletion completion);
    void cancelRun(const RunTicket &ticket);
    QStringList searchHistory(const QString &query, int limit = 10) const;
    std::optional<RunCommandIntentError> addAlias(const QString &name, const QString &expansion);
    void clearHistory();

    // The text reported for a failed local run.
    static QString failureMessage(const QString &text);

private:
    std::weak_ptr<CapturedRun> runAsAdministrator(const QString &command, RunCompletion completion);

    CommandExecutor &executor() const;

    Services services_;
};

} // namespace vazu
