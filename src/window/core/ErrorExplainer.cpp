/*
 * Turns a failed command's output into a localized explanation, or an empty string when the text
 * fits no known failure or explanations are off. errorExplanation gets a category from
 * classifyError and looks up its text through keyFor. For a missing command, classifyError also
 * has extractMissingCommandName find the name, first with patterns, then by walking over tokens;
 * on both routes isPlausibleCommandName refuses shell names, message words and plain numbers. The
 * phrase tests need lower-cased text without escape sequences, which classifyError prepares once
 * for the steps after it. Nothing but constant tables is kept between calls.
 */
#include "window/core/ErrorExplainer.h"

#include "platform/Localization.h"
#include "stores/AppSettings.h"
#include "window/core/ANSIParser.h"

#include <QRegularExpression>
#include <QSet>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <limits>

namespace vazu {

namespace {

using Kind = ErrorExplainer::ErrorCategory::Kind;

// The search is case-sensitive and callers pass lower-case phrases, so the text must be
// lower-cased already: "Permission denied" as printed would not match.
bool containsAny(const QString &text, std::initializer_list<const char *> phrases)
{
    for (const char *phrase : phrases) {
        if (text.contains(QLatin1StringView(phrase)))
            return true;
    }
    return false;
}

// Words that surround the name in shell messages and are never taken for it: shells, pieces of the
// phrases, and tags such as "(eval)", listed with their parentheses too because tokenizeErrorText
// doesn't split there. Entries must be lower case, since the lookup lowers the candidate first.
const QSet<QString> &stopWords()
{
    static const QSet<QString> words = {
        QStringLiteral("zsh"),     QStringLiteral("bash"),      QStringLiteral("sh"),     QStringLiteral("fish"),
        QStringLiteral("dash"),    QStringLiteral("ksh"),       QStringLiteral("csh"),    QStringLiteral("tcsh"),
        QStringLiteral("command"), QStringLiteral("unknown"),   QStringLiteral("not"),    QStringLiteral("found"),
        QStringLiteral("path"),    QStringLiteral("no"),        QStringLiteral("such"),   QStringLiteral("file"),
        QStringLiteral("or"),      QStringLiteral("directory"), QStringLiteral("(eval)"), QStringLiteral("(command)"),
        QStringLiteral("(anon)"),  QStringLiteral("eval"),      QStringLiteral("anon"),
    };
    return words;
}

// Words that show where a message's fixed phrase begins. They are all stop words too, so the
// search around a marker can't return a marker as the name; a word added here belongs in
// stopWords() as well.
const QSet<QString> &markerTokens()
{
    static const QSet<QString> tokens = {QStringLiteral("command"), QStringLiteral("unknown"), QStringLiteral("not"),
                                         QStringLiteral("found"), QStringLiteral("path")};
    return tokens;
}

// Whether the text is a whole number, with an optional sign, that fits a signed 64-bit integer.
// Empty text, a lone sign and a number beyond that range give false.
bool isSignedDecimal(const QString &text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return false;
    // Magnitudes up to 2^63 (the negative end) are representable.
    const std::uint64_t limit = negative ? std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1
                                         : std::uint64_t(std::numeric_limits<std::int64_t>::max());
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        const unsigned digit = c - u'0';
        // Tested before multiplying, so the value never wraps. With the positive limit
        // 9223372036854775807 and a value of 922337203685477580, a next digit 7 passes, as (limit
        // - 7) / 10 is that same value; for 8 the quotient is one less and the number is refused.
        if (value > (limit - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    return true;
}

// Cleans both ends only, because \S+ in the patterns captures quotes and colons along with the
// name: 'foo': becomes foo, while a:b stays whole. A name made of nothing else becomes empty,
// which isPlausibleCommandName refuses.
QString trimNameCharacters(QString name)
{
    auto strip = [](QChar c) { return c == u':' || c == u'"' || c == u'\'' || c == u'`'; };
    qsizetype start = 0;
    qsizetype end = name.size();
    while (start < end && strip(name[start]))
        ++start;
    while (end > start && strip(name[end - 1]))
        --end;
    return name.mid(start, end - start);
}

QString keyFor(Kind kind)
{
    switch (kind) {
    case Kind::notFound:
        return QStringLiteral("error.explain.not.found");
    case Kind::permissionDenied:
        return QStringLiteral("error.explain.permission");
    case Kind::noSuchFile:
        return QStringLiteral("error.explain.no.file");
    case Kind::sudoRequired:
        return QStringLiteral("error.explain.sudo.required");
    case Kind::network:
        return QStringLiteral("error.explain.network");
    case Kind::disk:
        return QStringLiteral("error.explain.disk");
    case Kind::syntax:
        return QStringLiteral("error.explain.syntax");
    case Kind::none:
        break;
    }
    return QString();
}

} // namespace

QString ErrorExplainer::errorExplanation(const QString &text)
{
    return errorExplanation(text, AppSettings::explainErrors());
}

QString ErrorExplainer::errorExplanation(const QString &text, bool explainErrors)
{
    if (!explainErrors)
        return QString();
    const ErrorCategory category = classifyError(text);
    if (category.kind == Kind::none)
        return QString();
    // The name comes from the failing program's output: it is an argument,
    // never part of the format.
    if (category.kind == Kind::notFound)
        return platform::localizedFormat(keyFor(category.kind), category.name);
    return platform::localized(keyFor(category.kind));
}

ErrorExplainer::ErrorCategory ErrorExplainer::classifyError(const QString &text)
{
    const QString t = ANSIParser::stripANSI(text).toLower();
    // A bare "not found" is too common to mean a missing command, so it counts only with "command"
    // or "(eval)" somewhere in the text; "404 not found" falls through to the later groups.
    if (containsAny(t, {"command not found", "unknown command", "not found in path"})
        || (t.contains(QLatin1StringView("not found"))
            && (t.contains(QLatin1StringView("command")) || t.contains(QLatin1StringView("(eval)")))))
        return ErrorCategory{Kind::notFound, extractMissingCommandName(t)};
    if (containsAny(t, {"permission denied", "operation not permitted", "access denied", "not authorized",
                        "must be owner", "eacces"}))
        return ErrorCategory{Kind::permissionDenied, {}};
    // The short "not permitted" must stay behind the permission group: "operation not permitted"
    // is taken there, and only other wordings, such as "action not permitted", get here.
    if (containsAny(t, {"must be run as root", "requires root", "try again as root", "you need to be root", "superuser",
                        "are you root", "not permitted"}))
        return ErrorCategory{Kind::sudoRequired, {}};
    if (containsAny(t, {"no such file or directory", "does not exist", "cannot find", "can't find", "unable to find",
                        "no such file"}))
        return ErrorCategory{Kind::noSuchFile, {}};
    if (containsAny(t, {"could not resolve host", "name or service not known", "temporary failure in name resolution",
                        "connection refused", "connection timed out", "connection reset", "network is unreachable",
                        "no route to host", "could not connect", "failed to connect"}))
        return ErrorCategory{Kind::network, {}};
    if (containsAny(t, {"no space left", "disk full", "read-only file system", "quota exceeded", "input/output error",
                        "structure needs cleaning"}))
        return ErrorCategory{Kind::disk, {}};
    if (containsAny(t, {"parse error", "syntax error", "bad substitution", "unmatched", "unexpected token",
                        "unexpected end of file", "unexpected eof", "command substitution", "unbound variable"}))
        return ErrorCategory{Kind::syntax, {}};
    return ErrorCategory{};
}

// Narrows the text to the first line holding a marker phrase, so that words from other lines can't
// be picked, or keeps the whole text if no line has one. The patterns then need a colon next to
// the phrase; the tokens serve messages without one.
QString ErrorExplainer::extractMissingCommandName(const QString &text)
{
    static const std::array<QLatin1StringView, 4> lineMarkers = {
        QLatin1StringView("command not found"), QLatin1StringView("unknown command"),
        QLatin1StringView("not found in path"), QLatin1StringView("not found")};
    static const std::array<QRegularExpression, 2> patterns = {
        QRegularExpression(QStringLiteral("(?:command not found|not found|unknown command)\\s*:\\s*(\\S+)"),
                           QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption),
        QRegularExpression(QStringLiteral("(\\S+)\\s*:\\s*(?:command not found|not found)"),
                           QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption),
    };

    QString chosen = text;
    const QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const QString lower = line.toLower();
        bool marked = false;
        for (QLatin1StringView marker : lineMarkers)
            marked = marked || lower.contains(marker);
        if (marked) {
            chosen = line;
            break;
        }
    }

    // The name after the phrase is tried first, as in "zsh: command not found: foo"; the second
    // pattern takes "bash: foo: command not found". An implausible capture doesn't end the search,
    // it passes on to the next pattern and then to the tokens.
    for (const QRegularExpression &pattern : patterns) {
        if (!pattern.isValid())
            continue;
        const QRegularExpressionMatch match = pattern.match(chosen);
        if (match.hasMatch() && match.lastCapturedIndex() >= 1) {
            const QString name = trimNameCharacters(match.captured(1));
            if (isPlausibleCommandName(name))
                return name;
        }
    }

    const QStringList tokens = tokenizeErrorText(chosen);
    qsizetype marker = -1;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        if (markerTokens().contains(tokens[i].toLower())) {
            marker = i;
            break;
        }
    }
    // Words after the first marker come before those ahead of it: "unknown command foo" skips
    // "command" and gives foo.
    if (marker >= 0) {
        for (qsizetype i = marker + 1; i < tokens.size(); ++i) {
            if (isPlausibleCommandName(tokens[i]))
                return tokens[i];
        }
        // Walks backwards to get the nearest word ahead of the marker: in "foo command not found"
        // only stop words follow, so foo is found here.
        for (qsizetype i = marker - 1; i >= 0; --i) {
            if (isPlausibleCommandName(tokens[i]))
                return tokens[i];
        }
    } else {
        for (const QString &token : tokens) {
            if (isPlausibleCommandName(token))
                return token;
        }
    }
    // "unknown" is itself a stop word, so this result can't be mistaken for a name read from the
    // text.
    return QStringLiteral("unknown");
}

bool ErrorExplainer::isPlausibleCommandName(const QString &candidate)
{
    if (candidate.isEmpty())
        return false;
    if (stopWords().contains(candidate.toLower()))
        return false;
    // Line numbers and exit codes stand in the same places as names: 127 is refused, 7z is not.
    if (isSignedDecimal(candidate))
        return false;
    const qsizetype n = candidate.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = candidate[i].unicode();
        // A surrogate pair is joined before the test, since its halves alone are not letters and a
        // name written outside the basic plane would be refused.
        if (QChar::isHighSurrogate(c) && i + 1 < n && candidate[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(candidate[i], candidate[i + 1]);
            ++i;
        }
        if (QChar::isLetterOrNumber(c) || c == u'_' || c == u'-' || c == u'.')
            return true;
    }
    return false;
}

QStringList ErrorExplainer::tokenizeErrorText(const QString &text)
{
    static const QRegularExpression separators(QStringLiteral("[: \\t`'\"]"));
    return text.split(separators, Qt::SkipEmptyParts);
}

} // namespace vazu
