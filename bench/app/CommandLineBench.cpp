// Figures of the command line against its peer in the same run:
//   WholeProcessRunTrueVsGdbus  the whole process `vazu run true` against a
//                               running launcher, against `gdbus call` of the
//                               same RunCommand method: spawn to exit, the
//                               two taking turns (ratio = ours / gdbus, of the
//                               medians; target within 1.3); for reference
//                               also `vazu-app run true`, the same subcommand
//                               in the whole program, which loads everything
//
// The launcher runs in a process of its own, on a private session bus, with
// a HOME of its own and no display.

#include "BenchStats.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Handed to each spawned program, so the timed clients see the bus address that the benchmark puts
// into its own environment.
extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

using vazu::benchsupport::median;

// Spawns the program with its output to /dev/null and waits for it; the
// wall time in milliseconds, or a negative value when it failed.
double timeProgram(const std::vector<std::string> &command)
{
    // The pointers lead into the strings of `command`, which must stay unchanged until the spawn.
    // The list has to end with a null pointer.
    std::vector<char *> argv;
    for (const std::string &word : command)
        argv.push_back(const_cast<char *>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The redirection takes place in the child, so the bench's own output is untouched.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    // posix_spawn does not search PATH, so the first word must be a path to the program. It
    // returns the error number itself, with 0 for success.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    // A signal can interrupt the wait. Without the retry the clock would be read while the program
    // was still running.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // Only a normal exit with status 0 counts. A program ended by a signal or with another status
    // gives -1, which callers tell from a time by its sign.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

void WholeProcessRunTrueVsGdbus(benchmark::State &state)
{
    // The programs are expected one directory above the bench binary.
    const QString binaryDir = QDir(QCoreApplication::applicationDirPath() + "/..").absolutePath();
    const std::string vazu = (binaryDir + "/vazu").toStdString();
    if (!QFile::exists(QString::fromStdString(vazu)) || !QFile::exists("/usr/bin/gdbus")) {
        state.SkipWithError("needs the vazu binary and gdbus");
        return;
    }

    // A private bus and a launcher on it.
    QProcess bus;
    // With --nofork the daemon stays a direct child, so terminate() reaches it. It prints its
    // address to standard output, and the arrival of that line is also the sign that it is up.
    bus.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    if (!bus.waitForReadyRead(5000)) {
        state.SkipWithError("no dbus-daemon");
        return;
    }
    const QByteArray address = bus.readLine().trimmed();
    const QByteArray oldAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // Set in the bench's own environment, and before systemEnvironment() copies it below: the
    // launcher gets the address through that copy, the timed clients through environ.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);

    QTemporaryDir home;
    QDir().mkpath(home.path() + "/config/Zendarlowe");
    {
        // The inner block closes the file, and so flushes it, before the launcher starts and reads
        // it.
        QFile config(home.path() + "/config/Zendarlowe/Vazu.conf");
        if (config.open(QIODevice::WriteOnly))
            config.write("[General]\nvazu.startup.hideOnLaunch=true\n");
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home.path());
    environment.insert("XDG_CONFIG_HOME", home.path() + "/config");
    environment.insert("XDG_DATA_HOME", home.path() + "/data");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    // Without the display variables the launcher cannot reach the user's desktop. This environment
    // is the launcher's alone; the timed programs inherit the bench's.
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    QProcess launcher;
    launcher.setProcessEnvironment(environment);
    // Nobody reads the launcher's output here, and a full pipe could block it in the middle of a
    // run.
    launcher.setStandardOutputFile(QProcess::nullDevice());
    launcher.setStandardErrorFile(QProcess::nullDevice());
    launcher.start(QString::fromStdString(vazu));

    const std::vector<std::string> ours = {vazu, "run", "true"};
    const std::vector<std::string> whole = {vazu + "-app", "run", "true"};
    const std::vector<std::string> gdbus = {"/usr/bin/gdbus",
                                            "call",
                                            "--session",
                                            "--dest",
                                            "com.zendarlowe.Vazu",
                                            "--object-path",
                                            "/com/zendarlowe/Vazu",
                                            "--method",
                                            "com.zendarlowe.Vazu.RunCommand",
                                            "true",
                                            "false",
                                            "false"};
    bool ready = false;
    // Up to 100 real calls with 0.1 s between them, so a launcher that never answers is given up
    // after some 10 s plus the time of the calls.
    for (int attempt = 0; attempt < 100 && !ready; ++attempt) {
        ready = timeProgram(gdbus) >= 0;
        if (!ready)
            usleep(100'000);
    }
    if (!ready) {
        // No return here: control must go on to the end, where both processes are stopped and the
        // address is put back.
        state.SkipWithError("the launcher did not answer");
    } else {
        std::vector<double> oursMs, gdbusMs, wholeMs;
        for (auto _ : state) {
            double a, b;
            // The count of finished pairs decides who goes first: ours at 0, gdbus at 1, ours
            // again at 2. Any gain from running second is shared evenly.
            if (oursMs.size() % 2) {
                b = timeProgram(gdbus);
                a = timeProgram(ours);
            } else {
                a = timeProgram(ours);
                b = timeProgram(gdbus);
            }
            if (a < 0 || b < 0) {
                state.SkipWithError("a call failed");
                break;
            }
            oursMs.push_back(a);
            gdbusMs.push_back(b);
            // Runs after the pair and takes no part in the alternation, as it is only a reference
            // figure.
            wholeMs.push_back(timeProgram(whole));
            // Manual time is in seconds, so 12.5 ms is passed as 0.0125. Only our side becomes the
            // benchmark's reported time.
            state.SetIterationTime(a / 1000);
        }
        const double oursMedian = median(oursMs);
        const double gdbusMedian = median(gdbusMs);
        const double ratio = gdbusMedian > 0 ? oursMedian / gdbusMedian : 0;
        state.counters["vazu_run_ms"] = oursMedian;
        state.counters["gdbus_call_ms"] = gdbusMedian;
        state.counters["median_ratio"] = ratio;
        state.counters["whole_program_ms"] = median(wholeMs);
        std::printf("whole-process `vazu run true` %.2f ms, `gdbus call` of RunCommand %.2f ms (medians of %zu); "
                    "ratio: %.2f (target 1.3); the whole program `vazu-app run true` %.2f ms\n",
                    oursMedian, gdbusMedian, oursMs.size(), ratio, median(wholeMs));
    }

    // The launcher is stopped while its bus still runs, then the bus.
    launcher.terminate();
    launcher.waitForFinished(5000);
    bus.terminate();
    bus.waitForFinished(5000);
    // qgetenv gives an empty value for an unset variable too, so empty is restored as unset.
    if (oldAddress.isEmpty())
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        qputenv("DBUS_SESSION_BUS_ADDRESS", oldAddress);
}
// An even number of iterations gives each order 20 turns.
BENCHMARK(WholeProcessRunTrueVsGdbus)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace
