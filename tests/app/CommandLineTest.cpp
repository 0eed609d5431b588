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

using namespace vazu;

namespace {

struct CliRun {
    int status = -100;
    QString out;
    QString err;
};

CliRun inProcess(const QStringList &arguments)
{
    CliRun run;
    QTextStream out(&run.out);
    QTextStream err(&run.err);
    run.status = runCommandLine(arguments, out, err);
    return run;
}

bool busAvailable()
{
    return !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") && QDBusConnection::sessionBus().isConnected();
}

} // namespace

TEST(CommandLine, UsageAndArgumentErrors)
{
    EXPECT_EQ(runCommandLine(1, std::array<char *, 1>{const_cast<char *>("vazu")}.data()), NoSubcommand);
    EXPECT_FALSE(isActionSubcommand({"toggle"}));
    EXPECT_FALSE(isActionSubcommand({"-platform", "xcb"}));
    EXPECT_TRUE(isActionSubcommand({"search-history", "ls"})); // a typo is a usage error, not a launch

    const CliRun help = inProcess({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char *word : {"run [--root] [--throw] COMMAND", "history search QUERY [--limit N]",
                             "alias add NAME EXPANSION", "history clear"})
        EXPECT_TRUE(help.out.contains(word)) << word;

    const QStringList bad[] = {
        {"run"}, {"run", "--root"}, {"history", "search"}, {"history", "search", "q", "--limit"},
        {"history", "search", "q", "--limit", "many"}, {"alias", "add", "only-name"}, {"history", "clear", "now"},
        {"history", "forget"}, {"search-history", "ls"},
    };
    for (const QStringList &arguments : bad) {
        const CliRun run = inProcess(arguments);
        EXPECT_EQ(run.status, 2) << arguments.join(' ').toStdString();
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_TRUE(run.err.contains("Usage: vazu"));
    }
}

// No launcher owns the bus name: every action runs in this process.
TEST(CommandLine, ActsInProcessWithoutARunningInstance)
{
    if (busAvailable()) {
        ASSERT_FALSE(ActionsService::instanceRunning(QDBusConnection::sessionBus()));
    }

    CliRun run = inProcess({"run", "printf abc"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "abc\n");

    run = inProcess({"run", "echo one; echo two; exit 3"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "❌ one\n");

    run = inProcess({"run", "--throw", "echo one; exit 3"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "one\n");

    run = inProcess({"run", "--", "   "});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, platform::localized("error.intent.empty.command") + "\n");

    run = inProcess({"alias", "add", "vzcl", "printf from-alias"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(inProcess({"run", "vzcl"}).out, "from-alias\n");

    run = inProcess({"alias", "add", "bad name", "ls"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.toStdString(), (platform::localized("error.intent.alias.name.invalid") + "\n").toStdString());

    CommandHistory::shared().recordCommand("git status");
    CommandHistory::shared().recordCommand("git stash");
    run = inProcess({"history", "search", "gst", "--limit", "1"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.count('\n'), 1);

    EXPECT_EQ(inProcess({"history", "clear"}).status, 0);
    EXPECT_EQ(inProcess({"history", "search", ""}).out, "");
}

// The `vazu` binary against a running instance (this test process, which
// owns the bus name), from a HOME of its own: whatever it changes must show
// up here, in the instance's stores.
TEST(CommandLine, TalksToTheRunningInstanceOverDBus)
{
    if (!busAvailable())
        GTEST_SKIP() << "no session bus (run under scripts/test-services.sh)";
    const QString binary = QStringLiteral(VAZU_BINARY_DIR) + "/vazu";
    if (!QFileInfo(binary).isExecutable())
        GTEST_SKIP() << "the vazu binary is not built";

    QDBusConnection bus = QDBusConnection::sessionBus();
    LauncherService launcher(bus);
    ASSERT_EQ(launcher.claim(), LauncherService::Claim::Primary);
    ActionsService service;
    ASSERT_TRUE(service.registerOn(bus));

    QTemporaryDir otherHome;
    auto vazu = [&](const QStringList &arguments) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", otherHome.path());
        environment.insert("XDG_DATA_HOME", otherHome.path() + "/data");
        environment.insert("XDG_CONFIG_HOME", otherHome.path() + "/config");
        process.setProcessEnvironment(environment);
        process.start(binary, arguments);
        QDeadlineTimer deadline(30000);
        // Keep serving D-Bus calls while the client runs.
        while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            process.waitForFinished(5);
        }
        CliRun run;
        run.status = process.exitCode();
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    };

    CliRun run = vazu({"run", "printf abc"});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "abc\n");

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
    run = vazu({"history", "search", "mki"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "make install\n");

    run = vazu({"history", "clear"});
    EXPECT_EQ(run.status, 0);
    {
        std::lock_guard lock(CommandHistory::shared().readWriteLock);
        EXPECT_TRUE(CommandHistory::shared().entries.isEmpty());
    }

    // The error names on the bus itself, from a connection of its own (Qt
    // cannot give a delayed reply to a call on its own connection).
    QDBusConnection probe = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "vazu-probe");
    QDBusMessage call = QDBusMessage::createMethodCall(ActionsService::ServiceName, ActionsService::ObjectPath,
                                                       ActionsService::InterfaceName, "RunCommand");
    call.setArguments({QString(" "), false, false});
    QDBusPendingCall async = probe.asyncCall(call);
    QDeadlineTimer deadline(10000);
    while (!async.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(async.isFinished());
    EXPECT_EQ(async.reply().errorName(), "com.zendarlowe.Vazu.Error.EmptyCommand");
    EXPECT_EQ(async.reply().errorMessage(), platform::localized("error.intent.empty.command"));

    QDBusConnection::disconnectFromBus("vazu-probe");
    bus.interface()->unregisterService(LauncherService::ServiceName);
}
