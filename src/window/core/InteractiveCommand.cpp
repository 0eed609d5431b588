/*
 * Judges from a command line's text whether it will want a terminal, and from an error text
 * whether a program failed for lack of one. isInteractiveCommand takes the first piece of a
 * pipeline and asks in turn whether it is a remote login, a listed program, or a command with an
 * interactive option. Pipes, redirections and options are looked for in a copy without quoted
 * parts, so that such characters inside an argument don't count.
 */
#include "window/core/InteractiveCommand.h"

#include "window/core/ANSIParser.h"

#include <QSet>
#include <QStringList>

#include <array>

namespace vazu {

namespace {

const std::array<QLatin1StringView, 29> kPrograms = {
    QLatin1StringView("vim"),     QLatin1StringView("vi"),     QLatin1StringView("nano"),
    QLatin1StringView("emacs"),   QLatin1StringView("top"),    QLatin1StringView("htop"),
    QLatin1StringView("less"),    QLatin1StringView("more"),   QLatin1StringView("telnet"),
    QLatin1StringView("ftp"),     QLatin1StringView("python"), QLatin1StringView("python3"),
    QLatin1StringView("ipython"), QLatin1StringView("irb"),    QLatin1StringView("node"),
    QLatin1StringView("mysql"),   QLatin1StringView("psql"),   QLatin1StringView("sqlite3"),
    QLatin1StringView("gdb"),     QLatin1StringView("lldb"),   QLatin1StringView("bc"),
    QLatin1StringView("dc"),      QLatin1StringView("sh"),     QLatin1StringView("bash"),
    QLatin1StringView("zsh"),     QLatin1StringView("fish"),   QLatin1StringView("mail"),
    QLatin1StringView("mutt"),    QLatin1StringView("pine"),
};

// Must be lower case, as isInteractiveError lowers the description before searching it.
const std::array<QLatin1StringView, 9> kFailurePhrases = {
    QLatin1StringView("not a terminal"),
    QLatin1StringView("requires a tty"),
    QLatin1StringView("a terminal is required"),
    QLatin1StringView("no tty present"),
    QLatin1StringView("stdin is not a tty"),
    QLatin1StringView("inappropriate ioctl"),
    QLatin1StringView("can't be run in this context"),
    QLatin1StringView("cannot be run in this context"),
    QLatin1StringView("unable to open /dev/tty"),
};

// Case matters: ssh's -c takes a value, -C does not. An option with its value attached, such as
// -p22, isn't in the set and rightly counts as one word.
const QSet<QString> &sshOptionsWithArgument()
{
    static const QSet<QString> options = {
        QStringLiteral("-b"), QStringLiteral("-c"), QStringLiteral("-D"), QStringLiteral("-E"), QStringLiteral("-e"),
        QStringLiteral("-F"), QStringLiteral("-I"), QStringLiteral("-i"), QStringLiteral("-J"), QStringLiteral("-L"),
        QStringLiteral("-l"), QStringLiteral("-m"), QStringLiteral("-O"), QStringLiteral("-o"), QStringLiteral("-p"),
        QStringLiteral("-Q"), QStringLiteral("-R"), QStringLiteral("-S"), QStringLiteral("-W"), QStringLiteral("-w"),
    };
    return options;
}

} // namespace

// Drops quote marks with all they enclose, and a backslash with the character after it, so \| is
// no pipe and \" opens no quote. For grep "a|b" x the result is grep and x with two spaces
// between; an unclosed quote drops the rest of the line.
QString InteractiveCommand::stripQuotedParts(const QString &line)
{
    QString out;
    out.reserve(line.size());
    bool inSingle = false;
    bool inDouble = false;
    bool escaped = false;
    for (QChar c : line) {
        if (escaped) {
            escaped = false;
        } else if (c == u'\\') {
            escaped = true;
        } else if (c == u'\'' && !inDouble) {
            inSingle = !inSingle;
            inDouble = false;
        } else if (c == u'"' && !inSingle) {
            inDouble = !inDouble;
            inSingle = false;
        } else if (!inSingle && !inDouble) {
            out += c;
        }
    }
    return out;
}

// Gives nullopt when the program is no remote login tool, which sends the caller on to its other
// tests. For ssh the first operand is the host and a second one begins the remote command.
std::optional<bool> InteractiveCommand::remoteLoginHasCommand(const QString &segment)
{
    const QStringList words = segment.split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty())
        return std::nullopt;
    const QString program = words.front().toLower();
    if (program == QLatin1String("ssh")) {
        int operands = 0;
        for (qsizetype i = 1; i < words.size(); ++i) {
            if (words[i].startsWith(u'-')) {
                // Without this skip, "ssh -p 22 host" would count 22 and host as two operands and
                // pass for a login with a command. Stepping past the last word just ends the loop.
                if (sshOptionsWithArgument().contains(words[i]))
                    ++i; // its value
                continue;
            }
            ++operands;
        }
        return operands >= 2;
    }
    if (program == QLatin1String("sftp") || program == QLatin1String("scp"))
        return words.size() >= 3;
    return std::nullopt;
}

bool InteractiveCommand::isInteractiveCommand(const QString &command)
{
    const QString unquoted = stripQuotedParts(command);
    const bool piped = unquoted.contains(u'|');
    const bool redirected = unquoted.contains(u'>') || unquoted.contains(u'<');

    QString segment;
    const QStringList pieces = command.split(u'|', Qt::SkipEmptyParts);
    segment = (pieces.isEmpty() ? command : pieces.front()).trimmed();

    // A remote login is settled here, before pipes and redirections are considered: "ssh host" is
    // interactive, "ssh host ls" is not.
    if (const std::optional<bool> remote = remoteLoginHasCommand(segment))
        return !*remote;

    for (QLatin1StringView program : kPrograms) {
        // The name must be the whole segment or be followed by a space, so "vi notes" matches vi
        // but "view notes" doesn't. The size test keeps the index in range.
        if (segment == program
            || (segment.startsWith(program) && segment.size() > program.size() && segment[program.size()] == u' '))
            return !piped && !redirected;
    }
    // The surrounding spaces keep longer words such as -in from matching.
    return unquoted.contains(QLatin1String(" -i ")) || unquoted.contains(QLatin1String(" --interactive "));
}

bool InteractiveCommand::isInteractiveError(const QString &description)
{
    const QString text = ANSIParser::stripANSI(description).toLower();
    for (QLatin1StringView phrase : kFailurePhrases) {
        if (text.contains(phrase))
            return true;
    }
    return false;
}

} // namespace vazu
