#pragma once

// SudoAuthManager: a session's record of its last sudo run, and the wrapper
// every sudo result of the session passes through.
//
//     sudoAuth.cancelActiveExecution();                 // before a new run
//     auto handle = executor.runSudo(cmd, pw, 10.0, [done](ExecResult<QString> r) {
//         SudoAuthManager::wrongPasswordCompletion(std::move(r), done);
//     });
//     sudoAuth.setActiveExecution(handle);
//
// The cancel goes straight to the runner (whose cancel guards itself), so
// it can be called from the main thread while a run finishes elsewhere.

#include "execution/CommandExecutor.h"

#include <mutex>
#include <optional>

namespace vazu {

class SudoAuthManager {
public:
    explicit SudoAuthManager(CommandExecutor &executor = CommandExecutor::shared());

    void setActiveExecution(const CommandExecutor::Execution &execution);
    std::optional<CommandExecutor::Execution> activeExecution() const;

    // Takes the recorded run (if any) and cancels it; the run still delivers
    // its own completion.
    void cancelActiveExecution();

    // A failure whose text shows that sudo rejected the password becomes
    // -2 with the wrong-password text; everything else passes unchanged.
    static void wrongPasswordCompletion(ExecResult<QString> result, const CommandExecutor::Completion &completion);
    static bool isWrongPasswordPhrase(const QString &description);

private:
    CommandExecutor &executor_;
    mutable std::mutex lock_;
    std::optional<CommandExecutor::Execution> activeExecution_;
};

} // namespace vazu
