// Figures of the remote road on loopback, each against a bare local one-shot
// `zsh -l -c true` measured in the same run:
//   RemoteTrue/warm     a command to a host that announces the second
//                       handshake version, with the session key cached
//   RemoteTrue/first    the same with the handshake before every command
//   RemoteTrue/firstVersion  a cached key, against a host that speaks only the
//                       first version (the client keeps its pauses there)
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
    reportRow(name, p50, localP50);
    std::printf("%s: remote p50 %.2f ms, local one-shot p50 %.2f ms: %+.2f ms, ratio %.2f (%zu runs, %zu failed)\n",
                name, p50, localP50, p50 - localP50, localP50 > 0 ? p50 / localP50 : 0, remote.size(),
                remote.size() - done.size());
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

void RemoteTrue(benchmark::State &state, const char *name, bool first, bool firstVersion)
{
    const int runs = firstVersion ? 20 : 200;
    std::vector<double> remote, local;
    for (auto _ : state) {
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
BENCHMARK_CAPTURE(RemoteTrue, first, "first", true, false)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RemoteTrue, firstVersion, "firstVersion", false, true)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
