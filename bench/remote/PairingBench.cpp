// The pairing by CPace end to end on loopback (hello, verify with our
// share, confirm with our tag, token saved), against the first version's
// pairing (hello, verify with the proof, token saved) in the same run, both
// with our host in this process. Each run waits in the event loop for its
// answer. Counters: p50_ms of each and over_first_p50_ms (aim: within
// 20 ms of the first version's).

#include "BenchStats.h"
#include "BenchTable.h"
#include "RemoteBenchSupport.h"

#include "corvessan/HexText.h"
#include "corvessan/PairingHandshake.h"
#include "velmorane/HTTPPairingClient.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>

using namespace vazu;
using namespace vazu::remote;
using namespace vazu::remote::test;
using vazu::remote::bench::Clock;

namespace {

using corvessan::PairingHandshake;

// The first version's exchange as its clients speak it.
bool firstVersionPairing(HostSide &host, KeychainHelper &keychain, const RemoteHost &target)
{
    velmorane::ConnectionConfig config = RemoteConnectionManager::configFor(target);
    config.pairingPort = host.server->pairingListeningPort();
    velmorane::HTTPPairingClient client(config);
    host.lastCode.clear();
    std::optional<velmorane::Result<QByteArray>> hello;
    client.hello([&](velmorane::Result<QByteArray> body) { hello = body; });
    if (!waitFor([&] { return hello.has_value() && !host.lastCode.isEmpty(); }) || !*hello)
        return false;
    const auto challenge = PairingHandshake::HelloResponse::fromJson(**hello);
    if (!challenge)
        return false;
    const QByteArray salt = corvessan::dataFromHex(challenge->nonce);
    const QByteArray key = PairingHandshake::derivePairKey(host.lastCode, challenge->serverId, salt);
    std::optional<velmorane::Result<QByteArray>> answer;
    client.verify(
        PairingHandshake::VerifyRequest{corvessan::hexString(PairingHandshake::computeProof(key, salt)), 1, "Bench"}
            .toJson(),
        [&](velmorane::Result<QByteArray> body) { answer = body; });
    if (!waitFor([&] { return answer.has_value(); }) || !*answer)
        return false;
    const auto verified = PairingHandshake::VerifyResponse::fromJson(**answer);
    return verified && keychain.saveToken(verified->token, target.id());
}

void PairingEndToEnd(benchmark::State &state)
{
    const int runs = 40;
    std::vector<double> v2, first;
    int failed = 0;
    for (auto _ : state) {
        // The throttle's clock jumps a minute before each exchange: the
        // bench's hellos are not the flood the throttle is there for.
        std::atomic<double> skipped = 0;
        RemoteServerManager::Options options;
        options.throttleClock = [&skipped] {
            return std::chrono::duration<double>(Clock::now().time_since_epoch()).count() + skipped.load();
        };
        HostSide host(options);
        ClientSide client;
        const RemoteHost target = hostOf(host);
        for (int i = 0; i < runs; ++i) {
            skipped = skipped + 61;
            auto start = Clock::now();
            if (client.pair(host, target))
                ++failed;
            else
                v2.push_back(bench::msSince(start));
            skipped = skipped + 61;
            start = Clock::now();
            if (firstVersionPairing(host, client.keychain, target))
                first.push_back(bench::msSince(start));
            else
                ++failed;
        }
        state.SetIterationTime(1);
    }
    const double p50 = benchsupport::percentile(v2, 0.5);
    const double firstP50 = benchsupport::percentile(first, 0.5);
    state.counters["p50_ms"] = p50;
    state.counters["first_p50_ms"] = firstP50;
    state.counters["over_first_p50_ms"] = p50 - firstP50;
    state.counters["failed"] = failed;
    std::printf("pairing v2 p50 %.2f ms, first version p50 %.2f ms: %+.2f ms (%d runs each, %d failed)\n", p50,
                firstP50, p50 - firstP50, runs, failed);
    benchsupport::reportFigure("pairing v2 end to end (ms over)", "first-version pairing", p50 - firstP50, "<= 20 ms",
                               failed == 0 && p50 - firstP50 <= 20);
}

} // namespace

BENCHMARK(PairingEndToEnd)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
