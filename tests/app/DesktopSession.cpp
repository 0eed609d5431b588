/*
 * Gives tests a desktop of their own: a temporary HOME, a private session bus and, on request, an
 * X server, a window manager and a tray host. DesktopSession::start brings these up in order and
 * adds each new address to the environment, which later programs inherit. The free functions then
 * drive the launcher from outside with xdotool and find its windows by process id and width. Since
 * a desktop answers in its own time, most of them poll until a deadline and report failure by an
 * empty or false result.
 */
#include "DesktopSession.h"

#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QStandardPaths>

#include <X11/Xlib.h>

#include <chrono>

namespace vazu::test {

// Both channels are merged by default; startProgram sets its own mode before the process starts.
Program::Program(QString name, QStringList arguments, const QProcessEnvironment &environment)
{
    process.setProgram(std::move(name));
    process.setArguments(std::move(arguments));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
}

// The program is killed and not asked to end, so the destructor is short; the wait lets QProcess
// collect it before it is destroyed itself.
Program::~Program()
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(3000);
    }
}

QString launcherBinary()
{
    return QStringLiteral(VAZU_BINARY_DIR "/vazu");
}

QString xdotool(const QProcessEnvironment &environment, const QStringList &arguments)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    // flock lets one xdotool at a time work on a display, also across test processes, so that keys
    // and clicks do not mix. Each display has its own lock: ":99" uses /tmp/vazu-xdotool:99.lock.
    process.start("flock",
                  QStringList{QStringLiteral("/tmp/vazu-xdotool%1.lock").arg(environment.value("DISPLAY")), "xdotool"}
                      + arguments);
    process.waitForFinished(10000);
    // Failure is not reported separately: a call that finds nothing or cannot run gives an empty
    // string.
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

Geometry geometryOf(const QProcessEnvironment &environment, const QString &window)
{
    // With --shell the answer is one KEY=value pair per line, such as "WIDTH=720"; other lines are
    // skipped.
    const QString text = xdotool(environment, {"getwindowgeometry", "--shell", window});
    QHash<QString, int> values;
    for (const QString &line : text.split('\n')) {
        const auto parts = line.split('=');
        if (parts.size() == 2)
            values.insert(parts[0], parts[1].toInt());
    }
    // A window can go between being listed and being measured. The default Geometry is returned
    // then, not a rectangle of zeros marked as valid.
    if (!values.contains("WIDTH"))
        return {};
    return {QRect(values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]), true};
}

// Width tells the launcher's windows apart: callers here ask for 300 to get its main window, 65
// for a menu and 1 for any window. Each window found costs one more xdotool call.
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

// Returns the first wide enough window that is not in known, or an empty string after the timeout.
// Callers list the windows already open, so that an old one is not taken for the new.
QString waitForWindow(const QProcessEnvironment &environment, qint64 pid, int minimumWidth, const QStringList &known,
                      int timeoutMs)
{
    QString found;
    waitUntil(
        [&] {
            for (const QString &window : visibleWindows(environment, pid, minimumWidth)) {
                if (!known.contains(window)) {
                    found = window;
                    return true;
                }
            }
            return false;
        },
        std::chrono::milliseconds(timeoutMs), 100ms);
    return found;
}

// Hidden means absent from the list of visible windows, so waiting for false also succeeds when
// the window has been destroyed.
bool waitForVisibility(const QProcessEnvironment &environment, qint64 pid, const QString &window, bool visible,
                       int timeoutMs)
{
    return waitUntil([&] { return visibleWindows(environment, pid, 1).contains(window) == visible; },
                     std::chrono::milliseconds(timeoutMs), 100ms);
}

// Up to 20 presses, each waiting half a second, give the launcher about ten seconds; an empty
// result means it never showed.
QString showLauncherWithHotKey(const QProcessEnvironment &environment, qint64 pid, const QString &chord,
                               const QStringList &others)
{
    // The grab is in place a moment after start: press until it answers,
    // giving each press half a second to show the window.
    for (int attempt = 0; attempt < 20; ++attempt) {
        xdotool(environment, {"key", chord});
        const QString window = waitForWindow(environment, pid, 300, others, 500);
        if (!window.isEmpty())
            return window;
    }
    return {};
}

QString trayIconOf(const QProcessEnvironment &environment, qint64 pid)
{
    // A sanitized build takes its time to start.
    QString icon;
    // An icon is at most 64 pixels wide, and chooseFromTrayMenu looks for menus from 65 up, so
    // neither is taken for the other.
    waitUntil(
        [&] {
            const QString found = xdotool(environment, {"search", "--onlyvisible", "--pid", QString::number(pid)});
            for (const QString &window : found.split('\n', Qt::SkipEmptyParts)) {
                const Geometry g = geometryOf(environment, window);
                if (g.valid && g.rect.width() <= 64) {
                    icon = window;
                    return true;
                }
            }
            return false;
        },
        10s, 100ms);
    return icon;
}

bool chooseFromTrayMenu(const QProcessEnvironment &environment, qint64 pid, const QString &trayIcon, int fromBottom)
{
    // The menu is a window of the launcher's own, wider than the icon.
    const QStringList before = visibleWindows(environment, pid, 65);
    // The list above has to be taken before this click: the menu is recognised as the window that
    // was not there. Button 3 is the right one.
    xdotool(environment, {"mousemove", "--window", trayIcon, "8", "8", "click", "3"});
    if (waitForWindow(environment, pid, 65, before, 5000).isEmpty())
        return false;
    // Up from no current item goes to the last one; separators are skipped.
    QStringList keys{"key"};
    // Counted from 1: fromBottom 1 presses Up once and lands on the last item, 2 lands on the one
    // above it.
    for (int i = 0; i < fromBottom; ++i)
        keys << "Up";
    keys << "Return";
    // All keys go in one call and so under one lock, so no other test's input on this display
    // comes between them. True means the keys were sent, not that the item has acted.
    xdotool(environment, keys);
    return true;
}

QImage screenshot(const QProcessEnvironment &environment, const QString &window, const QString &name)
{
    const QString artefacts = QStringLiteral(VAZU_BINARY_DIR "/test-artefacts");
    QDir().mkpath(artefacts);
    const QString shot = artefacts + '/' + name + ".png";
    // If import fails, the file has to be absent: the result is then a null image and not the
    // picture of an earlier run.
    QFile::remove(shot);
    QProcess::execute("import", {"-display", environment.value("DISPLAY"), "-window", window, shot});
    return QImage(shot);
}

QImage steadyScreenshot(const QProcessEnvironment &environment, const QString &window, const QString &name,
                        const std::function<bool(const QImage &)> &wanted, int timeoutMs)
{
    // The pictures taken while waiting go to a name of their own, so that
    // the one kept under `name` is the steady one.
    const QImage picture = waitForSteadyPicture([&] { return screenshot(environment, window, name + "-waiting"); },
                                                wanted, std::chrono::milliseconds(timeoutMs));
    QFile::remove(QStringLiteral(VAZU_BINARY_DIR "/test-artefacts/") + name + "-waiting.png");
    // The picture returned is saved itself, not taken anew, so the kept file shows exactly what
    // the test judged.
    picture.save(QStringLiteral(VAZU_BINARY_DIR "/test-artefacts/") + name + ".png");
    return picture;
}

// A file that cannot be opened reads the same as an empty one.
QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool waitForFile(const QString &path, bool exists, int timeoutMs)
{
    return waitUntil([&] { return QFile::exists(path) == exists; }, std::chrono::milliseconds(timeoutMs), 50ms);
}

namespace {

// True when someone owns the X selection `name` on `display` (a window
// manager owns "WM_S0", a tray host "_NET_SYSTEM_TRAY_S0").
bool selectionOwned(const QString &display, const char *name)
{
    // Called again and again while waiting, so each call closes the connection it opened. A server
    // that does not answer counts as no owner, and the polling goes on.
    Display *connection = XOpenDisplay(display.toLocal8Bit().constData());
    if (!connection)
        return false;
    const bool owned = XGetSelectionOwner(connection, XInternAtom(connection, name, False)) != None;
    XCloseDisplay(connection);
    return owned;
}

} // namespace

// Starts from the test's own environment and redirects what would lead to the user's files or
// session. ZDOTDIR could send zsh to startup files outside this HOME, and the DBUS_STARTER
// variables name the bus that started the test.
DesktopSession::DesktopSession()
{
    environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home());
    environment.insert("XDG_CONFIG_HOME", home() + "/.config");
    environment.insert("XDG_DATA_HOME", home() + "/.local/share");
    environment.insert("XDG_CACHE_HOME", home() + "/.cache");
    environment.insert("XDG_RUNTIME_DIR", home());
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.remove("ZDOTDIR");
    environment.remove("DBUS_STARTER_BUS_TYPE");
    environment.remove("DBUS_STARTER_ADDRESS");
}

// Popping one by one spells out the order, and each pop runs ~Program, which waits for its process
// to end.
DesktopSession::~DesktopSession()
{
    // The last started goes first: the bus and the X server outlive their users.
    while (!programs_.empty())
        programs_.pop_back();
}

// On a missing tool both error and missing are set, so a caller can tell it from one that failed
// to start. The session owns the Program; the pointer handed out stays valid as more are added,
// since each is allocated on its own.
bool DesktopSession::startProgram(const QString &name, const QStringList &arguments, Program **started,
                                  QProcess::ProcessChannelMode channels)
{
    if (QStandardPaths::findExecutable(name).isEmpty()) {
        error = name + " is not installed";
        missing = true;
        return false;
    }
    // The environment is copied here, so a program sees only the variables set before its start.
    programs_.push_back(std::make_unique<Program>(name, arguments, environment));
    Program *program = programs_.back().get();
    program->process.setProcessChannelMode(channels);
    program->process.start();
    if (!program->process.waitForStarted(5000)) {
        error = name + ": " + program->process.errorString();
        return false;
    }
    if (started)
        *started = program;
    return true;
}

bool DesktopSession::start(const QByteArray &settings, int services, const QString &busServiceDir)
{
    // The window manager gets a display of its own. The tray alone does not ask for one and uses
    // the DISPLAY already in the environment.
    if (services & WindowManager)
        services |= OwnDisplay;
    QDir().mkpath(home() + "/.config/Zendarlowe");
    QFile config(home() + "/.config/Zendarlowe/Vazu.conf");
    // The caller passes plain key=value lines, and the group header is added here.
    if (!config.open(QIODevice::WriteOnly) || config.write("[General]\n" + settings) < 0) {
        error = "cannot write the settings file";
        return false;
    }
    config.close();

    if (services & OwnDisplay) {
        // -displayfd picks a free display and writes its number.
        Program *x = nullptr;
        // The channels stay separate because the number is read from standard output, where the
        // server's messages would spoil it.
        if (!startProgram("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, &x,
                          QProcess::SeparateChannels))
            return false;
        x->process.setReadChannel(QProcess::StandardOutput);
        QByteArray number;
        // The number may come in pieces, so reading goes on until its newline, for up to ten
        // seconds: "1" and then "2\n" make ":12".
        for (int i = 0; i < 100 && !number.endsWith('\n'); ++i) {
            x->process.waitForReadyRead(100);
            number += x->process.readAll();
        }
        bool ok = false;
        const int display = number.trimmed().toInt(&ok);
        if (!ok) {
            error = "Xvfb gave no display: " + QString::fromLocal8Bit(number);
            return false;
        }
        environment.insert("DISPLAY", QStringLiteral(":%1").arg(display));
    }

    // A session bus of its own: the single-instance name stays private.
    QStringList busArguments{"--nofork", "--print-address=1"};
    if (busServiceDir.isEmpty()) {
        busArguments << "--session";
    } else {
        // The --session option would read the system's own configuration. A file of its own lets
        // the bus look for services in the given directory only; the paths are escaped because
        // they stand in XML.
        const QString configPath = home() + "/session-bus.conf";
        QFile busConfig(configPath);
        if (!busConfig.open(QIODevice::WriteOnly)) {
            error = "cannot write the bus configuration";
            return false;
        }
        busConfig.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                                       "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                       "<busconfig><type>session</type><listen>unix:tmpdir=%1</listen>"
                                       "<servicedir>%2</servicedir><policy context=\"default\">"
                                       "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                       "<allow own=\"*\"/></policy></busconfig>\n")
                            .arg(home().toHtmlEscaped(), busServiceDir.toHtmlEscaped())
                            .toUtf8());
        busConfig.close();
        busArguments << "--config-file=" + configPath;
    }
    Program *bus = nullptr;
    if (!startProgram("dbus-daemon", busArguments, &bus, QProcess::SeparateChannels))
        return false;
    // The daemon prints its address as one line; everything started from here on inherits it.
    if (!bus->process.waitForReadyRead(5000)) {
        error = "the session bus gave no address";
        return false;
    }
    environment.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromLocal8Bit(bus->process.readLine()).trimmed());

    if ((services & WindowManager) && !startProgram("openbox", {"--sm-disable"}, nullptr))
        return false;
    if ((services & Tray)
        && !startProgram("trayer",
                         {"--edge", "bottom", "--align", "left", "--widthtype", "request", "--height", "24",
                          "--SetDockType", "false", "--SetPartialStrut", "false"},
                         nullptr))
        return false;
    // The launcher starts only once they have taken their places.
    const QString display = environment.value("DISPLAY");
    // A started process is not yet a working one: owning the selection of screen 0 is the sign
    // that it has taken over.
    if ((services & WindowManager) && !waitUntil([&] { return selectionOwned(display, "WM_S0"); }, 10s, 50ms)) {
        error = "the window manager did not start";
        return false;
    }
    if ((services & Tray) && !waitUntil([&] { return selectionOwned(display, "_NET_SYSTEM_TRAY_S0"); }, 10s, 50ms)) {
        error = "the tray host did not start";
        return false;
    }
    return true;
}

} // namespace vazu::test
