// Figures of the command roads, each against its peer in the same run (each
// also a row of the closing table, the ratio of the medians):
//   PersistentShellVsLoginShell  a command (`true`) in the persistent zsh
//                                against a fresh `zsh -l -c true` per command
//                                (speedup = login / persistent; aim >= 8)
//   OneShotVsBareSpawn           the session's one-shot road against a bare
//                                posix_spawn of `zsh -l -c true` that reads
//                                its output pipes to the end and reaps it
//                                (ratio = ours / bare; aim <= 1.02)
//   MainLoopFloorVsBareSpawn     the floor of such a road: the bare spawn
//                                awaited on the main loop as a road awaits
//                                it (MainLoopFloor), against the bare spawn:
//                                what the loop's wake-up and one posted step
//                                cost (printed as floor_ratio; no target)
//   RunnerVsBareSpawn            the same for the runner (CommandExecutor)
//   Capture/1, /10, /100         the runner capturing 1, 10 and 100 MiB of
//                                output (its cap raised to the size) into its
//                                text, against the bare spawn keeping the
//                                same bytes, in wall time (aim <= 1.10)

#include "BenchStats.h"
#include "BenchTable.h"
#include "execution/CommandExecutor.h"
#include "execution/PersistentShell.h"
#include "execution/SessionRouter.h"

#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QThread>

#include <benchmark/benchmark.h>

#include <functional>

#include <fcntl.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <optional>
#include <vector>

extern char **environ;

using namespace vazu;
using Clock = std::chrono::steady_clock;

namespace {

// Waits on the main event loop, blocking (not spinning) until `done` holds,
// as the launcher's own loop would.
template <typename Done>
void spin(Done done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// `zsh -l -c BODY`, spawned by hand with the same environment, both streams
// into pipes whose read ends it holds.
struct BareShell {
    pid_t pid = 0;
    int out = -1;
    int err = -1;

    bool spawn(const char *body)
    {
        char zsh[] = "/bin/zsh", login[] = "-l", command[] = "-c";
        QByteArray line(body);
        char *argv[] = {zsh, login, command, line.data(), nullptr};
        int outPipe[2], errPipe[2];
        if (pipe2(outPipe, O_CLOEXEC) != 0)
            return false;
        if (pipe2(errPipe, O_CLOEXEC) != 0) {
            close(outPipe[0]);
            close(outPipe[1]);
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
        const int rc = posix_spawn(&pid, zsh, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(outPipe[1]);
        close(errPipe[1]);
        out = outPipe[0];
        err = errPipe[0];
        if (rc != 0) {
            readToTheEnd(nullptr);
            return false;
        }
        return true;
    }

    // Reads both pipes to their end (keeping what they held when `kept` is
    // given) and closes them.
    void readToTheEnd(QByteArray *kept)
    {
        char buffer[64 * 1024];
        for (int fd : {out, err}) {
            ssize_t n;
            while ((n = read(fd, buffer, sizeof buffer)) > 0) {
                if (kept)
                    kept->append(buffer, n);
            }
            close(fd);
        }
        out = err = -1;
    }
};

// The bare login shell. Like our roads it collects what the shell writes:
// both pipes are read to their end (and kept, when `kept` is given) before
// the shell is reaped, all on this thread, with no event loop and no other
// thread involved.
double bareLoginShell(const char *body = "true", QByteArray *kept = nullptr)
{
    const auto start = Clock::now();
    BareShell shell;
    if (!shell.spawn(body))
        return 0;
    shell.readToTheEnd(kept);
    waitpid(shell.pid, nullptr, 0);
    return seconds(Clock::now() - start);
}

// The floor of a road watched on the main loop: the bare login shell, whose
// end is awaited as our roads await it, with nothing else of ours. One
// socket notifier over an epoll set that holds the shell's process
// descriptor wakes the loop; the pipes are read to their end and the shell
// is reaped there, and the end is told by one posted call.
class MainLoopFloor {
public:
    MainLoopFloor() : epoll_(epoll_create1(EPOLL_CLOEXEC)), notifier_(epoll_, QSocketNotifier::Read)
    {
        QObject::connect(&notifier_, &QSocketNotifier::activated, [this] { onReady(); });
    }
    ~MainLoopFloor() { close(epoll_); }

    // Starts `zsh -l -c true`; `done` follows on the main loop.
    void start(std::function<void()> done)
    {
        done_ = std::move(done);
        if (!shell_.spawn("true"))
            return finish();
        pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, shell_.pid, 0));
        epoll_event event{};
        event.events = EPOLLIN;
        if (pidfd_ < 0 || epoll_ctl(epoll_, EPOLL_CTL_ADD, pidfd_, &event) != 0) {
            shell_.readToTheEnd(nullptr);
            waitpid(shell_.pid, nullptr, 0);
            finish();
        }
    }

private:
    void onReady()
    {
        epoll_event events[4];
        if (epoll_wait(epoll_, events, 4, 0) <= 0)
            return;
        epoll_ctl(epoll_, EPOLL_CTL_DEL, pidfd_, nullptr);
        close(pidfd_);
        shell_.readToTheEnd(nullptr);
        waitpid(shell_.pid, nullptr, 0);
        finish();
    }
    void finish() { QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(done_), Qt::QueuedConnection); }

    int epoll_;
    QSocketNotifier notifier_;
    BareShell shell_;
    int pidfd_ = -1;
    std::function<void()> done_;
};

using vazu::benchsupport::median;
using vazu::benchsupport::reportFigure;

void PersistentShellVsLoginShell(benchmark::State &state)
{
    PersistentShell shell(QDir::homePath());
    bool started = false;
    shell.start([&] { started = true; });
    spin([&] { return started; });
    std::vector<double> persistent, login;
    for (auto _ : state) {
        const auto start = Clock::now();
        bool done = false;
        shell.execute("true", 10.0, [&](ExecResult<PersistentShell::ShellResult>) { done = true; });
        spin([&] { return done; });
        persistent.push_back(seconds(Clock::now() - start));
        state.SetIterationTime(persistent.back());
        login.push_back(bareLoginShell());
    }
    shell.stop();
    const double speedup = median(login) / median(persistent);
    state.counters["persistent_ms"] = 1000 * median(persistent);
    state.counters["login_ms"] = 1000 * median(login);
    state.counters["speedup"] = speedup;
    reportFigure("persistent-shell command (true), speedup", "zsh -l -c true per command", speedup, ">= 8",
                 speedup >= 8);
}
BENCHMARK(PersistentShellVsLoginShell)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1000);

// Times one of our roads running `true` against the bare login-shell spawn,
// iteration by iteration, and prints both with their ratios. The two take
// turns going first, so neither always starts right after the other.
double compareWithBareSpawn(benchmark::State &state, const std::function<void(std::function<void()> done)> &runTrue)
{
    std::vector<double> ours, bare;
    auto runOurs = [&] {
        const auto start = Clock::now();
        bool done = false;
        runTrue([&] { done = true; });
        spin([&] { return done; });
        ours.push_back(seconds(Clock::now() - start));
        return ours.back();
    };
    for (auto _ : state) {
        if (ours.size() % 2) {
            bare.push_back(bareLoginShell());
            state.SetIterationTime(runOurs());
        } else {
            state.SetIterationTime(runOurs());
            bare.push_back(bareLoginShell());
        }
    }
    const double oursTotal = std::accumulate(ours.begin(), ours.end(), 0.0);
    const double bareTotal = std::accumulate(bare.begin(), bare.end(), 0.0);
    const double n = static_cast<double>(ours.size());
    state.counters["ours_ms"] = 1000 * oursTotal / n;
    state.counters["bare_ms"] = 1000 * bareTotal / n;
    state.counters["ratio"] = oursTotal / bareTotal;
    state.counters["median_ratio"] = median(ours) / median(bare);
    return median(ours) / median(bare);
}

void OneShotVsBareSpawn(benchmark::State &state)
{
    SessionRouter router(false, {});
    const double ratio = compareWithBareSpawn(state, [&](std::function<void()> done) {
        router.runOneShot(
            "true", [done](ExecResult<QString>) { done(); }, 10.0);
    });
    reportFigure("one-shot road (true)", "bare zsh -l -c true", ratio, "<= 1.02", ratio <= 1.02);
}
BENCHMARK(OneShotVsBareSpawn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(600);

// Not a target: what the one-shot figure is to be read against.
void MainLoopFloorVsBareSpawn(benchmark::State &state)
{
    MainLoopFloor floor;
    state.counters["floor_ratio"] =
        compareWithBareSpawn(state, [&](std::function<void()> done) { floor.start(std::move(done)); });
}
BENCHMARK(MainLoopFloorVsBareSpawn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(600);

void RunnerVsBareSpawn(benchmark::State &state)
{
    CommandExecutor executor;
    const double ratio = compareWithBareSpawn(state, [&](std::function<void()> done) {
        executor.run("true", 10.0, [done](ExecResult<QString>) { done(); });
    });
    reportFigure("runner (true)", "bare zsh -l -c true", ratio, "<= 1.10", ratio <= 1.10);
}
BENCHMARK(RunnerVsBareSpawn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(600);

void Capture(benchmark::State &state)
{
    const qsizetype mebibytes = state.range(0);
    const qsizetype size = mebibytes * 1024 * 1024;
    CommandExecutor executor;
    executor.maxOutputSize = size;
    const QByteArray body = "head -c " + QByteArray::number(size) + " /dev/zero | tr '\\0' a";
    std::vector<double> ours, bare;
    for (auto _ : state) {
        const auto start = Clock::now();
        std::optional<qsizetype> received;
        // The text is kept past the timing, as the peer keeps its bytes:
        // neither side's figure holds the freeing of what it kept.
        QString text;
        executor.run(QString::fromLatin1(body), 60.0, [&](ExecResult<QString> result) {
            received = result ? result->size() : -1;
            if (result)
                text = std::move(*result);
        });
        spin([&] { return received.has_value(); });
        ours.push_back(seconds(Clock::now() - start));
        state.SetIterationTime(ours.back());
        if (*received != size)
            state.SkipWithError("the runner did not return all the output");
        text = QString();
        QByteArray kept;
        bare.push_back(bareLoginShell(body.constData(), &kept));
        if (kept.size() != size)
            state.SkipWithError("the bare spawn did not read all the output");
    }
    const double ratio = median(ours) / median(bare);
    state.counters["MiB_per_s"] = double(mebibytes) / median(ours);
    state.counters["bare_MiB_per_s"] = double(mebibytes) / median(bare);
    state.counters["ratio"] = ratio;
    reportFigure("capture of " + std::to_string(mebibytes) + " MiB into text", "bare pipe read of the same bytes",
                 ratio, "<= 1.10", ratio <= 1.10);
}
// Fixed counts of iterations: each figure is computed, and reported, once.
BENCHMARK(Capture)->Arg(1)->Iterations(100)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Capture)->Arg(10)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Capture)->Arg(100)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
