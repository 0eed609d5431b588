#include "execution/PersistentShell.h"

#include "ExecTestSupport.h"
#include "platform/Localization.h"
#include "platform/UserDefaults.h"
#include "stores/AppSettings.h"
#include "stores/PathStore.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <unistd.h>

extern char **environ;

using namespace vazu;
using Result = ExecResult<PersistentShell::ShellResult>;

namespace {

constexpr double Limit = 1.0;
constexpr double Generous = 20.0;

QString home()
{
    return vazu::test::TestEnvironment::home();
}

class PersistentShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = home() + "/work " + QString::number(++counter);
        QDir().mkpath(folder);
        makeShell(folder);
    }
    void TearDown() override
    {
        if (shell)
            shell->stop();
    }
    void makeShell(const QString &cwd)
    {
        shell = std::make_unique<PersistentShell>(cwd);
        shell->setOnCWDChange([this](const QString &dir) { directories.push_back(dir); });
        shell->setOnCrash([this] { ++crashes; });
        bool started = false;
        shell->start([&started] { started = true; });
        ASSERT_TRUE(test::spinUntil([&] { return started; }));
    }
    Result run(const QString &command, double limit = Generous)
    {
        test::Capture<PersistentShell::ShellResult> capture;
        shell->execute(command, limit, capture.callback());
        EXPECT_TRUE(capture.wait(limit + 15)) << command.toStdString();
        return capture.result.value_or(Result(ExecutionError::make(-999, "no result")));
    }
    QString ok(const QString &command)
    {
        auto result = run(command);
        EXPECT_TRUE(result.ok()) << command.toStdString() << ": "
                                 << (result.ok() ? "" : result.error().description.toStdString());
        return result.ok() ? result->output : QString();
    }

    static inline int counter = 0;
    QString folder;
    std::unique_ptr<PersistentShell> shell;
    std::vector<QString> directories;
    int crashes = 0;
};

// The bootstrap driven by hand over its pipes, so that a test decides how
// the frames are cut into reads and when signals arrive. Its standard output
// and error come through one pipe, in the order written.
class ProtocolShell {
public:
    explicit ProtocolShell(const QString &cwd)
    {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            return;
        const QByteArray script = PersistentShell::bootstrapScript("").toUtf8();
        const QByteArray folder = cwd.toUtf8();
        char zsh[] = "/bin/zsh", login[] = "-l", command[] = "-c";
        char *argv[] = {zsh, login, command, const_cast<char *>(script.constData()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
        posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        if (posix_spawn(&pid_, zsh, &actions, &attributes, argv, environ) != 0)
            pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        close(in[0]);
        close(out[1]);
        input_ = in[1];
        output_ = out[0];
    }
    ~ProtocolShell()
    {
        closeInput();
        if (output_ >= 0)
            close(output_);
        if (pid_ > 0) {
            ::kill(-pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }

    // Writes `bytes` and waits until the shell has read them all, so that
    // the next write reaches it in a read of its own.
    bool writeAndWaitUntilRead(const QByteArray &bytes)
    {
        if (::write(input_, bytes.constData(), bytes.size()) != bytes.size())
            return false;
        return test::spinUntil([this] {
            int unread = -1;
            return ioctl(input_, FIONREAD, &unread) == 0 && unread == 0;
        });
    }
    void closeInput()
    {
        if (input_ >= 0)
            close(input_);
        input_ = -1;
    }

    // Everything the shell wrote up to and including the reply line of
    // `marker`; empty if it did not come.
    QByteArray readReply(const QByteArray &marker, double seconds = 10.0)
    {
        const QByteArray needle = "\n" + marker + ":";
        qsizetype end = -1;
        readUntil(
            [&] {
                const qsizetype at = received_.indexOf(needle);
                end = at < 0 ? -1 : received_.indexOf('\n', at + needle.size());
                return end >= 0;
            },
            seconds);
        if (end < 0)
            return {};
        const QByteArray reply = received_.left(end + 1);
        received_.remove(0, end + 1);
        return reply;
    }
    // True once the shell has written `text` (left to be read with the reply).
    bool waitForOutput(const QByteArray &text, double seconds = 10.0)
    {
        return readUntil([&] { return received_.contains(text); }, seconds);
    }
    // Everything the shell wrote until it closed its output.
    QByteArray readToEnd(double seconds = 10.0)
    {
        if (!readUntil([this] { return ended_; }, seconds))
            return {};
        return std::exchange(received_, {});
    }

    // Sends `signal` to the shell's group and waits until it was taken.
    bool signalAndWaitUntilTaken(int signal)
    {
        if (::kill(-pid_, signal) != 0)
            return false;
        const QString status = QStringLiteral("/proc/%1/status").arg(pid_);
        return test::spinUntil([&] {
            QFile file(status);
            if (!file.open(QIODevice::ReadOnly))
                return false;
            for (const QByteArray &line : file.readAll().split('\n')) {
                if (line.startsWith("ShdPnd:") || line.startsWith("SigPnd:")) {
                    const quint64 pending = line.mid(7).trimmed().toULongLong(nullptr, 16);
                    if (pending & (quint64(1) << (signal - 1)))
                        return false;
                }
            }
            return true;
        });
    }

    // The shell's exit status once it ended by itself; nothing otherwise.
    std::optional<int> waitForExit(double seconds = 10.0)
    {
        int status = 0;
        if (!test::spinUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, seconds))
            return std::nullopt;
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    // Reads until `done` holds for what came (true), or the output ends or
    // the deadline passes first (false).
    bool readUntil(const std::function<bool()> &done, double seconds)
    {
        QDeadlineTimer deadline(static_cast<qint64>(seconds * 1000));
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            pollfd ready{output_, POLLIN, 0};
            if (poll(&ready, 1, 50) > 0) {
                char buffer[4096];
                const ssize_t n = ::read(output_, buffer, sizeof buffer);
                if (n <= 0) {
                    ended_ = true;
                    return done();
                }
                received_.append(buffer, n);
            }
        }
        return true;
    }

    pid_t pid_ = 0;
    int input_ = -1;
    int output_ = -1;
    QByteArray received_;
    bool ended_ = false;
};

QByteArray frame(const QByteArray &marker, const QByteArray &command)
{
    return "__ZL_MARKER_SET__ " + marker + "\n__ZL_BEGIN__\n" + command + "\n__ZL_END__\n";
}

} // namespace

TEST_F(PersistentShellTest, KeepsDirectoryAndVariablesBetweenCommands)
{
    QDir().mkpath(folder + "/sub");
    auto first = run("cd sub; GREETING=hi; f() { echo fn; }");
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first->cwd, folder + "/sub");
    EXPECT_EQ(ok("echo $GREETING; f; pwd"), "hi\nfn\n" + folder + "/sub");
    ASSERT_TRUE(test::spinUntil([&] { return directories.size() == 2; }));
    EXPECT_EQ(directories, (std::vector<QString>{folder + "/sub", folder + "/sub"}));
}

// The function that evaluates a command does not show through.
TEST_F(PersistentShellTest, CommandsReadAsAtAPrompt)
{
    const QString bye = home() + "/exit-trap-" + QString::number(counter);
    const struct {
        QString command;
        QString output;
    } steps[] = {
        {"echo \"$# [$1]\"", "0 []"},
        {"set -- a 'b c'", ""},
        {"echo \"$# [$1] [$2]\"", "2 [a] [b c]"},
        {"shift; echo \"$# [$1]\"", "1 [b c]"},
        {"echo \"$@\"", "b c"},
        {"f() { echo \"$0:$#:$1\"; }; f x", "f:1:x"}, // a function of the user's has its own
        {"g() { trap 'echo g-done' EXIT; }; g; echo after", "g-done\nafter"},
        {"trap \"echo bye > '" + bye + "'\" EXIT", ""},
        {"echo not yet", "not yet"},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.command.toStdString());
        EXPECT_EQ(ok(step.command), step.output);
    }
    const QString zero = ok("echo $0");
    EXPECT_EQ(QFileInfo(zero).fileName(), "zsh") << zero.toStdString();

    // An interrupted command keeps what it did to the parameters.
    test::Capture<PersistentShell::ShellResult> capture;
    const QString started = home() + "/params-started";
    QFile::remove(started);
    shell->execute(QString("set -- kept; : > '%1'; sleep 30").arg(started), Generous, capture.callback());
    ASSERT_TRUE(test::spinUntil([&] { return QFile::exists(started); }));
    test::spinUntil([] { return false; }, 0.1);
    shell->interrupt();
    ASSERT_TRUE(capture.wait());
    EXPECT_EQ(capture.result->error().code, 130);
    EXPECT_EQ(ok("echo $*"), "kept");

    // The EXIT trap fires when the shell exits, not after its command.
    EXPECT_FALSE(QFile::exists(bye));
    EXPECT_EQ(run("exit").error().description, "会话已结束");
    ASSERT_TRUE(test::spinUntil([&] { return QFile::exists(bye); }));
}

TEST_F(PersistentShellTest, ReplyNamesTheRealFolderWhateverPWDHolds)
{
    QDir().mkpath(folder + "/sub");
    QFile::link(folder + "/sub", folder + "/link");
    QDir().mkpath(folder + "/tab\tand\x1b[1mescape");
    const struct {
        const char *command;
        QString cwd;
    } steps[] = {
        {"cd sub", folder + "/sub"},
        {"PWD=/nowhere", folder + "/sub"},
        {"unset PWD", folder + "/sub"},
        {"cd ..; PWD=", folder},
        {"cd link", folder + "/link"}, // the path as typed, as a prompt shows it
        {"cd ..; cd $'tab\\tand\\e[1mescape'", folder + "/tab\tand\x1b[1mescape"}, // not printable as it is
        {"typeset -g PWD=/elsewhere; cd /", "/"},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.command);
        auto result = run(step.command);
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result->cwd, step.cwd);
    }
    ASSERT_TRUE(test::spinUntil([&] { return directories.size() == std::size(steps); }));
    EXPECT_EQ(directories[1], folder + "/sub");
}

TEST_F(PersistentShellTest, OutcomesAndTexts)
{
    const struct {
        const char *command;
        bool ok;
        int code;
        const char *text;
    } cases[] = {
        {"true", true, 0, ""},
        {"printf abc", true, 0, "abc"},
        {"echo out; echo err >&2", true, 0, "out\nerr"},
        {"echo err >&2", true, 0, "err"},
        {"printf 'x\\n\\n\\n\\n'", true, 0, "x"},
        {"(exit 3)", false, 3, "退出码: 3"},
        {"echo oops; (exit 3)", false, 3, "oops"},
        {"(exit 15)", false, 15, "退出码: 15"},
        {"printf 'hello\\377world\\n'", true, 0, "hello\xEF\xBF\xBDworld"},
        {"printf '\\377'; (exit 4)", false, 4, "\xEF\xBF\xBD"},
        {"echo out; printf 'x\\377' >&2", true, 0, "out\nx\xEF\xBF\xBD"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        auto result = run(QString::fromUtf8(c.command));
        ASSERT_EQ(result.ok(), c.ok);
        if (c.ok) {
            EXPECT_EQ(result->output, QString::fromUtf8(c.text));
            EXPECT_EQ(result->exitCode, 0);
            EXPECT_EQ(result->cwd, folder);
        } else {
            EXPECT_EQ(result.error().domain, "Zendarlowe");
            EXPECT_EQ(result.error().code, c.code);
            EXPECT_EQ(result.error().description, QString::fromUtf8(c.text));
        }
    }
}

TEST_F(PersistentShellTest, CommandsReadNothingFromTheProtocolPipe)
{
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(ok("cat; read -r line; echo \"read=$? line=$line\""), "read=1 line=");
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(ok("echo still"), "still"); // the next frame arrived intact
}

TEST_F(PersistentShellTest, BusyShellRefusesASecondCommand)
{
    test::Capture<PersistentShell::ShellResult> first, second;
    shell->execute("sleep 0.5; echo first", Generous, first.callback());
    shell->execute("echo second", Generous, second.callback());
    ASSERT_TRUE(second.wait());
    ASSERT_FALSE(second.result->ok());
    EXPECT_EQ(second.result->error().code, -2);
    EXPECT_EQ(second.result->error().description, "会话正忙");
    ASSERT_TRUE(first.wait());
    ASSERT_TRUE(first.result->ok());
    EXPECT_EQ(first.result->value().output, "first");
}

TEST_F(PersistentShellTest, InterruptAbortsTheCommandLineAndKeepsTheShell)
{
    QDir().mkpath(folder + "/in");
    const char *commands[] = {
        "cd in; X=7; STARTED; sleep 30; echo not-reached",
        "inner() { sleep 30; echo not-reached; }; outer() { inner; echo not-reached; }; outer; echo not-reached",
        "for i in 1 2 3; do sleep 30; echo not-reached; done",
        "while true; do :; done; echo not-reached",
    };
    for (const char *command : commands) {
        SCOPED_TRACE(command);
        test::Capture<PersistentShell::ShellResult> capture;
        QElapsedTimer clock;
        clock.start();
        const QString started = home() + "/interrupt-started";
        QFile::remove(started);
        // The command tells when it runs, so the interrupt cannot come early.
        QString line = QString::fromUtf8(command);
        const QString touch = QString(": > '%1'").arg(started);
        line = line.contains("STARTED") ? line.replace("STARTED", touch) : touch + "; " + line;
        shell->execute(line, Generous, capture.callback());
        ASSERT_TRUE(test::spinUntil([&] { return QFile::exists(started); }));
        test::spinUntil([] { return false; }, 0.1);
        shell->interrupt();
        ASSERT_TRUE(capture.wait());
        EXPECT_LT(clock.elapsed(), 10000);
        ASSERT_FALSE(capture.result->ok());
        EXPECT_EQ(capture.result->error().code, 130);
        EXPECT_FALSE(capture.result->error().description.contains("not-reached"));
    }
    EXPECT_EQ(ok("echo $X; pwd"), "7\n" + folder + "/in");
    EXPECT_EQ(crashes, 0);
}

TEST_F(PersistentShellTest, InterruptWithNothingPendingDoesNothing)
{
    shell->interrupt();
    test::spinUntil([] { return false; }, 0.2);
    EXPECT_EQ(ok("echo alive"), "alive");
}

TEST_F(PersistentShellTest, CommandThatIgnoresTheInterruptTimesOutAndTheShellIsReplaced)
{
    QDir().mkpath(folder + "/kept");
    ASSERT_TRUE(run("cd kept").ok());
    QElapsedTimer clock;
    clock.start();
    auto result = run("trap '' INT; while true; do :; done", Limit);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, 15);
    EXPECT_EQ(result.error().description, platform::localizedFormat("error.timeout.short", qint64(1)));
    EXPECT_GE(clock.elapsed(), 2900);
    EXPECT_EQ(ok("pwd"), folder + "/kept");
    EXPECT_EQ(crashes, 0);
}

TEST_F(PersistentShellTest, CommandFinishingWithinTheGraceIsNotCutShortLater)
{
    auto late = run("trap '' INT; sleep 1.5; echo late", Limit);
    ASSERT_TRUE(late.ok());
    EXPECT_EQ(late->output, "late");
    // The old time-out's second step must not touch this command.
    auto next = run("sleep 2; echo next");
    ASSERT_TRUE(next.ok());
    EXPECT_EQ(next->output, "next");
}

TEST_F(PersistentShellTest, ExitEndsTheShell)
{
    auto result = run("exit");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, -1);
    EXPECT_EQ(result.error().description, "会话已结束");
    ASSERT_TRUE(test::spinUntil([&] { return crashes == 1; }));
    auto after = run("echo x");
    ASSERT_FALSE(after.ok());
    EXPECT_EQ(after.error().description, "会话未启动");
}

TEST_F(PersistentShellTest, StopThenExecuteFailsAsNotStarted)
{
    shell->stop();
    auto result = run("echo x");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, -1);
    EXPECT_EQ(result.error().description, "会话未启动");
    test::spinUntil([] { return false; }, 0.2);
    EXPECT_EQ(crashes, 0);
}

TEST_F(PersistentShellTest, DirectoryWithColonComesBackWhole)
{
    const QString odd = folder + "/a:b: c";
    QDir().mkpath(odd);
    auto result = run("cd 'a:b: c'");
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->cwd, odd);
}

TEST_F(PersistentShellTest, MoreThanTenMebibytesCompletes)
{
    auto result = run("head -c 11000000 /dev/zero | tr '\\0' a; echo; (exit 5)");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, 5);
    EXPECT_TRUE(result.error().description.contains(QStringLiteral("[⚠️ 输出过长，已截断]")));
    EXPECT_LE(result.error().description.toUtf8().size(), 10485760 + 34);
    EXPECT_EQ(ok("pwd"), folder);
}

TEST_F(PersistentShellTest, LineThatIsTheEndMarkerEndsTheScript)
{
    auto result = run("echo before\n__ZL_END__\necho after");
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->output, "before");
    EXPECT_EQ(ok("echo next"), "next");
}

// The shell reads its frames in blocks: a command of many lines that spans
// several reads (lines cut between them, blank lines, backslashes, blanks at
// both ends, characters of several bytes) reaches it as typed, and a short
// one after it too.
TEST_F(PersistentShellTest, LongCommandSpanningSeveralReadsArrivesWhole)
{
    QStringList lines;
    QString expected;
    for (int i = 0; i < 2000; ++i) {
        const QString text = i % 7 == 0 ? QString() : QStringLiteral("  line %1 \\ 中文 😀 \t ").arg(i);
        lines.append(QStringLiteral("print -r -- '%1'").arg(text));
        expected += text + QLatin1Char('\n');
        if (i % 100 == 0)
            lines.append(QString()); // a blank line of the script
    }
    expected.chop(1);
    EXPECT_EQ(ok(lines.join(QLatin1Char('\n'))), expected);
    EXPECT_EQ(ok("echo next"), "next");
}

TEST_F(PersistentShellTest, UnpairedSurrogateIsAnEncodingError)
{
    auto result = run(QString("echo ") + QChar(0xD800));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, -3);
    EXPECT_EQ(result.error().description, "命令编码失败");
    EXPECT_EQ(ok("echo fine"), "fine");
}

TEST_F(PersistentShellTest, CustomPathFolderIsTakenLiterally)
{
    shell->stop();
    const QString tools = home() + "/pt/\"q\" $(touch pwned) `touch pwned2` \\ end";
    test::writeScript(tools + "/vazu-tool", "#!/bin/sh\necho tool\n");
    PathStore::shared().setPaths({tools});
    makeShell(folder);
    EXPECT_EQ(ok("vazu-tool; printf '%s' \"$PATH\" | tr ':' '\\n' | tail -1"), "tool\n" + tools);
    EXPECT_FALSE(QFile::exists(home() + "/pwned") || QFile::exists(folder + "/pwned"));
    EXPECT_FALSE(QFile::exists(home() + "/pwned2") || QFile::exists(folder + "/pwned2"));
    PathStore::shared().setPaths({});
}

TEST_F(PersistentShellTest, EmptySuffixExportsNothing)
{
    EXPECT_FALSE(PersistentShell::bootstrapScript("").contains("__ZL_CUSTOM_PATH__"));
    EXPECT_TRUE(PersistentShell::bootstrapScript("").contains("if [ -n \"\" ]; then"));
    EXPECT_EQ(PersistentShell::escapeForDoubleQuotes("a\"b$c`d\\e"), "a\\\"b\\$c\\`d\\\\e");
}

TEST_F(PersistentShellTest, ShellThatIsNotZshNeverStarts)
{
    shell->stop();
    platform::UserDefaults::standard().setString(AppSettings::Key::shellPath, "/bin/bash");
    makeShell(folder);
    auto result = run("echo x");
    platform::UserDefaults::standard().remove(AppSettings::Key::shellPath);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().description, "会话未启动");
}

// `return` and the error options end the command line as at a prompt, and
// options a command made local are its own; the shell goes on with its
// folder, parameters and variables.
TEST_F(PersistentShellTest, ReturnEndsTheCommandAsAtAPrompt)
{
    QDir().mkpath(folder + "/sub");
    const struct {
        const char *command;
        int code; // 0: success with `output`
        const char *output;
    } steps[] = {
        {"set -- p q; cd sub; X=1; return 3; echo not-reached", 3, "退出码: 3"},
        {"echo \"$X $# $2\"", 0, "1 2 q"},
        {"f() { return 4; }; f; echo \"after $?\"", 0, "after 4"},
        {"setopt ERR_EXIT; false; echo still; unsetopt ERR_EXIT", 0, "still"},
        {"setopt ERR_RETURN; echo before; false; echo not-reached", 1, "before"},
        {"unsetopt ERR_RETURN; false; echo \"$X $*\"", 0, "1 p q"},
        // Options made local to the command go with it.
        {"emulate -L sh; setopt KSH_ARRAYS; a=(x y); echo \"${a[0]} $X\"", 0, "x 1"},
        {"a=(x y); g() { echo \"$0\"; }; echo \"$a[1] $2\"; g", 0, "x q\ng"},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.command);
        auto result = run(QString::fromUtf8(step.command));
        if (step.code == 0) {
            ASSERT_TRUE(result.ok()) << result.error().description.toStdString();
            EXPECT_EQ(result->output, QString::fromUtf8(step.output));
            EXPECT_EQ(result->cwd, folder + "/sub");
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().code, step.code);
            EXPECT_EQ(result.error().description, QString::fromUtf8(step.output));
        }
    }
    EXPECT_EQ(crashes, 0);
}

// A frame cut at any byte between two reads (inside the marker, a protocol
// line, a character of several bytes, the end line) runs as sent: lines
// that are not the protocol's are skipped, the last marker set before the
// script counts, and the script keeps its blank line, blanks and backslash.
TEST(PersistentShellProtocol, AFrameCutAnywhereBetweenReadsRunsAsSent)
{
    const QString folder = home() + "/protocol-cut";
    QDir().mkpath(folder);
    ProtocolShell shell(folder);
    ASSERT_TRUE(shell.started());
    const QByteArray command = "printf '%s|\\n' ' a\\b '\n\necho \"$#\" 中文";
    const QByteArray output = " a\\b |\n0 中文\n";
    const QByteArray sample = "noise\n__ZL_MARKER_SET__ stale\n" + frame("M0000", command);
    for (qsizetype cut = 1; cut < sample.size(); ++cut) {
        SCOPED_TRACE(cut);
        const QByteArray marker = "M" + QByteArray::number(cut).rightJustified(4, '0');
        const QByteArray whole = "noise\n__ZL_MARKER_SET__ stale\n" + frame(marker, command);
        ASSERT_TRUE(shell.writeAndWaitUntilRead(whole.left(cut)));
        ASSERT_TRUE(shell.writeAndWaitUntilRead(whole.mid(cut)));
        ASSERT_EQ(shell.readReply(marker), output + "\n" + marker + ":0:" + folder.toUtf8() + "\n");
    }
}

// An interrupt while no command runs (the shell waiting for a frame, or
// just back from a command that returned early) is ignored; the end of
// the input runs the lines of a script read so far and ends the shell.
TEST(PersistentShellProtocol, InterruptsBetweenCommandsAndTheEndOfInput)
{
    const QString folder = home() + "/protocol-end";
    QDir().mkpath(folder);
    ProtocolShell shell(folder);
    ASSERT_TRUE(shell.started());
    const QByteArray cwd = folder.toUtf8();
    ASSERT_TRUE(shell.writeAndWaitUntilRead(frame("A", "echo one")));
    ASSERT_EQ(shell.readReply("A"), "one\n\nA:0:" + cwd + "\n");
    ASSERT_TRUE(shell.signalAndWaitUntilTaken(SIGINT));
    ASSERT_TRUE(shell.writeAndWaitUntilRead(frame("B", "return 3")));
    ASSERT_EQ(shell.readReply("B"), "\nB:3:" + cwd + "\n");
    ASSERT_TRUE(shell.signalAndWaitUntilTaken(SIGINT));
    ASSERT_TRUE(shell.writeAndWaitUntilRead(frame("C", "echo two")));
    ASSERT_EQ(shell.readReply("C"), "two\n\nC:0:" + cwd + "\n");

    ASSERT_TRUE(shell.writeAndWaitUntilRead("__ZL_MARKER_SET__ D\n__ZL_BEGIN__\necho partial\necho cut"));
    shell.closeInput();
    EXPECT_EQ(shell.readReply("D"), "partial\n\nD:0:" + cwd + "\n");
    EXPECT_EQ(shell.waitForExit(), 0);
}

// Options a command sets for good (and IFS) stay set for the commands after
// it, as at a prompt, while the loop that reads the frames goes on as
// before: after each setting an interrupted command, one that ends early by
// `return`, one that spans several reads and sets an EXIT trap, and the end
// of the input all give the replies, byte for byte, they give without it.
// (The interrupted command loops in the shell itself: a child started just
// as the signal comes could miss it and hold the shell up.)
TEST(PersistentShellProtocol, OptionsACommandSetsForGoodStayAndTheLoopGoesOn)
{
    const struct {
        const char *set;
        const char *stillSet; // a condition that holds while the setting stays
    } settings[] = {
        {"setopt KSH_ARRAYS", "[[ -o KSH_ARRAYS ]]"},
        {"setopt KSH_ZERO_SUBSCRIPT", "[[ -o KSH_ZERO_SUBSCRIPT ]]"},
        {"setopt SH_WORD_SPLIT", "[[ -o SH_WORD_SPLIT ]]"},
        {"setopt NO_UNSET", "[[ -o NO_UNSET ]]"},
        {"setopt ERR_EXIT", "[[ -o ERR_EXIT ]]"},
        {"setopt ERR_RETURN", "[[ -o ERR_RETURN ]]"},
        {"setopt NO_GLOB", "[[ -o NO_GLOB ]]"},
        {"setopt SH_GLOB", "[[ -o SH_GLOB ]]"},
        {"setopt POSIX_BUILTINS", "[[ -o POSIX_BUILTINS ]]"},
        {"setopt GLOB_SUBST GLOB_ASSIGN RC_EXPAND_PARAM",
         "[[ -o GLOB_SUBST && -o GLOB_ASSIGN && -o RC_EXPAND_PARAM ]]"},
        {"setopt WARN_CREATE_GLOBAL WARN_NESTED_VAR", "[[ -o WARN_CREATE_GLOBAL && -o WARN_NESTED_VAR ]]"},
        {"IFS=$'_:Z1\\n'", "[[ $IFS == $'_:Z1\\n' ]]"},
        {"setopt SH_WORD_SPLIT; IFS=_", "[[ -o SH_WORD_SPLIT && $IFS == _ ]]"},
        {"emulate sh", "[[ -o KSH_ARRAYS && -o SH_WORD_SPLIT && -o POSIX_BUILTINS && -o SH_GLOB ]]"},
    };
    const QString folder = home() + "/protocol-options";
    QDir().mkpath(folder + "/sub");
    const QByteArray cwd = folder.toUtf8();
    const QByteArray padding = ": " + QByteArray(10000, 'x');
    // Each setting in a shell of its own; a failing one leaves the others to run.
    const auto play = [&](const char *set, const char *stillSet) {
        ProtocolShell shell(folder);
        ASSERT_TRUE(shell.started());
        ASSERT_TRUE(shell.writeAndWaitUntilRead(frame("A", set)));
        ASSERT_EQ(shell.readReply("A"), "\nA:0:" + cwd + "\n");

        ASSERT_TRUE(shell.writeAndWaitUntilRead(
            frame("B", "print -r -- started; while :; do :; done; print -r -- not-reached")));
        ASSERT_TRUE(shell.waitForOutput("started\n"));
        ASSERT_TRUE(shell.signalAndWaitUntilTaken(SIGINT));
        ASSERT_EQ(shell.readReply("B"), "started\n\nB:130:" + cwd + "\n");

        ASSERT_TRUE(shell.writeAndWaitUntilRead(frame("C", "cd sub; return 4; print -r -- not-reached")));
        ASSERT_EQ(shell.readReply("C"), "\nC:4:" + cwd + "/sub\n");

        const QByteArray report =
            QByteArray("if ") + stillSet + "; then print -r -- kept; fi\n" + padding + "\ntrap 'print -r -- bye' EXIT";
        ASSERT_TRUE(shell.writeAndWaitUntilRead(frame("D", report)));
        ASSERT_EQ(shell.readReply("D"), "kept\n\nD:0:" + cwd + "/sub\n");

        shell.closeInput();
        EXPECT_EQ(shell.readToEnd(), "bye\n");
        EXPECT_EQ(shell.waitForExit(), 0);
    };
    for (const auto &setting : settings) {
        SCOPED_TRACE(setting.set);
        play(setting.set, setting.stillSet);
    }
}
