// Figures of the command roads, each against its peer in the same run:
//   PersistentShellVsLoginShell  a command (`true`) in the persistent zsh
//                                against a fresh `zsh -l -c true` per command
//                                (counter speedup = login / persistent; aim >= 5)
//   OneShotVsBareSpawn           the session's one-shot road against a bare
//                                posix_spawn of `zsh -l -c true` that reads
//                                its output pipes to the end and reaps it
//                                (counter ratio = ours / bare, of the means;
//                                median_ratio, of the medians, which a few
//                                iterations slowed by the machine move less;
//                                aim <= 1.10)
//   RunnerVsBareSpawn            the same for the runner (CommandExecutor)
//   Capture10MiB                 the runner capturing 10 MiB of output against
//                                the bare spawn keeping the same bytes, in
//                                wall time (MiB_per_s of ours; ratio)

#include "BenchStats.h"
#include "execution/CommandExecutor.h"
#include "execution/PersistentShell.h"
#include "execution/SessionRouter.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <functional>

#include <fcntl.h>
#include <spawn.h>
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

// `zsh -l -c BODY`, spawned and reaped by hand, with the same environment.
// Like our roads it collects what the shell writes: both streams go into
// pipes that are read to their end (and kept, when `kept` is given) before
// the shell is reaped, all on this thread, with no event loop and no other
// thread involved.
double bareLoginShell(const char *body = "true", QByteArray *kept = nullptr)
{
    const auto start = Clock::now();
    char zsh[] = "/bin/zsh", login[] = "-l", command[] = "-c";
    QByteArray line(body);
    char *argv[] = {zsh, login, command, line.data(), nullptr};
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return 0;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return 0;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, zsh, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    char buffer[64 * 1024];
    for (int fd : {out[0], err[0]}) {
        ssize_t n;
        while (rc == 0 && (n = read(fd, buffer, sizeof buffer)) > 0) {
            if (kept)
                kept->append(buffer, n);
        }
        close(fd);
    }
    if (rc == 0)
        waitpid(pid, nullptr, 0);
    return seconds(Clock::now() - start);
}

void PersistentShellVsLoginShell(benchmark::State &state)
{
    PersistentShell shell(QDir::homePath());
    bool started = false;
    shell.start([&] { started = true; });
    spin([&] { return started; });
    double persistent = 0, login = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        bool done = false;
        shell.execute("true", 10.0, [&](ExecResult<PersistentShell::ShellResult>) { done = true; });
        spin([&] { return done; });
        const double elapsed = seconds(Clock::now() - start);
        persistent += elapsed;
        state.SetIterationTime(elapsed);
        login += bareLoginShell();
    }
    shell.stop();
    const double n = static_cast<double>(state.iterations());
    state.counters["persistent_ms"] = 1000 * persistent / n;
    state.counters["login_ms"] = 1000 * login / n;
    state.counters["speedup"] = login / persistent;
}
BENCHMARK(PersistentShellVsLoginShell)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

using vazu::benchsupport::median;

// Times one of our roads running `true` against the bare login-shell spawn,
// iteration by iteration, and prints both with their ratios. The two take
// turns going first, so neither always starts right after the other.
void compareWithBareSpawn(benchmark::State &state, const std::function<void(std::function<void()> done)> &runTrue)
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
}

void OneShotVsBareSpawn(benchmark::State &state)
{
    SessionRouter router(false, {});
    compareWithBareSpawn(state, [&](std::function<void()> done) {
        router.runOneShot(
            "true", [done](ExecResult<QString>) { done(); }, 10.0);
    });
}
BENCHMARK(OneShotVsBareSpawn)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void RunnerVsBareSpawn(benchmark::State &state)
{
    CommandExecutor executor;
    compareWithBareSpawn(state, [&](std::function<void()> done) {
        executor.run("true", 10.0, [done](ExecResult<QString>) { done(); });
    });
}
BENCHMARK(RunnerVsBareSpawn)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void Capture10MiB(benchmark::State &state)
{
    CommandExecutor executor;
    constexpr qsizetype size = 10 * 1024 * 1024;
    const char *body = "head -c 10485760 /dev/zero | tr '\\0' a";
    double ours = 0, bare = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        std::optional<qsizetype> received;
        executor.run(body, 10.0, [&](ExecResult<QString> result) { received = result ? result->size() : -1; });
        spin([&] { return received.has_value(); });
        const double elapsed = seconds(Clock::now() - start);
        ours += elapsed;
        state.SetIterationTime(elapsed);
        if (*received != size)
            state.SkipWithError("the runner did not return 10 MiB");
        QByteArray kept;
        bare += bareLoginShell(body, &kept);
        if (kept.size() != size)
            state.SkipWithError("the bare spawn did not read 10 MiB");
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["MiB_per_s"] = n * 10 / ours;
    state.counters["bare_MiB_per_s"] = n * 10 / bare;
    state.counters["ratio"] = ours / bare;
}
BENCHMARK(Capture10MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
