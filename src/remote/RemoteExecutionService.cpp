#include "remote/RemoteExecutionService.h"

#include "remote/RemoteConnectionManager.h"
#include "remote/RemoteExecutor.h"

#include "execution/MainThread.h"

namespace vazu::remote {

RemoteExecutionService::RemoteExecutionService(RemoteConnectionManager *manager)
    : manager_(manager ? manager : &RemoteConnectionManager::shared())
{
}

void RemoteExecutionService::execute(const QString &command, const RemoteHost &host, RemoteCommandKind kind,
                                     double timeout, Completion completion)
{
    RemoteExecutor::execute(*manager_, command, host, kind, timeout, std::move(completion));
}

void RemoteExecutionService::cleanupStaleTransport(const QString &hostId, std::function<void(bool closed)> done)
{
    const bool closed = manager_->cleanupStaleTransport(hostId);
    onMainThread([done = std::move(done), closed] { done(closed); });
}

} // namespace vazu::remote
