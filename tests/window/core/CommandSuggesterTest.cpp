/*
 * Exercises CommandSuggester on top of real stores in a temporary folder, with its shell listing,
 * clock and PATH scan replaced where a test needs control over them. Command suggestions are
 * checked for rank, order and duplicates, and path completion and PATH scanning run against files
 * made by the tests. Shell listings come from installed shells and from scripts that merely carry
 * a shell's name. The suggester is built on the stores, so the fixture creates them first and
 * drops the suggester before flushing them. Answers to suggest arrive through the main event loop,
 * which the tests keep turning with qWaitFor.
 */
#include "window/core/CommandSuggester.h"

#include "platform/HomeFolder.h"
#include "stores/AliasStore.h"
#include "stores/CommandHistory.h"
#include "stores/WorkflowStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "QtPrinters.h"

#include <mutex>

#include <sys/stat.h>

using namespace vazu;
using Type = Suggestion::SuggestionType;

namespace {

// Both kinds of file get the same content, so only the permission bits tell them apart. The bits
// are set explicitly either way and do not depend on the umask.
void touch(const QString &path, bool executable)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n");
    f.close();
    f.setPermissions(executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                : QFile::ReadOwner | QFile::WriteOwner);
}

// The body's last command decides the exit status, unless the body exits by itself.
void script(const QString &path, const QByteArray &body)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n" + body + "\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Keeps the order, so one comparison checks both the content and the ranking of a list.
QStringList texts(const QList<Suggestion> &list)
{
    QStringList out;
    for (const Suggestion &s : list)
        out.append(s.text);
    return out;
}

// Tests steer the suggester by changing the members names and clock; the functions installed in
// SetUp read them anew on each call.
class CommandSuggesterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // A fixed time keeps the age of history entries, and with it their rank, the same on any
        // day the test runs.
        history = std::make_unique<CommandHistory>(dir.path(), [] { return now; });
        aliases = std::make_unique<AliasStore>(dir.path());
        workflows = std::make_unique<WorkflowStore>(dir.path());
        // Starts from an empty alias list, whatever a newly created store may contain.
        aliases->setAliases({});
        suggester = std::make_unique<CommandSuggester>(*history, *aliases, *workflows);
        // Counts how often the shell is asked, which is how the cache test tells a cached answer
        // from a fresh one. Setting names to nullopt plays a failed listing.
        suggester->setShellLister([this]() -> std::optional<QStringList> {
            ++listings;
            return names;
        });
        suggester->setClock([this] { return clock; });
    }
    void TearDown() override
    {
        // Goes first, so that no suggester is left when its stores are flushed. A test may already
        // have released it, and resetting an empty pointer does nothing.
        suggester.reset();
        history->flush();
        aliases->flush();
        workflows->flush();
    }
    // Writes the entry straight into the store, past the normal recording, so that a test can
    // plant counts such as 0 or -4. The lock is needed because the map is shared with whoever else
    // reads the history.
    void addHistory(const QString &command, qint64 count)
    {
        std::lock_guard lock(history->readWriteLock);
        history->entries.insert(command, HistoryEntry{command, count, now});
    }

    // Static, so the lambda given to CommandHistory can use it without a capture.
    static inline const QDateTime now = QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);
    // Declared before the stores and therefore destroyed after them: the folder still exists while
    // they shut down.
    QTemporaryDir dir;
    std::unique_ptr<CommandHistory> history;
    std::unique_ptr<AliasStore> aliases;
    std::unique_ptr<WorkflowStore> workflows;
    std::unique_ptr<CommandSuggester> suggester;
    std::optional<QStringList> names = QStringList{"gcc", "git", "gitk", "grep", "ls"};
    int listings = 0;
    QDateTime clock = now;
};

} // namespace

TEST_F(CommandSuggesterTest, SourcesRanksAndDeduplication)
{
    aliases->setAliases({{"gs", "git status"}, {"gp", "git push"}});
    // The first workflow has several lines and no description, so its subtitle must come from a
    // generic text; the second shows its own description.
    workflows->setWorkflows({{"gdeploy", "git pull\nmake", ""}, {"gbuild", "make", "Build it"}});
    addHistory("git status", 7);
    addHistory("git log", 150);
    addHistory("gitk --all", 0);
    addHistory("grep -n", -4);

    const QList<Suggestion> got = suggester->commandSuggestions("g");
    // An unset optional is an expectation as well: that suggestion must have no subtitle or no
    // count.
    struct Want {
        QString text;
        Type type;
        std::optional<QString> subtitle;
        std::optional<qint64> count;
        qint64 priority;
    };
    // Sources follow each other by falling priority. An alias offers its expansion as the text and
    // its short name as the subtitle. History counts are held between 0 and 100, so 150 shows as
    // 100 and -4 as 0, and the priority follows: 400 for the first, 300 for the second. Duplicates
    // are judged by the whole text, which is why "gitk --all" does not displace gitk. ls is
    // missing because it does not start with g.
    const std::vector<Want> want = {
        {"gdeploy", Type::workflow, "多行工作流", std::nullopt, 600},
        {"gbuild", Type::workflow, "Build it", std::nullopt, 600},
        {"git status", Type::alias, "gs", std::nullopt, 500}, // history's "git status" is dropped
        {"git push", Type::alias, "gp", std::nullopt, 500},
        {"git log", Type::history, std::nullopt, 100, 400},
        {"gitk --all", Type::history, std::nullopt, 0, 300},
        {"grep -n", Type::history, std::nullopt, 0, 300},
        {"gcc", Type::command, std::nullopt, std::nullopt, 200},
        {"git", Type::command, std::nullopt, std::nullopt, 200},
        {"gitk", Type::command, std::nullopt, std::nullopt, 200},
        {"grep", Type::command, std::nullopt, std::nullopt, 200},
    };
    // Has to stop the test on a mismatch, as the loop below indexes got by the length of want.
    ASSERT_EQ(got.size(), qsizetype(want.size())) << texts(got).join(", ").toStdString();
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].text, want[i].text) << i;
        EXPECT_EQ(got[i].type, want[i].type) << i;
        EXPECT_EQ(got[i].subtitle, want[i].subtitle) << i;
        EXPECT_EQ(got[i].historyCount, want[i].count) << i;
        EXPECT_EQ(got[i].priority, want[i].priority) << i;
    }
    // Two equal-score history entries keep the store's (unspecified) order,
    // so only compare sets there; every id is fresh.
    QSet<QUuid> ids;
    for (const Suggestion &s : got)
        ids.insert(s.id);
    // A set drops repeated ids, so equal sizes mean that no id occurs twice.
    EXPECT_EQ(ids.size(), got.size());
}

TEST_F(CommandSuggesterTest, LastWordDecides)
{
    // A trailing blank leaves an empty last word, and an empty word gets no suggestions, just like
    // an empty line. What stands before the last word has no influence: "sudo gi" gives the same
    // list as "gi".
    EXPECT_TRUE(suggester->suggestionsForLine("ls ", {}).isEmpty());
    EXPECT_TRUE(suggester->suggestionsForLine("", {}).isEmpty());
    EXPECT_EQ(texts(suggester->suggestionsForLine("sudo gi", {})), texts(suggester->suggestionsForLine("gi", {})));
    EXPECT_EQ(texts(suggester->suggestionsForLine("x\tgi", {})), QStringList()); // a tab is no separator
    EXPECT_TRUE(suggester->commandSuggestions("").isEmpty());
}

TEST_F(CommandSuggesterTest, CommandNameCache)
{
    EXPECT_EQ(suggester->commandNames("gi"), QStringList({"git", "gitk"}));
    // At 59 seconds the list is still valid, and another prefix is answered from it without asking
    // the shell again.
    clock = now.addSecs(59);
    EXPECT_EQ(suggester->commandNames("l"), QStringList({"ls"}));
    EXPECT_EQ(listings, 1);
    // Exactly 60 seconds is already too old. The changed names prove that the new listing is used
    // and not merely requested.
    clock = now.addSecs(60);
    names = QStringList{"zz"};
    EXPECT_EQ(suggester->commandNames("z"), QStringList({"zz"}));
    EXPECT_EQ(listings, 2);

    // A failing listing falls back to the PATH scan; an empty result is
    // refilled on the next request whatever its age.
    names = std::nullopt;
    int scans = 0;
    suggester->setPathScanner([&] {
        ++scans;
        return QStringList{};
    });
    // The last fill was at 60 seconds, so at 200 the list is 140 seconds old and must be fetched
    // again. The clock then stands still over both requests, so the second scan can only come from
    // the empty result.
    clock = now.addSecs(200);
    EXPECT_TRUE(suggester->commandNames("a").isEmpty());
    EXPECT_TRUE(suggester->commandNames("a").isEmpty());
    EXPECT_EQ(scans, 2);

    // At most 20 names, in order.
    QStringList many;
    // Padding to two digits makes text order equal number order, n00 to n29, so the first twenty
    // are n00 to n19.
    for (int i = 0; i < 30; ++i)
        many.append(QStringLiteral("n%1").arg(i, 2, 10, QChar(u'0')));
    // The cache is still empty from the scans above, which is why the new names are picked up
    // without moving the clock.
    names = many;
    EXPECT_EQ(suggester->commandNames("n"), many.mid(0, 20));
}

TEST_F(CommandSuggesterTest, SuggestDeliversOnTheMainThreadInOrder)
{
    std::vector<QStringList> results;
    // Both requests are queued before the event loop turns, so the order of results shows the
    // order of delivery. The callbacks write to local variables, which have to live until the wait
    // is over.
    suggester->suggest("gi", {}, [&](QList<Suggestion> s) { results.push_back(texts(s)); });
    suggester->suggest("l", {}, [&](QList<Suggestion> s) { results.push_back(texts(s)); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return results.size() == 2; }, 5000));
    EXPECT_EQ(results[0], QStringList({"git", "gitk"}));
    EXPECT_EQ(results[1], QStringList({"ls"}));

    // A suggester released with work queued still completes, empty.
    bool called = false;
    // Filled beforehand, so that an empty answer can be told from a callback that never set the
    // list.
    QList<Suggestion> late = {Suggestion::make("x", Type::command)};
    suggester->suggest("gi", {}, [&](QList<Suggestion> s) {
        called = true;
        late = s;
    });
    suggester.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return called; }, 5000));
    // Both outcomes are valid: the work may have finished just before the release, or been cut off
    // by it.
    EXPECT_TRUE(late.isEmpty() || texts(late) == QStringList({"git", "gitk"}));
}

TEST_F(CommandSuggesterTest, PathCandidates)
{
    // A folder of its own under the home folder: other tests share HOME.
    const QString home = platform::homeFolder() + "/sg";
    QDir(home).mkpath("Documents");
    QDir(home).mkpath("Desktop");
    QDir(home).mkpath("My Files");
    // The dollar sign is legal in a folder name but has to be escaped once the candidate is
    // quoted.
    QDir(home).mkpath("Cost$");
    touch(home + "/.zshrc", false);
    touch(home + "/.zprofile", false);
    touch(home + "/Dfile", false);
    QDir(dir.path()).mkpath("many");
    for (int i = 0; i < 25; ++i)
        touch(dir.path() + QStringLiteral("/many/f%1").arg(i, 2, 10, QChar(u'0')), false);

    struct Case {
        QString word;
        QString workingDirectory;
        QStringList want;
    };
    // Folders end in a slash, files do not. The typed start, ~/ or ./, is kept in the candidate
    // even though the search uses the real folder. When a name needs quoting, everything after ~/
    // goes inside the quotes. Dot files appear for the prefix .z. The prefix f0 matches ten of the
    // 25 files, f00 to f09. A word that is only / or dots gives nothing, while /usr/ offers itself
    // and not its content.
    const std::vector<Case> cases = {
        {"~/sg/D", {}, {"~/sg/Desktop/", "~/sg/Dfile", "~/sg/Documents/"}},
        {"~/sg/.z", {}, {"~/sg/.zprofile", "~/sg/.zshrc"}},
        {"~/sg/My", {}, {"~/\"sg/My Files/\""}},
        {"~/sg/Co", {}, {"~/\"sg/Cost\\$/\""}},
        {"./Do", home, {"./Documents/"}},
        {"./f0",
         dir.path() + "/many",
         {"./f00", "./f01", "./f02", "./f03", "./f04", "./f05", "./f06", "./f07", "./f08", "./f09"}},
        {"/", {}, {}},
        {".", {}, {}},
        {"..", {}, {}},
        {"./", {}, {}},
        {"/usr/", {}, {"/usr/"}},
        {"/nonexistent-folder/x", {}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(texts(suggester->pathSuggestions(c.word, c.workingDirectory)), c.want) << c.word.toStdString();

    // Only checks for membership, since a machine may have other root entries that start with us.
    EXPECT_TRUE(texts(suggester->pathSuggestions("/us", {})).contains("/usr/"));
    // The folder has 25 matches, f00 to f24; the limit of 20 keeps the first ones in name order,
    // so f19 is the last.
    const QList<Suggestion> capped = suggester->pathSuggestions(dir.path() + "/many/f", {});
    ASSERT_EQ(capped.size(), 20);
    EXPECT_EQ(capped.front().text, dir.path() + "/many/f00");
    EXPECT_EQ(capped.back().text, dir.path() + "/many/f19");
    EXPECT_EQ(capped.front().type, Type::path);
    EXPECT_EQ(capped.front().priority, 100);
    // Paths never mix with command names.
    EXPECT_EQ(texts(suggester->suggestionsForLine("cat ~/sg/Des", {})), QStringList({"~/sg/Desktop/"}));
}

TEST(CommandSuggesterScanTest, ScansPathFolders)
{
    QTemporaryDir dir;
    // The order of the two folders matters, since the first one to hold a name decides about it.
    const QString a = dir.path() + "/a";
    const QString b = dir.path() + "/b";
    QDir().mkpath(a);
    QDir().mkpath(b);
    touch(a + "/tool", true);
    touch(a + "/data", false);
    touch(a + "/.hidden", true);
    touch(a + "/shadow", false); // claims the name before b's executable one
    touch(b + "/shadow", true);
    touch(b + "/tool", true);
    touch(b + "/Zed", true);
    QDir().mkpath(a + "/folder");
    // A link whose target does not exist is still listed by this scan, as the expected result
    // shows.
    QFile::link(dir.path() + "/missing-target", a + "/dangling");

    // The empty entry between the two colons and the missing folder add nothing and cause no
    // failure. tool is in both folders but listed once. Capitals sort before small letters, so Zed
    // comes first. Plain files, hidden names and folders are left out.
    EXPECT_EQ(CommandSuggester::scanPATH(a + "::" + b + ":" + dir.path() + "/nope"),
              QStringList({"Zed", "dangling", "tool"}));

    // Without PATH the default folders are scanned.
    const QByteArray saved = qgetenv("PATH");
    qunsetenv("PATH");
    const QStringList fallback = CommandSuggester::scanPATH();
    qputenv("PATH", saved);
    EXPECT_EQ(fallback, CommandSuggester::scanPATH(QString::fromLatin1(CommandSuggester::defaultPath)));
    EXPECT_TRUE(fallback.contains("ls"));
}

TEST(CommandSuggesterShellTest, ListsTheShellsOwnCommands)
{
    QTemporaryDir dir;
    auto history = std::make_unique<CommandHistory>(dir.path());
    AliasStore aliases(dir.path());
    WorkflowStore workflows(dir.path());
    CommandSuggester suggester(*history, aliases, workflows);

    if (QFile::exists("/usr/bin/zsh")) {
        const std::optional<QStringList> zsh = suggester.listShellCommands("/usr/bin/zsh");
        ASSERT_TRUE(zsh.has_value());
        EXPECT_TRUE(zsh->contains("ls"));
        EXPECT_TRUE(zsh->contains("print")); // a builtin
        EXPECT_TRUE(std::is_sorted(zsh->begin(), zsh->end()));
        QStringList unique = *zsh;
        // removeDuplicates returns how many entries it removed, so zero means each name was listed
        // once.
        EXPECT_EQ(unique.removeDuplicates(), 0);

        // Only what could run is a command: not a folder, a plain file or a
        // pipe that happen to sit in a PATH folder.
        const QString bin = dir.path() + "/bin";
        QDir().mkpath(bin + "/zzqdir");
        script(bin + "/zzqtool", "true");
        touch(bin + "/zzqplain", false);
        ASSERT_TRUE(QFile::link(bin + "/zzqtool", bin + "/zzqlink"));
        ASSERT_EQ(::mkfifo(QFile::encodeName(bin + "/zzqfifo").constData(), 0600), 0);
        // The shell inherits the changed PATH. The old value is restored before the ASSERT that
        // follows, which could otherwise leave the test with the wrong PATH still set.
        const QByteArray savedPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin) + ":" + savedPath);
        const std::optional<QStringList> listed = suggester.listShellCommands("/usr/bin/zsh");
        qputenv("PATH", savedPath);
        ASSERT_TRUE(listed.has_value());
        QStringList found;
        for (const QString &name : *listed)
            if (name.startsWith("zzq"))
                found << name;
        // The link counts because it leads to an executable file; the folder, the plain file and
        // the pipe are gone.
        EXPECT_EQ(found, QStringList({"zzqlink", "zzqtool"}));
    }
    // Not guarded by an existence check as zsh is, so this test needs bash at that path.
    const std::optional<QStringList> bash = suggester.listShellCommands("/usr/bin/bash");
    ASSERT_TRUE(bash.has_value());
    EXPECT_TRUE(bash->contains("ls"));
    EXPECT_EQ(suggester.listShellCommands("/usr/bin/dash"), std::nullopt); // no listing of its own

    // Stand-ins named like the shell: failing, printing non-UTF-8, hanging.
    struct Case {
        const char *name;
        QByteArray body;
    };
    // Each failure must give no list at all, not a partial one. The first script prints a valid
    // name but exits with 1. The second prints the octal byte 351, which is 0xE9 and not valid
    // UTF-8 when a newline follows. The third outlasts the patience of the listing.
    const std::vector<Case> cases = {
        {"fails", "echo ls; exit 1"},
        {"latin1", "printf 'caf\\351\\n'"},
        {"hangs", "sleep 30"},
    };
    for (const Case &c : cases) {
        // A folder for each case lets every script be called zsh, because the shell is recognised
        // by its file name.
        const QString folder = dir.path() + "/" + c.name;
        QDir().mkpath(folder);
        script(folder + "/zsh", c.body);
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(suggester.listShellCommands(folder + "/zsh"), std::nullopt) << c.name;
        // Well below the 30 seconds of the sleeping script, so passing means the wait was cut
        // short.
        EXPECT_LT(timer.elapsed(), 10000) << c.name;
    }
}
