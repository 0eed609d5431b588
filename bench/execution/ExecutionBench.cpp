// Figures of the command roads, each against its peer in the same run:
//   PersistentShellVsLoginShell  a command (`true`) in the persistent zsh
//                                against a fresh `zsh -l -c true` per command
//                                (counter speedup = login / persistent; aim >= 5)
//   OneShotVsBareSpawn           the session's one-shot road against a bare
//                                posix_spawn + waitpid of `zsh -l -c true`
//                                (counter ratio = ours / bare; aim <= 1.10)
//   Capture10MiB                 the runner capturing 10 MiB of output

#include "execution/CommandExecutor.h"
#include "execution/PersistentShell.h"
#include "execution/SessionRouter.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <optional>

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

// `zsh -l -c true`, spawned and reaped by hand.
double bareLoginShell()
{
    const auto start = Clock::now();
    char zsh[] = "/bin/zsh", login[] = "-l", command[] = "-c", body[] = "true";
    char *argv[] = {zsh, login, command, body, nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, zsh, nullptr, nullptr, argv, environ) == 0)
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

void OneShotVsBareSpawn(benchmark::State &state)
{
    SessionRouter router(false, {});
    double ours = 0, bare = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        bool done = false;
        router.runOneShot("true", [&](ExecResult<QString>) { done = true; }, 10.0);
        spin([&] { return done; });
        const double elapsed = seconds(Clock::now() - start);
        ours += elapsed;
        state.SetIterationTime(elapsed);
        bare += bareLoginShell();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = 1000 * ours / n;
    state.counters["bare_ms"] = 1000 * bare / n;
    state.counters["ratio"] = ours / bare;
}
BENCHMARK(OneShotVsBareSpawn)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void Capture10MiB(benchmark::State &state)
{
    CommandExecutor executor;
    for (auto _ : state) {
        std::optional<qsizetype> size;
        executor.run("head -c 10485760 /dev/zero | tr '\\0' a", 10.0,
                     [&](ExecResult<QString> result) { size = result ? result->size() : -1; });
        spin([&] { return size.has_value(); });
        benchmark::DoNotOptimize(size);
    }
    state.SetBytesProcessed(state.iterations() * 10485760);
}
BENCHMARK(Capture10MiB)->Unit(benchmark::kMillisecond);

} // namespace
