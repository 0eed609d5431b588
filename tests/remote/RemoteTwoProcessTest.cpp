#include "support/HeldPort.h"
#include "support/Wait.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

// A host and a client as two real programs, each in a HOME of its own with
// its own session bus and unlocked keyring: the client pairs by the code the
// host's notification shows (a stand-in notification server on the host's
// bus catches it), then commands run on the host through the client's
// running launcher, as `vazu remote run` sends them, before and after the
// host program restarts.
namespace {

bool waitFor(const std::function<bool()> &done, int ms)
{
    return vazu::test::waitUntil(done, std::chrono::milliseconds(ms));
}

// A child program, killed at the end of the test if it is still running.
class Program {
public:
    Program() = default;
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;
    ~Program() { stop(); }

    void start(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
    {
        process.setProgram(program);
        process.setArguments(arguments);
        process.setProcessEnvironment(environment);
        process.start();
    }
    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(3000);
        }
    }
    // Everything the program wrote on either channel so far.
    QString output()
    {
        seen_ += process.readAllStandardOutput();
        if (process.processChannelMode() != QProcess::MergedChannels)
            seen_ += process.readAllStandardError();
        return QString::fromUtf8(seen_);
    }

    QProcess process;

private:
    QByteArray seen_;
};

// Stands in for the desktop's notification server on one bus: records what
// Notify was asked to show.
class NotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    NotificationServer(const QString &address, const QString &connectionName)
        : connection_(QDBusConnection::connectToBus(address, connectionName)), name_(connectionName)
    {
        registered = connection_.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                                QDBusConnection::ExportAllSlots)
                     && connection_.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    ~NotificationServer() override { QDBusConnection::disconnectFromBus(name_); }

    QDBusConnection &connection() { return connection_; }

    bool registered = false;
    QString body;
    QStringList actions;
    QString category;

public slots:
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion)
    {
        vendor = QStringLiteral("test");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("test-notifications");
    }
    uint Notify(const QString &, uint, const QString &, const QString &, const QString &text,
                const QStringList &notificationActions, const QVariantMap &hints, int)
    {
        body = text;
        actions = notificationActions;
        category = hints.value(QStringLiteral("category")).toString();
        return 1;
    }
    void CloseNotification(uint) {}

private:
    QDBusConnection connection_;
    QString name_;
};

// One side's private world: a HOME with its XDG folders, a session bus and
// an unlocked Secret Service keyring on it. No system bus: neither side
// advertises nor browses DNS-SD here.
class Side {
public:
    explicit Side(const QString &role) : role_(role) {}

    // Empty on success, else why the side could not be set up.
    QString start()
    {
        if (!home_.isValid())
            return QStringLiteral("no temporary folder");
        const QString path = home_.path();
        for (const char *folder : {"/.config/Zendarlowe", "/.local/share/Zendarlowe-Vazu", "/.cache", "/run"})
            QDir().mkpath(path + QLatin1String(folder));
        QFile::setPermissions(path + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment = QProcessEnvironment::systemEnvironment();
        for (const char *name :
             {"ZDOTDIR", "DISPLAY", "WAYLAND_DISPLAY", "GNOME_KEYRING_CONTROL", "SSH_AUTH_SOCK", "VAZU_REMOTE_PORTS"})
            environment.remove(QString::fromLatin1(name));
        environment.insert("HOME", path);
        environment.insert("XDG_CONFIG_HOME", path + "/.config");
        environment.insert("XDG_DATA_HOME", path + "/.local/share");
        environment.insert("XDG_CACHE_HOME", path + "/.cache");
        environment.insert("XDG_RUNTIME_DIR", path + "/run");
        environment.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + path + "/no-system-bus");
        environment.insert("QT_QPA_PLATFORM", "offscreen");

        bus_.process.setProcessChannelMode(QProcess::SeparateChannels);
        bus_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"}, environment);
        if (!bus_.process.waitForReadyRead(10000))
            return QStringLiteral("no dbus-daemon");
        address = QString::fromLocal8Bit(bus_.process.readLine()).trimmed();
        environment.insert("DBUS_SESSION_BUS_ADDRESS", address);

        keyring_.start("gnome-keyring-daemon", {"--foreground", "--unlock", "--components=secrets"}, environment);
        if (!keyring_.process.waitForStarted(5000))
            return QStringLiteral("no gnome-keyring-daemon");
        keyring_.process.write("vazu-test");
        keyring_.process.closeWriteChannel();
        QDBusConnection bus = QDBusConnection::connectToBus(address, "vazu-keyring-" + role_);
        const bool up = waitFor([&] { return bus.interface()->isServiceRegistered("org.freedesktop.secrets"); }, 10000);
        QDBusConnection::disconnectFromBus("vazu-keyring-" + role_);
        return up ? QString() : "the keyring did not come up: " + keyring_.output();
    }

    void writeFile(const QString &relative, const QByteArray &contents)
    {
        const QString path = home_.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(contents);
    }

    // What remote clients may do here (the client checks its own policy too).
    void allowRemote(const QByteArray &capabilities)
    {
        writeFile(".local/share/Zendarlowe-Vazu/remote_access.yml",
                  "allowedCapabilities: [" + capabilities + "]\nblockedWords: []\n");
    }

    QString home() const { return home_.path(); }

    QProcessEnvironment environment;
    QString address;

private:
    QString role_;
    QTemporaryDir home_;
    Program bus_;
    Program keyring_;
};

QString binary(const char *name)
{
    return QStringLiteral(VAZU_BINARY_DIR "/") + QLatin1String(name);
}

struct Ran {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

Ran run(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Ran ran;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(3000);
        ran.err = "(timed out) ";
    }
    ran.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    ran.out = process.readAllStandardOutput();
    ran.err += process.readAllStandardError();
    return ran;
}

// A number the program logged after `prefix`, once it has.
std::optional<quint16> loggedPort(Program &program, const QString &prefix)
{
    const QRegularExpression pattern(QRegularExpression::escape(prefix) + QStringLiteral("(\\d+)"));
    std::optional<quint16> port;
    waitFor(
        [&] {
            const auto match = pattern.match(program.output());
            if (match.hasMatch())
                port = match.captured(1).toUShort();
            return port.has_value() || program.process.state() == QProcess::NotRunning;
        },
        20000);
    return port;
}

class RemoteTwoProcess : public ::testing::TestWithParam<const char *> {};

TEST_P(RemoteTwoProcess, PairByTheNotifiedCodeThenRunThroughTheClientsLauncherAcrossAHostRestart)
{
    for (const char *tool : {"dbus-daemon", "gnome-keyring-daemon", "zsh"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    const QString address = QString::fromLatin1(GetParam());

    // The host: remote control allowed, its notification server on its own
    // bus, and two ports this test holds from before the host starts until
    // after it has started again, so that nothing else takes them while it
    // is down (the host's listeners bind beside the hold).
    Side host(QStringLiteral("host"));
    const QString hostProblem = host.start();
    ASSERT_TRUE(hostProblem.isEmpty()) << hostProblem.toStdString();
    NotificationServer notifications(host.address, QStringLiteral("vazu-test-notifications"));
    ASSERT_TRUE(notifications.registered);
    host.writeFile(".config/Zendarlowe/Vazu.conf", "[General]\nvazu.remote.allowControl=true\n");
    host.allowRemote("execCommand, fileAccess");
    QByteArray big(13 * 1024 * 1024, 'z');
    host.writeFile("big.bin", big);
    const vazu::test::HeldPort heldPort(vazu::test::HeldPort::ForAListener);
    const vazu::test::HeldPort heldPairingPort(vazu::test::HeldPort::ForAListener);
    ASSERT_TRUE(heldPort.port() && heldPairingPort.port()) << heldPort.error().toStdString();
    const QString ports = QString::number(heldPort.port()) + "," + QString::number(heldPairingPort.port());
    host.environment.insert("VAZU_REMOTE_PORTS", ports);
    Program hostApp;
    hostApp.process.setProcessChannelMode(QProcess::MergedChannels);
    hostApp.start(binary("vazu-app"), {}, host.environment);
    const auto pairingPort = loggedPort(hostApp, QStringLiteral("✅ Pairing server started on "));
    const auto port = loggedPort(hostApp, QStringLiteral("✅ WebSocket listener ready on port "));
    ASSERT_TRUE(pairingPort && port) << hostApp.output().toStdString();
    EXPECT_EQ(*port, heldPort.port());
    EXPECT_EQ(*pairingPort, heldPairingPort.port());

    // The client pairs by the code of the host's notification.
    Side client(QStringLiteral("client"));
    const QString clientProblem = client.start();
    ASSERT_TRUE(clientProblem.isEmpty()) << clientProblem.toStdString();
    client.writeFile(".config/Zendarlowe/Vazu.conf",
                     "[General]\nvazu.startup.hideOnLaunch=true\nvazu.remote.allowControl=false\n");
    client.allowRemote("execCommand");
    Program pairing;
    pairing.process.setProcessChannelMode(QProcess::SeparateChannels);
    pairing.start(QStringLiteral(VAZU_REMOTE_TEST_CLIENT),
                  {"pair", address, QString::number(*port), QString::number(*pairingPort), "Studio"},
                  client.environment);
    ASSERT_TRUE(waitFor([&] { return !notifications.body.isEmpty(); }, 20000))
        << pairing.output().toStdString() << hostApp.output().toStdString();
    EXPECT_EQ(notifications.category.toStdString(), "x-zendarlowe.ZendarlowePairingCode");
    EXPECT_TRUE(notifications.actions.contains("OPEN_SETTINGS")) << notifications.actions.join(',').toStdString();
    const auto code = QRegularExpression(QStringLiteral("\\b(\\d{6})\\b")).match(notifications.body);
    ASSERT_TRUE(code.hasMatch()) << notifications.body.toStdString();
    ASSERT_TRUE(waitFor([&] { return pairing.output().contains("code?"); }, 10000)) << pairing.output().toStdString();
    pairing.process.write(code.captured(1).toUtf8() + "\n");
    ASSERT_TRUE(waitFor([&] { return pairing.process.state() == QProcess::NotRunning; }, 20000));
    ASSERT_EQ(pairing.process.exitCode(), 0) << pairing.output().toStdString() << hostApp.output().toStdString();
    EXPECT_TRUE(pairing.output().contains("paired"));

    // The client's launcher, which `vazu remote ...` reaches over its bus.
    Program clientApp;
    clientApp.process.setProcessChannelMode(QProcess::MergedChannels);
    clientApp.start(binary("vazu-app"), {}, client.environment);
    QDBusConnection clientBus = QDBusConnection::connectToBus(client.address, "vazu-test-client-bus");
    const bool launcherUp =
        waitFor([&] { return clientBus.interface()->isServiceRegistered("com.zendarlowe.Vazu"); }, 20000);
    QDBusConnection::disconnectFromBus("vazu-test-client-bus");
    ASSERT_TRUE(launcherUp) << clientApp.output().toStdString();

    const QString hostId = address + "#" + QString::number(*port);
    const Ran hosts = run(binary("vazu"), {"remote", "hosts"}, client.environment);
    EXPECT_EQ(hosts.out, (hostId + "\tStudio\n").toUtf8()) << hosts.err.toStdString();

    struct Case {
        const char *what;
        QStringList arguments;
        int status;
        QByteArray out;
        QByteArray err; // the last line of standard error
    };
    const QByteArray tenMiB(10 * 1024 * 1024, 'x');
    const std::vector<Case> cases = {
        {"output", {"printf abc"}, 0, "abc\n", ""},
        {"output that ends its line", {"echo abc"}, 0, "abc\n", ""},
        {"failure", {"echo oops >&2; exit 3"}, 0, "❌ oops\n", ""},
        {"failure with --throw", {"exit 3", "--throw"}, 1, "", "The command ended with exit code 3."},
        {"invalid UTF-8 becomes U+FFFD",
         {"printf 'a\\377b'"},
         0,
         "a\xEF\xBF\xBD"
         "b\n",
         ""},
        {"10 MiB of output", {"head -c 10485760 /dev/zero | tr '\\0' x"}, 0, tenMiB + "\n", ""},
    };
    for (const Case &c : cases) {
        const Ran ran = run(binary("vazu"), QStringList{"remote", "run", hostId} + c.arguments, client.environment);
        EXPECT_EQ(ran.status, c.status) << c.what << ": " << ran.err.toStdString();
        EXPECT_TRUE(ran.out == c.out) << c.what << ": " << ran.out.size()
                                      << " bytes: " << ran.out.left(200).toStdString();
        EXPECT_EQ(ran.err.trimmed().split('\n').last().toStdString(), c.err.toStdString()) << c.what;
    }
    // The client's launcher did the work, not a process of the subcommand's own.
    EXPECT_TRUE(waitFor([&] { return clientApp.output().contains("✅ [Remote] channel connected"); }, 5000))
        << clientApp.output().toStdString();

    // The kinds the subcommands do not send, through the client's own road:
    // the failure's case and status, and a file too large for one frame.
    const struct {
        const char *kind;
        const char *command;
        int status;
        QByteArray out;
        QByteArray err;
    } direct[] = {
        {"command", "exit 3", 1, "", "commandFailed 3: "},
        {"file", "read ~/big.bin", 1, "", "server 0: reply too large for one frame"},
    };
    for (const auto &d : direct) {
        const Ran ran =
            run(QStringLiteral(VAZU_REMOTE_TEST_CLIENT), {"run", d.kind, hostId, d.command}, client.environment);
        EXPECT_EQ(ran.status, d.status) << d.command << ": " << ran.err.toStdString();
        EXPECT_EQ(ran.out, d.out) << d.command;
        // The failure is the last line; the client's log lines come before it.
        const QByteArray failure = ran.err.trimmed().split('\n').last();
        EXPECT_TRUE(failure.startsWith(d.err)) << d.command << ": " << ran.err.toStdString();
    }

    // The host starts again on the same ports: it read its paired clients
    // back from its keyring, and the client's cached key, which the host no
    // longer knows, gives way to a new one.
    hostApp.stop();
    Program restarted;
    restarted.process.setProcessChannelMode(QProcess::MergedChannels);
    restarted.start(binary("vazu-app"), {}, host.environment);
    ASSERT_EQ(loggedPort(restarted, QStringLiteral("✅ WebSocket listener ready on port ")), port)
        << restarted.output().toStdString();
    const Ran again = run(binary("vazu"), {"remote", "run", hostId, "printf again"}, client.environment);
    EXPECT_EQ(again.status, 0) << again.err.toStdString();
    EXPECT_EQ(again.out.toStdString(), "again\n");
    EXPECT_TRUE(waitFor([&] { return restarted.output().contains("✅ [Server] auth ok"); }, 5000))
        << restarted.output().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Loopback, RemoteTwoProcess, ::testing::Values("127.0.0.1", "::1"),
                         [](const auto &loopback) { return std::string(loopback.index == 0 ? "IPv4" : "IPv6"); });

} // namespace

#include "RemoteTwoProcessTest.moc"
