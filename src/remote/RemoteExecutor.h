#pragma once

// RemoteExecutor: runs one command on a saved remote host and gives its
// output as text. Each call takes a fresh channel from the connection
// manager, sends a ping (the frame by which the host binds the connection),
// then the command: kind `command` as `exec`, every other kind as an
// "exec-v2" request; it collects the host's output for the command until
// `done`, an `error`, a channel error, the connection's end or timeout + 2 s,
// and always gives the channel back.
//
//     RemoteExecutor::execute(manager, "printf abc", host, RemoteCommandKind::command, 10,
//                             [](RemoteExecution::Outcome outcome) { ... });
//
// Results: the output (both streams merged, at most 10 MiB and the
// truncation notice as a local run keeps it, see OutputBuffer; decoded as
// UTF-8 with U+FFFD for every invalid sequence); commandFailed(status, output or the
// "error.exit.code" text) for a non-zero status; server(text) for the host's
// error, a channel error, the timeout ("error.remote.timeout") or a
// connection lost after the command went out (the output that had arrived
// above the reason); connection(text) only when nothing of the command was
// sent, so that the road's one retry never delivers a command twice. When
// the command follows the ping is commandStart's choice: a host that signed
// in by authVersion 2 (ours) answers the binding ping with a pong, and gets
// the command on that pong (or after 300 ms when none comes); any other
// host gets it after the first version's own 300 ms pause, which it may
// need to bind the connection first, and no wait is added to that. To a
// host of the second version the ping leaves as soon as the socket is
// open, and the command from the client transports' thread on the pong
// (unless the pause ended first): neither waits for a turn of the main
// thread, which hears of both by posts. A
// channel refused under a cached key before the command went out (the host
// forgot the key) drops the key and runs once more. The timer is precise, and an end from the host at or after the
// limit gives the timeout text too.
//
// Main thread (the handlers only post there); the completion is called
// there exactly once.

#include "execution/RemoteCommandKind.h"
#include "execution/RemoteExecution.h"
#include "stores/RemoteHost.h"

namespace vazu::remote {

class RemoteConnectionManager;

class RemoteExecutor {
public:
    RemoteExecutor() = delete;

    static constexpr int v1CommandDelayMs = 300;

    // When a new channel's command follows its ping.
    enum class CommandStart {
        afterPong,  // on the host's pong, or after v1CommandDelayMs when none comes
        afterPause, // after v1CommandDelayMs, the first version's pause
    };
    static CommandStart commandStart(bool orderedHost);

    static void execute(RemoteConnectionManager &manager, const QString &command, const RemoteHost &host,
                        RemoteCommandKind kind, double timeout, RemoteExecution::Completion completion);
};

} // namespace vazu::remote
