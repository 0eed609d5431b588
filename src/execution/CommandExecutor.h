#pragma once

// CommandExecutor: runs one command line as a child of a login zsh, plainly
// or under sudo with the password on standard input, and reports the outcome
// exactly once, on the main thread.
//
//     auto handle = CommandExecutor::shared().run("ls -l", 10.0, [](ExecResult<QString> r) { ... });
//     CommandExecutor::shared().cancel(handle);
//
// Success carries standard output, a line feed and standard error (when
// there is any), trimmed of line breaks at both ends. Each stream keeps at
// most maxOutputSize bytes (see OutputBuffer). At the time limit the whole
// process group is stopped (SIGTERM, SIGKILL 0.1 s later) and the run fails
// with 15, also when a background job still holds the pipes. A cancel stops
// the group and the run fails with -2. A process still alive 3 s after both
// pipes closed is stopped as a group. Failures are ExecutionErrors (a launch
// failure keeps the system's own error).
//
// The command goes through the extra PATH folders when custom paths are on
// (see wrapWithCustomPath). Under sudo the argument list is
// `sudo -p '' -S -k /bin/zsh -l -c LINE`, where LINE starts with
// "exec </dev/null; " so that a password which sudo did not need (root, a
// NOPASSWD rule) is never read by the command. The password is written once,
// followed by a line feed, and the buffer is wiped right after.
//
// run, runSudo and cancel may be called from any thread; completions always
// arrive asynchronously on the main thread. Each run is a CapturedRun watched
// on the main loop (MainLoopReactor), where its result goes; limits and kills
// are timed on the reactor thread, so they hold while the main loop is busy,
// and also once the executor is gone.

#include "execution/ExecResult.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <memory>

namespace vazu {

class CommandExecutor {
public:
    struct Execution {
        QUuid token;
    };
    using Completion = std::function<void(ExecResult<QString>)>;

    // Where the runner finds its programs; tests point them elsewhere.
    struct Programs {
        QString zsh = QStringLiteral("/bin/zsh");
        QString sudo = QStringLiteral("/usr/bin/sudo");
    };

    static CommandExecutor &shared();

    CommandExecutor();
    explicit CommandExecutor(Programs programs);
    ~CommandExecutor();
    CommandExecutor(const CommandExecutor &) = delete;
    CommandExecutor &operator=(const CommandExecutor &) = delete;

    Execution run(const QString &command, double timeLimit, Completion completion);
    Execution runSudo(const QString &command, const QString &password, double timeLimit, Completion completion);

    // Stops the run if it is still in flight; its completion then reports the
    // cancellation (unless its time limit already passed).
    void cancel(const Execution &execution);
    // Forgets a run's entry.
    void cleanup(const QUuid &token);

    // Runs in flight.
    int activeRunCount() const;

    qsizetype maxOutputSize = 10485760;

    // The command behind an export of PATH with the extra folders when custom
    // paths are enabled and there are any: `export PATH="$PATH":'<suffix>'; `.
    static QString wrapWithCustomPath(const QString &command);
    static QString wrapWithCustomPath(const QString &command, bool enabled, const QString &suffix);

    // The runner's wrong-password test of a sudo run's output.
    static bool isWrongSudoPassword(const QString &output);

private:
    struct Shared;
    Execution start(const QString &command, const QString *password, double timeLimit, Completion completion);

    Programs programs_;
    std::shared_ptr<Shared> shared_;
};

} // namespace vazu
