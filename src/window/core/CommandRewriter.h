#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace vazu {

// Text transformations applied to a typed line before it runs, and the shell
// quoting used wherever a path is put into a command line (completions,
// dropped files, rewritten lines).
//
//     CommandRewriter::shellQuote("My Files")                    -> "\"My Files\""
//     CommandRewriter::shellQuote("a'b", ShellFamily::fish)      -> "'a\\'b'"
//     CommandRewriter::shellQuotePath("~/My Files/")             -> "~/\"My Files/\""
//     CommandRewriter::shellJoin({"/tmp/a", "/tmp/b c"})         -> "/tmp/a \"/tmp/b c\""
//     CommandRewriter::rewriteAppBundlePath("  /opt/X.app  ")    -> "xdg-open /opt/X.app"   (if it is a bundle)
//
// Pipeline order (CommandViewModel): rewriteAppBundlePath, rewriteAppName,
// workflow expansion, alias expansion.
class CommandRewriter {
public:
    CommandRewriter() = delete;

    // How a shell reads quotes. POSIX shells (sh, dash, bash, zsh, ksh)
    // take double quotes with \ " $ ` escaped; csh and tcsh, and fish, only
    // treat single quotes as fully literal, each with its own escapes.
    enum class ShellFamily { posix, csh, fish };

    // The family of a shell program, by its file name (csh, tcsh; fish;
    // everything else is POSIX).
    static ShellFamily shellFamilyForPath(const QString &shellPath);
    // The family of the shell commands run in: the "vazu.shell.path"
    // setting, or /bin/zsh when that is no executable file.
    static ShellFamily currentShellFamily();

    // True when every character is a letter, a number or one of "_-./~@+"
    // (such a word needs no quotes in any family).
    static bool isShellSafe(const QString &word);

    // One word as one shell word: unchanged when safe (or empty), else
    // quoted for the family.
    static QString shellQuote(const QString &word, ShellFamily family = ShellFamily::posix);
    // Like shellQuote, but a leading "~/" (or "~user/") stays outside the
    // quotes so that the shell still expands it.
    static QString shellQuotePath(const QString &path, ShellFamily family = ShellFamily::posix);
    // shellQuote of each word, joined with single spaces.
    static QString shellJoin(const QStringList &words, ShellFamily family = ShellFamily::posix);

    // The text without one enclosing pair of double or single quotes, when
    // the same quote does not occur inside; else unchanged.
    static QString unquotePath(const QString &text);

    // The trimmed line, or an open command when the whole line (after
    // unquoting) is the path of an existing application bundle, or of
    // something inside one (".app/Contents/..." opens the innermost bundle).
    // Lines that begin with "open " or "start " (any case) are only trimmed.
    // A relative path is taken against workingDirectory; "~" is expanded.
    static QString rewriteAppBundlePath(const QString &line, const QString &workingDirectory,
                                        ShellFamily family = ShellFamily::posix);

    // Finds an application bundle by name (PathStore::findAppBundle).
    using BundleFinder = std::function<std::optional<QString>(const QString &name)>;

    // A line that is only a name of a bundle in the user's extra folders
    // becomes an open command for that bundle. Names with "/" and lines with
    // arguments are left alone (the desktop opener cannot be told which
    // application to open a file with).
    static QString rewriteAppName(const QString &line, const BundleFinder &finder,
                                  ShellFamily family = ShellFamily::posix);

    // The program the rewrites emit.
    static QString openCommand();
};

} // namespace vazu
