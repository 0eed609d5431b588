#pragma once

// What the tests that drive the real launcher on an X server share: a
// program started for the test, xdotool, the program's windows and their
// pictures, and the private world the launcher runs in (its own HOME, XDG
// folders, settings file and session bus).
//
//     DesktopSession desktop;
//     ASSERT_TRUE(desktop.start("vazu.startup.hideOnLaunch=true\n", DesktopSession::Tray)) << desktop.error;
//     Program vazu(launcherBinary(), {}, desktop.environment);
//     const QString window = showLauncherWithHotKey(desktop.environment, pid);
//
// By default the session uses the test script's shared X server; with
// OwnDisplay it starts an Xvfb of its own, so that a window manager and a
// tray host can run there without touching the other tests' windows. All it
// started ends with it. Main thread of the test.

#include <QImage>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

namespace vazu::test {

// A program started for a test, killed when the object goes.
class Program {
public:
    Program(QString name, QStringList arguments, const QProcessEnvironment &environment);
    ~Program();
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    QProcess process;
};

QString launcherBinary(); // the built `vazu`

// xdotool on the display of `environment`, one user at a time.
QString xdotool(const QProcessEnvironment &environment, const QStringList &arguments);

struct Geometry {
    QRect rect;
    bool valid = false;
};
Geometry geometryOf(const QProcessEnvironment &environment, const QString &window);

// The visible windows of process `pid` at least `minimumWidth` wide (the
// launcher windows are 300 or more, the tray icon is at most 64).
QStringList visibleWindows(const QProcessEnvironment &environment, qint64 pid, int minimumWidth);

// Waits up to `timeoutMs` for a visible window of `pid`, at least
// `minimumWidth` wide and not among `known`; empty when none came.
QString waitForWindow(const QProcessEnvironment &environment, qint64 pid, int minimumWidth,
                      const QStringList &known = {}, int timeoutMs = 4000);

// Waits up to `timeoutMs` until `window` is (or is no longer) visible.
bool waitForVisibility(const QProcessEnvironment &environment, qint64 pid, const QString &window, bool visible,
                       int timeoutMs = 3000);

// Presses the hot key until a launcher window shows, one not among `others`
// (the program's other windows); its id, or empty.
QString showLauncherWithHotKey(const QProcessEnvironment &environment, qint64 pid,
                               const QString &chord = QStringLiteral("ctrl+alt+r"), const QStringList &others = {});

// The tray icon of `pid` (a visible window at most 64 wide), or empty.
QString trayIconOf(const QProcessEnvironment &environment, qint64 pid);

// Opens the tray menu of `pid` with a right click and, once it shows,
// chooses the item `fromBottom` rows above the menu's end (1: the last
// item), by the keyboard. False when no menu came.
bool chooseFromTrayMenu(const QProcessEnvironment &environment, qint64 pid, const QString &trayIcon, int fromBottom);

// A picture of `window`, kept as build/test-artefacts/NAME.png.
QImage screenshot(const QProcessEnvironment &environment, const QString &window, const QString &name);

// A picture of `window` once it has finished painting: two pictures in a
// row the same, and `wanted` (when given) holds for it. Waits up to
// `timeoutMs`, then gives the last picture taken. Kept as NAME.png.
QImage steadyScreenshot(const QProcessEnvironment &environment, const QString &window, const QString &name,
                        const std::function<bool(const QImage &)> &wanted = {}, int timeoutMs = 8000);

// The file's text, or empty when it cannot be read.
QString readText(const QString &path);

// Waits up to `timeoutMs` until the file at `path` exists (or not).
bool waitForFile(const QString &path, bool exists, int timeoutMs = 3000);

class DesktopSession {
public:
    // What runs beside the launcher, besides its own session bus.
    enum Service {
        OwnDisplay = 1,    // an Xvfb of its own instead of the shared one
        WindowManager = 2, // openbox (on a display of its own)
        Tray = 4,          // trayer
    };

    DesktopSession();
    ~DesktopSession();

    // Writes `settings` (lines of Vazu.conf's [General] group) and starts
    // `services` (Service bits). `busServiceDir`: a folder of D-Bus service
    // files the bus may start. False with the reason in `error` when
    // something could not start; `missing` then tells a program that is not
    // installed (the caller may skip).
    bool start(const QByteArray &settings, int services = 0, const QString &busServiceDir = {});
    QString error;
    bool missing = false;

    QString home() const { return home_.path(); }
    QProcessEnvironment environment;

private:
    bool startProgram(const QString &name, const QStringList &arguments, Program **started,
                      QProcess::ProcessChannelMode channels = QProcess::MergedChannels);

    QTemporaryDir home_;
    std::vector<std::unique_ptr<Program>> programs_;
};

} // namespace vazu::test
