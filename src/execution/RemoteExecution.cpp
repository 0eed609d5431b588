#include "execution/RemoteExecution.h"

#include "execution/MainThread.h"

#include <mutex>

namespace vazu {

namespace {

class Unavailable final : public RemoteExecution {
public:
    void execute(const QString &, const RemoteHost &, RemoteCommandKind, double, Completion completion) override
    {
        onMainThread([completion = std::move(completion)] {
            completion(RemoteExecError::connection(QStringLiteral("remote execution is not available")));
        });
    }
    void cleanupStaleTransport(const QString &, std::function<void(bool)> done) override
    {
        onMainThread([done = std::move(done)] { done(false); });
    }
};

std::mutex installedMutex;
std::shared_ptr<RemoteExecution> &installed()
{
    static std::shared_ptr<RemoteExecution> implementation;
    return implementation;
}

} // namespace

void RemoteExecution::install(std::shared_ptr<RemoteExecution> implementation)
{
    std::lock_guard lock(installedMutex);
    installed() = std::move(implementation);
}

std::shared_ptr<RemoteExecution> RemoteExecution::shared()
{
    std::lock_guard lock(installedMutex);
    if (!installed())
        installed() = std::make_shared<Unavailable>();
    return installed();
}

} // namespace vazu
