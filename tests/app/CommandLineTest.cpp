/*
 * Checks the command line on two paths: runCommandLine called in this process with strings as its
 * output streams, and the built `vazu` binary run as a child with a HOME of its own. For the D-Bus
 * tests this process plays the launcher: it claims the bus name, registers ActionsService and
 * keeps handling events while the child waits for its reply. The shared stores live as long as the
 * process, so what a call changes can be read back here. Tests that claim the name give it up at
 * the end, because others need a bus without a launcher.
 */
#include "app/CommandLine.h"

#include "app/ActionsService.h"
#include "app/LauncherService.h"
#include "platform/Localization.h"
#include "stores/AliasStore.h"
#include "stores/CommandHistory.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

using namespace vazu;

namespace {

// The initial status is outside the 0 to 255 a process can exit with, so a run that never got its
// status stands out.
struct CliRun {
    int status = -100;
    QString out;
    QString err;
};

// Works on this process's own shared stores, so an alias added or a command recorded by one call
// is there for the next.
CliRun inProcess(const QStringList &arguments)
{
    CliRun run;
    QTextStream out(&run.out);
    QTextStream err(&run.err);
    run.status = runCommandLine(arguments, out, err);
    return run;
}

// The variable is looked at first, so without an address no connection is tried at all.
bool busAvailable()
{
    return !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") && QDBusConnection::sessionBus().isConnected();
}

QString vazuBinary()
{
    return QStringLiteral(VAZU_BINARY_DIR) + "/vazu";
}

// The `vazu` binary, from a HOME of its own, while this process keeps
// serving D-Bus calls.
CliRun runVazu(const QStringList &arguments, const QString &home, const QList<std::pair<QString, QString>> &extra = {})
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home);
    environment.insert("XDG_DATA_HOME", home + "/data");
    environment.insert("XDG_CONFIG_HOME", home + "/config");
    // Inserted last, so that extra can also replace one of the directories set above.
    for (const auto &[name, value] : extra)
        environment.insert(name, value);
    process.setProcessEnvironment(environment);
    process.start(vazuBinary(), arguments);
    // The child's call may be addressed to this very process, so a single long waitForFinished
    // would leave both waiting for each other. Short turns of event handling and waiting let the
    // reply go out, for up to 30 seconds.
    QDeadlineTimer deadline(30000);
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        process.waitForFinished(5);
    }
    CliRun run;
    run.status = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

} // namespace

TEST(CommandLine, UsageAndArgumentErrors)
{
    // Only the program's name is given, which is reported as NoSubcommand and not as a usage
    // error.
    EXPECT_EQ(runCommandLine(1, std::array<char *, 1>{const_cast<char *>("vazu")}.data()), NoSubcommand);
    // Neither toggle nor an option meant for Qt counts as an action, while an unknown word does.
    EXPECT_FALSE(isActionSubcommand({"toggle"}));
    EXPECT_FALSE(isActionSubcommand({"-platform", "xcb"}));
    EXPECT_TRUE(isActionSubcommand({"search-history", "ls"})); // a typo is a usage error, not a launch

    const CliRun help = inProcess({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char *word : {"run [--root] [--throw] COMMAND", "history search QUERY [--limit N]",
                             "alias add NAME EXPANSION", "history clear", "remote run [--throw] HOST COMMAND",
                             "remote history HOST QUERY [--limit N]", "remote hosts"})
        EXPECT_TRUE(help.out.contains(word)) << word;

    // Arguments that are missing, surplus or malformed, and unknown words. An option does not make
    // up for a missing argument: in "remote run h#1 --throw" the host is there but no command is,
    // and a "--" with nothing behind it adds none either.
    const QStringList bad[] = {
        {"run"},
        {"run", "--root"},
        {"history", "search"},
        {"history", "search", "q", "--limit"},
        {"history", "search", "q", "--limit", "many"},
        {"alias", "add", "only-name"},
        {"history", "clear", "now"},
        {"history", "forget"},
        {"search-history", "ls"},
        {"remote"},
        {"remote", "run"},
        {"remote", "run", "h#1"},
        {"remote", "run", "h#1", "--throw"},
        {"remote", "run", "--throw", "h#1"},
        {"remote", "run", "--throw", "--"},
        {"remote", "history", "h#1"},
        {"remote", "history", "h#1", "q", "--limit"},
        {"remote", "hosts", "all"},
        {"remote", "forget"},
    };
    for (const QStringList &arguments : bad) {
        const CliRun run = inProcess(arguments);
        // Status 2 is kept for usage errors; an action that was understood but failed gives 1, as
        // the tests below expect.
        EXPECT_EQ(run.status, 2) << arguments.join(' ').toStdString();
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_TRUE(run.err.contains("Usage: vazu"));
    }
}

// No launcher owns the bus name: every action runs in this process.
TEST(CommandLine, ActsInProcessWithoutARunningInstance)
{
    if (busAvailable()) {
        // With a launcher on the bus the actions would go to it, and the checks on this process's
        // stores would mean nothing.
        ASSERT_FALSE(ActionsService::instanceRunning(QDBusConnection::sessionBus()));
    }

    // The command prints no newline of its own, and one is added: "abc" becomes "abc\n". Output
    // that already ends in one, as in the next case, does not get a second.
    CliRun run = inProcess({"run", "printf abc"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "abc\n");

    // A byte that is not UTF-8 costs one character, not the whole output.
    run = inProcess({"run", "printf 'hello\\377world\\n'"});
    // The shell's printf turns \377 into the byte 0xFF, which never occurs in UTF-8, and U+FFFD
    // takes its place.
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, QStringLiteral("hello\uFFFDworld\n"));

    // Without --throw a failing command is still a successful run: status 0, and standard output
    // gets the mark with the first line only, so "two" is dropped.
    run = inProcess({"run", "echo one; echo two; exit 3"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "❌ one\n");

    // With --throw the same kind of failure gives status 1, and the line goes to standard error
    // without the mark.
    run = inProcess({"run", "--throw", "echo one; exit 3"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "one\n");

    // Three blanks are an argument, so this is no usage error; the action itself refuses the
    // command, hence 1 and not 2.
    run = inProcess({"run", "--", "   "});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, platform::localized("error.intent.empty.command") + "\n");

    run = inProcess({"alias", "add", "vzcl", "printf from-alias"});
    EXPECT_EQ(run.status, 0);
    // The alias comes from the store that the call before has just changed, and is expanded before
    // the command runs.
    EXPECT_EQ(inProcess({"run", "vzcl"}).out, "from-alias\n");

    // The number of arguments is right, so the blank in the name is refused by the action and not
    // by the parser.
    run = inProcess({"alias", "add", "bad name", "ls"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.toStdString(), (platform::localized("error.intent.alias.name.invalid") + "\n").toStdString());

    CommandHistory::shared().recordCommand("git status");
    CommandHistory::shared().recordCommand("git stash");
    // Both commands contain g, s and t in that order, so both match and the limit has something to
    // cut. Only the lines are counted, which leaves open which of the two ranks first.
    run = inProcess({"history", "search", "gst", "--limit", "1"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.count('\n'), 1);

    EXPECT_EQ(inProcess({"history", "clear"}).status, 0);
    EXPECT_EQ(inProcess({"history", "search", ""}).out, "");

    // No saved remote host: nothing listed, and a run names the missing host.
    EXPECT_EQ(inProcess({"remote", "hosts"}).out, "");
    // Here --throw stands after the host and a command follows it, so the arguments are valid and
    // the failure is the host's: status 1, not 2.
    for (const QStringList &arguments : {QStringList{"remote", "run", "gone#52731", "--throw", "ls"},
                                         QStringList{"remote", "history", "gone#52731", "git"}}) {
        run = inProcess(arguments);
        EXPECT_EQ(run.status, 1) << arguments.join(' ').toStdString();
        EXPECT_EQ(run.err, platform::localized("error.intent.remote.host.missing") + "\n");
    }
}

// Ctrl+C in the terminal, the terminal closing or a kill end `vazu run`
// without a launcher, and the command with it: it runs in a process group of
// its own, which the terminal's signals do not reach.
TEST(CommandLine, AnInProcessRunEndsWithItsCommandWhenTheProgramIsSignalled)
{
    if (!QFileInfo::exists(vazuBinary()))
        GTEST_SKIP() << "the vazu binary is not built";
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(number);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", home.path());
        environment.insert("XDG_DATA_HOME", home.path() + "/data");
        environment.insert("XDG_CONFIG_HOME", home.path() + "/config");
        // No socket exists at this path, so the child finds no bus and has to run the command
        // itself.
        environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.path() + "/no-bus"); // no launcher
        process.setProcessEnvironment(environment);
        const QString pidFile = home.filePath("pid");
        // The shell writes its own pid first, which tells the test that the command is under way.
        // Had it outlived the signal, "ran" would be printed after the sleep.
        process.start(vazuBinary(), {"run", "echo $$ > '" + pidFile + "'; sleep 5; echo ran"});
        ASSERT_TRUE(process.waitForStarted(5000));
        QFile file(pidFile);
        QDeadlineTimer started(10000);
        // The shell creates the file before echo writes to it, so existing is not enough: an empty
        // file would be read as pid 0.
        while (!(file.exists() && file.size() > 0) && !started.hasExpired())
            QThread::msleep(10);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const pid_t shell = file.readAll().trimmed().toInt();
        // Text that is no number gives 0, and a kill with 0 would signal the test's own process
        // group.
        ASSERT_GT(shell, 0);

        ::kill(static_cast<pid_t>(process.processId()), number);
        ASSERT_TRUE(process.waitForFinished(5000));
        // QProcess reports death by a signal as CrashExit with the signal's number as the exit
        // code. So the program has to die of the signal itself; catching it and then exiting
        // normally would fail here.
        EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(process.exitCode(), number);
        EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
        // The command has gone too (at most a zombie that init reaps late).
        const auto gone = [shell] {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(shell));
            if (!stat.open(QIODevice::ReadOnly))
                return true;
            // The state letter follows the program's name, which stands in parentheses and may
            // contain blanks or parentheses itself, hence the search for the last one. In "4242
            // (sh) Z 1" it is at index 8, and index 10 holds the Z.
            const QByteArray line = stat.readAll();
            return line.mid(line.lastIndexOf(')') + 2, 1) == "Z";
        };
        QDeadlineTimer deadline(3000);
        while (!gone() && !deadline.hasExpired())
            QThread::msleep(10);
        EXPECT_TRUE(gone());
        // A shell that survived is ended here, so that a failed check leaves nothing running.
        if (!gone())
            ::kill(shell, SIGKILL);
    }
}

// The `vazu` binary against a running instance (this test process, which
// owns the bus name), from a HOME of its own: whatever it changes must show
// up here, in the instance's stores.
TEST(CommandLine, TalksToTheRunningInstanceOverDBus)
{
    if (!busAvailable())
        GTEST_SKIP() << "no session bus (run under scripts/test-services.sh)";
    if (!QFileInfo(vazuBinary()).isExecutable())
        GTEST_SKIP() << "the vazu binary is not built";

    QDBusConnection bus = QDBusConnection::sessionBus();
    LauncherService launcher(bus);
    // Were another launcher the owner, the child's calls would reach that one and change its
    // stores.
    ASSERT_EQ(launcher.claim(), LauncherService::Claim::Primary);
    ActionsService service;
    ASSERT_TRUE(service.registerOn(bus));

    QTemporaryDir otherHome;
    // All calls share one HOME, so anything a client wrote there would still be found by the check
    // further down.
    auto vazu = [&](const QStringList &arguments) { return runVazu(arguments, otherHome.path()); };

    CliRun run = vazu({"run", "printf abc"});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "abc\n");

    // The failure crosses the bus and comes out as it does in process: status 1, and the command's
    // line on standard error.
    run = vazu({"run", "--throw", "echo broken; exit 3"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.toStdString(), "broken\n");

    run = vazu({"alias", "add", "vzbus", "echo bus"});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(AliasStore::shared().expansionForName("vzbus"), std::optional<QString>("echo bus"));
    EXPECT_FALSE(QDir(otherHome.path() + "/data").exists()); // nothing done in the client's own HOME

    run = vazu({"alias", "add", "two words", "x"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.toStdString(), (platform::localized("error.intent.alias.name.invalid") + "\n").toStdString());

    CommandHistory::shared().recordCommand("make install");
    // The letters m, k and i occur in this order in "make install", which only this process's
    // history holds.
    run = vazu({"history", "search", "mki"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "make install\n");

    run = vazu({"history", "clear"});
    EXPECT_EQ(run.status, 0);
    {
        // The entries are read directly and not through a method of the store, so its lock has to
        // be taken here.
        std::lock_guard lock(CommandHistory::shared().readWriteLock);
        EXPECT_TRUE(CommandHistory::shared().entries.isEmpty());
    }

    // The error names on the bus itself, from a connection of its own (Qt
    // cannot give a delayed reply to a call on its own connection).
    QDBusConnection probe = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "vazu-probe");
    QDBusMessage call = QDBusMessage::createMethodCall(ActionsService::ServiceName, ActionsService::ObjectPath,
                                                       ActionsService::InterfaceName, "RunCommand");
    // One blank is not an empty string, yet it has to be reported as an empty command.
    call.setArguments({QString(" "), false, false});
    // A blocking call would never end: the service answers from this thread, which has to go on
    // handling events.
    QDBusPendingCall async = probe.asyncCall(call);
    QDeadlineTimer deadline(10000);
    while (!async.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(async.isFinished());
    EXPECT_EQ(async.reply().errorName(), "com.zendarlowe.Vazu.Error.EmptyCommand");
    // The message is the localized text a user reads, while the error name above stays fixed for
    // programs to test.
    EXPECT_EQ(async.reply().errorMessage(), platform::localized("error.intent.empty.command"));

    QDBusConnection::disconnectFromBus("vazu-probe");
    // The tests share one process and one bus connection, so the name would otherwise stay owned
    // and the tests that expect no launcher would fail.
    bus.interface()->unregisterService(LauncherService::ServiceName);
}

// A subcommand done in its own process keeps standard output for its
// results: what the stores say about a damaged file goes to standard error.
TEST(CommandLine, InProcessDiagnosticsGoToStandardErrorAndResultsToStandardOutput)
{
    if (!QFileInfo(vazuBinary()).isExecutable())
        GTEST_SKIP() << "the vazu binary is not built";
    // Each subcommand reads the damaged store: the search looks through the history, and the run
    // looks for an alias. The search finds nothing, while the run still prints its result.
    struct Case {
        const char *file;
        QStringList arguments;
        QString out;
        const char *diagnostic;
    } cases[] = {
        {"history.yml", {"history", "search", "l"}, "", "⚠️ 加载历史记录失败: "},
        {"aliases.yml", {"run", "printf result"}, "result\n", "⚠️ 加载别名失败: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        QTemporaryDir home;
        QDir().mkpath(home.path() + "/data/Zendarlowe-Vazu");
        QFile damaged(home.path() + "/data/Zendarlowe-Vazu/" + c.file);
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        // Broken YAML: neither the list nor the mapping inside it is ever closed, so parsing has
        // to fail.
        damaged.write("entries: [\n  - {command: \n");
        // Closing writes out what QFile has buffered, before the child opens the file.
        damaged.close();
        // No session bus: nothing but this process can do the work.
        const CliRun run =
            runVazu(c.arguments, home.path(), {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.path() + "/no-bus"}});
        // A damaged store is reported but does not make the action fail.
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_EQ(run.out.toStdString(), c.out.toStdString());
        EXPECT_TRUE(run.err.contains(c.diagnostic)) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("⚠️ Unreadable file set aside: ")) << run.err.toStdString();
    }
}

// With a launcher running, a subcommand is a small D-Bus client: it loads
// neither Qt nor a GUI library and touches no store of its own.
TEST(CommandLine, ASubcommandForTheRunningLauncherIsASmallDBusClient)
{
    if (!busAvailable())
        GTEST_SKIP() << "no session bus (run under scripts/test-services.sh)";
    if (!QFileInfo(vazuBinary()).isExecutable())
        GTEST_SKIP() << "the vazu binary is not built";
    QDBusConnection bus = QDBusConnection::sessionBus();
    LauncherService launcher(bus);
    ASSERT_EQ(launcher.claim(), LauncherService::Claim::Primary);
    ActionsService service;
    ASSERT_TRUE(service.registerOn(bus));
    // Recorded in this process only, so the client can get it over the bus and from nowhere else.
    CommandHistory::shared().recordCommand("make check");

    QTemporaryDir home;
    const QString trace = home.path() + "/loader";
    // LD_DEBUG=files makes the dynamic loader log the files it loads. It adds the process id to
    // the output name, giving names such as "loader.4242", which the pattern below collects.
    const QList<std::pair<QString, QString>> tracing = {{"LD_DEBUG", "files"}, {"LD_DEBUG_OUTPUT", trace}};
    const struct {
        QStringList arguments;
        QString out;
    } cases[] = {
        {{"history", "search", "mkc"}, "make check\n"},
        {{"run", "printf ok"}, "ok\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const CliRun run = runVazu(c.arguments, home.path(), tracing);
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_EQ(run.out, c.out);
        QString loaded;
        for (const QFileInfo &file : QDir(home.path()).entryInfoList({"loader.*"}, QDir::Files)) {
            QFile log(file.filePath());
            if (log.open(QIODevice::ReadOnly))
                loaded += QString::fromUtf8(log.readAll());
            // Each case has to see its own traces only, and both use the same directory.
            log.remove();
        }
        // This comes before the checks for absent libraries, which an empty trace would pass
        // without proving anything.
        EXPECT_TRUE(loaded.contains("libdbus-1")) << "no loader trace";
        for (const char *library : {"libQt6Core", "libQt6Gui", "libQt6Widgets", "libX11", "libyaml", "libsecret"})
            EXPECT_FALSE(loaded.contains(library)) << library;
    }
    // Looked at after both cases, so neither the search nor the run may have created a store
    // directory.
    EXPECT_FALSE(QDir(home.path() + "/data").exists());
    EXPECT_FALSE(QDir(home.path() + "/config").exists());
    bus.interface()->unregisterService(LauncherService::ServiceName);
}

// `vazu toggle` reaches the launcher that owns the name, and says so when
// there is none.
TEST(CommandLine, ToggleReachesTheRunningLauncherOrSaysItIsNotRunning)
{
    if (!busAvailable())
        GTEST_SKIP() << "no session bus (run under scripts/test-services.sh)";
    if (!QFileInfo(vazuBinary()).isExecutable())
        GTEST_SKIP() << "the vazu binary is not built";
    QTemporaryDir home;
    // Nothing owns the name yet, so toggle fails with 1 and does not start a launcher in its
    // place.
    CliRun run = runVazu({"toggle"}, home.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.startsWith("vazu: the launcher is not running")) << run.err.toStdString();

    QDBusConnection bus = QDBusConnection::sessionBus();
    LauncherService launcher(bus);
    ASSERT_EQ(launcher.claim(), LauncherService::Claim::Primary);
    int toggles = 0;
    // The signal arrives while runVazu handles events, so the count is complete once it returns.
    QObject::connect(&launcher, &LauncherService::toggleRequested, [&] { ++toggles; });
    run = runVazu({"toggle"}, home.path());
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(toggles, 1);
    bus.interface()->unregisterService(LauncherService::ServiceName);
}
