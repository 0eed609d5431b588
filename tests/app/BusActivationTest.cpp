#include "DesktopSession.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>

// `vazu run` with no launcher running, on a session bus that knows the
// launcher's service file (as an installed launcher has): the bus starts the
// launcher, which answers the call without showing a window and stays for
// the next one. Where the launcher cannot start (no display), the action
// runs in the client's own process instead.
namespace {

using namespace vazu::test;

// The pid of the bus name's owner, or 0 when none owns it.
qint64 ownerOf(const QProcessEnvironment &environment, const QString &name)
{
    QProcess query;
    query.setProcessEnvironment(environment);
    query.start("dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus.GetConnectionUnixProcessID", "string:" + name});
    if (!query.waitForFinished(5000) || query.exitCode() != 0)
        return 0;
    return QString::fromLatin1(query.readAllStandardOutput()).split(' ', Qt::SkipEmptyParts).last().toLongLong();
}

struct ClientRun {
    int exitCode = -1;
    QString output;
    QString errors;
};

ClientRun runClient(const QProcessEnvironment &environment, const QStringList &arguments)
{
    QProcess client;
    client.setProcessEnvironment(environment);
    client.start(launcherBinary(), arguments);
    ClientRun run;
    if (!client.waitForFinished(60000)) {
        client.kill();
        client.waitForFinished(3000);
        run.errors = "no answer within a minute";
        return run;
    }
    run.exitCode = client.exitStatus() == QProcess::NormalExit ? client.exitCode() : -1;
    run.output = QString::fromUtf8(client.readAllStandardOutput());
    run.errors = QString::fromUtf8(client.readAllStandardError());
    return run;
}

// Ends a launcher the bus started (it is not the test's child).
struct StartedLauncher {
    qint64 pid = 0;
    ~StartedLauncher()
    {
        if (pid <= 0)
            return;
        ::kill(static_cast<pid_t>(pid), SIGTERM);
        for (int i = 0; i < 50 && QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)); ++i)
            QTest::qWait(100);
        if (QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)))
            ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
};

TEST(BusActivation, ARunStartsTheLauncherWithoutAWindowOrRunsHereWithoutADisplay)
{
    if (!serviceAvailable("VAZU_TEST_DISPLAY"))
        GTEST_SKIP() << "no X server";
    const QString app = QStringLiteral(VAZU_BINARY_DIR "/vazu-app");
    ASSERT_TRUE(QFileInfo(app).isExecutable());

    struct Case {
        const char *name;
        bool display;
    };
    for (const Case &c : {Case{"with a display", true}, Case{"without a display", false}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir services;
        {
            QFile service(services.filePath("com.zendarlowe.Vazu.service"));
            ASSERT_TRUE(service.open(QIODevice::WriteOnly));
            service.write("[D-BUS Service]\nName=com.zendarlowe.Vazu\nExec=" + QFile::encodeName(app) + "\n");
        }
        DesktopSession desktop;
        if (!c.display)
            desktop.environment.remove("DISPLAY");
        // A launcher shown at start would be in the way of "no window".
        ASSERT_TRUE(desktop.start("vazu.startup.hideOnLaunch=false\nvazu.window.hideOnDeactivate=false\n"
                                  "updater.automaticallyChecks=false\n",
                                  0, services.path()))
            << desktop.error.toStdString();
        const QProcessEnvironment &environment = desktop.environment;
        ASSERT_EQ(ownerOf(environment, "com.zendarlowe.Vazu"), 0) << "a launcher runs already";

        const ClientRun first = runClient(environment, {"run", "echo started-$((6 * 7))"});
        EXPECT_EQ(first.exitCode, 0) << first.errors.toStdString();
        EXPECT_EQ(first.output, "started-42\n") << first.errors.toStdString();

        StartedLauncher launcher{ownerOf(environment, "com.zendarlowe.Vazu")};
        if (!c.display) {
            EXPECT_EQ(launcher.pid, 0) << "a launcher runs without a display";
            continue;
        }
        ASSERT_GT(launcher.pid, 0) << "the bus started no launcher";
        EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/exe").arg(launcher.pid)).symLinkTarget(),
                  QFileInfo(app).canonicalFilePath());

        // It stays hidden, and the same launcher answers the next action.
        QTest::qWait(1000);
        EXPECT_TRUE(visibleWindows(environment, launcher.pid, 300).isEmpty()) << "the started launcher shows a window";
        const ClientRun second = runClient(environment, {"run", "echo again"});
        EXPECT_EQ(second.output, "again\n") << second.errors.toStdString();
        EXPECT_EQ(ownerOf(environment, "com.zendarlowe.Vazu"), launcher.pid);
        EXPECT_TRUE(visibleWindows(environment, launcher.pid, 300).isEmpty());
    }
}

} // namespace
