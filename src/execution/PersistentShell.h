#pragma once

// PersistentShell: one long-lived login zsh per launcher window, so that the
// working directory, variables, functions and options of one command are
// still there for the next.
//
//     auto shell = std::make_shared<PersistentShell>(workingDirectory);
//     shell->setOnCWDChange([](const QString &cwd) { ... }); // main thread
//     shell->setOnCrash([](bool beforeFirstCommand) { ... }); // main thread
//     shell->start();
//     shell->execute("cd /tmp", 10.0, [](ExecResult<PersistentShell::ShellResult> r) { ... });
//     shell->interrupt();
//     shell->stop();                                        // blocks until stopped
//
// The shell has no terminal. A bootstrap script reads framed commands from
// the shell's standard input:
//
//     __ZL_MARKER_SET__ <marker>
//     __ZL_BEGIN__
//     <the command, any number of lines>
//     __ZL_END__
//
// evaluates each one with its standard input from /dev/null (so `cat` or
// `read` cannot eat the next frame), and answers with the reply line
// "\n<marker>:<status>:<cwd>\n" on standard output, where <cwd> is the
// shell's current folder as the `pwd` builtin knows it (an assigned or
// unset PWD does not change it). One command at a time: a second one while
// one is pending fails with -2 "会话正忙".
//
// Interrupt (cancel, and the time limit): SIGINT goes to the shell's process
// group, as a terminal's interrupt key would send it to the foreground job.
// The running program ends; the shell traps the signal and aborts the rest of
// the command line (it turns on ERR_RETURN and returns from the function that
// evaluates the command, so every enclosing function and list unwinds), then
// writes its reply line with status 130. The shell itself survives with its
// working directory, variables and functions.
//
// The commands are evaluated in one long-running function (a function call
// per command would cost more than the rest of a round trip), but read as
// if typed at a prompt: $0 is the shell's, the positional parameters are
// the shell's and what `set --` or `shift` leave of them is there for the
// next command, options it sets for good (`setopt KSH_ARRAYS`, `emulate sh`,
// a new IFS) stay set without changing how the shell reads the frames or
// replies, `return` (or a failure under ERR_RETURN) ends the command
// line with its status, ERR_EXIT never ends the shell, and an EXIT trap set
// at the command's top level fires when the shell exits. What zsh gives no
// way around: `typeset`/`local` without -g at a command's top level make
// variables of that function, kept for the next commands until one ends
// early (by `return`, ERR_RETURN or an interrupt), and `trap` with no
// arguments does not list the EXIT trap (zsh hides it inside functions).
// A command that ignores the interrupt is failed with 15 two seconds after
// its limit, and the shell is replaced by a fresh one in the last directory.
//
// The extra PATH folders are escaped for the double-quoted context of the
// script, so no folder name can run code. Each stream keeps at most 10 MiB
// per command (see OutputBuffer); the reply line is still recognised in
// output beyond the cap.
//
// All state belongs to the shell's serial queue (base::SerialQueue). When the
// queue is idle, a short command is sent and output is taken in on the
// calling thread (the caller's; the main loop's, which watches the shell's
// pipes) instead of waking the queue's own thread: still one step at a time
// and in order, but a round trip that wakes only the shell and the main
// thread. Output that arrives while the main loop is held up (by stop(),
// say) waits in the pipe; the shell's end and its time limits do not wait
// for the main loop.

#include "execution/ExecResult.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace base {
class SerialQueue;
}

namespace vazu {

class PersistentShell {
public:
    struct ShellResult {
        QString output;
        int exitCode = 0;
        QString cwd;
    };
    using Completion = std::function<void(ExecResult<ShellResult>)>;

    explicit PersistentShell(const QString &workingDirectory);
    ~PersistentShell(); // SIGKILL to the shell's group at once
    PersistentShell(const PersistentShell &) = delete;
    PersistentShell &operator=(const PersistentShell &) = delete;

    // Set right after construction; called on the main thread. onCrash
    // reports that the shell process ended by itself, and whether that was
    // before any command was sent to it (a start-up file that exits, say) or
    // later (a command's `exit`); onCWDChange gives the working directory
    // after every completed command (before its completion runs).
    void setOnCrash(std::function<void(bool beforeFirstCommand)> callback);
    void setOnCrash(std::function<void()> callback);
    void setOnCWDChange(std::function<void(const QString &)> callback);

    void start(std::function<void()> completion = {});
    void execute(const QString &command, double timeLimit, Completion completion);
    void interrupt();
    // Blocks until the shell's queue has stopped the process. Never call it
    // from a completion of this shell's queue.
    void stop();

    // The bootstrap with the PATH suffix put in, escaped.
    static QString bootstrapScript(const QString &pathSuffix);
    // `text` written so that zsh reads it literally inside double quotes.
    static QString escapeForDoubleQuotes(const QString &text);
    // UTF-8 of `text`, or nothing when it holds an unpaired surrogate.
    static std::optional<QByteArray> encodeUtf8Strictly(const QString &text);

private:
    struct Core;
    std::shared_ptr<Core> core_;
    std::shared_ptr<base::SerialQueue> queue_;
};

} // namespace vazu
