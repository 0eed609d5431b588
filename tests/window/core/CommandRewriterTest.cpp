/*
 * Checks the static string functions of CommandRewriter: quoting words for three shell families,
 * undoing quotes, and turning a line that names an app bundle into an xdg-open command. Table
 * tests pin the exact strings, while the round-trip tests hand quoted words to real shells and
 * compare what the program received, so a changed quoting rule has to satisfy both. The bundle
 * test builds folders on disk because the answer depends on what exists there. The app name test
 * replaces the lookup by a function that counts its calls.
 */
#include "window/core/CommandRewriter.h"

#include "platform/HomeFolder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "QtPrinters.h"

using namespace vazu;
using Family = CommandRewriter::ShellFamily;

namespace {

// The files stay empty, as creating them is all that is needed. An ASSERT in here returns from
// this helper only, so after a failure the calling test still goes on, already marked as failed.
// Without withInfo the folder has the shape of a bundle but no Info.plist.
void makeBundle(const QString &path, bool withInfo = true)
{
    ASSERT_TRUE(QDir().mkpath(path + "/Contents/MacOS"));
    if (withInfo) {
        QFile info(path + "/Contents/Info.plist");
        ASSERT_TRUE(info.open(QIODevice::WriteOnly));
    }
    QFile exe(path + "/Contents/MacOS/Main");
    ASSERT_TRUE(exe.open(QIODevice::WriteOnly));
}

// What the shell makes of `printf %s <word>`.
QString throughShell(const QStringList &shell, const QString &word)
{
    // The word must arrive quoted, since it is pasted into the script text as it is. printf %s
    // adds no newline, so the output can be compared with the word byte for byte.
    QProcess p;
    // The script is passed as one argument and QProcess puts no shell of its own in between, so
    // only the shell under test interprets the quotes.
    p.start(shell.front(), shell.mid(1) + QStringList{"printf %s " + word});
    // A shell that does not start, runs longer than five seconds or exits non-zero gives a marker
    // with its error text, so the comparison fails with the cause in view.
    if (!p.waitForFinished(5000) || p.exitCode() != 0)
        return QStringLiteral("<failed: %1>").arg(QString::fromUtf8(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

TEST(CommandRewriterTest, QuotingByFamily)
{
    struct Case {
        QString word;
        Family family;
        QString quoted;
    };
    // A word of plain characters stays bare, and non-ASCII letters count as plain. Otherwise posix
    // uses double quotes with a backslash before $, backtick, quote and backslash. csh uses single
    // quotes, so it's becomes 'it'\''s': close, escaped quote, reopen. It also escapes the
    // exclamation mark, which csh expands even inside single quotes. fish escapes quote and
    // backslash within single quotes. An empty word stays empty and gets no pair of quotes.
    const std::vector<Case> cases = {
        {"/Applications/Safari.app", Family::posix, "/Applications/Safari.app"},
        {"~/bin", Family::posix, "~/bin"},
        {"naïve", Family::posix, "naïve"},
        {"a_b-c.d/e~f@g+h1", Family::posix, "a_b-c.d/e~f@g+h1"},
        {"", Family::posix, ""},
        {"My Files", Family::posix, "\"My Files\""},
        {"a$b`c", Family::posix, "\"a\\$b\\`c\""},
        {"back\\slash \"q\"", Family::posix, "\"back\\\\slash \\\"q\\\"\""},
        {"it's", Family::csh, "'it'\\''s'"},
        {"a!b $x", Family::csh, "'a\\!b $x'"},
        {"plain", Family::csh, "plain"},
        {"it's", Family::fish, "'it\\'s'"},
        {"a\\b $(x)", Family::fish, "'a\\\\b $(x)'"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CommandRewriter::shellQuote(c.word, c.family), c.quoted) << c.word.toStdString();

    // With no family given the posix rules apply, and each word is quoted on its own.
    EXPECT_EQ(CommandRewriter::shellJoin({"/tmp/a", "/tmp/b c"}), "/tmp/a \"/tmp/b c\"");
    EXPECT_EQ(CommandRewriter::shellJoin({}), "");
    // The leading ~/ has to stay outside the quotes, because a shell does not expand a quoted
    // tilde. The rest is quoted in one piece, its trailing slash included.
    EXPECT_EQ(CommandRewriter::shellQuotePath("~/My Files/"), "~/\"My Files/\"");
    EXPECT_EQ(CommandRewriter::shellQuotePath("~/My Files/", Family::fish), "~/'My Files/'");
    EXPECT_EQ(CommandRewriter::shellQuotePath("~/plain/"), "~/plain/");
    EXPECT_EQ(CommandRewriter::shellQuotePath("/x y"), "\"/x y\"");

    // The folder does not matter: fish is recognised below /opt/homebrew/bin just as tcsh is below
    // /usr/bin.
    EXPECT_EQ(CommandRewriter::shellFamilyForPath("/usr/bin/zsh"), Family::posix);
    EXPECT_EQ(CommandRewriter::shellFamilyForPath("/bin/dash"), Family::posix);
    EXPECT_EQ(CommandRewriter::shellFamilyForPath("/usr/bin/tcsh"), Family::csh);
    EXPECT_EQ(CommandRewriter::shellFamilyForPath("/bin/csh"), Family::csh);
    EXPECT_EQ(CommandRewriter::shellFamilyForPath("/opt/homebrew/bin/fish"), Family::fish);
}

// A quoted word reaches the program as exactly that word: no substitution,
// no globbing, no splitting, in every POSIX shell we may run.
TEST(CommandRewriterTest, QuotedWordsRoundTripThroughPosixShells)
{
    // Each special word breaks in its own way if quoting slips: $HOME and the two substitutions
    // would expand, the tab and newline would split, and the semicolon would end the command. The
    // word with %s %d is an argument of printf and not its format, so it must come back unchanged.
    const QStringList words = {"plain",      "My Files", "a\"b",      "$HOME",     "`id`",  "$(echo hi)",
                               "a\\b",       "it's",     "tab\there", "new\nline", "!bang", "*glob?",
                               "naïve file", "{a,b}",    "x;y&z|w",   "%s %d",     "-n"};
    // The options before -c keep personal startup files out, which could otherwise print text or
    // change settings.
    const std::vector<QStringList> shells = {
        {"/usr/bin/zsh", "-f", "-c"}, {"/usr/bin/bash", "--norc", "-c"}, {"/usr/bin/dash", "-c"}};
    for (const QStringList &shell : shells) {
        if (!QFile::exists(shell.front()))
            continue;
        for (const QString &word : words) {
            const QString got = throughShell(shell, CommandRewriter::shellQuote(word));
            EXPECT_EQ(got, word) << shell.front().toStdString() << " " << word.toStdString();
        }
        // A tilde kept outside the quotes is still expanded.
        EXPECT_EQ(throughShell(shell, CommandRewriter::shellQuotePath("~/My Files/")),
                  platform::homeFolder() + "/My Files/")
            << shell.front().toStdString();
    }
}

// The same through csh-family shells and fish, each with its own quoting
// (skipped where the shell is not installed).
TEST(CommandRewriterTest, QuotedWordsRoundTripThroughOtherFamilies)
{
    // Here a!b joins the list, since csh starts a history reference in the middle of a word as
    // well as at its front.
    const QStringList words = {"plain",     "My Files",  "a\"b",  "$HOME", "`id`",   "$(echo hi)", "a\\b",    "it's",
                               "tab\there", "new\nline", "!bang", "a!b",   "*glob?", "{a,b}",      "x;y&z|w", "%s"};
    struct Shell {
        QStringList command;
        Family family;
    };
    const std::vector<Shell> shells = {{{"/usr/bin/tcsh", "-f", "-c"}, Family::csh},
                                       {{"/bin/csh", "-f", "-c"}, Family::csh},
                                       {{"/usr/bin/fish", "--no-config", "-c"}, Family::fish}};
    // Counts the shells found, so that a machine with none of them reports a skip and not a pass
    // that checked nothing.
    int ran = 0;
    for (const Shell &shell : shells) {
        if (!QFile::exists(shell.command.front()))
            continue;
        ++ran;
        for (const QString &word : words) {
            const QString got = throughShell(shell.command, CommandRewriter::shellQuote(word, shell.family));
            EXPECT_EQ(got, word) << shell.command.front().toStdString() << " " << word.toStdString();
        }
        EXPECT_EQ(throughShell(shell.command, CommandRewriter::shellQuotePath("~/My Files/", shell.family)),
                  platform::homeFolder() + "/My Files/")
            << shell.command.front().toStdString();
    }
    if (ran == 0)
        GTEST_SKIP() << "no csh, tcsh or fish installed";
}

TEST(CommandRewriterTest, UnquotePath)
{
    // Quotes go only when the same mark stands at both ends and does not occur in between. So
    // 'it"s' loses its single quotes and keeps the double one, while "a"b" stays whole. A single
    // quote mark is not a pair and stays too.
    const std::vector<std::pair<QString, QString>> cases = {
        {"\"/a b\"", "/a b"}, {"'/a b'", "/a b"}, {"\"a\"b\"", "\"a\"b\""}, {"\"a'", "\"a'"}, {"'it\"s'", "it\"s"},
        {"\"", "\""},         {"\"\"", ""},       {"plain", "plain"},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(CommandRewriter::unquotePath(in), out) << in.toStdString();
}

TEST(CommandRewriterTest, BundlePathsOnlyWhenTheWholeLineIsAnExistingBundle)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString t = dir.path();
    makeBundle(t + "/Safari.app");
    makeBundle(t + "/My App.app");
    makeBundle(t + "/Plain.app", false);
    // The tilde row below needs a bundle that really lies under the home folder.
    makeBundle(platform::homeFolder() + "/My Apps/Tool.app");

    struct Case {
        QString line;
        QString result;
    };
    // Blanks around the line are trimmed and matching quotes removed before the path is looked up,
    // then the result is quoted anew: a path in single quotes comes back in double ones. A path to
    // the program inside a bundle is cut back to the bundle itself. A trailing slash is kept. The
    // expected strings contain t without quotes, so they rely on a temporary path that needs none.
    const std::vector<Case> cases = {
        {"  " + t + "/Safari.app \n", "xdg-open " + t + "/Safari.app"},
        {t + "/Safari.app/", "xdg-open " + t + "/Safari.app/"},
        {t + "/My App.app", "xdg-open \"" + t + "/My App.app\""},
        {"'" + t + "/My App.app'", "xdg-open \"" + t + "/My App.app\""},
        {"\"" + t + "/My App.app\"", "xdg-open \"" + t + "/My App.app\""},
        {t + "/Safari.app/Contents/MacOS/Main", "xdg-open " + t + "/Safari.app"},
        {"Safari.app", "xdg-open Safari.app"}, // relative to the working directory
        {"~/My Apps/Tool.app", "xdg-open ~/\"My Apps/Tool.app\""},
        {"OPEN " + t + "/Safari.app", "OPEN " + t + "/Safari.app"},
        {" start x.app ", "start x.app"},
        {"echo build.app", "echo build.app"},
        {"ls " + t + "/Safari.app", "ls " + t + "/Safari.app"},
        {t + "/Plain.app", t + "/Plain.app"}, // no Contents/Info.plist
        {t + "/Missing.app", t + "/Missing.app"},
        {"   ", ""},
    };
    // The temporary folder is passed as the working directory too, which is what lets the bare
    // Safari.app be found.
    for (const Case &c : cases)
        EXPECT_EQ(CommandRewriter::rewriteAppBundlePath(c.line, t), c.result) << c.line.toStdString();
}

TEST(CommandRewriterTest, AppNamesFromTheExtraFolders)
{
    int lookups = 0;
    const CommandRewriter::BundleFinder finder = [&](const QString &name) -> std::optional<QString> {
        ++lookups;
        if (name == "Notes")
            return QStringLiteral("/opt/apps/Notes.app");
        if (name == "Spaced")
            return QStringLiteral("/opt/my apps/Spaced.app");
        return std::nullopt;
    };
    // Three of these reach the finder: Notes, Spaced and ls, the last of which it does not know.
    // The space in "Notes list.txt" and in " Notes", the slash in ./Notes and the empty line each
    // stop the rewrite earlier. So a leading blank is significant here, while rewriteAppBundlePath
    // trims it.
    const std::vector<std::pair<QString, QString>> cases = {
        {"Notes", "xdg-open /opt/apps/Notes.app"},
        {"Spaced", "xdg-open \"/opt/my apps/Spaced.app\""},
        {"Notes list.txt", "Notes list.txt"},
        {"./Notes", "./Notes"},
        {" Notes", " Notes"},
        {"ls", "ls"},
        {"", ""},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(CommandRewriter::rewriteAppName(in, finder), out) << in.toStdString();
    EXPECT_EQ(lookups, 3); // only bare names without "/" are looked up
}
