#pragma once

// SessionRouter: the run routing of one launcher session. The session's
// window owns one and installs its handlers into the view model:
//
//     auto router = new SessionRouter(sessionModeWanted, hooks, parent);
//     viewModel.executeHandler = router->executeHandler();
//     viewModel.cancelHandler = router->cancelHandler();
//
// execute() picks the road for a command line:
// 1. a remote host, when hooks.activeRemoteHostId names a saved host: the
//    remote client runs it (kind sudo / workflow / command), after the stale
//    transport is cleaned (and 0.2 s when that closed one); a connection
//    error is retried once, 0.5 s later;
// 2. sudo, when asked: the shared runner with the password (an absent
//    password fails at once with -1); the sudo run replaces the recorded one;
// 3. the persistent zsh, in session mode;
// 4. a one-shot login shell started here.
// Every local road gets a 10 s limit and the remote one 10 s as its timeout.
// The one-shot road is a CapturedRun watched on the main loop
// (MainLoopReactor): it keeps at most 10 MiB per stream, delivers at most
// 0.5 s after the shell ended even when a background job keeps the pipes
// open, and its kill timer stops the process group at the limit whether or
// not the session still exists.
//
// cancel() stops the one-shot process (its group: SIGTERM, SIGKILL 0.1 s
// later), the sudo run and the persistent shell's command; a remote run goes
// on. Completions arrive on the main thread; the two immediate failures (no
// sudo password, a one-shot shell that cannot be launched) are called
// directly. When the persistent shell ends by itself it is replaced and
// hooks.showOutputText gets the reset notice; a shell that keeps ending
// before it is sent any command is replaced at most three times in a row,
// then the session runs its commands one-shot. A shell that a command ended
// (`exit`) is always replaced.
//
// Main thread only. Destroying the router stops the shell (waiting for it),
// cancels the sudo run and stops the one-shot process.

#include "execution/CommandExecutor.h"
#include "execution/ExecResult.h"
#include "execution/RemoteExecution.h"
#include "execution/SudoAuthManager.h"
#include "stores/RemoteHost.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace vazu {

class CapturedRun;
class PersistentShell;

class SessionRouter : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(ExecResult<QString>)>;
    // The view model's handlers.
    using ExecuteHandler = std::function<void(const QString &command, bool isWorkflow, bool useSudo,
                                              const std::optional<QString> &password, Completion completion)>;
    using CancelHandler = std::function<void()>;

    // What the router asks of its window.
    struct Hooks {
        std::function<QString()> activeRemoteHostId;         // "" when none is selected
        std::function<void(const QString &)> showOutputText; // the reset notice
        std::function<void()> refreshTitle;                  // after a new working directory
    };

    // What it uses; tests swap them.
    struct Services {
        CommandExecutor *executor = nullptr;                                 // null: CommandExecutor::shared()
        std::shared_ptr<RemoteExecution> remote;                             // null: RemoteExecution::shared()
        std::function<std::optional<RemoteHost>(const QString &)> hostForID; // null: RemoteHostStore
        double runLimit = 10.0;
    };

    // Session mode is used when wanted and the configured shell is zsh.
    SessionRouter(bool sessionModeWanted, Hooks hooks, QObject *parent = nullptr);
    SessionRouter(bool sessionModeWanted, Hooks hooks, Services services, QObject *parent = nullptr);
    ~SessionRouter() override;

    void execute(const QString &command, bool isWorkflow, bool useSudo, const std::optional<QString> &password,
                 Completion completion);
    void cancel();

    // Handlers that hold the router weakly: once it is gone they do nothing
    // and the completion is never called.
    ExecuteHandler executeHandler();
    CancelHandler cancelHandler();

    bool usesSessionMode() const { return usesSessionMode_; }
    QString currentWorkingDirectory() const { return currentWorkingDirectory_; }
    SudoAuthManager &sudoAuth() { return sudoAuth_; }
    PersistentShell *persistentShell() const { return persistentShell_.get(); }

    void runOneShot(const QString &command, Completion completion, double timeout);
    void runRemote(const QString &command, const RemoteHost &host, RemoteCommandKind kind, Completion completion);
    static void terminateTask(const std::shared_ptr<CapturedRun> &run);

    void handleCWDChange(const QString &directory);
    // `beforeFirstCommand`: the shell ended before any command was sent to it.
    void handleShellCrash(bool beforeFirstCommand = true);
    void resetPersistentShell();

    static constexpr int MaxConsecutiveShellResets = 3;

private:
    void installShell(const QString &workingDirectory);
    void replaceShell(bool counts);
    CommandExecutor &executor() const;

    Hooks hooks_;
    Services services_;
    SudoAuthManager sudoAuth_;
    std::unique_ptr<PersistentShell> persistentShell_;
    bool usesSessionMode_ = false;
    QString currentWorkingDirectory_;
    int consecutiveResets_ = 0;
    std::mutex activeTaskLock_;
    std::shared_ptr<CapturedRun> activeTask_;
};

} // namespace vazu
