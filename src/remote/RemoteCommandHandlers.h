#pragma once

// RemoteCommandHandlers: what the host does with each message of a bound
// channel.
//
//     exec                     shell run             needs execCommand
//     custom "exec-v2" kind    command / workflow /  execCommand / runWorkflow /
//                              sudo / alias /        sudoCommand / modifyAliases /
//                              history / file        modifyHistory / fileAccess
//     any other kind text      shell run             execCommand
//     cancel, ping, others     ignored
//
// A refusal of the access policy is one error reply and nothing runs. The
// shell run is "<shell> -l -c CMD" with standard input /dev/null in its own
// process group; the administrator run is "<elevate> <shell> -l -c CMD"
// (pkexec, the command as an argument of its own, never re-quoted). Each run
// sends its output in the order read, then done (exit status, "/") once the
// process has exited and both pipes are drained; a run still going when the
// request's timeout plus 2 s has passed is ended (its whole group, and done
// follows as soon as the process has gone, with the signal's number). Runs
// are CapturedRuns with an output sink. Replies go out through the
// channel's own ordered queue. A text reply too large for one frame becomes
// an error reply.
//
// Backpressure: while a channel's unsent output (what a run handed over and
// the channel has not taken yet, plus what its transport has not sent) is
// above outputBacklogLimit, the run stops reading its pipes, so a command
// that writes without end (`yes`) blocks on its full pipe instead of
// growing this process; reading resumes once the backlog is down to
// outputBacklogResume (looked at every 10 ms while paused). A slow client
// therefore holds a run back, and the request's timeout still ends it.
//
// File writes are atomic (temporary file, flushed, renamed over the path): a
// symbolic link at the path is replaced by the new file and its target is
// left alone. A write into this program's own settings, data or autostart
// folders (symbolic links and ".." resolved, see OwnFolders) is refused: it
// would let a client grant itself more (the access policy) or start code at
// login. Reads and listings stay allowed, and the rest of the account stays
// writable: file access amounts to control of the account all the same. The blocked words of the policy are a
// convenience filter, not a security boundary: a shell command can always spell a word another way.
//
// handle() may be called from any thread and never blocks: requests are
// taken up in order on one background queue (spawning, the sub-commands),
// the processes' handlers run on the process reactor, the alias store on the
// GUI thread.

#include "corvessan/ClientMessage.h"
#include "corvessan/SecureChannel.h"

#include <QSet>
#include <QString>

#include <memory>
#include <mutex>
#include <vector>

namespace vazu {
class AliasStore;
class CommandHistory;
class RemoteAccessPolicyStore;
} // namespace vazu

namespace vazu::remote {

class RemoteCommandHandlers : public std::enable_shared_from_this<RemoteCommandHandlers> {
public:
    struct Options {
        QString shell = QStringLiteral("/bin/zsh");
        QString elevate = QStringLiteral("/usr/bin/pkexec");
        // Empty: the shared stores.
        RemoteAccessPolicyStore *policy = nullptr;
        AliasStore *aliases = nullptr;
        CommandHistory *history = nullptr;
        // Where file writes are refused; empty: this program's own
        // settings, data and autostart folders (OwnFolders).
        QStringList ownFolders;
    };

    static constexpr int historyListDefault = 50;
    static constexpr int historyListMax = 500;
    static constexpr int historySearchDefault = 20;
    static constexpr int historySearchMax = 200;
    static constexpr qint64 outputBacklogLimit = 4 * 1024 * 1024;
    static constexpr qint64 outputBacklogResume = 2 * 1024 * 1024;

    static std::shared_ptr<RemoteCommandHandlers> create(Options options);

    // `client` names the paired client the channel belongs to (its token
    // hash): its runs end with it (endRunsOf).
    void handle(const corvessan::ClientMessage &message, const std::shared_ptr<corvessan::SecureChannel> &channel,
                const QString &client = {});

    // Ends every run still going (its whole process group) and sends nothing
    // more for them: the server is stopping.
    void stopAll();

    // A client removed from the paired clients: its runs still going, on any
    // of its channels, end (their process groups get SIGTERM, then SIGKILL
    // revokedKillAfter seconds later) and send nothing more, and a request of
    // it still waiting to start never starts.
    void endRunsOf(const QString &client);
    static constexpr double revokedKillAfter = 1.0;

    // Whether a text reply of `size` bytes fits one frame.
    static bool fitsOneFrame(qsizetype size);

private:
    explicit RemoteCommandHandlers(Options options);

    using Channel = std::shared_ptr<corvessan::SecureChannel>;
    void runProcess(const QString &program, const QStringList &arguments, const QString &id, double timeout,
                    const Channel &channel, const QString &client);
    void stopRuns(const std::vector<std::shared_ptr<struct ProcessRun>> &runs, double killAfter);
    void handleAlias(const QString &text, const QString &id, const Channel &channel);
    void handleHistory(const QString &text, const QString &id, const Channel &channel);
    void handleFile(const QString &text, const QString &id, const Channel &channel);

    Options options_;
    std::mutex runsLock_; // guards runs_ and revoked_
    std::vector<std::weak_ptr<struct ProcessRun>> runs_;
    QSet<QString> revoked_;
};

// Replies of the handlers.
void sendError(const std::shared_ptr<corvessan::SecureChannel> &channel, const std::optional<QString> &id,
               const QString &message);
void sendText(const std::shared_ptr<corvessan::SecureChannel> &channel, const QString &id, const QByteArray &bytes);

} // namespace vazu::remote
