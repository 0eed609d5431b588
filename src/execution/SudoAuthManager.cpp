/*
 * Keeps one optional run handle behind a mutex and maps sudo's password failures to a single
 * error. Recording a run overwrites the earlier handle without cancelling it, so a caller that
 * wants the old run stopped cancels first.
 */
#include "execution/SudoAuthManager.h"

namespace vazu {

SudoAuthManager::SudoAuthManager(CommandExecutor &executor) : executor_(executor)
{
}

void SudoAuthManager::setActiveExecution(const CommandExecutor::Execution &execution)
{
    std::lock_guard lock(lock_);
    activeExecution_ = execution;
}

std::optional<CommandExecutor::Execution> SudoAuthManager::activeExecution() const
{
    std::lock_guard lock(lock_);
    return activeExecution_;
}

void SudoAuthManager::cancelActiveExecution()
{
    std::optional<CommandExecutor::Execution> execution;
    {
        std::lock_guard lock(lock_);
        // Taken out under the lock but cancelled after its release, so the runner is not called
        // with lock_ held; a second cancel finds nothing recorded.
        execution.swap(activeExecution_);
    }
    if (execution)
        executor_.cancel(*execution);
}

bool SudoAuthManager::isWrongPasswordPhrase(const QString &description)
{
    static const char *const phrases[] = {
        "incorrect password",     "sorry, try again",         "wrong password",
        "authentication failure", "no password was provided", "a password is required",
    };
    // The text is lower-cased, so the phrases must stay lower case to match.
    const QString text = description.toLower();
    for (const char *phrase : phrases)
        if (text.contains(QLatin1String(phrase)))
            return true;
    return false;
}

void SudoAuthManager::wrongPasswordCompletion(ExecResult<QString> result, const CommandExecutor::Completion &completion)
{
    if (!completion)
        return;
    if (!result.ok() && isWrongPasswordPhrase(result.error().description)) {
        completion(ExecutionError::localized(ExecutionError::Busy, QStringLiteral("error.sudo.wrong.password")));
        return;
    }
    completion(std::move(result));
}

} // namespace vazu
