#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>

// The launcher driven as a user would, on the test X server: the hot key,
// typing, Return, Tab, Ctrl+W and the tray menu's quit. It runs the real
// program with its own HOME and session bus, next to a tray host.
namespace {

class Program {
public:
    Program(QString name, QStringList arguments, const QProcessEnvironment &environment)
    {
        process.setProgram(std::move(name));
        process.setArguments(std::move(arguments));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
    }
    ~Program()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(3000);
        }
    }
    QProcess process;
};

// xdotool on the shared test display, one user at a time.
QString xdotool(const QProcessEnvironment &environment, const QStringList &arguments)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start("flock",
                  QStringList{QStringLiteral("/tmp/vazu-xdotool%1.lock").arg(environment.value("DISPLAY")), "xdotool"}
                      + arguments);
    process.waitForFinished(10000);
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

struct Geometry {
    QRect rect;
    bool valid = false;
};

Geometry geometryOf(const QProcessEnvironment &environment, const QString &window)
{
    const QString text = xdotool(environment, {"getwindowgeometry", "--shell", window});
    QHash<QString, int> values;
    for (const QString &line : text.split('\n')) {
        const auto parts = line.split('=');
        if (parts.size() == 2)
            values.insert(parts[0], parts[1].toInt());
    }
    if (!values.contains("WIDTH"))
        return {};
    return {QRect(values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]), true};
}

// The program's visible windows at least 300 wide: its launcher windows
// (the tray icon and the suggestion panel are smaller or ours to find).
QStringList visibleWindows(const QProcessEnvironment &environment, qint64 pid, int minimumWidth)
{
    QStringList found;
    const QString list = xdotool(environment, {"search", "--onlyvisible", "--pid", QString::number(pid)});
    for (const QString &window : list.split('\n', Qt::SkipEmptyParts)) {
        const Geometry g = geometryOf(environment, window);
        if (g.valid && g.rect.width() >= minimumWidth)
            found << window;
    }
    return found;
}

QList<qint64> childrenOf(qint64 pid)
{
    // Children are listed per thread: the shell may be started from any.
    QList<qint64> children;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks.filePath(task) + "/children");
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &part : file.readAll().split(' '))
            if (part.trimmed().toLongLong() > 0)
                children << part.trimmed().toLongLong();
    }
    return children;
}

bool hasRedPixels(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 150 && c.green() < 90 && c.blue() < 90)
                return true;
        }
    }
    return false;
}

TEST(EndToEnd, HotKeyTypeRunCompleteHideAndQuitFromTheTray)
{
    if (!vazu::test::serviceAvailable("VAZU_TEST_DISPLAY"))
        GTEST_SKIP() << "no X server";
    const QString binary = QStringLiteral(VAZU_BINARY_DIR "/vazu");
    ASSERT_TRUE(QFile::exists(binary));

    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home.path());
    environment.insert("XDG_CONFIG_HOME", home.path() + "/.config");
    environment.insert("XDG_DATA_HOME", home.path() + "/.local/share");
    environment.insert("XDG_RUNTIME_DIR", home.path());
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.remove("ZDOTDIR");
    QDir().mkpath(home.path() + "/.config/Zendarlowe");
    {
        QFile config(home.path() + "/.config/Zendarlowe/Vazu.conf");
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write("[General]\nvazu.startup.hideOnLaunch=true\nvazu.session.enabled=true\n"
                     "vazu.shell.path=/usr/bin/zsh\nvazu.window.hideOnDeactivate=false\n");
    }

    // A session bus of its own: the single-instance name stays private.
    Program bus("dbus-daemon", {"--session", "--nofork", "--print-address=1"}, environment);
    bus.process.setProcessChannelMode(QProcess::SeparateChannels);
    bus.process.start();
    ASSERT_TRUE(bus.process.waitForReadyRead(5000));
    environment.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromLocal8Bit(bus.process.readLine()).trimmed());

    Program tray("trayer",
                 {"--edge", "bottom", "--align", "left", "--widthtype", "request", "--height", "24", "--SetDockType",
                  "false", "--SetPartialStrut", "false"},
                 environment);
    tray.process.start();
    ASSERT_TRUE(tray.process.waitForStarted(5000));
    QTest::qWait(500);

    Program vazu(binary, {}, environment);
    vazu.process.start();
    ASSERT_TRUE(vazu.process.waitForStarted(5000));
    const qint64 pid = vazu.process.processId();

    // The hot key shows the prepared window, focused.
    QStringList windows;
    for (int attempt = 0; attempt < 20 && windows.isEmpty(); ++attempt) {
        QTest::qWait(250);
        xdotool(environment, {"key", "ctrl+alt+r"});
        QTest::qWait(250);
        windows = visibleWindows(environment, pid, 300);
    }
    ASSERT_EQ(windows.size(), 1) << vazu.process.readAll().toStdString();
    const QString window = windows.first();
    const Geometry before = geometryOf(environment, window);
    EXPECT_EQ(before.rect.width(), 600);
    EXPECT_EQ(xdotool(environment, {"getwindowfocus"}), window);

    // A coloured command: the window grows and shows red.
    xdotool(environment, {"type", "--delay", "15", "printf '\\e[31mred\\e[0m\\n'"});
    xdotool(environment, {"key", "Return"});
    Geometry after;
    for (int i = 0; i < 40; ++i) {
        QTest::qWait(100);
        after = geometryOf(environment, window);
        if (after.rect.height() != before.rect.height())
            break;
    }
    EXPECT_GT(after.rect.height(), before.rect.height());
    const QString artefacts = QStringLiteral(VAZU_BINARY_DIR "/test-artefacts");
    QDir().mkpath(artefacts);
    const QString shot = artefacts + "/launcher-window.png";
    QFile::remove(shot);
    QProcess::execute("import", {"-display", environment.value("DISPLAY"), "-window", window, shot});
    QImage image(shot);
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(hasRedPixels(image));

    // The history sheet takes the keyboard and hands it back to the window
    // once a command is chosen.
    xdotool(environment, {"key", "ctrl+h"});
    QString focused;
    for (int i = 0; i < 30 && (focused.isEmpty() || focused == window); ++i) {
        QTest::qWait(100);
        focused = xdotool(environment, {"getwindowfocus"});
    }
    EXPECT_NE(focused, window) << "no history sheet";
    xdotool(environment, {"key", "Return"});
    for (int i = 0; i < 30 && focused != window; ++i) {
        QTest::qWait(100);
        focused = xdotool(environment, {"getwindowfocus"});
    }
    EXPECT_EQ(focused, window);

    // Tab opens the completion list under the input.
    xdotool(environment, {"key", "ctrl+a"});
    xdotool(environment, {"type", "--delay", "15", "prin"});
    xdotool(environment, {"key", "Tab"});
    QStringList withPanel;
    for (int i = 0; i < 30 && withPanel.size() < 2; ++i) {
        QTest::qWait(100);
        withPanel = visibleWindows(environment, pid, 400);
    }
    ASSERT_EQ(withPanel.size(), 2) << "no suggestion panel";

    // A click on the first candidate applies it and closes the list.
    const QString panel = withPanel.first() == window ? withPanel.last() : withPanel.first();
    const Geometry list = geometryOf(environment, panel);
    xdotool(environment,
            {"mousemove", QString::number(list.rect.x() + 60), QString::number(list.rect.y() + 45), "click", "1"});
    QStringList afterClick = withPanel;
    for (int i = 0; i < 30 && afterClick.size() > 1; ++i) {
        QTest::qWait(100);
        afterClick = visibleWindows(environment, pid, 400);
    }
    EXPECT_EQ(afterClick, QStringList{window});

    // Ctrl+W hides the window, also with Caps Lock on.
    xdotool(environment, {"key", "Caps_Lock", "ctrl+w", "Caps_Lock"});
    QTest::qWait(500);
    EXPECT_TRUE(visibleWindows(environment, pid, 300).isEmpty());

    // `vazu toggle` and a second start reach the running launcher.
    const auto runAgain = [&](const QStringList &arguments) {
        QProcess again;
        again.setProcessEnvironment(environment);
        again.start(binary, arguments);
        return again.waitForFinished(10000) && again.exitCode() == 0;
    };
    const auto waitVisible = [&](bool visible) {
        for (int i = 0; i < 30; ++i) {
            if (visibleWindows(environment, pid, 300).isEmpty() != visible)
                return true;
            QTest::qWait(100);
        }
        return false;
    };
    EXPECT_TRUE(runAgain({"toggle"}));
    EXPECT_TRUE(waitVisible(true));
    EXPECT_TRUE(runAgain({}));
    EXPECT_TRUE(waitVisible(false));
    // Shown again after being hidden: a quit must not be refused by it.
    EXPECT_TRUE(runAgain({"toggle"}));
    EXPECT_TRUE(waitVisible(true));

    // The tray menu's last item quits; the session's shell goes with it.
    const QList<qint64> shells = childrenOf(pid);
    EXPECT_FALSE(shells.isEmpty()) << "no persistent shell";
    const QString trayIcon = [&] {
        const QString found = xdotool(environment, {"search", "--onlyvisible", "--pid", QString::number(pid)});
        for (const QString &w : found.split('\n', Qt::SkipEmptyParts)) {
            const Geometry g = geometryOf(environment, w);
            if (g.valid && g.rect.width() <= 64)
                return w;
        }
        return QString();
    }();
    ASSERT_FALSE(trayIcon.isEmpty()) << "no tray icon";
    xdotool(environment, {"mousemove", "--window", trayIcon, "8", "8", "click", "3"});
    QTest::qWait(500);
    xdotool(environment, {"key", "Up", "Return"});
    ASSERT_TRUE(vazu.process.waitForFinished(10000));
    EXPECT_EQ(vazu.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(vazu.process.exitCode(), 0);
    const QString output = QString::fromUtf8(vazu.process.readAll());
    EXPECT_TRUE(output.contains(QStringLiteral("🛑 Zendarlowe is exiting"))) << output.toStdString();
    for (qint64 shell : shells)
        EXPECT_FALSE(QFile::exists(QStringLiteral("/proc/%1/status").arg(shell))) << shell;
}

// The settings window as a user reaches it: Ctrl+, from the launcher, a
// picture of every pane in build/test-artefacts, an alias added through the
// aliases pane's sheet, and a new hot key recorded in the general pane that
// then shows the launcher.
TEST(EndToEnd, SettingsFromTheLauncherShowEveryPaneAddAnAliasAndRecordAHotKey)
{
    if (!vazu::test::serviceAvailable("VAZU_TEST_DISPLAY"))
        GTEST_SKIP() << "no X server";
    const QString binary = QStringLiteral(VAZU_BINARY_DIR "/vazu");
    ASSERT_TRUE(QFile::exists(binary));

    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home.path());
    environment.insert("XDG_CONFIG_HOME", home.path() + "/.config");
    environment.insert("XDG_DATA_HOME", home.path() + "/.local/share");
    environment.insert("XDG_RUNTIME_DIR", home.path());
    environment.insert("QT_QPA_PLATFORM", "xcb");
    QDir().mkpath(home.path() + "/.config/Zendarlowe");
    {
        QFile config(home.path() + "/.config/Zendarlowe/Vazu.conf");
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write("[General]\nvazu.startup.hideOnLaunch=true\nvazu.window.hideOnDeactivate=false\n");
    }
    Program bus("dbus-daemon", {"--session", "--nofork", "--print-address=1"}, environment);
    bus.process.setProcessChannelMode(QProcess::SeparateChannels);
    bus.process.start();
    ASSERT_TRUE(bus.process.waitForReadyRead(5000));
    environment.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromLocal8Bit(bus.process.readLine()).trimmed());

    Program vazu(binary, {}, environment);
    vazu.process.start();
    ASSERT_TRUE(vazu.process.waitForStarted(5000));
    const qint64 pid = vazu.process.processId();

    QStringList windows;
    for (int attempt = 0; attempt < 20 && windows.isEmpty(); ++attempt) {
        QTest::qWait(250);
        xdotool(environment, {"key", "ctrl+alt+r"});
        QTest::qWait(250);
        windows = visibleWindows(environment, pid, 300);
    }
    ASSERT_EQ(windows.size(), 1) << vazu.process.readAll().toStdString();
    const QString launcher = windows.first();

    xdotool(environment, {"windowfocus", launcher});
    xdotool(environment, {"key", "ctrl+comma"});
    QString settings;
    for (int i = 0; i < 40 && settings.isEmpty(); ++i) {
        QTest::qWait(100);
        for (const QString &w : visibleWindows(environment, pid, 700))
            if (w != launcher)
                settings = w;
    }
    ASSERT_FALSE(settings.isEmpty()) << "no settings window";
    const Geometry frame = geometryOf(environment, settings);
    EXPECT_GE(frame.rect.width(), 720);
    EXPECT_GE(frame.rect.height(), 480);

    // Each sidebar row, top to bottom, and a picture of its pane.
    const QString artefacts = QStringLiteral(VAZU_BINARY_DIR "/test-artefacts");
    QDir().mkpath(artefacts);
    const QStringList panes{"general", "appearance", "session", "paths",   "sudo",
                            "aliases", "workflows",  "remote",  "startup", "updates"};
    for (int row = panes.size() - 1; row >= 0; --row) {
        xdotool(environment, {"mousemove", "--window", settings, "60", QString::number(24 + 29 * row), "click", "1"});
        QTest::qWait(300);
        const QString shot = artefacts + "/xvfb-settings-" + panes[row] + ".png";
        QFile::remove(shot);
        QProcess::execute("import", {"-display", environment.value("DISPLAY"), "-window", settings, shot});
        EXPECT_FALSE(QImage(shot).isNull()) << panes[row].toStdString();
    }

    // A new alias through the aliases pane's sheet reaches the aliases file.
    xdotool(environment, {"mousemove", "--window", settings, "60", QString::number(24 + 29 * 5), "click", "1"});
    QTest::qWait(300);
    xdotool(environment, {"mousemove", "--window", settings, "248", "300", "click", "1"});
    QString sheet;
    for (int i = 0; i < 30 && sheet.isEmpty(); ++i) {
        QTest::qWait(100);
        for (const QString &w : visibleWindows(environment, pid, 380))
            if (w != launcher && w != settings)
                sheet = w;
    }
    ASSERT_FALSE(sheet.isEmpty()) << "no alias sheet";
    xdotool(environment, {"windowfocus", sheet});
    xdotool(environment, {"type", "--delay", "15", " hi "});
    xdotool(environment, {"key", "Tab"});
    xdotool(environment, {"type", "--delay", "15", "echo hello"});
    xdotool(environment, {"key", "Return"});
    QString aliases;
    for (int i = 0; i < 30 && !aliases.contains("echo hello"); ++i) {
        QTest::qWait(100);
        QFile file(home.path() + "/.local/share/Zendarlowe-Vazu/aliases.yml");
        if (file.open(QIODevice::ReadOnly))
            aliases = QString::fromUtf8(file.readAll());
    }
    EXPECT_TRUE(aliases.contains("hi")) << aliases.toStdString();
    EXPECT_TRUE(aliases.contains("echo hello")) << aliases.toStdString();
    EXPECT_FALSE(visibleWindows(environment, pid, 380).contains(sheet));
    xdotool(environment, {"mousemove", "--window", settings, "60", "24", "click", "1"});
    QTest::qWait(300);

    // The general pane's recorder (right of the first row) takes a new chord;
    // after Ctrl+W hides the launcher, that chord shows it again.
    xdotool(environment, {"windowfocus", settings});
    xdotool(environment, {"mousemove", "--window", settings, "600", "201", "click", "1"});
    QTest::qWait(200);
    xdotool(environment, {"key", "ctrl+alt+k"});
    QTest::qWait(1500); // the recorder finishes a second after the last key
    QString stored;
    for (int i = 0; i < 30 && !stored.contains("Ctrl+Alt+K"); ++i) {
        QTest::qWait(100);
        QFile config(home.path() + "/.config/Zendarlowe/Vazu.conf");
        if (config.open(QIODevice::ReadOnly))
            stored = QString::fromUtf8(config.readAll());
    }
    EXPECT_TRUE(stored.contains("toggleWindow=Ctrl+Alt+K")) << stored.toStdString();
    xdotool(environment, {"windowfocus", launcher});
    xdotool(environment, {"key", "ctrl+w"});
    QTest::qWait(500);
    EXPECT_FALSE(visibleWindows(environment, pid, 300).contains(launcher));
    bool shown = false;
    for (int i = 0; i < 20 && !shown; ++i) {
        xdotool(environment, {"key", "ctrl+alt+k"});
        QTest::qWait(250);
        shown = visibleWindows(environment, pid, 300).contains(launcher);
    }
    EXPECT_TRUE(shown) << "the recorded hot key does not show the launcher";
}

} // namespace
