/*
 * Runs CommandViewModel with real stores while the tests play the executor: the installed handler
 * merely records each call, and the test invokes the recorded completion when and from whichever
 * thread it likes. A run thus goes from the input text through expansion and the refusal of
 * interactive programs to the handler. Its result comes back through the main event loop into the
 * raw output, the styled output and the finished hook. A test therefore has to wait with settle or
 * drainMainThread before it looks at a result. Settings belong to the whole process, so tests that
 * change them remove them at the end.
 */
#include "window/core/CommandViewModel.h"

#include "window/core/ANSIParser.h"
#include "window/core/CommandSuggester.h"
#include "window/core/ErrorExplainer.h"

#include "platform/Localization.h"
#include "stores/AliasStore.h"
#include "stores/CommandHistory.h"
#include "stores/PathStore.h"
#include "stores/WorkflowStore.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "QtPrinters.h"

#include <memory>
#include <mutex>
#include <thread>

using namespace vazu;

namespace {

// At namespace scope, so the history's clock lambda needs no capture and addHistory can count back
// from the same moment.
const QDateTime kNow = QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);

// One recorded hand-over to the executor. Until completion is called the run counts as still
// going, so a test decides when, in which order and on which thread runs end.
struct Call {
    QString command;
    bool isWorkflow = false;
    bool useSudo = false;
    std::optional<QString> password;
    CommandViewModel::ExecuteCompletion completion;
};

// Nothing is really executed in these tests: the commands are only text that passes through the
// model.
class CommandViewModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        history = std::make_unique<CommandHistory>(dir.path(), [] { return kNow; });
        aliases = std::make_unique<AliasStore>(dir.path());
        workflows = std::make_unique<WorkflowStore>(dir.path());
        paths = std::make_unique<PathStore>(dir.path());
        // The alias ls expands to a text that starts with ls again, which would grow with each
        // pass if expansion were repeated on its own result.
        aliases->setAliases({{"ls", "ls -G"}, {"gs", "git status"}});
        // The workflow w consists of an alias name, so it needs two expansions in a row. The
        // workflow edit starts with an interactive program but has two lines.
        workflows->setWorkflows(
            {{"deploy", "git pull\nmake", "Deploy"}, {"w", "gs", ""}, {"edit", "vim a\nvim b", ""}});
        model = std::make_unique<CommandViewModel>(
            CommandViewModel::Stores{history.get(), aliases.get(), workflows.get(), paths.get()});
        // A fixed listing keeps the completion results independent of the commands installed on
        // the machine.
        model->suggester().setShellLister([] { return std::optional<QStringList>({"git", "gitk", "ls"}); });
        model->setExecuteHandler([this](const QString &command, bool isWorkflow, bool useSudo,
                                        const std::optional<QString> &password,
                                        CommandViewModel::ExecuteCompletion completion) {
            // Returns without completing, so each run stays open until the test ends it.
            calls.push_back({command, isWorkflow, useSudo, password, std::move(completion)});
        });
    }
    void TearDown() override
    {
        // The model goes first because it was given plain pointers to the stores.
        model.reset();
        history->flush();
        aliases->flush();
        workflows->flush();
    }

    // Runs the line; the hook's outputs are collected.
    void run(const QString &line, bool useSudo = false, std::optional<QString> password = std::nullopt)
    {
        // The input has to be set before execute, which takes its command from there and writes
        // the expanded form back.
        model->setInputText(line);
        model->execute(useSudo, password, [this](const QString &out) { finished.append(out); });
    }
    // A command that was never recorded counts as 0. The lock is taken because the map is shared.
    qint64 recorded(const QString &command)
    {
        std::lock_guard lock(history->readWriteLock);
        return history->entries.contains(command) ? history->entries.value(command).count : 0;
    }
    // A day has 86,400,000 milliseconds, so daysAgo = 0.5 places the last use 43,200,000 ms, or
    // twelve hours, before kNow. The entry bypasses the normal recording to get an exact count and
    // age.
    void addHistory(const QString &command, qint64 count, double daysAgo)
    {
        std::lock_guard lock(history->readWriteLock);
        history->entries.insert(command, HistoryEntry{command, count, kNow.addMSecs(qint64(-daysAgo * 86'400'000))});
    }
    // Turns the event loop until the condition holds or five seconds are over. The result tells
    // which, so callers put it in an ASSERT.
    bool settle(const std::function<bool()> &condition) { return QTest::qWaitFor(condition, 5000); }
    // Waits until the jobs already handed to the main thread have run (a
    // run's completion comes back that way, from any thread): they run in
    // order, so a marker posted behind them runs last.
    bool drainMainThread()
    {
        // Shared with the posted job, since that job could still run after a timed-out wait has
        // left this function.
        auto ran = std::make_shared<bool>(false);
        // The queued connection matters: a direct call would set the flag at once, ahead of the
        // jobs it is supposed to follow.
        QMetaObject::invokeMethod(
            qApp, [ran] { *ran = true; }, Qt::QueuedConnection);
        return settle([ran] { return *ran; });
    }

    QTemporaryDir dir;
    std::unique_ptr<CommandHistory> history;
    std::unique_ptr<AliasStore> aliases;
    std::unique_ptr<WorkflowStore> workflows;
    std::unique_ptr<PathStore> paths;
    std::unique_ptr<CommandViewModel> model;
    std::vector<Call> calls;
    QStringList finished;
};

} // namespace

TEST_F(CommandViewModelTest, RewriteExpandRefuseRecord)
{
    QDir().mkpath(dir.path() + "/Tool.app/Contents");
    // Opening the temporary file object for writing creates an empty Info.plist, and its
    // destruction at the end of the statement closes it.
    QFile(dir.path() + "/Tool.app/Contents/Info.plist").open(QIODevice::WriteOnly);

    struct Case {
        QString input;
        // The command exactly as the handler receives it. In each row the input field ends up with
        // this same text, or with the unchanged line if it was refused.
        std::optional<QString> handed; // none: refused
        bool isWorkflow;
        QString inputAfter;
    };
    // Arguments survive an alias, so "gs -s" becomes "git status -s", but not a workflow: the
    // "now" after deploy is dropped. An interactive program is refused when it stands alone on a
    // single line; with a pipe behind it, or within several lines, it goes through. Running "ls
    // -G" must not yield "ls -G -G".
    const std::vector<Case> cases = {
        {"  pwd  ", "pwd", false, "pwd"},
        {"ls", "ls -G", false, "ls -G"},
        {"ls -G", "ls -G", false, "ls -G"}, // already expanded: not again
        {"ls -G -la", "ls -G -la", false, "ls -G -la"},
        {"gs -s", "git status -s", false, "git status -s"},
        {"deploy now", "git pull\nmake", true, "git pull\nmake"},
        {"w", "git status", true, "git status"},        // workflow, then the alias it starts with
        {"edit", "vim a\nvim b", true, "vim a\nvim b"}, // several lines are never refused
        {"   ", "", false, ""},                         // blanks run as the empty command
        {"vim notes.txt | cat", "vim notes.txt | cat", false, "vim notes.txt | cat"},
        {dir.path() + "/Tool.app", "xdg-open " + dir.path() + "/Tool.app", false,
         "xdg-open " + dir.path() + "/Tool.app"},
        {"echo build.app", "echo build.app", false, "echo build.app"},
        {"vim notes.txt", std::nullopt, false, "vim notes.txt"},
        {"ssh host", std::nullopt, false, "ssh host"},
    };
    for (const Case &c : cases) {
        calls.clear();
        finished.clear();
        // Several rows lead to the same command, "ls -G" for instance, so the check below compares
        // with the count before the run and not with 1.
        const qint64 before = c.handed ? recorded(*c.handed) : 0;
        run(c.input);
        EXPECT_EQ(model->inputText(), c.inputAfter) << c.input.toStdString();
        if (c.handed) {
            // Stops here if nothing was handed over, as the following lines read the first call.
            ASSERT_EQ(calls.size(), 1u) << c.input.toStdString();
            EXPECT_EQ(calls[0].command, *c.handed);
            EXPECT_EQ(calls[0].isWorkflow, c.isWorkflow) << c.input.toStdString();
            // No completion has been called, so the run is still open. The next row simply starts
            // a new run on top of it.
            EXPECT_TRUE(model->isRunning());
            EXPECT_TRUE(model->canCancel());
            EXPECT_EQ(model->outputText(), "");
            EXPECT_TRUE(finished.isEmpty());
            // The empty command that comes from a line of blanks is left out of the history check.
            if (!c.handed->trimmed().isEmpty()) {
                EXPECT_EQ(recorded(*c.handed), before + 1) << c.input.toStdString();
            }
        } else {
            // A refusal ends within execute itself: the message is in the output and the hook has
            // been called without any turn of the event loop. Neither a running state nor a
            // history entry remains.
            EXPECT_TRUE(calls.empty()) << c.input.toStdString();
            EXPECT_FALSE(model->isRunning());
            EXPECT_EQ(model->outputText(), platform::localized("error.interactive.command"));
            EXPECT_EQ(finished, QStringList({model->outputText()}));
            EXPECT_EQ(recorded(c.input), 0);
        }
    }
    // An empty input does nothing at all.
    calls.clear();
    finished.clear();
    // This differs from the row of blanks above, which does reach the handler with an empty
    // command.
    run("");
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(finished.isEmpty());

    // Sudo and the password go to the handler as given.
    run("whoami", true, QString("secret"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].useSudo);
    EXPECT_EQ(calls[0].password, QString("secret"));
}

TEST_F(CommandViewModelTest, ResultsBecomeOutput)
{
    const QString terminal = platform::localized("error.interactive.command");
    struct Case {
        const char *name;
        ExecResult<QString> result;
        QString output;
    };
    // A successful run without output shows a notice in its place, so the user sees that it ended.
    // A failure gets the mark in front, followed by an explanation if there is one; for the
    // missing command the expected text is built with ErrorExplainer, so its wording is not pinned
    // here. A complaint about a missing terminal is replaced by the same message that a refused
    // program gives.
    const std::vector<Case> cases = {
        {"output", ExecResult<QString>(QString("\x1b[31mred\x1b[0m")), "\x1b[31mred\x1b[0m"},
        {"no output", ExecResult<QString>(QString()), platform::localized("output.success")},
        {"missing command", ExecResult<QString>(ExecutionError::make(127, "zsh: command not found: foo")),
         "❌ zsh: command not found: foo" + ErrorExplainer::errorExplanation("zsh: command not found: foo", true)},
        {"no explanation", ExecResult<QString>(ExecutionError::make(128, "fatal: not a git repository")),
         "❌ fatal: not a git repository"},
        {"terminal needed", ExecResult<QString>(ExecutionError::make(1, "Vim: output is not a terminal")),
         "❌ " + terminal},
    };
    for (const Case &c : cases) {
        calls.clear();
        finished.clear();
        run("make");
        ASSERT_EQ(calls.size(), 1u);
        // The completion may come from any thread.
        std::thread([&] { calls[0].completion(c.result); }).join();
        EXPECT_TRUE(model->isRunning()) << c.name; // not before the main loop runs
        ASSERT_TRUE(settle([&] { return !finished.isEmpty(); })) << c.name;
        EXPECT_EQ(model->outputText(), c.output) << c.name;
        EXPECT_EQ(finished, QStringList({c.output})) << c.name;
        EXPECT_FALSE(model->isRunning());
        EXPECT_FALSE(model->canCancel());
    }
    // The attributed output is the parse of the raw text.
    model->setOutputText("\x1b[1mbold\x1b[0m rest");
    EXPECT_EQ(model->outputAttributed().text, "bold rest");
    EXPECT_EQ(model->outputAttributed().runs.size(), 2);
}

// The failure mark stays in front of a failed command's text as it is shown:
// a carriage return in the text's first line goes back to where the text
// starts. With none there, the shown text is the parse of the whole output.
TEST_F(CommandViewModelTest, AFailuresMarkStaysInFrontOfItsCarriageReturns)
{
    struct Case {
        const char *description;
        const char *shown; // behind the mark
    };
    // Later text overwrites from the return point and leaves what it does not reach. In the sixth
    // row abc with d written over its start gives dbc. In the fourth the return stands in the
    // second line and goes back to that line's own start, so ab becomes xb. Some rows switch style
    // around the return, where text and runs have to be overwritten together. The last row has no
    // text behind the mark at all.
    const std::vector<Case> cases = {
        {"ab\rabc", "abc"},
        {"progress 10%\rprogress 100%\nls: cannot access", "progress 100%\nls: cannot access"},
        {"\x1b[31mred\x1b[0m\rgreen", "green"},
        {"first\nab\rx", "first\nxb"},
        {"\x1b[1mbold\x1b[0m plain", "bold plain"},
        {"\x1b[31mab\x1b[0mc\rd", "dbc"},
        {"\x1b[0mab\x1b[31m\rX", "Xb"},
        {"", ""},
    };
    // The visible text has to be the same with and without colours; only the runs may differ.
    for (const bool colours : {true, false}) {
        AppSettings::defaults().setBool(AppSettings::Key::colorsEnabled, colours);
        // Gives the changed setting time to reach the model before the next run is rendered.
        ASSERT_TRUE(drainMainThread());
        for (const Case &c : cases) {
            finished.clear();
            calls.clear();
            run("make");
            ASSERT_EQ(calls.size(), 1u);
            calls[0].completion(ExecResult<QString>(ExecutionError::make(1, c.description)));
            ASSERT_TRUE(settle([&] { return !finished.isEmpty(); })) << c.description;
            const QString output = model->outputText();
            // The raw output keeps the carriage return and the escape codes; only the styled form
            // resolves them.
            ASSERT_TRUE(output.startsWith(QString("❌ ") + c.description)) << c.description; // as raw as before
            const StyledText &shown = model->outputAttributed();
            EXPECT_TRUE(shown.text.startsWith(QString("❌ ") + c.shown)) << c.description << " " << colours;
            if (!output.contains(u'\r')) {
                // The whole value is compared here, runs and styles included, and not just the
                // text.
                EXPECT_EQ(shown, ANSIParser::parse(output)) << c.description << " " << colours;
            }
            if (colours) {
                // next is the position where the following run must begin. It moves on by each
                // run's length and has to end at the length of the text, which rules out gaps and
                // overlaps. Neighbouring runs must differ in style, or they should have been one
                // run.
                qint32 next = 0; // the runs still cover the text, in order, each style once
                for (qsizetype k = 0; k < shown.runs.size(); ++k) {
                    const StyledRun &r = shown.runs[k];
                    EXPECT_EQ(r.start, next) << c.description;
                    if (k > 0) {
                        EXPECT_NE(r.styleIndex, shown.runs[k - 1].styleIndex) << c.description;
                    }
                    next = r.start + r.length;
                }
                // indexOf gives the first match, so a style that appears twice in the table would
                // report the earlier index and fail.
                for (qsizetype k = 0; k < shown.styles.size(); ++k)
                    EXPECT_EQ(shown.styles.indexOf(shown.styles[k]), k) << c.description;
                EXPECT_EQ(next, shown.text.size()) << c.description;
                ASSERT_FALSE(shown.runs.isEmpty());
                // The mark keeps the default style even if the failed command's text begins in
                // red.
                EXPECT_EQ(shown.style(shown.runs.first()), SGRState{}) << c.description;
            } else {
                // Without colours there are no runs to check, just plain text.
                EXPECT_FALSE(shown.colored);
                EXPECT_TRUE(shown.runs.isEmpty());
            }
        }
    }
    // A later plain output is parsed whole again.
    model->setOutputText("ab\rx");
    EXPECT_EQ(model->outputAttributed().text, "xb");
    // The setting outlives this test, so it is removed for the ones that follow.
    AppSettings::defaults().remove(AppSettings::Key::colorsEnabled);
    ASSERT_TRUE(drainMainThread());
}

TEST_F(CommandViewModelTest, NoHandlerInstalled)
{
    // An empty function counts as no handler. The run then fails at once, without the event loop,
    // and the hook still gets the message. The command is in the history all the same, so
    // recording does not depend on a successful hand-over.
    model->setExecuteHandler({});
    run("uptime");
    EXPECT_EQ(model->outputText(), "❌ 执行器未配置");
    EXPECT_EQ(finished, QStringList({"❌ 执行器未配置"}));
    EXPECT_FALSE(model->isRunning());
    EXPECT_EQ(recorded("uptime"), 1);
}

TEST_F(CommandViewModelTest, CancelAndLateCompletions)
{
    int cancels = 0;
    model->setCancelHandler([&] { ++cancels; });
    model->cancel(); // idle: nothing
    EXPECT_EQ(cancels, 0);
    EXPECT_EQ(model->outputText(), "");

    run("sleep 5");
    // Cancelling takes effect at once: the handler is called, the running state ends and the
    // notice appears without waiting for the executor to report back.
    model->cancel();
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(model->isRunning());
    EXPECT_EQ(model->outputText(), platform::localized("output.cancelled"));
    // The cancelled run's own late result still replaces the notice.
    calls[0].completion(ExecutionError::make(15, "exit code: 15"));
    ASSERT_TRUE(settle([&] { return finished.size() == 1; }));
    EXPECT_EQ(model->outputText(), "❌ exit code: 15");

    // An older run's completion never overwrites a newer run.
    calls.clear();
    finished.clear();
    // Neither run is completed yet, so the second becomes the current one while the first is still
    // open. The completions are then called in reverse order.
    run("first");
    run("second");
    ASSERT_EQ(calls.size(), 2u);
    calls[1].completion(QString("second done"));
    calls[0].completion(QString("first done"));
    ASSERT_TRUE(settle([&] { return !finished.isEmpty(); }));
    // The wait above ends with the first result. Draining makes sure the outdated one has been
    // delivered too, so the checks prove that it was dropped and not just late.
    ASSERT_TRUE(drainMainThread());
    EXPECT_EQ(model->outputText(), "second done");
    EXPECT_EQ(finished, QStringList({"second done"}));

    // Nor does it overwrite a refusal made after it.
    calls.clear();
    finished.clear();
    run("third");
    // Refused by the model, so the handler is not called and calls still holds only the third run.
    run("vim");
    calls[0].completion(QString("third done"));
    // Nothing should change here, so there is no condition to wait for; draining is the way to
    // know the late result has been dealt with.
    ASSERT_TRUE(drainMainThread());
    EXPECT_EQ(model->outputText(), platform::localized("error.interactive.command"));
}

// Enter while the window's shell still runs a command: the shell refuses the
// second one as busy. The refusal is shown, and the first command keeps its
// running state, its stop control and its own output when it ends.
TEST_F(CommandViewModelTest, ASecondRunRefusedAsBusyLeavesTheFirstInCharge)
{
    const QString busy = QStringLiteral("会话正忙");
    // runningAfterSecond is the state once the second completion has arrived, and output is the
    // text after both runs have ended.
    const struct {
        const char *name;
        bool firstEndsFirst;
        bool secondRefused;
        QString output;
        bool runningAfterSecond;
    } cases[] = {
        {"refused, first ends later", false, true, "first done", true},
        {"refused after the first ended", true, true, "first done", false},
        {"taken (a road that runs both)", false, false, "second done", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        finished.clear();
        int cancels = 0;
        model->setCancelHandler([&] { ++cancels; });
        run("tail -f log");
        run("ls");
        // The model itself lets both runs through. Whether the second one is accepted is up to the
        // executor, which answers through the completion.
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_TRUE(model->isRunning());
        // In this row the first result comes in while the fate of the second run is still open.
        // Once the second is refused, that result has to be what is shown, not the busy message.
        if (c.firstEndsFirst)
            calls[0].completion(QString("first done"));
        ASSERT_TRUE(drainMainThread());
        // The Busy code separates a refusal from an ordinary failure. It hands control back to the
        // first run, where any other result would make the first one outdated.
        if (c.secondRefused)
            calls[1].completion(ExecutionError::make(ExecutionError::Busy, busy));
        else
            calls[1].completion(QString("second done"));
        ASSERT_TRUE(settle([&] { return !finished.isEmpty(); }));
        ASSERT_TRUE(drainMainThread());
        EXPECT_EQ(model->isRunning(), c.runningAfterSecond);
        EXPECT_EQ(model->canCancel(), c.runningAfterSecond);
        if (c.runningAfterSecond) {
            EXPECT_EQ(model->outputText(), "❌ " + busy);
            // Cancelling also replaces the output by a notice, but the first run's own result
            // still comes through afterwards and is the final text.
            model->cancel(); // the stop control still reaches the first run
            EXPECT_EQ(cancels, 1);
            calls[0].completion(QString("first done"));
            ASSERT_TRUE(drainMainThread());
        } else if (!c.firstEndsFirst) {
            calls[0].completion(QString("first done")); // outdated: dropped
            ASSERT_TRUE(drainMainThread());
        }
        EXPECT_EQ(model->outputText(), c.output);
        EXPECT_FALSE(model->isRunning());
    }
}

TEST_F(CommandViewModelTest, DestroyedWhileRunning)
{
    bool hookCalled = false;
    model->setInputText("sleep 1");
    model->execute(false, std::nullopt, [&](const QString &) { hookCalled = true; });
    ASSERT_EQ(calls.size(), 1u);
    // Copied out while the model is alive, as an executor would hold on to it after the window is
    // gone.
    CommandViewModel::ExecuteCompletion completion = calls[0].completion;
    model.reset();
    // Calls into a run whose model no longer exists, from another thread. The drain below lets
    // anything it queued run before the hook is checked.
    std::thread([&] { completion(QString("late")); }).join();
    ASSERT_TRUE(drainMainThread());
    EXPECT_FALSE(hookCalled);
}

TEST_F(CommandViewModelTest, ApplyingSuggestions)
{
    struct Case {
        QString input;
        QString candidate;
        QString result;
    };
    // Only what follows the last blank is replaced. The text before it is kept as typed, so the
    // double blank in "a  b" survives. After a trailing blank the candidate is appended, and
    // without any blank it replaces the whole input.
    const std::vector<Case> cases = {
        {"git sta", "status", "git status"},
        {"ls ", "src", "ls src"},
        {"", "ls", "ls"},
        {"gi", "git", "git"},
        {"a  b", "c", "a  c"},
    };
    for (const Case &c : cases) {
        model->setInputText(c.input);
        model->applySuggestion(Suggestion::make(c.candidate, Suggestion::SuggestionType::command));
        EXPECT_EQ(model->inputText(), c.result) << c.input.toStdString();
        EXPECT_TRUE(model->suggestions().isEmpty());
    }

    QSignalSpy focus(model.get(), &CommandViewModel::focusInputRequested);
    // The text is set before the list, because a change of the input dismisses the suggestions.
    model->setInputText("x");
    model->setSuggestions({Suggestion::make("one", Suggestion::SuggestionType::command)});
    model->setSelectedIndex(3);
    // Index 3 points past the only entry, so the input stays as it is. The single focus request
    // counted at the end shows that this attempt did not ask for focus either.
    model->acceptSelectedSuggestion(); // out of range: nothing
    EXPECT_EQ(model->inputText(), "x");
    model->setSelectedIndex(0);
    model->acceptSelectedSuggestion();
    EXPECT_EQ(model->inputText(), "one");
    EXPECT_EQ(focus.count(), 1);
}

TEST_F(CommandViewModelTest, CompletionList)
{
    QSignalSpy shown(model.get(), &CommandViewModel::suggestionPanelShowRequested);
    model->setInputText("gi");
    model->refreshSuggestions();
    ASSERT_TRUE(settle([&] { return !model->suggestions().isEmpty(); }));
    // Both git and gitk from the fixed listing start with gi; the first is selected without any
    // key press.
    EXPECT_EQ(model->suggestions().size(), 2);
    EXPECT_EQ(model->selectedIndex(), 0);
    EXPECT_EQ(shown.count(), 1);

    // Typing dismisses the list, and results asked for the older text are dropped.
    model->refreshSuggestions();
    model->setInputText("gix");
    EXPECT_TRUE(model->suggestions().isEmpty());
    // The suggester answers in order: once a later request's answer is in,
    // the stale one has been handed over (and dropped).
    auto later = std::make_shared<bool>(false);
    model->suggester().suggest("gi", dir.path(), [later](QList<Suggestion>) { *later = true; });
    ASSERT_TRUE(settle([later] { return *later; }));
    EXPECT_TRUE(model->suggestions().isEmpty());
    EXPECT_EQ(shown.count(), 1);

    // An empty input or an empty result dismisses.
    QSignalSpy hidden(model.get(), &CommandViewModel::suggestionPanelHideRequested);
    model->setInputText("");
    model->refreshSuggestions();
    // At least one, since clearing the text may already have hidden the panel before the refresh
    // did.
    EXPECT_GE(hidden.count(), 1);
    model->setInputText("zzz");
    // Read after the text was set, so that a dismissal caused by typing is not mistaken for the
    // answer to the refresh.
    const int before = hidden.count();
    model->refreshSuggestions();
    ASSERT_TRUE(settle([&] { return hidden.count() > before; }));
}

TEST_F(CommandViewModelTest, HistoryWalk)
{
    // The walk goes B, A, C, which is neither the order by count, A first, nor the order by last
    // use, B then C. Both count and age have to enter the ranking for this to come out.
    addHistory("A", 10, 9);
    addHistory("B", 2, 0.001);
    addHistory("C", 1, 0.5);
    model->setInputText("typed");
    // The input field writes each step's result into the input.
    auto up = [&] {
        auto s = model->historyUp();
        if (s)
            model->setInputText(*s);
        return s;
    };
    auto down = [&] {
        auto s = model->historyDown();
        if (s)
            model->setInputText(*s);
        return s;
    };
    EXPECT_EQ(up(), "B");
    EXPECT_EQ(up(), "A");
    EXPECT_EQ(up(), "C");
    // At the far end another step up repeats the last entry instead of wrapping round.
    EXPECT_EQ(up(), "C");
    EXPECT_EQ(down(), "A");
    EXPECT_EQ(down(), "B");
    // Stepping below the best entry brings back the text typed before the walk. One step more has
    // nothing to offer.
    EXPECT_EQ(down(), "typed");
    EXPECT_EQ(down(), std::nullopt);

    // Typing after Up ends the walk: the next Up starts at the best again.
    EXPECT_EQ(up(), "B");
    EXPECT_EQ(up(), "A");
    model->setInputText("Ax");
    // -1 means that no walk is in progress.
    EXPECT_EQ(model->historyIndex(), -1);
    EXPECT_EQ(up(), "B");
    // The backup is taken anew when a walk starts, so it holds the edited text and not the earlier
    // "typed".
    EXPECT_EQ(model->currentInputBackup(), "Ax");

    // A run ends it too, and the next walk sees the new command.
    model->execute(false, std::nullopt, {});
    EXPECT_TRUE(model->historyCommands().isEmpty());
    EXPECT_EQ(up(), "B");
}

TEST_F(CommandViewModelTest, SettingsChangesReRenderOnlyForColours)
{
    auto &defaults = AppSettings::defaults();
    // Starts from a known value, so that the later switch to dark is a real change.
    defaults.setString(AppSettings::Key::colorScheme, "auto");
    ASSERT_TRUE(drainMainThread());
    // Done before the spy exists, as setting the output renders it and would be counted.
    model->setOutputText("\x1b[31mred");
    QSignalSpy rendered(model.get(), &CommandViewModel::outputAttributedChanged);
    // A setting without influence on colours must not cost a new parse of the output.
    defaults.setBool(AppSettings::Key::hideOnDeactivate, false);
    ASSERT_TRUE(drainMainThread());
    EXPECT_EQ(rendered.count(), 0);
    defaults.setString(AppSettings::Key::colorScheme, "dark");
    // Changes are noticed through the event loop, so each one is drained before the counter is
    // read.
    ASSERT_TRUE(drainMainThread());
    EXPECT_EQ(rendered.count(), 1);
    defaults.setBool(AppSettings::Key::colorsEnabled, false);
    ASSERT_TRUE(drainMainThread());
    EXPECT_EQ(rendered.count(), 2);
    // The new rendering must also use the new value, not merely take place.
    EXPECT_FALSE(model->outputAttributed().colored);
    defaults.remove(AppSettings::Key::colorsEnabled);
    defaults.remove(AppSettings::Key::colorScheme);
    defaults.remove(AppSettings::Key::hideOnDeactivate);
    ASSERT_TRUE(drainMainThread());
}

TEST_F(CommandViewModelTest, CopyAndFocus)
{
    QSignalSpy focus(model.get(), &CommandViewModel::focusInputRequested);
    QSignalSpy activate(model.get(), &CommandViewModel::activateAndFocusRequested);
    model->setOutputText("\x1b[32mok\x1b[0m");
    model->copyOutput();
    // The clipboard gets the raw output with its escape codes, not the styled text.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "\x1b[32mok\x1b[0m");
    EXPECT_EQ(focus.count(), 1);

    model->activateAndFocus(); // no session: nothing
    EXPECT_EQ(activate.count(), 0);
    // Any object will do as the session here; the model only has to have one.
    QObject session;
    model->setSession(&session);
    model->activateAndFocus();
    EXPECT_EQ(activate.count(), 1);
}
