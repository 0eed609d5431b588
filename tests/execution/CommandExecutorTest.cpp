#include "execution/CommandExecutor.h"
#include "execution/OutputBuffer.h"

#include "ExecTestSupport.h"
#include "platform/Localization.h"
#include "stores/PathStore.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <csignal>
#include <thread>

using namespace vazu;
using vazu::platform::localized;
using vazu::platform::localizedFormat;

namespace {

constexpr double Limit = 1.0;     // for runs that are meant to hit their limit
constexpr double Generous = 20.0; // for runs that must finish by themselves

QString home()
{
    return vazu::test::TestEnvironment::home();
}

struct Case {
    const char *command;
    bool ok;
    qint64 code;
    QString text;
};

ExecResult<QString> runOnce(CommandExecutor &executor, const QString &command, double limit = Generous)
{
    test::Capture<QString> capture;
    executor.run(command, limit, capture.callback());
    EXPECT_TRUE(capture.wait(limit + 10));
    test::spinUntil([] { return false; }, 0.05); // a second completion would show here
    EXPECT_EQ(capture.calls, 1);
    return capture.result.value_or(ExecResult<QString>(ExecutionError::make(-999, "no result")));
}

} // namespace

TEST(CommandExecutor, OutcomesAndTexts)
{
    CommandExecutor executor;
    const Case cases[] = {
        {"true", true, 0, ""},
        {"printf abc", true, 0, "abc"},
        {"echo err >&2", true, 0, "err"},
        {"echo a; echo b >&2", true, 0, "a\n\nb"},
        {"printf '\\n\\nx\\n\\n\\n'", true, 0, "x"},
        {"exit 3", false, 3, localizedFormat("error.exit.code", qint64(3))},
        {"echo oops; exit 3", false, 3, "oops"},
        {"exit 15", false, 15, localizedFormat("error.exit.code", qint64(15))},
        {"kill -KILL $$", false, 9, localizedFormat("error.exit.code", qint64(9))},
        // Bytes that are not UTF-8 read as U+FFFD; the rest of the text stays.
        {"printf 'hello\\377world\\n'", true, 0, QStringLiteral("hello\uFFFDworld")},
        {"printf 'ok\\n'; printf '\\377\\376' >&2; exit 4", false, 4, QStringLiteral("ok\n\n\uFFFD\uFFFD")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        auto result = runOnce(executor, QString::fromUtf8(c.command));
        ASSERT_EQ(result.ok(), c.ok) << (result.ok() ? result.value() : result.error().description).toStdString();
        if (c.ok) {
            EXPECT_EQ(result.value(), c.text);
        } else {
            EXPECT_EQ(result.error().domain, "Zendarlowe");
            EXPECT_EQ(result.error().code, c.code);
            EXPECT_EQ(result.error().description, c.text);
        }
    }
    EXPECT_EQ(executor.activeRunCount(), 0);
}

TEST(CommandExecutor, RunsInTheDefaultWorkingDirectory)
{
    CommandExecutor executor;
    auto result = runOnce(executor, "pwd");
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(QDir(result.value()).canonicalPath(), QDir(home()).canonicalPath());
}

TEST(CommandExecutor, LaunchFailureKeepsTheSystemError)
{
    CommandExecutor executor(CommandExecutor::Programs{"/nonexistent/zsh", "/usr/bin/sudo"});
    auto result = runOnce(executor, "true");
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().domain, "Zendarlowe");
    EXPECT_EQ(result.error().code, ENOENT);
    EXPECT_EQ(executor.activeRunCount(), 0);
}

TEST(CommandExecutor, TimeLimitStopsTheWholeGroupEvenWithABackgroundJob)
{
    CommandExecutor executor;
    const QString pidFile = home() + "/bg.pid";
    for (const QString &command : {QString("echo $$ > '%1'; sleep 30").arg(pidFile),
                                   QString("echo $$ > '%1'; sleep 30 & exit 0").arg(pidFile)}) {
        SCOPED_TRACE(command.toStdString());
        QFile::remove(pidFile);
        auto result = runOnce(executor, command, Limit);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().code, 15);
        EXPECT_EQ(result.error().description, localizedFormat("error.timeout", qint64(1)));
        const pid_t pgid = test::readPid(pidFile);
        ASSERT_GT(pgid, 0);
        EXPECT_TRUE(test::groupGone(pgid));
    }
}

TEST(CommandExecutor, ProcessThatClosesItsStreamsIsStoppedThreeSecondsLater)
{
    // Both pipes close but the process lives on: the run does not wait for
    // its limit, it stops the group 3 s after the pipes closed. Started from
    // another thread, where the run may not know its child yet at that point.
    CommandExecutor executor;
    test::Capture<QString> capture;
    QElapsedTimer timer;
    timer.start();
    std::thread([&] { executor.run("exec >/dev/null 2>&1; sleep 30", Generous, capture.callback()); }).join();
    ASSERT_TRUE(capture.wait(Generous));
    EXPECT_GE(timer.elapsed(), 2500);
    EXPECT_LT(timer.elapsed(), 15000);
    ASSERT_FALSE(capture.result->ok());
    EXPECT_EQ(capture.result->error().code, SIGTERM);
}

TEST(CommandExecutor, CapKeepsTenMebibytesAndTheNotice)
{
    CommandExecutor executor;
    auto result = runOnce(executor, "head -c 12000000 /dev/zero | tr '\\0' a; echo tail");
    ASSERT_TRUE(result.ok());
    const QByteArray bytes = result.value().toUtf8();
    EXPECT_LE(bytes.size(), 10485760 + OutputBuffer::truncationNotice().size() + 10);
    EXPECT_GE(bytes.size(), 10485760 - 70000); // only whole chunks are dropped
    EXPECT_TRUE(result.value().contains(QStringLiteral("[⚠️ 输出过长，已截断]")));
}

TEST(CommandExecutor, CapCutInsideACharacterKeepsTheText)
{
    CommandExecutor executor;
    executor.maxOutputSize = 1001;
    // "a" then 2-byte characters: a cut at the cap would split one of them.
    auto result = runOnce(executor, "printf a; for i in {1..4000}; do printf 'é'; done");
    ASSERT_TRUE(result.ok());
    // Whatever the pipe's chunks were, the kept part is whole characters and
    // the text is not lost to a broken last character.
    const QString text = result.value();
    const qsizetype notice = text.indexOf(QStringLiteral("[⚠️ 输出过长，已截断]"));
    ASSERT_GE(notice, 0) << text.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^(aé*)?\\n?$")).match(text.left(notice)).hasMatch())
        << text.left(notice).toStdString();
}

TEST(CommandExecutor, CancelReportsCancelledAndLaterCancelChangesNothing)
{
    CommandExecutor executor;
    const QString pidFile = home() + "/cancel.pid";
    test::Capture<QString> capture;
    auto handle = executor.run(QString("echo $$ > '%1'; sleep 30").arg(pidFile), Generous, capture.callback());
    const pid_t pgid = test::readPid(pidFile);
    executor.cancel(handle);
    ASSERT_TRUE(capture.wait());
    ASSERT_FALSE(capture.result->ok());
    EXPECT_EQ(capture.result->error().code, -2);
    EXPECT_EQ(capture.result->error().description, localized("output.cancelled"));
    EXPECT_TRUE(test::groupGone(pgid));

    executor.cancel(handle); // finished: nothing happens
    test::Capture<QString> next;
    auto second = executor.run("printf ok", Generous, next.callback());
    ASSERT_TRUE(next.wait());
    executor.cancel(second);
    ASSERT_TRUE(next.result->ok());
    EXPECT_EQ(next.result->value(), "ok");
    EXPECT_EQ(capture.calls, 1);
}

TEST(CommandExecutor, WrapsWithCustomPathFolders)
{
    EXPECT_EQ(CommandExecutor::wrapWithCustomPath("ls", false, "/opt/bin"), "ls");
    EXPECT_EQ(CommandExecutor::wrapWithCustomPath("ls", true, ""), "ls");
    EXPECT_EQ(CommandExecutor::wrapWithCustomPath("ls", true, "/a:/b'c"), "export PATH=\"$PATH\":'/a:/b'\\''c'; ls");

    // A folder whose name holds a quote and shell syntax reaches PATH whole.
    const QString folder = home() + "/tools/it's $(touch pwned) `x`";
    test::writeScript(folder + "/vazu-hello", "#!/bin/sh\necho hello from tools\n");
    PathStore::shared().setPaths({folder});
    CommandExecutor executor;
    auto result = runOnce(executor, "vazu-hello; printf '%s' \"$PATH\" | tr ':' '\\n' | tail -1");
    ASSERT_TRUE(result.ok()) << result.error().description.toStdString();
    EXPECT_EQ(result.value(), "hello from tools\n" + folder);
    EXPECT_FALSE(QFile::exists(home() + "/pwned"));
    PathStore::shared().setPaths({});
}

TEST(CommandExecutor, WrongPasswordTest)
{
    const std::pair<const char *, bool> cases[] = {
        {"Sorry, try again.", true},          {"sudo: 3 incorrect password attempts", true},
        {"Password: please try again", true}, {"password accepted", false},
        {"try again later", false},           {"", false},
    };
    for (auto [text, expected] : cases)
        EXPECT_EQ(CommandExecutor::isWrongSudoPassword(text), expected) << text;
}

// A stand-in for sudo: takes its options as sudo does (-S, -k, and -p with
// the prompt, which it writes to standard error before it reads, sudo's own
// "[sudo] password for USER: " when none is given), checks the command and
// that exactly one line, the password, arrives on standard input, then runs
// the command.
class FakeSudo : public ::testing::Test {
protected:
    QString script(const QByteArray &onPassword)
    {
        return test::writeScript(home() + "/fake-sudo-" + QString::number(counter++), R"(#!/bin/bash
prompt="[sudo] password for $(id -un): "; stdin=0; reset=0
while [ $# -gt 0 ]; do
  case "$1" in
    -p) prompt=$2; shift 2;;
    -S) stdin=1; shift;;
    -k) reset=1; shift;;
    -*) echo "unknown option: $1" >&2; exit 90;;
    *) break;;
  esac
done
[ $stdin = 1 ] && [ $reset = 1 ] || { echo "not -S -k" >&2; exit 90; }
[ "$1" = /bin/zsh ] && [ "$2" = -l ] && [ "$3" = -c ] || { echo "bad argv: $*" >&2; exit 90; }
case "$4" in "exec </dev/null; "*) ;; *) echo "stdin not closed: $4" >&2; exit 91;; esac
[ $# -eq 4 ] || { echo "extra arguments" >&2; exit 92; }
)" + onPassword);
    }
    QString checking()
    {
        return script(R"(printf '%s' "$prompt" >&2
IFS= read -r password || { echo "no password line" >&2; exit 93; }
if IFS= read -r extra; then echo "more than one line" >&2; exit 94; fi
if [ "$password" != "s3cr et" ]; then echo "Sorry, try again." >&2; echo "sudo: 1 incorrect password attempt" >&2; exit 1; fi
exec "$1" "$2" "$3" "$4"
)");
    }
    ExecResult<QString> runSudo(const QString &sudo, const QString &command, const QString &password,
                                double limit = Generous)
    {
        CommandExecutor executor(CommandExecutor::Programs{"/bin/zsh", sudo});
        test::Capture<QString> capture;
        executor.runSudo(command, password, limit, capture.callback());
        EXPECT_TRUE(capture.wait(limit + 10));
        return *capture.result;
    }
    int counter = 0;
};

// sudo's own prompt never shows in the output: it is asked for empty.
TEST_F(FakeSudo, PasswordIsOneLineOnStandardInput)
{
    auto result = runSudo(checking(), "printf 'as root'", "s3cr et");
    ASSERT_TRUE(result.ok()) << result.error().description.toStdString();
    EXPECT_EQ(result.value(), "as root");

    auto mixed = runSudo(checking(), "printf 'hello\\377world\\n'", "s3cr et");
    ASSERT_TRUE(mixed.ok());
    EXPECT_EQ(mixed.value(), QStringLiteral("hello\uFFFDworld"));
}

TEST_F(FakeSudo, WrongPasswordKeepsSudosStatus)
{
    auto result = runSudo(checking(), "true", "wrong");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, 1);
    EXPECT_EQ(result.error().description, localized("error.sudo.wrong.password"));
}

TEST_F(FakeSudo, PasswordSudoDidNotNeedNeverReachesTheCommand)
{
    // Root or a NOPASSWD rule: sudo runs the command without reading.
    const QString nopasswd = script("exec \"$1\" \"$2\" \"$3\" \"$4\"\n");
    auto result = runSudo(nopasswd, "cat; read -r line; echo \"read=$line\"", "s3cr et");
    ASSERT_TRUE(result.ok()) << result.error().description.toStdString();
    EXPECT_EQ(result.value(), "read=");
    EXPECT_FALSE(result.value().contains("s3cr"));
}

TEST_F(FakeSudo, TimeoutAndCancel)
{
    auto timedOut = runSudo(checking(), "sleep 30", "s3cr et", Limit);
    ASSERT_FALSE(timedOut.ok());
    EXPECT_EQ(timedOut.error().code, 15);
    EXPECT_EQ(timedOut.error().description, localizedFormat("error.timeout.short", qint64(1)));

    // A cancelled sudo run is cancelled even when its process then exits 0.
    CommandExecutor executor(CommandExecutor::Programs{"/bin/zsh", checking()});
    test::Capture<QString> capture;
    auto handle = executor.runSudo("trap 'exit 0' TERM; sleep 30 & wait", "s3cr et", Generous, capture.callback());
    test::spinUntil([] { return false; }, 0.3);
    executor.cancel(handle);
    ASSERT_TRUE(capture.wait());
    ASSERT_FALSE(capture.result->ok());
    EXPECT_EQ(capture.result->error().code, -2);
}
