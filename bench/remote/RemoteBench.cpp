// Figures of the remote road on loopback, each against a bare local one-shot
// `zsh -l -c true` measured in the same run:
//   RemoteTrue/warm     a command to a host that announces the second
//                       handshake version, with the session key cached
//   RemoteTrue/first    the same with the handshake before every command
//   RemoteTrue/firstVersion  a cached key, against a host that speaks only the
//                       first version (the client keeps its pauses there)
//   RemoteTrue/warmBusy the warm command and its local peer, alternating,
//                       while one spinning process per core keeps the
//                       machine busy (started before, stopped after)
// Counters: p50_ms and p95_ms of the remote runs, local_p50_ms and
// local_p95_ms of the one-shot, over_local_p50_ms = p50 - local p50 and
// ratio = p50 / local p50 (aims: warm within 3 ms, first within 6 ms; the
// first-version host within 20 ms of its 500 ms of pauses). Each remote run
// waits in the event loop for its completion, so the figure holds no
// polling interval.

#include "BenchStats.h"
#include "BenchTable.h"
#include "RemoteBenchSupport.h"

#include "remote/FirstVersionPeers.h"

#include "corvessan/PairingToken.h"

#include <QProcess>

#include <benchmark/benchmark.h>

#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <iterator>
#include <chrono>
#include <string>
#include <vector>

using namespace vazu;
using namespace vazu::remote;
using namespace vazu::remote::test;
using vazu::remote::bench::Clock;

namespace {

using vazu::benchsupport::percentile;
using vazu::benchsupport::reportFigure;

// One spinning process per core while it lives: a machine as busy as a
// load of one per core. The children die with this process, too.
class BusyMachine {
public:
    explicit BusyMachine(unsigned count)
    {
        const pid_t parent = ::getpid();
        for (unsigned i = 0; i < count; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (::getppid() != parent)
                    ::_exit(0);
                volatile unsigned long turns = 0;
                for (;;)
                    turns = turns + 1;
            }
            if (pid > 0)
                children_.push_back(pid);
        }
    }
    ~BusyMachine()
    {
        for (pid_t pid : children_)
            ::kill(pid, SIGKILL);
        for (pid_t pid : children_)
            ::waitpid(pid, nullptr, 0);
    }
    BusyMachine(const BusyMachine &) = delete;
    BusyMachine &operator=(const BusyMachine &) = delete;

    std::size_t size() const { return children_.size(); }

private:
    std::vector<pid_t> children_;
};

double loadNow()
{
    double load = 0;
    return ::getloadavg(&load, 1) == 1 ? load : 0;
}

// Threads runnable this moment, the fourth field of /proc/loadavg
// ("running/total"); -1 when unreadable.
int runnableNow()
{
    int running = -1, total = 0;
    double a = 0, b = 0, c = 0;
    if (std::FILE *file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf %lf %lf %d/%d", &a, &b, &c, &running, &total) != 5)
            running = -1;
        std::fclose(file);
    }
    return running;
}

double localOneShotMs()
{
    const auto start = Clock::now();
    QProcess zsh;
    zsh.start("/bin/zsh", {"-l", "-c", "true"});
    zsh.waitForFinished(10000);
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double remoteMs(ClientSide &client, const RemoteHost &target)
{
    const auto start = Clock::now();
    const auto outcome = bench::runAndWait(client.manager, "true", target);
    const double ms = bench::msSince(start);
    return bench::succeeded(outcome) ? ms : -1;
}

// The table's row for each figure: the remote p50 over its peer, against
// the figure's aim.
void reportRow(const char *name, double p50, double localP50)
{
    const std::string figure = std::string("remote true round trip, ") + name + " (ms over the peer)";
    if (std::string(name) == "firstVersion") {
        // The first version's two pauses: after the channel opens, after the ping.
        const double over = p50 - RemoteConnectionManager::Options{}.v1Pause - RemoteExecutor::v1CommandDelayMs;
        benchsupport::reportFigure(figure, "its 500 ms of pauses", over, "<= 20 ms", over <= 20);
        return;
    }
    const double aim = std::string(name) == "warm" ? 3 : 6;
    benchsupport::reportFigure(figure, "local zsh -l -c true", p50 - localP50, "<= " + std::to_string(int(aim)) + " ms",
                               p50 - localP50 <= aim);
}

void report(benchmark::State &state, const char *name, const std::vector<double> &remote,
            const std::vector<double> &local)
{
    std::vector<double> done;
    std::copy_if(remote.begin(), remote.end(), std::back_inserter(done), [](double ms) { return ms >= 0; });
    const double p50 = percentile(done, 0.5);
    const double localP50 = percentile(local, 0.5);
    state.counters["p50_ms"] = p50;
    state.counters["p95_ms"] = percentile(done, 0.95);
    state.counters["local_p50_ms"] = localP50;
    state.counters["local_p95_ms"] = percentile(local, 0.95);
    state.counters["over_local_p50_ms"] = p50 - localP50;
    state.counters["ratio"] = localP50 > 0 ? p50 / localP50 : 0;
    state.counters["failed"] = double(remote.size() - done.size());
    // The busy row has its own line below, not one of the round-trip rows.
    if (std::string_view(name) != "warmBusy")
        reportRow(name, p50, localP50);
    std::printf("%s: remote p50 %.2f ms, local one-shot p50 %.2f ms: %+.2f ms, ratio %.2f (%zu runs, %zu failed)\n",
                name, p50, localP50, p50 - localP50, localP50 > 0 ? p50 / localP50 : 0, remote.size(),
                remote.size() - done.size());
    if (std::string_view(name) == "warmBusy") {
        const double over = p50 - localP50;
        reportFigure("remote warm command over local, busy (ms)", "local one-shot", over, "<= +4 ms", over <= 4.0);
    }
    if (std::string_view(name) == "warm") {
        // The aim depends on how busy the machine is: a load of half the
        // cores or more counts as busy.
        double load = 0;
        const bool busy = ::getloadavg(&load, 1) == 1 && load >= 0.5 * std::thread::hardware_concurrency();
        char figure[96];
        std::snprintf(figure, sizeof figure, "remote warm command over local (ms), load %.1f", load);
        const double over = p50 - localP50;
        reportFigure(figure, "local one-shot", over, busy ? "<= +4 ms busy" : "<= +1.5 ms idle",
                     over <= (busy ? 4.0 : 1.5));
    }
}

void RemoteTrue(benchmark::State &state, const char *name, bool first, bool firstVersion, bool busy = false)
{
    const int runs = firstVersion ? 20 : 200;
    std::vector<double> remote, local;
    for (auto _ : state) {
        std::optional<BusyMachine> spinners;
        int runnable = -1;
        if (busy)
            spinners.emplace(std::max(1u, std::thread::hardware_concurrency()));
        ClientSide client;
        std::unique_ptr<HostSide> host;
        std::unique_ptr<FirstVersionHost> firstVersionHost;
        RemoteHost target;
        if (firstVersion) {
            firstVersionHost = std::make_unique<FirstVersionHost>();
            target = RemoteHost{"first-version", "127.0.0.1", firstVersionHost->listen()};
            const QString token = QStringLiteral("42").repeated(32);
            firstVersionHost->tokenHash = corvessan::PairingToken::hashOf(token);
            (void)client.keychain.saveToken(token, target.id());
        } else {
            host = std::make_unique<HostSide>();
            target = hostOf(*host);
            if (client.pair(*host, target))
                state.SkipWithError("pairing failed");
        }
        (void)remoteMs(client, target); // the first negotiation, not counted
        for (int i = 0; i < runs; ++i) {
            if (first)
                client.manager.forgetSession(target.id());
            remote.push_back(remoteMs(client, target));
            local.push_back(localOneShotMs());
            if (i == runs / 2)
                runnable = runnableNow();
        }
        if (spinners) {
            // The one-minute load climbs towards one per spinner while they
            // run; the threads runnable half-way show the load of the moment.
            std::printf("%s: %zu spinning processes, %d threads runnable half-way, load %.1f at the end\n", name,
                        spinners->size(), runnable, loadNow());
            state.counters["runnable"] = runnable;
            state.counters["spinners"] = double(spinners->size());
        }
        state.SetIterationTime(1);
    }
    report(state, name, remote, local);
}

} // namespace

BENCHMARK_CAPTURE(RemoteTrue, warm, "warm", false, false)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RemoteTrue, warmBusy, "warmBusy", false, false, true)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RemoteTrue, first, "first", true, false)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RemoteTrue, firstVersion, "firstVersion", false, true)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
