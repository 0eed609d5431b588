#pragma once

// RemoteExecutionService: the launcher sessions' remote road over the real
// client (RemoteExecutor through the shared RemoteConnectionManager).
// Installed once at start-up:
//
//     vazu::RemoteExecution::install(std::make_shared<vazu::remote::RemoteExecutionService>());
//
// Main thread, as RemoteExecution requires.

#include "execution/RemoteExecution.h"

namespace vazu::remote {

class RemoteConnectionManager;

class RemoteExecutionService final : public RemoteExecution {
public:
    // Null: the shared manager.
    explicit RemoteExecutionService(RemoteConnectionManager *manager = nullptr);

    void execute(const QString &command, const RemoteHost &host, RemoteCommandKind kind, double timeout,
                 Completion completion) override;
    void cleanupStaleTransport(const QString &hostId, std::function<void(bool closed)> done) override;

private:
    RemoteConnectionManager *manager_;
};

} // namespace vazu::remote
