#pragma once

// RemoteExecution: what a launcher session needs of the remote client, as
// an interface the remote code implements (it depends on this library, not
// the other way round), installed once at start-up:
//
//     RemoteExecution::install(std::make_shared<MyRemoteExecution>());
//
// Both operations are called on the main thread and call back on the main
// thread, exactly once.
//
// - execute: runs `command` on `host` as `kind`, waiting for the host's
//   result up to `timeout` plus 2 s; gives the output, or a RemoteExecError.
// - cleanupStaleTransport: drops and closes the plain transport cached for
//   the host identifier (logging "🧹 [Remote] stale transport cleaned for
//   <id>" when there was one); never fails. `done` tells whether an open
//   transport was closed: only then does the caller give the host a moment
//   before the next connection.
//
// Without an installed implementation every remote run fails with a
// connection error.

#include "execution/RemoteCommandKind.h"
#include "execution/RemoteExecError.h"
#include "stores/RemoteHost.h"

#include <QString>

#include <functional>
#include <memory>
#include <variant>

namespace vazu {

class RemoteExecution {
public:
    using Outcome = std::variant<QString, RemoteExecError>;
    using Completion = std::function<void(Outcome)>;

    virtual ~RemoteExecution() = default;

    virtual void execute(const QString &command, const RemoteHost &host, RemoteCommandKind kind, double timeout,
                         Completion completion) = 0;
    virtual void cleanupStaleTransport(const QString &hostId, std::function<void(bool closed)> done) = 0;

    static void install(std::shared_ptr<RemoteExecution> implementation);
    // The installed implementation, or one that fails every run.
    static std::shared_ptr<RemoteExecution> shared();
};

// The remote road as the launcher and the Shortcuts actions take it: clean up
// the host's stale transport (waiting 200 ms only when one was closed), run;
// on a connection error print "⚠️ [Remote] Connection error, retrying once.
// Error: " and the reason, clean up again, wait 500 ms and run once more.
// Called on the main thread; `completion` is called once.
void runRemoteRetryingOnce(std::shared_ptr<RemoteExecution> remote, const QString &command, const RemoteHost &host,
                           RemoteCommandKind kind, double timeout, RemoteExecution::Completion completion);

} // namespace vazu
