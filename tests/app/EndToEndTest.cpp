#include "DesktopSession.h"
#include "platform/LocalHttpsServer.h"
#include "support/MachineLock.h"
#include "support/TestEnvironment.h"
#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <unistd.h>

// The launcher driven as a user would, on the test X server: the hot key,
// typing, Return, Tab, Ctrl+W and the tray menu's quit. It runs the real
// program with its own HOME and session bus, next to a tray host.
namespace {

using namespace vazu::test;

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

bool hasPixels(const QImage &image, const std::function<bool(const QColor &)> &wanted)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (wanted(image.pixelColor(x, y)))
                return true;
        }
    }
    return false;
}

bool isRed(const QColor &c)
{
    return c.red() > 150 && c.green() < 90 && c.blue() < 90;
}

// A link's colour.
bool isBlue(const QColor &c)
{
    return c.blue() > 150 && c.red() < 90 && c.green() < 90;
}

// The settings window's sidebar, in the window's own pixels: row `row`'s
// middle, and whether a picture shows it chosen (the selection's colour
// at its left end).
int sidebarRowY(int row)
{
    return 24 + 29 * row;
}
bool showsRowChosen(const QImage &picture, int row)
{
    const QColor c = picture.pixelColor(12, sidebarRowY(row));
    return c.blue() - c.red() > 80;
}

// Clicks the settings sidebar's row `row` and waits until the window shows
// it chosen and has finished painting its pane; that picture, kept as NAME.
QImage showPane(const QProcessEnvironment &environment, const QString &settings, int row,
                const QString &name = QStringLiteral("xvfb-settings-pane"))
{
    xdotool(environment, {"mousemove", "--window", settings, "60", QString::number(sidebarRowY(row)), "click", "1"});
    return steadyScreenshot(environment, settings, name, [row](const QImage &p) { return showsRowChosen(p, row); });
}

// Whether `window`'s size is `size`, within `timeoutMs`.
bool waitForSize(const QProcessEnvironment &environment, const QString &window, QSize size, int timeoutMs = 5000)
{
    return waitUntil([&] { return geometryOf(environment, window).rect.size() == size; },
                     std::chrono::milliseconds(timeoutMs), 100ms);
}

// Waits until the file at `path` holds `text`; its text then (or at the deadline).
QString waitForText(const QString &path, const QString &text, int timeoutMs = 5000)
{
    QString now;
    waitUntil(
        [&] {
            now = readText(path);
            return now.contains(text);
        },
        std::chrono::milliseconds(timeoutMs), 50ms);
    return now;
}

TEST(EndToEnd, HotKeyTypeRunCompleteHideAndQuitFromTheTray)
{
    if (!vazu::test::serviceAvailable("VAZU_TEST_DISPLAY"))
        GTEST_SKIP() << "no X server";
    const QString binary = launcherBinary();
    ASSERT_TRUE(QFile::exists(binary));

    DesktopSession desktop;
    ASSERT_TRUE(desktop.start("vazu.startup.hideOnLaunch=true\nvazu.session.enabled=true\n"
                              "vazu.shell.path=/usr/bin/zsh\nvazu.window.hideOnDeactivate=false\n",
                              DesktopSession::Tray))
        << desktop.error.toStdString();
    const QProcessEnvironment &environment = desktop.environment;

    Program vazu(binary, {}, environment);
    vazu.process.start();
    ASSERT_TRUE(vazu.process.waitForStarted(5000));
    const qint64 pid = vazu.process.processId();

    // The hot key shows the prepared window, focused.
    const QString window = showLauncherWithHotKey(environment, pid);
    ASSERT_FALSE(window.isEmpty()) << vazu.process.readAll().toStdString();
    EXPECT_EQ(visibleWindows(environment, pid, 300), QStringList{window});
    const Geometry before = geometryOf(environment, window);
    EXPECT_EQ(before.rect.width(), 600);
    EXPECT_EQ(xdotool(environment, {"getwindowfocus"}), window);

    // A coloured command: the window grows and shows red.
    xdotool(environment, {"type", "--delay", "15", "printf '\\e[31mred\\e[0m\\n'"});
    xdotool(environment, {"key", "Return"});
    Geometry after;
    waitUntil(
        [&] {
            after = geometryOf(environment, window);
            return after.rect.height() != before.rect.height();
        },
        5s, 100ms);
    EXPECT_GT(after.rect.height(), before.rect.height());
    const QImage image =
        steadyScreenshot(environment, window, "launcher-window", [](const QImage &p) { return hasPixels(p, isRed); });
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(hasPixels(image, isRed));

    // The history sheet takes the keyboard and hands it back to the window
    // once a command is chosen.
    xdotool(environment, {"key", "ctrl+h"});
    QString focused;
    const auto focusIs = [&](const std::function<bool(const QString &)> &wanted) {
        return waitUntil(
            [&] {
                focused = xdotool(environment, {"getwindowfocus"});
                return wanted(focused);
            },
            5s, 100ms);
    };
    EXPECT_TRUE(focusIs([&](const QString &now) { return !now.isEmpty() && now != window; })) << "no history sheet";
    xdotool(environment, {"key", "Return"});
    EXPECT_TRUE(focusIs([&](const QString &now) { return now == window; })) << focused.toStdString();

    // Tab opens the completion list under the input.
    xdotool(environment, {"key", "ctrl+a"});
    xdotool(environment, {"type", "--delay", "15", "prin"});
    xdotool(environment, {"key", "Tab"});
    const QString panel = waitForWindow(environment, pid, 400, {window}, 3000);
    ASSERT_FALSE(panel.isEmpty()) << "no suggestion panel";

    // A click on the first candidate applies it and closes the list.
    const Geometry list = geometryOf(environment, panel);
    xdotool(environment,
            {"mousemove", QString::number(list.rect.x() + 60), QString::number(list.rect.y() + 45), "click", "1"});
    EXPECT_TRUE(waitForVisibility(environment, pid, panel, false));
    EXPECT_EQ(visibleWindows(environment, pid, 400), QStringList{window});

    // Ctrl+W hides the window, also with Caps Lock on.
    xdotool(environment, {"key", "Caps_Lock", "ctrl+w", "Caps_Lock"});
    EXPECT_TRUE(waitForVisibility(environment, pid, window, false));
    EXPECT_TRUE(visibleWindows(environment, pid, 300).isEmpty());

    // `vazu toggle` and a second start reach the running launcher.
    const auto runAgain = [&](const QStringList &arguments) {
        QProcess again;
        again.setProcessEnvironment(environment);
        again.start(binary, arguments);
        return again.waitForFinished(10000) && again.exitCode() == 0;
    };
    const auto waitVisible = [&](bool visible) { return waitForVisibility(environment, pid, window, visible); };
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
    const QString trayIcon = trayIconOf(environment, pid);
    ASSERT_FALSE(trayIcon.isEmpty()) << "no tray icon";
    ASSERT_TRUE(chooseFromTrayMenu(environment, pid, trayIcon, 1)) << "no tray menu";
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
    DesktopSession desktop;
    ASSERT_TRUE(desktop.start("vazu.startup.hideOnLaunch=true\nvazu.window.hideOnDeactivate=false\n"))
        << desktop.error.toStdString();
    const QProcessEnvironment &environment = desktop.environment;
    const QString home = desktop.home();

    Program vazu(launcherBinary(), {}, environment);
    vazu.process.start();
    ASSERT_TRUE(vazu.process.waitForStarted(5000));
    const qint64 pid = vazu.process.processId();

    const QString launcher = showLauncherWithHotKey(environment, pid);
    ASSERT_FALSE(launcher.isEmpty()) << vazu.process.readAll().toStdString();

    xdotool(environment, {"windowfocus", launcher});
    xdotool(environment, {"key", "ctrl+comma"});
    const QString settings = waitForWindow(environment, pid, 700, {launcher});
    ASSERT_FALSE(settings.isEmpty()) << "no settings window";
    const Geometry frame = geometryOf(environment, settings);
    EXPECT_GE(frame.rect.width(), 720);
    EXPECT_GE(frame.rect.height(), 480);

    // Each sidebar row, top to bottom, and a picture of its pane.
    const QStringList panes{"general", "appearance", "session", "paths",   "sudo",
                            "aliases", "workflows",  "remote",  "startup", "updates"};
    for (int row = panes.size() - 1; row >= 0; --row)
        EXPECT_TRUE(showsRowChosen(showPane(environment, settings, row, "xvfb-settings-" + panes[row]), row))
            << panes[row].toStdString();

    // A new alias through the aliases pane's sheet reaches the aliases file.
    showPane(environment, settings, 5);
    xdotool(environment, {"mousemove", "--window", settings, "248", "300", "click", "1"});
    const QString sheet = waitForWindow(environment, pid, 380, {launcher, settings}, 3000);
    ASSERT_FALSE(sheet.isEmpty()) << "no alias sheet";
    xdotool(environment, {"windowfocus", sheet});
    xdotool(environment, {"type", "--delay", "15", " hi "});
    xdotool(environment, {"key", "Tab"});
    xdotool(environment, {"type", "--delay", "15", "echo hello"});
    xdotool(environment, {"key", "Return"});
    const QString aliases = waitForText(home + "/.local/share/Zendarlowe-Vazu/aliases.yml", "echo hello");
    EXPECT_TRUE(aliases.contains("hi")) << aliases.toStdString();
    EXPECT_TRUE(aliases.contains("echo hello")) << aliases.toStdString();
    EXPECT_TRUE(waitForVisibility(environment, pid, sheet, false));
    showPane(environment, settings, 0);

    // The general pane's recorder (right of the first row) takes a new chord;
    // after Ctrl+W hides the launcher, that chord shows it again. The keys
    // reach the recorder after the click that gives it the keyboard: the X
    // server keeps their order.
    xdotool(environment, {"windowfocus", settings});
    xdotool(environment, {"mousemove", "--window", settings, "600", "201", "click", "1"});
    xdotool(environment, {"key", "ctrl+alt+k"});
    // The recorder finishes a second after the last key.
    const QString stored = waitForText(home + "/.config/Zendarlowe/Vazu.conf", "toggleWindow=Ctrl+Alt+K");
    EXPECT_TRUE(stored.contains("toggleWindow=Ctrl+Alt+K")) << stored.toStdString();
    xdotool(environment, {"windowfocus", launcher});
    xdotool(environment, {"key", "ctrl+w"});
    EXPECT_TRUE(waitForVisibility(environment, pid, launcher, false));
    // Pressed while another window has the keyboard.
    xdotool(environment, {"windowfocus", settings});
    EXPECT_EQ(showLauncherWithHotKey(environment, pid, "ctrl+alt+k", {settings}), launcher)
        << "the recorded hot key does not show the launcher";
}

// The tray menu's rows counted from its end (see TrayMenu.h).
constexpr int trayQuit = 1;
constexpr int trayHelp = 3;
constexpr int trayCheckForUpdates = 4;
constexpr int traySettings = 6;

// The settings window's sidebar rows.
constexpr int appearanceRow = 1;
constexpr int aliasesRow = 5;
constexpr int startupRow = 8;
// Controls of the panes, at the window's default size.
constexpr QPoint launchAtLoginToggle(216, 187); // Startup
constexpr QPoint classicButton(557, 207);       // Appearance
constexpr QPoint liteButton(637, 207);
constexpr QPoint plainRadio(216, 319);
constexpr QPoint addAliasButton(248, 300); // Aliases
// The help window's first search result.
constexpr QPoint firstHelpResult(60, 70);

// Waits until the settings file holds `line`.
bool waitForSetting(const QString &home, const QString &line)
{
    return waitForText(home + "/.config/Zendarlowe/Vazu.conf", line).contains(line);
}

// Waits until `window` is `height` high (or at least, with `atLeast`).
int waitForHeight(const QProcessEnvironment &environment, const QString &window, int height, bool atLeast = false)
{
    int now = 0;
    waitUntil(
        [&] {
            now = geometryOf(environment, window).rect.height();
            return atLeast ? now >= height : now == height;
        },
        5s, 100ms);
    return now;
}

QStringList clickAt(const QString &window, QPoint point)
{
    return {"mousemove", "--window", window, QString::number(point.x()), QString::number(point.y()), "click", "1"};
}

// The launcher trusts nothing but the local server's throwaway certificate:
// it runs in a mount namespace of its own where /etc/ssl/certs holds only
// that one (hashed as OpenSSL looks it up). Needs root; empty when that
// cannot be had.
QStringList trustingOnly(const QString &certificates, const QString &program)
{
    QProcess probe;
    probe.start("unshare", {"--mount", "--", "true"});
    if (::geteuid() != 0 || !probe.waitForFinished(5000) || probe.exitCode() != 0)
        return {};
    return {"--mount", "--", "sh", "-c", "mount --bind \"$0\" /etc/ssl/certs && exec \"$1\"", certificates, program};
}

// Launch at login switched on and off in the Startup pane, and "Check for
// Updates…" from the tray, on a desktop with a window manager and a tray:
// the autostart entry appears and goes, and the result dialog shows the
// newer version that the feed (on a local https server) offers.
TEST(EndToEnd, LaunchAtLoginFromTheStartupPaneAndCheckForUpdatesFromTheTray)
{
    if (!vazu::test::serviceAvailable("VAZU_TEST_DISPLAY"))
        GTEST_SKIP() << "no X server";
    LocalHttpsServer server;
    ASSERT_TRUE(server.start()) << server.error.toStdString();
    server.routes["/appcast.xml"] = {
        "<?xml version=\"1.0\"?><rss version=\"2.0\" xmlns:u=\"https://example.invalid/appcast\"><channel>"
        "<item><title>Vazu 99.1</title><u:version>99.1</u:version><u:shortVersionString>99.1</u:shortVersionString>"
        "<link>https://example.invalid/download</link>"
        "<u:releaseNotesLink>https://example.invalid/notes</u:releaseNotesLink></item></channel></rss>"};
    QTemporaryDir certificates;
    {
        QFile pem(certificates.filePath("server.pem"));
        ASSERT_TRUE(pem.open(QIODevice::WriteOnly));
        pem.write(server.certificate().toPem());
    }
    ASSERT_EQ(QProcess::execute("openssl", {"rehash", certificates.path()}), 0);
    const QStringList launch = trustingOnly(certificates.path(), launcherBinary());
    if (launch.isEmpty())
        GTEST_SKIP() << "no private mount namespace (root only) to trust the test certificate in";

    DesktopSession desktop;
    const bool started = desktop.start("vazu.startup.hideOnLaunch=true\nvazu.window.hideOnDeactivate=false\n"
                                       "updater.automaticallyChecks=false\nvazu.updates.channel=custom\n"
                                       "vazu.updates.customURL="
                                           + server.url("/appcast.xml").toUtf8() + "\n",
                                       DesktopSession::WindowManager | DesktopSession::Tray);
    if (!started && desktop.missing)
        GTEST_SKIP() << desktop.error.toStdString();
    ASSERT_TRUE(started) << desktop.error.toStdString();
    const QProcessEnvironment &environment = desktop.environment;

    Program vazu("unshare", launch, environment);
    vazu.process.start();
    ASSERT_TRUE(vazu.process.waitForStarted(5000));
    const qint64 pid = vazu.process.processId(); // unshare and sh exec the launcher in place
    const QString trayIcon = trayIconOf(environment, pid);
    ASSERT_FALSE(trayIcon.isEmpty()) << "no tray icon " << vazu.process.readAll().toStdString();

    ASSERT_TRUE(chooseFromTrayMenu(environment, pid, trayIcon, traySettings)) << "no tray menu";
    const QString settings = waitForWindow(environment, pid, 700, {}, 8000);
    ASSERT_FALSE(settings.isEmpty()) << "no settings window";
    showPane(environment, settings, startupRow);

    const QString entry = desktop.home() + "/.config/autostart/com.zendarlowe.Vazu.desktop";
    ASSERT_FALSE(QFile::exists(entry));
    xdotool(environment, clickAt(settings, launchAtLoginToggle));
    ASSERT_TRUE(waitForFile(entry, true)) << "no autostart entry";
    const QString text = readText(entry);
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nExec=" VAZU_BINARY_DIR "/vazu")) << text.toStdString();
    EXPECT_FALSE(text.contains("Hidden=true")) << text.toStdString();
    screenshot(environment, settings, "xvfb-startup-launch-at-login-on");
    xdotool(environment, clickAt(settings, launchAtLoginToggle));
    EXPECT_TRUE(waitForFile(entry, false)) << "the autostart entry stays";
    screenshot(environment, settings, "xvfb-startup-launch-at-login-off");

    ASSERT_TRUE(chooseFromTrayMenu(environment, pid, trayIcon, trayCheckForUpdates)) << "no tray menu";
    const QString dialog = waitForWindow(environment, pid, 300, {settings}, 10000);
    ASSERT_FALSE(dialog.isEmpty()) << "no update dialog " << vazu.process.readAll().toStdString();
    EXPECT_EQ(xdotool(environment, {"getwindowname", dialog}), "Software Update");
    // The dialog comes up at once, saying the check is under way; the
    // newer version's answer then offers its release notes as a link (a
    // failed or up-to-date check has none).
    const QImage picture = steadyScreenshot(environment, dialog, "xvfb-update-dialog",
                                            [](const QImage &p) { return hasPixels(p, isBlue); });
    EXPECT_TRUE(hasPixels(picture, isBlue)) << "no release notes link";
    EXPECT_EQ(server.requests.value("/appcast.xml"), 1);

    EXPECT_TRUE(chooseFromTrayMenu(environment, pid, trayIcon, trayQuit)) << "no tray menu";
    EXPECT_TRUE(vazu.process.waitForFinished(10000));
}

// The settings and help windows as a user reaches them from the tray, on a
// desktop with a window manager: every pane at the smallest size the window
// takes, the window style and the interface mode switched in the Appearance
// pane with the launcher repainting, an alias added in the Aliases pane and
// run in the launcher, and "SUDO" searched in help.
TEST(EndToEnd, SettingsAndHelpFromTheTrayOnADesktop)
{
    if (!vazu::test::serviceAvailable("VAZU_TEST_DISPLAY"))
        GTEST_SKIP() << "no X server";
    DesktopSession desktop;
    const bool started = desktop.start("vazu.startup.hideOnLaunch=true\nvazu.window.hideOnDeactivate=false\n"
                                       "updater.automaticallyChecks=false\nvazu.interface.mainUIMode=classic\n"
                                       "vazu.appearance.style=frostedGlass\n",
                                       DesktopSession::WindowManager | DesktopSession::Tray);
    if (!started && desktop.missing)
        GTEST_SKIP() << desktop.error.toStdString();
    ASSERT_TRUE(started) << desktop.error.toStdString();
    const QProcessEnvironment &environment = desktop.environment;
    const QString home = desktop.home();

    Program vazu(launcherBinary(), {}, environment);
    vazu.process.start();
    ASSERT_TRUE(vazu.process.waitForStarted(5000));
    const qint64 pid = vazu.process.processId();
    const QString launcher = showLauncherWithHotKey(environment, pid);
    ASSERT_FALSE(launcher.isEmpty()) << vazu.process.readAll().toStdString();
    const QString trayIcon = trayIconOf(environment, pid);
    ASSERT_FALSE(trayIcon.isEmpty()) << "no tray icon";

    ASSERT_TRUE(chooseFromTrayMenu(environment, pid, trayIcon, traySettings)) << "no tray menu";
    const QString settings = waitForWindow(environment, pid, 700, {launcher}, 8000);
    ASSERT_FALSE(settings.isEmpty()) << "no settings window";
    // Below the launcher, so that its pictures show only the launcher, and
    // still wholly on the screen (800 high).
    xdotool(environment, {"windowmove", settings, "281", "300"});

    // The smallest size the window takes: a picture of every pane. It is
    // made larger first, so that the shrinking is seen to have been done.
    const QSize larger(760, 500); // still wholly on the screen
    xdotool(environment, {"windowsize", settings, QString::number(larger.width()), QString::number(larger.height())});
    ASSERT_TRUE(waitForSize(environment, settings, larger));
    xdotool(environment, {"windowsize", settings, "100", "100"});
    ASSERT_TRUE(waitUntil([&] { return geometryOf(environment, settings).rect.size() != larger; }, 5s, 100ms));
    const Geometry smallest = geometryOf(environment, settings);
    // The settings view goes down to 621 x 360 (its detail column scrolls):
    // the window never clips it, and a small screen can hold it.
    const QSize smallestView(621, 360);
    EXPECT_EQ(smallest.rect.size(), smallestView);
    const QStringList panes{"general", "appearance", "session", "paths",   "sudo",
                            "aliases", "workflows",  "remote",  "startup", "updates"};
    for (int row = 0; row < panes.size(); ++row)
        EXPECT_EQ(showPane(environment, settings, row, "xvfb-settings-smallest-" + panes[row]).size(), smallestView)
            << panes[row].toStdString();
    xdotool(environment, {"windowsize", settings, "720", "480"});
    EXPECT_TRUE(waitForSize(environment, settings, QSize(720, 480)));

    // The window style and the interface mode repaint the launcher at once.
    showPane(environment, settings, appearanceRow);
    const QImage frosted = steadyScreenshot(environment, launcher, "xvfb-launcher-classic-frosted");
    ASSERT_FALSE(frosted.isNull());
    xdotool(environment, clickAt(settings, plainRadio));
    ASSERT_TRUE(waitForSetting(home, "vazu.appearance.style=none"));
    // The background, away from the blinking cursor.
    const auto background = [](const QImage &p) { return p.isNull() ? QRgb() : p.pixel(3, 3); };
    const QImage plain = steadyScreenshot(environment, launcher, "xvfb-launcher-classic-plain",
                                          [&](const QImage &p) { return background(p) != background(frosted); });
    EXPECT_NE(background(plain), background(frosted)) << "the launcher did not repaint for the plain style";
    xdotool(environment, clickAt(settings, liteButton));
    ASSERT_TRUE(waitForSetting(home, "vazu.interface.mainUIMode=lite"));
    EXPECT_EQ(waitForHeight(environment, launcher, 56), 56) << "the lite bar keeps another height";
    const QImage lite = steadyScreenshot(environment, launcher, "xvfb-launcher-lite-plain");
    EXPECT_EQ(lite.height(), 56);
    xdotool(environment, clickAt(settings, classicButton));
    ASSERT_TRUE(waitForSetting(home, "vazu.interface.mainUIMode=classic"));
    EXPECT_GE(waitForHeight(environment, launcher, 140, true), 140);
    const QImage again = steadyScreenshot(environment, launcher, "xvfb-launcher-classic-plain-again",
                                          [&](const QImage &p) { return background(p) == background(plain); });
    EXPECT_EQ(background(again), background(plain));

    // An alias added in the Aliases pane runs in the launcher.
    showPane(environment, settings, aliasesRow);
    xdotool(environment, clickAt(settings, addAliasButton));
    const QString sheet = waitForWindow(environment, pid, 380, {launcher, settings}, 3000);
    ASSERT_FALSE(sheet.isEmpty()) << "no alias sheet";
    const QString ran = home + "/alias-ran.txt";
    xdotool(environment, {"windowactivate", "--sync", sheet});
    xdotool(environment, {"type", "--delay", "15", "greet"});
    xdotool(environment, {"key", "Tab"});
    xdotool(environment, {"type", "--delay", "15", "echo alias-ran > " + ran});
    xdotool(environment, {"key", "Return"});
    EXPECT_TRUE(waitForVisibility(environment, pid, sheet, false)) << "the sheet stays";
    const QString aliases = waitForText(home + "/.local/share/Zendarlowe-Vazu/aliases.yml", "greet");
    ASSERT_TRUE(aliases.contains("greet")) << aliases.toStdString();
    xdotool(environment, {"windowactivate", "--sync", launcher});
    xdotool(environment, {"type", "--delay", "15", "greet"});
    xdotool(environment, {"key", "Return"});
    EXPECT_TRUE(waitForFile(ran, true, 10000)) << "the alias did not run";
    EXPECT_EQ(readText(ran), "alias-ran\n");

    // Help: "SUDO" finds its topics, whatever the letter case.
    ASSERT_TRUE(chooseFromTrayMenu(environment, pid, trayIcon, trayHelp)) << "no tray menu";
    const QString help = waitForWindow(environment, pid, 600, {launcher, settings}, 8000);
    ASSERT_FALSE(help.isEmpty()) << "no help window";
    // The topic list under the search field, and the page beside it.
    const QRect list(0, 55, 215, 300);
    const QRect page(240, 50, 450, 300);
    const QImage opened = steadyScreenshot(environment, help, "xvfb-help");
    xdotool(environment, {"type", "--delay", "15", "SUDO"});
    const QImage found = steadyScreenshot(environment, help, "xvfb-help-search-sudo",
                                          [&](const QImage &p) { return p.copy(list) != opened.copy(list); });
    EXPECT_NE(found.copy(list), opened.copy(list)) << "the search changed nothing";
    xdotool(environment, clickAt(help, firstHelpResult));
    const QImage chosen = steadyScreenshot(environment, help, "xvfb-help-search-sudo-first-result",
                                           [&](const QImage &p) { return p.copy(page) != found.copy(page); });
    EXPECT_NE(chosen.copy(page), found.copy(page));
    // And at the smallest size the help window takes.
    const QSize shown = geometryOf(environment, help).rect.size();
    xdotool(environment, {"windowsize", help, "100", "100"});
    EXPECT_TRUE(waitUntil([&] { return geometryOf(environment, help).rect.size() != shown; }, 5s, 100ms));
    EXPECT_EQ(steadyScreenshot(environment, help, "xvfb-help-smallest").size(), QSize(680, 400));

    EXPECT_TRUE(chooseFromTrayMenu(environment, pid, trayIcon, trayQuit)) << "no tray menu";
    EXPECT_TRUE(vazu.process.waitForFinished(10000));
}

// Starts an unlocked keyring on the session's bus.
bool unlockKeyring(DesktopSession &session)
{
    QProcess keyring;
    keyring.setProcessEnvironment(session.environment);
    keyring.start("gnome-keyring-daemon", {"--unlock", "--components=secrets"});
    if (!keyring.waitForStarted(5000))
        return false;
    keyring.write("vazu-test");
    keyring.closeWriteChannel();
    if (!keyring.waitForFinished(10000) || keyring.exitCode() != 0)
        return false;
    for (const QString &line : QString::fromLocal8Bit(keyring.readAllStandardOutput()).split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            session.environment.insert(line.left(equals), line.mid(equals + 1));
    }
    return true;
}

// An access policy that lets paired clients run commands.
bool allowCommands(const DesktopSession &session)
{
    const QString folder = session.home() + "/.local/share/Zendarlowe-Vazu";
    QDir().mkpath(folder);
    QFile policy(folder + "/remote_access.yml");
    return policy.open(QIODevice::WriteOnly)
           && policy.write("allowedCapabilities:\n- execCommand\nblockedWords: []\n") > 0;
}

// Two launchers on the test X server, as two machines: the client pairs with
// the host through the Remote pane's sheet, typing the code the host's
// notification shows, then runs a command there.
TEST(EndToEnd, PairTwoInstancesThroughTheSheetAndRunACommandOnTheHost)
{
    if (!vazu::test::serviceAvailable("VAZU_TEST_DISPLAY"))
        GTEST_SKIP() << "no X server";
    if (QStandardPaths::findExecutable("dunst").isEmpty()
        || QStandardPaths::findExecutable("gnome-keyring-daemon").isEmpty())
        GTEST_SKIP() << "no notification server or keyring";
    const QString binary = launcherBinary();
    ASSERT_TRUE(QFile::exists(binary));
    // The host listens on the usual ports, where the client's sheet asks:
    // one such test at a time on this machine, whichever suite runs it.
    const MachineLock usualPorts(QStringLiteral("remote-usual-ports"));
    ASSERT_TRUE(usualPorts.held());
    // Another program on this machine (a launcher in host mode) may hold
    // them for a while: wait for it, or say why the test cannot run.
    const auto usualPortsFree = [] {
        for (const quint16 port : {52731, 52732}) {
            QTcpServer probe;
            if (!probe.listen(QHostAddress::Any, port))
                return false;
        }
        return true;
    };
    if (!waitUntil(usualPortsFree, 30s, 500ms))
        GTEST_SKIP() << "ports 52731 and 52732 are taken by another program on this machine";

    // The client on a display of its own (its windows are clicked at), the
    // host beside it there.
    DesktopSession client;
    if (!client.start("vazu.startup.hideOnLaunch=true\nvazu.window.hideOnDeactivate=false\n",
                      DesktopSession::OwnDisplay)
        && client.missing)
        GTEST_SKIP() << client.error.toStdString();
    ASSERT_TRUE(client.error.isEmpty()) << client.error.toStdString();
    // Host mode on and its own hot key.
    DesktopSession host;
    ASSERT_TRUE(host.start("vazu.startup.hideOnLaunch=true\nvazu.remote.allowControl=true\n"
                           "[HotKeys]\ntoggleWindow=Ctrl+Alt+J\n"))
        << host.error.toStdString();
    host.environment.insert("DISPLAY", client.environment.value("DISPLAY"));
    for (DesktopSession *side : {&host, &client}) {
        ASSERT_TRUE(unlockKeyring(*side)) << "no keyring";
        // Commands may run; the client's command-line actions ask its own
        // policy too.
        ASSERT_TRUE(allowCommands(*side));
    }

    // The host's notifications, read off its bus: the code is in the body.
    Program notifications("dunst", {}, host.environment);
    notifications.process.start();
    ASSERT_TRUE(notifications.process.waitForStarted(5000));
    Program monitor("dbus-monitor",
                    {"--address", host.environment.value("DBUS_SESSION_BUS_ADDRESS"),
                     "interface='org.freedesktop.Notifications',member='Notify'"},
                    host.environment);
    monitor.process.start();
    ASSERT_TRUE(monitor.process.waitForStarted(5000));
    Program hostVazu(binary, {}, host.environment);
    hostVazu.process.start();
    ASSERT_TRUE(hostVazu.process.waitForStarted(5000));
    QString hostLog;
    for (int i = 0; i < 100 && !hostLog.contains("ready on port 52731"); ++i) {
        hostVazu.process.waitForReadyRead(100);
        hostLog += QString::fromUtf8(hostVazu.process.readAll());
    }
    ASSERT_TRUE(hostLog.contains("ready on port 52731")) << hostLog.toStdString();
    // Qt took the launcher's main thread as its main thread, not a thread
    // that used Qt first (the client's settings window never came then).
    EXPECT_FALSE(hostLog.contains("not created in the main() thread")) << hostLog.toStdString();

    Program clientVazu(binary, {}, client.environment);
    clientVazu.process.start();
    ASSERT_TRUE(clientVazu.process.waitForStarted(5000));
    const qint64 pid = clientVazu.process.processId();
    const QProcessEnvironment &environment = client.environment;
    const QString launcher = showLauncherWithHotKey(environment, pid);
    ASSERT_FALSE(launcher.isEmpty()) << clientVazu.process.readAll().toStdString();
    xdotool(environment, {"windowfocus", launcher});
    xdotool(environment, {"key", "ctrl+comma"});
    const QString settings = waitForWindow(environment, pid, 700, {launcher}, 8000);
    ASSERT_FALSE(settings.isEmpty()) << "no settings window";

    // Remote, then its "Add Remote Host…" button, below the host mode and
    // policy rows: the window is made tall enough to show it.
    xdotool(environment, {"windowsize", settings, "720", "640"});
    ASSERT_TRUE(waitForSize(environment, settings, QSize(720, 640)));
    showPane(environment, settings, 7, "xvfb-settings-remote-tall");
    xdotool(environment, {"mousemove", "--window", settings, "271", "488", "click", "1"});
    const QString sheet = waitForWindow(environment, pid, 300, {launcher, settings});
    ASSERT_FALSE(sheet.isEmpty()) << "no pairing sheet";
    xdotool(environment, {"windowfocus", sheet});
    xdotool(environment, {"type", "--delay", "15", "Studio"});
    xdotool(environment, {"key", "Tab"});
    xdotool(environment, {"type", "--delay", "15", "127.0.0.1"});
    xdotool(environment, {"key", "Return"});

    QString code;
    QString monitored;
    static const QRegularExpression digits(QStringLiteral("\\b(\\d{6})\\b"));
    for (int i = 0; i < 100 && code.isEmpty(); ++i) {
        monitor.process.waitForReadyRead(100);
        monitored += QString::fromUtf8(monitor.process.readAll());
        const QRegularExpressionMatch found = digits.match(monitored.mid(monitored.indexOf("Pairing code")));
        if (monitored.contains("Pairing code") && found.hasMatch())
            code = found.captured(1);
    }
    ASSERT_FALSE(code.isEmpty()) << monitored.toStdString();
    screenshot(environment, sheet, "xvfb-pairing-sheet-code");
    xdotool(environment, {"windowfocus", sheet});
    xdotool(environment, {"type", "--delay", "15", code});
    xdotool(environment, {"key", "Return"});

    const QString hosts = waitForText(client.home() + "/.local/share/Zendarlowe-Vazu/remote_hosts.yml", "127.0.0.1");
    EXPECT_TRUE(hosts.contains("name: Studio")) << hosts.toStdString();
    EXPECT_TRUE(hosts.contains("port: 52731")) << hosts.toStdString();
    EXPECT_TRUE(waitForVisibility(environment, pid, sheet, false));
    screenshot(environment, settings, "xvfb-settings-remote-paired");

    // The paired host runs a command for the client.
    QProcess run;
    run.setProcessEnvironment(environment);
    run.start(binary, {"remote", "run", "127.0.0.1#52731", "echo", "paired-and-ran"});
    ASSERT_TRUE(run.waitForFinished(20000));
    const QString output = QString::fromUtf8(run.readAllStandardOutput());
    const QString errors = QString::fromUtf8(run.readAllStandardError());
    EXPECT_EQ(run.exitCode(), 0) << errors.toStdString();
    EXPECT_TRUE(output.contains("paired-and-ran")) << output.toStdString() << " / " << errors.toStdString();
}

} // namespace
