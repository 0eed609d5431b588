/*
 * Quotes words for the shell and turns a typed line that names an application bundle into a
 * command that opens it. Quoting goes through shellQuote, which hands back safe words untouched
 * and passes the rest to one of three quoters picked by shell family. The two rewrites look at the
 * whole line and give it back, at most trimmed, unless it matches; the path they emit goes through
 * shellQuotePath. No state is kept between calls.
 */
#include "window/core/CommandRewriter.h"

#include "platform/HomeFolder.h"
#include "stores/AppSettings.h"
#include "stores/PathStore.h"

#include <QDir>
#include <QFileInfo>

namespace vazu {

namespace {

// ASCII is checked against a fixed list because the shell's special characters lie there. Above
// it, letters and numbers of any script pass, while a no-break space, for example, makes the word
// get quotes.
bool isSafeChar(char32_t c)
{
    if (c < 0x80) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
               || c == '.' || c == '/' || c == '~' || c == '@' || c == '+';
    }
    return QChar::isLetterOrNumber(c);
}

QString quotePosix(const QString &word)
{
    QString out;
    out.reserve(word.size() + 8);
    out += u'"';
    for (QChar c : word) {
        // Inside double quotes the shell still acts on these four characters, so each gets a
        // backslash: a$b c becomes "a\$b c".
        if (c == u'\\' || c == u'"' || c == u'$' || c == u'`')
            out += u'\\';
        out += c;
    }
    out += u'"';
    return out;
}

// csh and tcsh: single quotes are literal except for history substitution
// ("!", escaped with a backslash even inside them) and line feeds, which must
// be escaped; a single quote closes, is escaped outside, and reopens.
QString quoteCsh(const QString &word)
{
    QString out;
    out.reserve(word.size() + 8);
    out += u'\'';
    for (QChar c : word) {
        // Closing, escaping and reopening turns it's into 'it'\''s'.
        if (c == u'\'')
            out += QStringLiteral("'\\''");
        else if (c == u'!')
            out += QStringLiteral("\\!");
        else if (c == u'\n')
            out += QStringLiteral("\\\n");
        else
            out += c;
    }
    out += u'\'';
    return out;
}

// fish: inside single quotes only \\ and \' are escapes.
QString quoteFish(const QString &word)
{
    QString out;
    out.reserve(word.size() + 8);
    out += u'\'';
    for (QChar c : word) {
        if (c == u'\\' || c == u'\'')
            out += u'\\';
        out += c;
    }
    out += u'\'';
    return out;
}

} // namespace

CommandRewriter::ShellFamily CommandRewriter::shellFamilyForPath(const QString &shellPath)
{
    const QString name = QFileInfo(shellPath).fileName();
    if (name == QLatin1String("csh") || name == QLatin1String("tcsh"))
        return ShellFamily::csh;
    if (name == QLatin1String("fish"))
        return ShellFamily::fish;
    return ShellFamily::posix;
}

CommandRewriter::ShellFamily CommandRewriter::currentShellFamily()
{
    QString shell = AppSettings::shellPath();
    // The answer has to match the shell that will read the line, since each family reads quotes
    // and escapes by its own rules.
    const QFileInfo info(shell);
    if (!info.isFile() || !info.isExecutable())
        shell = QStringLiteral("/bin/zsh");
    return shellFamilyForPath(shell);
}

bool CommandRewriter::isShellSafe(const QString &word)
{
    const qsizetype n = word.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = word[i].unicode();
        // A character beyond U+FFFF takes two code units. They are joined first, since a surrogate
        // on its own is neither letter nor number and would force quotes on a safe word.
        if (QChar::isHighSurrogate(c) && i + 1 < n && word[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(word[i], word[i + 1]);
            ++i;
        }
        if (!isSafeChar(c))
            return false;
    }
    return true;
}

QString CommandRewriter::shellQuote(const QString &word, ShellFamily family)
{
    if (isShellSafe(word))
        return word;
    switch (family) {
    case ShellFamily::csh:
        return quoteCsh(word);
    case ShellFamily::fish:
        return quoteFish(word);
    case ShellFamily::posix:
        break;
    }
    return quotePosix(word);
}

QString CommandRewriter::shellQuotePath(const QString &path, ShellFamily family)
{
    if (isShellSafe(path) || !path.startsWith(u'~'))
        return shellQuote(path, family);
    // For ~/My Files/ slash is 1, so tilde is ~/ and rest is My Files/, the only part quoted. If
    // the part up to the slash itself needs quotes, the path is quoted whole and the tilde stays
    // literal.
    const qsizetype slash = path.indexOf(u'/');
    const QString tilde = slash < 0 ? path : path.left(slash + 1);
    if (!isShellSafe(tilde))
        return shellQuote(path, family);
    const QString rest = path.mid(tilde.size());
    return tilde + (rest.isEmpty() ? QString() : shellQuote(rest, family));
}

QString CommandRewriter::shellJoin(const QStringList &words, ShellFamily family)
{
    QStringList quoted;
    quoted.reserve(words.size());
    for (const QString &word : words)
        quoted.append(shellQuote(word, family));
    return quoted.join(u' ');
}

QString CommandRewriter::unquotePath(const QString &text)
{
    // Two characters are needed, so that a lone quote is not taken as both ends.
    if (text.size() < 2)
        return text;
    const QChar first = text.front();
    if ((first == u'"' || first == u'\'') && text.back() == first) {
        const QString inner = text.mid(1, text.size() - 2);
        if (!inner.contains(first))
            return inner;
    }
    return text;
}

QString CommandRewriter::openCommand()
{
    return QStringLiteral("xdg-open");
}

QString CommandRewriter::rewriteAppBundlePath(const QString &line, const QString &workingDirectory, ShellFamily family)
{
    const QString t = line.trimmed();
    const QString lower = t.toLower();
    if (lower.startsWith(QLatin1String("open ")) || lower.startsWith(QLatin1String("start ")))
        return t;

    const QString p = unquotePath(t);
    QString bundle;
    // /opt/X.app/Contents/MacOS/run has its last .app at index 6, so the first 10 characters,
    // /opt/X.app, are kept.
    if (p.endsWith(QLatin1String(".app")) || p.endsWith(QLatin1String(".app/")))
        bundle = p;
    else if (p.contains(QLatin1String(".app/Contents/")))
        bundle = p.left(p.lastIndexOf(QLatin1String(".app")) + 4);
    else
        return t;

    // Only a line that is itself the path of a bundle on disk is opened;
    // "ls X.app" or "echo build.app" run as typed.
    QString resolved = platform::expandTilde(bundle);
    if (QDir::isRelativePath(resolved))
        resolved = QDir(workingDirectory.isEmpty() ? platform::homeFolder() : workingDirectory).filePath(resolved);
    if (!PathStore::isAppBundle(resolved))
        return t;
    // The path goes out unresolved: a tilde is left for the shell, and a relative path holds only
    // if the command runs in the folder it was checked against.
    return openCommand() + u' ' + shellQuotePath(bundle, family);
}

QString CommandRewriter::rewriteAppName(const QString &line, const BundleFinder &finder, ShellFamily family)
{
    // Any space, even a leading one, returns the line unchanged, as does an empty finder.
    const qsizetype space = line.indexOf(u' ');
    const QString name = space < 0 ? line : line.left(space);
    if (name.isEmpty() || name.contains(u'/') || space >= 0 || !finder)
        return line;
    const std::optional<QString> found = finder(name);
    if (!found)
        return line;
    return openCommand() + u' ' + shellQuotePath(*found, family);
}

} // namespace vazu
