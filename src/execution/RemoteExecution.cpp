#include "execution/RemoteExecution.h"

#include "execution/MainThread.h"
#include "platform/Log.h"

#include <QTimer>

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

constexpr int FirstPauseMs = 200;
constexpr int RetryPauseMs = 500;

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

void runRemoteRetryingOnce(std::shared_ptr<RemoteExecution> remote, const QString &command, const RemoteHost &host,
                           RemoteCommandKind kind, double timeout, RemoteExecution::Completion completion)
{
    const QString key = host.id();
    auto attempt = [remote, command, host, kind, timeout](RemoteExecution::Completion then) {
        remote->execute(command, host, kind, timeout, std::move(then));
    };
    auto first = [=] {
        attempt([=](RemoteExecution::Outcome outcome) {
            const auto *error = std::get_if<RemoteExecError>(&outcome);
            if (!error || error->kind != RemoteExecError::Case::connection)
                return completion(std::move(outcome));
            platform::log(QStringLiteral("⚠️ [Remote] Connection error, retrying once. Error: ")
                          + error->localizedDescription());
            remote->cleanupStaleTransport(
                key, [=](bool) { QTimer::singleShot(RetryPauseMs, [=] { attempt(completion); }); });
        });
    };
    // The pause only gives the host time to let go of a connection that was
    // just closed; with nothing closed, the command goes out at once.
    remote->cleanupStaleTransport(key, [=](bool closed) {
        if (closed)
            QTimer::singleShot(FirstPauseMs, first);
        else
            first();
    });
}

} // namespace vazu
