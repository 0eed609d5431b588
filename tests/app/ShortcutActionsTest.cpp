/*
 * Runs real shell commands through ShortcutActions and checks the text or error that comes back,
 * then its history and alias calls. The run helper turns the callback interface into a plain
 * return value by processing events until the answer arrives. Administrator runs go to a script
 * that plays pkexec, so no prompt appears. Aliases and history live in shared stores, so what one
 * test records is not undone at its end.
 */
#include "app/ShortcutActions.h"

#include "platform/Localization.h"
#include "stores/AliasStore.h"
#include "stores/CommandHistory.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

using namespace vazu;
using vazu::platform::localized;

namespace {

QString home()
{
    return vazu::test::TestEnvironment::home();
}

ShortcutActions::RunOutcome run(ShortcutActions &actions, const QString &command, bool root = false,
                                bool throwOnFailure = false)
{
    // Without an answer in 20 seconds the count check fails and "no result" becomes the outcome,
    // so the caller still gets a value to compare instead of an empty optional.
    std::optional<ShortcutActions::RunOutcome> outcome;
    int calls = 0;
    actions.runCommand(command, root, throwOnFailure, [&](ShortcutActions::RunOutcome r) {
        ++calls;
        outcome = std::move(r);
    });
    QDeadlineTimer deadline(20000);
    while (!outcome && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    EXPECT_EQ(calls, 1);
    return outcome.value_or(RunCommandIntentError::executionFailed("no result"));
}

QString text(const ShortcutActions::RunOutcome &outcome)
{
    if (auto *t = std::get_if<QString>(&outcome))
        return *t;
    return "error: " + std::get<RunCommandIntentError>(outcome).localizedDescription();
}

QString writeScript(const QString &name, const QByteArray &body)
{
    const QString path = home() + "/" + name;
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(body);
    // Closed before the script is run, because Linux refuses to execute a file that is still open
    // for writing. The owner's execute bit is needed as well.
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace

TEST(ShortcutActions, RunsLocallyWithTheirTexts)
{
    ShortcutActions actions;
    // The default actions expand aliases from this shared store. The padded case below shows that
    // blanks around a command go before the lookup.
    AliasStore::shared().setAlias("vzhello", "printf hi");
    const QString longLine(250, QLatin1Char('x'));
    // The byte \377 is not valid UTF-8 and shows as U+FFFD, and a final newline is dropped. A
    // failed run reports its first line that is not empty, cut at 200 characters, so 250 x become
    // 200 and an ellipsis. With no output at all, exit 4 is reported by its code.
    const struct {
        QString command;
        bool throwOnFailure;
        ShortcutActions::RunOutcome expected;
    } cases[] = {
        {" \n\t ", false, RunCommandIntentError::emptyCommand()},
        {"printf abc", false, QString("abc")},
        {"true", false, localized("output.success")},
        {"vzhello", false, QString("hi")},
        {"printf 'hello\\377world\\n'", false, QStringLiteral("hello\uFFFDworld")},
        {"  vzhello  ", false, QString("hi")},
        {"printf 'first\\n\\nsecond\\n'; exit 2", false, QString("❌ first")},
        {"printf 'first\\nsecond\\n'; exit 2", true, RunCommandIntentError::executionFailed("first")},
        {"printf '" + longLine + "'; exit 1", false, QString("❌ " + longLine.left(200) + "…")},
        {"exit 4", true,
         RunCommandIntentError::executionFailed(platform::localizedFormat("error.exit.code", qint64(4)))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command.toStdString());
        const auto outcome = run(actions, c.command, false, c.throwOnFailure);
        EXPECT_EQ(outcome, c.expected) << text(outcome).toStdString();
    }
}

TEST(ShortcutActions, FailureMessage)
{
    EXPECT_EQ(ShortcutActions::failureMessage("one\ntwo"), "one");
    EXPECT_EQ(ShortcutActions::failureMessage("\n\nlater\n"), "later");
    EXPECT_EQ(ShortcutActions::failureMessage(""), localized("error.intent.execution.failed"));
    EXPECT_EQ(ShortcutActions::failureMessage("\n\n"), "\n\n"); // no piece: the whole text
    // Index 199 is replaced, which gives 199 letters, the emoji and one more letter. The first 201
    // units are therefore 200 characters, while a cut at 200 units would split the surrogate pair.
    const QString emoji = QString(201, QLatin1Char('a')).replace(199, 1, QStringLiteral("😀"));
    // 201 characters, 202 UTF-16 units: cut after the emoji, never inside it.
    EXPECT_EQ(ShortcutActions::failureMessage(emoji), emoji.left(201) + "…");
}

TEST(ShortcutActions, AdministratorRunGoesThroughPkexecAsOneArgument)
{
    // Plays pkexec without changing the user. It insists on exactly three arguments, so a command
    // split into words ends with status 90, and the final exec passes on the command's own exit
    // status.
    const QString pkexec = writeScript("fake-pkexec", R"(#!/bin/bash
[ $# -eq 3 ] && [ "$1" = /bin/zsh ] && [ "$2" = -c ] || { echo "bad argv: $*"; exit 90; }
case "$3" in
  dismiss) echo "Error executing command as another user: Request dismissed" >&2; exit 126 ;;
esac
exec "$@"
)");
    ShortcutActions actions(ShortcutActions::Services{nullptr, pkexec, "/bin/zsh"});
    // Failures are error values here although throwOnFailure is off. The first command must arrive
    // with its backslash, quotes and $HOME untouched by an extra shell pass. "exit 7" prints
    // nothing and leaves the message empty, where a local run names the code.
    const struct {
        QString command;
        ShortcutActions::RunOutcome expected;
    } cases[] = {
        {R"(printf '%s' 'back\slash "quoted" $HOME')", QString(R"(back\slash "quoted" $HOME)")},
        {"true", localized("output.success")},
        {"printf 'hello\\377world\\n'", QStringLiteral("hello\uFFFDworld")},
        {"echo boom >&2; exit 5", RunCommandIntentError::executionFailed("boom")},
        {"exit 7", RunCommandIntentError::executionFailed("")},
        {"dismiss", RunCommandIntentError::executionFailed(localized("error.intent.sudo.cancelled"))},
        // A command of its own that exits 126 is not a dismissed prompt.
        {"echo 'not executable'; exit 126", RunCommandIntentError::executionFailed("not executable")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command.toStdString());
        const auto outcome = run(actions, c.command, true, false);
        EXPECT_EQ(outcome, c.expected) << text(outcome).toStdString();
    }

    // A pkexec that cannot be started must still produce an answer; its kind is checked, not its
    // wording.
    ShortcutActions missing(ShortcutActions::Services{nullptr, "/nonexistent/pkexec", "/bin/zsh"});
    const auto outcome = run(missing, "true", true);
    ASSERT_TRUE(std::holds_alternative<RunCommandIntentError>(outcome));
    EXPECT_EQ(std::get<RunCommandIntentError>(outcome).kind, RunCommandIntentError::Case::executionFailed);
}

TEST(ShortcutActions, SearchHistoryLimits)
{
    // Sixty different entries exceed the cap of 50, so asking for 100 shows the cap. Zero and
    // negative limits give an empty list.
    auto &history = CommandHistory::shared();
    for (int i = 0; i < 60; ++i)
        history.recordCommand(QString("echo item%1").arg(i));
    history.recordCommand("echo item7"); // used twice: first
    ShortcutActions actions;
    EXPECT_TRUE(actions.searchHistory("item", 0).isEmpty());
    EXPECT_TRUE(actions.searchHistory("item", -3).isEmpty());
    EXPECT_EQ(actions.searchHistory("item", 100).size(), 50);
    const QStringList three = actions.searchHistory("ITEM", 3);
    ASSERT_EQ(three.size(), 3);
    EXPECT_EQ(three[0], "echo item7");
    EXPECT_EQ(actions.searchHistory("zzz", 10), QStringList{});
}

TEST(ShortcutActions, AddAlias)
{
    ShortcutActions actions;
    // Blanks around name and expansion are cut off first, so a blank expansion counts as empty,
    // while a blank inside the name makes it invalid.
    const struct {
        QString name;
        QString expansion;
        std::optional<RunCommandIntentError> error;
    } cases[] = {
        {" \tvzgs  ", "  git status\t", std::nullopt},
        {"", "ls", RunCommandIntentError::emptyCommand()},
        {"x", " \t ", RunCommandIntentError::emptyCommand()},
        {"two words", "ls", RunCommandIntentError::aliasNameInvalid()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(actions.addAlias(c.name, c.expansion), c.error) << c.name.toStdString();
    EXPECT_EQ(AliasStore::shared().expansionForName("vzgs"), std::optional<QString>("git status"));
    // A refused name must leave nothing behind in the store.
    EXPECT_FALSE(AliasStore::shared().expansionForName("two words").has_value());
}

TEST(ShortcutActions, ClearHistoryEmptiesItAtOnceAndSaves)
{
    auto &history = CommandHistory::shared();
    history.recordCommand("ls -l");
    ShortcutActions().clearHistory();
    {
        // Read straight after the call with no turn of the event loop between, so the clearing has
        // to be immediate. The block releases the lock before flush is called.
        std::lock_guard lock(history.readWriteLock);
        EXPECT_TRUE(history.entries.isEmpty());
    }
    history.flush();
    QFile file(history.fileURL());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("ls -l"));
}
