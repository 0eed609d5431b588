// Process start to a mapped launcher window: `vazu-app` started as a first
// launch shows its window (no "vazu.startup.hideOnLaunch"), against a bare Qt
// widgets program that shows one window, started the same way. Each run is
// timed from just before the fork to the MapNotify of the program's window,
// which the bench reads from the X server itself (SubstructureNotify on the
// root window; the bench display has no window manager). The two programs
// alternate, each started one unmeasured time first; the figure is the
// ratio of the medians (target: at most 2.0).
//
// Both run in the bench's private HOME and XDG folders, on the bus and X
// server that scripts/test-services.sh gives the bench; without a display
// the benchmark skips.

#include "BenchStats.h"
#include "BenchTable.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;
using vazu::benchsupport::median;
using vazu::benchsupport::reportFigure;

constexpr int launchWindowMinimumWidth = 300; // the launcher window; the bare one is 600
constexpr auto mapDeadline = std::chrono::seconds(20);
constexpr auto exitDeadline = std::chrono::seconds(10);

// The environment of both programs: the bench's own, on the X server, with
// a runtime folder in the private HOME.
std::vector<std::string> childEnvironment()
{
    std::vector<std::string> out;
    for (char **entry = environ; *entry; ++entry) {
        const std::string line = *entry;
        if (line.rfind("QT_QPA_PLATFORM=", 0) == 0 || line.rfind("XDG_RUNTIME_DIR=", 0) == 0
            || line.rfind("DBUS_STARTER_", 0) == 0)
            continue;
        out.push_back(line);
    }
    const char *home = std::getenv("HOME");
    out.push_back("QT_QPA_PLATFORM=xcb");
    out.push_back(std::string("XDG_RUNTIME_DIR=") + (home ? home : "/tmp"));
    return out;
}

std::optional<unsigned long> windowPid(Display *display, Window window)
{
    static const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &remaining,
                           &data)
            != Success
        || !data)
        return std::nullopt;
    std::optional<unsigned long> pid;
    if (type == XA_CARDINAL && format == 32 && count == 1)
        pid = *reinterpret_cast<unsigned long *>(data);
    XFree(data);
    return pid;
}

int ignoreErrors(Display *, XErrorEvent *)
{
    return 0; // a window that went between its map and our look at it
}

void stopChild(pid_t pid)
{
    ::kill(pid, SIGTERM);
    const auto deadline = Clock::now() + exitDeadline;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return;
        }
        ::usleep(2000);
    }
}

// Starts `program` and waits for its first mapped top-level window at least
// launchWindowMinimumWidth wide; the milliseconds from the fork, or nullopt.
std::optional<double> startToMappedWindow(Display *display, const std::string &program, std::string *error)
{
    const std::vector<std::string> environment = childEnvironment();
    std::vector<char *> envp;
    for (const std::string &line : environment)
        envp.push_back(const_cast<char *>(line.c_str()));
    envp.push_back(nullptr);
    char *argv[] = {const_cast<char *>(program.c_str()), nullptr};

    // Maps before this point are earlier programs'.
    XSync(display, True);

    const Clock::time_point start = Clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) {
        *error = std::string("fork: ") + std::strerror(errno);
        return std::nullopt;
    }
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
        ::execve(argv[0], argv, envp.data());
        ::_exit(127);
    }

    std::optional<double> ms;
    const int fd = ConnectionNumber(display);
    const Clock::time_point deadline = start + mapDeadline;
    while (!ms && Clock::now() < deadline) {
        while (!ms && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != MapNotify)
                continue;
            const Clock::time_point mapped = Clock::now();
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(display, event.xmap.window, &attributes)
                || attributes.width < launchWindowMinimumWidth)
                continue;
            if (windowPid(display, event.xmap.window) != static_cast<unsigned long>(pid))
                continue;
            ms = std::chrono::duration<double, std::milli>(mapped - start).count();
        }
        if (ms)
            break;
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            *error = program + " ended before it showed a window (status " + std::to_string(status) + ")";
            return std::nullopt;
        }
        pollfd watched{fd, POLLIN, 0};
        ::poll(&watched, 1, 20);
    }
    stopChild(pid);
    if (!ms)
        *error = program + " showed no window in time";
    return ms;
}

void BM_StartToMappedWindow(benchmark::State &state)
{
    const char *displayName = std::getenv("DISPLAY");
    Display *display = displayName && *displayName ? XOpenDisplay(displayName) : nullptr;
    if (!display) {
        state.SkipWithError("no X display (run through scripts/test-services.sh)");
        return;
    }
    XSetErrorHandler(ignoreErrors);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);

    const int runs = static_cast<int>(state.range(0));
    std::vector<double> launcher;
    std::vector<double> bare;
    std::string error;
    for (auto _ : state) {
        // One unmeasured start each: the file caches and the bench HOME's
        // first-launch files are then the same for every measured run.
        if (!startToMappedWindow(display, VAZU_APP_PROGRAM, &error)
            || !startToMappedWindow(display, VAZU_BARE_WINDOW_PROGRAM, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        for (int i = 0; i < runs; ++i) {
            const std::optional<double> ours = startToMappedWindow(display, VAZU_APP_PROGRAM, &error);
            const std::optional<double> peer =
                ours ? startToMappedWindow(display, VAZU_BARE_WINDOW_PROGRAM, &error) : std::nullopt;
            if (!peer) {
                state.SkipWithError(error.c_str());
                break;
            }
            launcher.push_back(*ours);
            bare.push_back(*peer);
        }
    }
    XCloseDisplay(display);
    if (launcher.empty())
        return;
    const double ours = median(launcher);
    const double peer = median(bare);
    const double ratio = peer > 0 ? ours / peer : 0;
    state.counters["launcher ms"] = ours;
    state.counters["bare ms"] = peer;
    state.counters["ratio"] = ratio;
    std::printf("process start to mapped window: vazu-app %.1f ms (min %.1f), bare Qt QWidget program %.1f ms "
                "(min %.1f), medians of %zu runs each; ratio: %.2f (target 2.0)\n",
                ours, *std::min_element(launcher.begin(), launcher.end()), peer,
                *std::min_element(bare.begin(), bare.end()), launcher.size(), ratio);
    reportFigure("process start to mapped window", "bare Qt QWidget program", ratio, "<= 2.0", ratio <= 2.0);
}
BENCHMARK(BM_StartToMappedWindow)->Arg(25)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
