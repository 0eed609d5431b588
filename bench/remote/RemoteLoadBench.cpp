// Figures of the remote road under load, with the host in a process of its
// own (remote_bench_host) so that each side is watched on its own:
//   RemoteHoldings   500 commands in a row: descriptors (/proc/PID/fd),
//                    threads (/proc/PID/task) and resident memory of the
//                    host and of the client, first and last and the growth
//                    (aim: no growth)
//   RemoteLoad       8 clients running 50 commands each at once, beside a
//                    `sleep 30` running on the host, while a plain HTTP
//                    client asks "/pair/hello" every 250 ms: the answers'
//                    latency during the load against the same asked before
//                    it (aim: pairing still answers), and the commands' rate
//                    and latency (aim: none fails)
// The clients all come from 127.0.0.1, and the host lets one address hold
// at most 8 connections that are not yet bound to a session (the fair
// limit; each command opens one): so 8 clients, the most one address may
// run at once, and 400 commands as before. Our client cannot choose its
// source address (QWebSocket opens its socket itself), and every address of
// 127.0.0.0/8 reaches the host from 127.0.0.1. Hellos above the host's
// per-address limit are answered 429; an answer is an answer, so both
// count.

#include "BenchStats.h"
#include "BenchTable.h"
#include "RemoteBenchSupport.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace vazu;
using namespace vazu::remote;
using namespace vazu::remote::bench;

namespace {

using vazu::benchsupport::percentile;

void printHoldings(const char *side, const Holdings &first, const Holdings &last)
{
    std::printf("%s: fds %d -> %d (%+d), threads %d -> %d (%+d), RSS %lld -> %lld KiB (%+lld KiB)\n", side, first.fds,
                last.fds, last.fds - first.fds, first.threads, last.threads, last.threads - first.threads,
                static_cast<long long>(first.rssKiB), static_cast<long long>(last.rssKiB),
                static_cast<long long>(last.rssKiB - first.rssKiB));
}

void RemoteHoldings(benchmark::State &state)
{
    constexpr int commands = 500;
    for (auto _ : state) {
        HostProcess host;
        remote::test::ClientSide client;
        if (!host.ok() || !host.pair(client)) {
            state.SkipWithError("no host or pairing failed");
            return;
        }
        const RemoteHost target = host.target();
        int failed = 0;
        // Pools, caches and the session key settle first.
        for (int i = 0; i < 20; ++i)
            failed += succeeded(runAndWait(client.manager, "true", target)) ? 0 : 1;
        const Holdings hostFirst = holdingsOf(host.pid());
        const Holdings clientFirst = holdingsOf(QCoreApplication::applicationPid());
        const auto start = Clock::now();
        for (int i = 0; i < commands; ++i)
            failed += succeeded(runAndWait(client.manager, "true", target)) ? 0 : 1;
        const double ms = msSince(start);
        // Closing connections and ended threads settle on the event loop.
        remote::test::waitFor([] { return false; }, 300);
        const Holdings hostLast = holdingsOf(host.pid());
        const Holdings clientLast = holdingsOf(QCoreApplication::applicationPid());

        std::printf("%d commands in %.0f ms, %d failed\n", commands, ms, failed);
        printHoldings("host", hostFirst, hostLast);
        printHoldings("client", clientFirst, clientLast);
        state.counters["failed"] = failed;
        state.counters["host_fd_growth"] = hostLast.fds - hostFirst.fds;
        state.counters["host_thread_growth"] = hostLast.threads - hostFirst.threads;
        state.counters["host_rss_growth_KiB"] = double(hostLast.rssKiB - hostFirst.rssKiB);
        state.counters["client_fd_growth"] = clientLast.fds - clientFirst.fds;
        state.counters["client_thread_growth"] = clientLast.threads - clientFirst.threads;
        state.counters["client_rss_growth_KiB"] = double(clientLast.rssKiB - clientFirst.rssKiB);
        state.SetIterationTime(ms / 1000);
    }
}
BENCHMARK(RemoteHoldings)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// One "GET /pair/hello" over a plain blocking socket: the answer's status
// and the milliseconds to its last byte; status 0 when none came.
struct HelloAnswer {
    int status = 0;
    double ms = 0;
};

HelloAnswer askHello(quint16 port)
{
    HelloAnswer answer;
    const auto start = Clock::now();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return answer;
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QByteArray received;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
        const QByteArray request =
            "GET /pair/hello HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\nConnection: close\r\n\r\n";
        if (::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size()) {
            // Until the whole body has come (Content-Length) or the host closes.
            char buffer[4096];
            for (;;) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                received.append(buffer, n);
                const qsizetype headerEnd = received.indexOf("\r\n\r\n");
                if (headerEnd < 0)
                    continue;
                const QByteArray headers = received.left(headerEnd).toLower();
                const qsizetype at = headers.indexOf("content-length:");
                const qsizetype length = at < 0 ? 0 : headers.mid(at + 15).split('\r').value(0).trimmed().toLongLong();
                if (received.size() >= headerEnd + 4 + length)
                    break;
            }
        }
    }
    ::close(fd);
    answer.ms = msSince(start);
    if (received.startsWith("HTTP/1."))
        answer.status = received.mid(9, 3).toInt();
    return answer;
}

void printHellos(const char *when, const std::vector<HelloAnswer> &answers)
{
    std::map<int, int> byStatus;
    std::vector<double> ms;
    for (const HelloAnswer &answer : answers) {
        ++byStatus[answer.status];
        if (answer.status != 0)
            ms.push_back(answer.ms);
    }
    std::printf("pairing hello %s: %zu asked, %zu answered (", when, answers.size(), ms.size());
    const char *separator = "";
    for (const auto &[status, count] : byStatus) {
        std::printf("%s%d: %d", separator, status, count);
        separator = ", ";
    }
    std::printf("), p50 %.2f ms, max %.2f ms\n", percentile(ms, 0.5),
                ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end()));
}

void RemoteLoad(benchmark::State &state)
{
    constexpr int clients = RemoteHostCore::maxPlainConnectionsPerAddress;
    constexpr int commandsEach = 400 / clients;
    for (auto _ : state) {
        // The first client pairs by code; the others were paired by the host.
        HostProcess host(clients - 1);
        std::vector<std::unique_ptr<remote::test::ClientSide>> sides;
        for (int i = 0; i < clients; ++i)
            sides.push_back(std::make_unique<remote::test::ClientSide>());
        const std::optional<QString> token = host.ok() ? host.pair(*sides[0]) : std::nullopt;
        if (!token || host.tokens.size() != size_t(clients - 1)) {
            state.SkipWithError("no host or pairing failed");
            return;
        }
        const RemoteHost target = host.target();
        for (int i = 1; i < clients; ++i)
            (void)sides[size_t(i)]->keychain.saveToken(host.tokens[size_t(i - 1)], target.id());

        std::vector<HelloAnswer> idle;
        for (int i = 0; i < 3; ++i)
            idle.push_back(askHello(host.pairingPort));

        // The long command runs on its own connection through the whole load.
        auto sleepDone = std::make_shared<std::optional<bool>>();
        RemoteExecutor::execute(sides[0]->manager, "sleep 30", target, RemoteCommandKind::command, 60,
                                [sleepDone](RemoteExecution::Outcome outcome) { *sleepDone = succeeded(outcome); });
        const bool sleeping = remote::test::waitFor([&] { return hasChildren(host.pid()); }, 5000);

        std::mutex lock;
        std::vector<HelloAnswer> during;
        std::atomic<bool> stop{false};
        std::thread asker([&] {
            while (!stop.load()) {
                const HelloAnswer answer = askHello(host.pairingPort);
                {
                    std::lock_guard guard(lock);
                    during.push_back(answer);
                }
                for (int i = 0; i < 25 && !stop.load(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });

        // Each client runs its commands one after another; the clients at once.
        struct Chain {
            int left = commandsEach;
        };
        std::vector<double> latencies;
        int failed = 0;
        QString firstFailure;
        int chainsLeft = clients;
        QEventLoop allDone;
        std::vector<Chain> chains(clients);
        std::function<void(int)> next = [&](int index) {
            const auto started = Clock::now();
            RemoteExecutor::execute(sides[size_t(index)]->manager, "printf x", target, RemoteCommandKind::command, 20,
                                    [&, index, started](RemoteExecution::Outcome outcome) {
                                        latencies.push_back(msSince(started));
                                        if (!succeeded(outcome) && ++failed == 1)
                                            firstFailure = remote::test::describe(outcome);
                                        if (--chains[size_t(index)].left > 0)
                                            next(index);
                                        else if (--chainsLeft == 0)
                                            allDone.quit();
                                    });
        };
        const auto start = Clock::now();
        for (int i = 0; i < clients; ++i)
            next(i);
        QTimer::singleShot(120000, &allDone, &QEventLoop::quit);
        if (chainsLeft > 0)
            allDone.exec();
        const double ms = msSince(start);
        stop.store(true);
        asker.join();

        const int total = clients * commandsEach;
        std::printf("%d clients x %d commands beside `sleep 30` (%s): %zu done in %.0f ms (%.0f/s), %d failed, "
                    "p50 %.2f ms, p95 %.2f ms\n",
                    clients, commandsEach, sleeping ? "running" : "not seen running", latencies.size(), ms,
                    double(latencies.size()) / (ms / 1000), failed + (total - int(latencies.size())),
                    percentile(latencies, 0.5), percentile(latencies, 0.95));
        if (failed > 0)
            std::printf("first failure: %s\n", qPrintable(firstFailure));
        printHellos("before the load", idle);
        printHellos("during the load", during);
        std::vector<double> duringMs, idleMs;
        for (const HelloAnswer &answer : during) {
            if (answer.status != 0)
                duringMs.push_back(answer.ms);
        }
        for (const HelloAnswer &answer : idle) {
            if (answer.status != 0)
                idleMs.push_back(answer.ms);
        }
        state.counters["commands_per_s"] = double(latencies.size()) / (ms / 1000);
        state.counters["failed"] = failed + (total - int(latencies.size()));
        state.counters["hello_p50_ms"] = percentile(duringMs, 0.5);
        state.counters["hello_idle_p50_ms"] = percentile(idleMs, 0.5);
        state.counters["hello_unanswered"] =
            double(std::count_if(during.begin(), during.end(), [](const HelloAnswer &a) { return a.status == 0; }));
        state.SetIterationTime(ms / 1000);
        const int failedCommands = failed + (total - int(latencies.size()));
        const int unanswered = int(state.counters["hello_unanswered"]);
        benchsupport::reportFigure("remote load, " + std::to_string(clients) + " clients x "
                                       + std::to_string(commandsEach) + " commands beside sleep 30: failed",
                                   "none", failedCommands, "0", failedCommands == 0);
        benchsupport::reportFigure("remote load: pairing hellos unanswered during it", "none", unanswered, "0",
                                   unanswered == 0);

        // The host ends the sleep as it stops; its answer reaches the client.
        host.stop();
        remote::test::waitFor([&] { return sleepDone->has_value(); }, 5000);
    }
}
BENCHMARK(RemoteLoad)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
