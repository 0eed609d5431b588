#pragma once

#include <QString>

#include <optional>

namespace vazu {

// Commands run without a terminal, so programs that need one (editors,
// pagers, interpreters, shells, bare remote logins) are refused before they
// run, and the failure texts of such programs are recognised afterwards.
//
//     InteractiveCommand::isInteractiveCommand("vim notes.txt")        -> true
//     InteractiveCommand::isInteractiveCommand("vim notes.txt | cat")  -> false
//     InteractiveCommand::isInteractiveCommand("ssh host uptime")      -> false
//     InteractiveCommand::isInteractiveError("stdin is not a tty")     -> true
//
// A text heuristic: runs no program, touches no file; any thread.
class InteractiveCommand {
public:
    InteractiveCommand() = delete;

    // True when the (final, single-line) command must be refused.
    static bool isInteractiveCommand(const QString &command);

    // The unquoted, unescaped characters of the line: quoted text cannot
    // make a command look piped or redirected.
    static QString stripQuotedParts(const QString &line);

    // For an ssh, sftp or scp segment: true when it carries a remote command
    // (ssh) or enough operands (sftp, scp); nothing for other programs.
    static std::optional<bool> remoteLoginHasCommand(const QString &segment);

    // True when an error's description says that a terminal was needed.
    static bool isInteractiveError(const QString &description);
};

} // namespace vazu
