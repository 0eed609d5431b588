// Figures of the network link library on loopback:
//   - binary message throughput from a host transport to a client transport,
//     against a plain TCP socket pair moving the same bytes (ratio printed);
//   - pairing requests per second with 50 concurrent clients.

#include "BenchTable.h"
#include "velmorane/HTTPPairingServer.h"
#include "velmorane/NWTransport.h"
#include "velmorane/PassthroughTransform.h"
#include "velmorane/URLSessionTransport.h"
#include "velmorane/WebSocketListener.h"

#include <QElapsedTimer>
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using namespace velmorane;

namespace {

// Also the size of the TCP reader's buffer and the most one write there is asked to take.
constexpr int messageSize = 64 * 1024;
constexpr int messagesPerRound = 256; // 16 MiB a round
// The cast comes before the multiplication, so the product is formed in 64 bits: 65536 * 256 =
// 16777216.
constexpr qint64 bytesPerRound = qint64(messageSize) * messagesPerRound;

// Both rates are left here for BM_ThroughputRatio, which runs after the two benchmarks that set
// them. The library may call a benchmark several times to settle its iteration count, and the last
// call's rate stands; 0 means no rate was measured.
double webSocketBytesPerSecond = 0;
double tcpBytesPerSecond = 0;

// Counts received bytes and wakes the waiter once a round is in.
struct Sink {
    std::mutex mutex;
    std::condition_variable arrived;
    // Running total since the sink was made, guarded by `mutex` and not reset between rounds.
    qint64 bytes = 0;

    void add(qint64 n)
    {
        std::lock_guard lock(mutex);
        bytes += n;
        arrived.notify_all();
    }
    // `total` counts from the sink's creation, not from this call. The condition is tested before
    // sleeping, so bytes that arrived before the call are not missed.
    void waitFor(qint64 total)
    {
        std::unique_lock lock(mutex);
        arrived.wait(lock, [&] { return bytes >= total; });
    }
};

void BM_WebSocketHostToClient(benchmark::State &state)
{
    WebSocketListener listener;
    // Hands the host's end of the connection from the listener's callback to this function. A
    // promise takes one value, so the callback can serve a single connection.
    std::promise<std::shared_ptr<NWTransport>> accepted;
    listener.setOnConnection([&](std::shared_ptr<NWTransport> transport) {
        transport->connect([](Result<void>) {});
        accepted.set_value(std::move(transport));
    });
    const Result<quint16> port = listener.listen(QHostAddress::LocalHost, 0);
    if (!port) {
        state.SkipWithError("cannot listen on loopback");
        return;
    }
    // Declared before the client, whose receive handler refers to it, so it is destroyed after the
    // client.
    Sink sink;
    URLSessionTransport client(
        ConnectionConfig{"127.0.0.1", *port, std::nullopt, ConnectionConfig::Scheme::ws, 10, "/ws"},
        std::make_shared<PassthroughTransform>());
    // Set before connecting, so the handler is in place before the first message can come.
    client.setOnReceive([&sink](const QByteArray &m) { sink.add(m.size()); });
    std::promise<Result<void>> opened;
    client.connect([&](Result<void> r) { opened.set_value(r); });
    if (!opened.get_future().get()) {
        state.SkipWithError("cannot connect");
        return;
    }
    std::shared_ptr<NWTransport> host = accepted.get_future().get();
    const QByteArray message(messageSize, 'x');

    // Cumulative like the sink's count: after three rounds it is 3 * 16777216 = 50331648.
    qint64 expected = 0;
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        for (int i = 0; i < messagesPerRound; ++i)
            host->send(message, {});
        expected += bytesPerRound;
        // A round ends when the client has received its bytes, not when the host has handed over
        // its last message, so the rate covers delivery.
        sink.waitFor(expected);
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    webSocketBytesPerSecond = seconds > 0 ? double(expected) / seconds : 0;
    state.SetBytesProcessed(expected);
    state.counters["MB/s"] = webSocketBytesPerSecond / 1e6;
    client.close();
    host->close();
    listener.stop();
}
// Much of the work is done outside the benchmark's thread, so the run is timed by the wall clock
// and not by that thread's CPU time.
BENCHMARK(BM_WebSocketHostToClient)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

// The same bytes through a bare TCP connection: a writer thread and a reader.
void BM_PlainTCPSamePayload(benchmark::State &state)
{
    const int listening = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and bind picks a free one; getsockname then writes the chosen port
    // back for the connect below.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listening, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::listen(listening, 1);
    ::getsockname(listening, reinterpret_cast<sockaddr *>(&address), &length);
    const int writer = ::socket(AF_INET, SOCK_STREAM, 0);
    // Connecting before accepting works on one thread because the kernel completes the connection
    // into the listen backlog.
    if (::connect(writer, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        state.SkipWithError("cannot connect");
        return;
    }
    const int reader = ::accept(listening, nullptr, nullptr);
    ::close(listening);

    Sink sink;
    std::atomic<bool> done = false;
    std::thread readerThread([&] {
        std::vector<char> buffer(messageSize);
        while (!done) {
            const ssize_t n = ::read(reader, buffer.data(), buffer.size());
            // 0 is the writer's end shutting down, a negative value an error; either ends the
            // thread.
            if (n <= 0)
                break;
            sink.add(n);
        }
    });
    const std::vector<char> message(messageSize, 'x');
    qint64 expected = 0;
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        for (int i = 0; i < messagesPerRound; ++i) {
            // A write may take only part of the message: if 40000 bytes go first, the next call
            // offers the remaining 25536 from that offset.
            qint64 sent = 0;
            while (sent < messageSize) {
                const ssize_t n = ::write(writer, message.data() + sent, messageSize - sent);
                if (n <= 0)
                    break;
                sent += n;
            }
        }
        expected += bytesPerRound;
        sink.waitFor(expected);
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    tcpBytesPerSecond = seconds > 0 ? double(expected) / seconds : 0;
    state.SetBytesProcessed(expected);
    state.counters["MB/s"] = tcpBytesPerSecond / 1e6;
    // The flag alone can't wake a reader blocked in read; the shutdown does, by ending the stream.
    // The reader's socket is closed only after the join, when the thread no longer uses it.
    done = true;
    ::shutdown(writer, SHUT_RDWR);
    ::close(writer);
    readerThread.join();
    ::close(reader);
}
BENCHMARK(BM_PlainTCPSamePayload)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

// Measures nothing itself: the empty loop only satisfies the library, which expects it to be run.
// Rates of 1.6 and 2.0 GB/s give 0.8, which just meets the target; without a TCP rate the ratio is
// reported as 0.
void BM_ThroughputRatio(benchmark::State &state)
{
    for (auto _ : state) {
    }
    const double ratio = tcpBytesPerSecond > 0 ? webSocketBytesPerSecond / tcpBytesPerSecond : 0;
    state.counters["ratio"] = ratio;
    // The one-minute load average, printed to show how busy the machine was.
    double load = 0;
    ::getloadavg(&load, 1);
    std::printf("websocket host->client vs plain TCP, same bytes (%.0f vs %.0f MB/s, load %.1f): ratio: %.3f\n",
                webSocketBytesPerSecond / 1e6, tcpBytesPerSecond / 1e6, load, ratio);
    vazu::benchsupport::reportFigure("WebSocket host->client, 64 KiB messages", "plain TCP", ratio, ">= 0.8",
                                     ratio >= 0.8);
}
BENCHMARK(BM_ThroughputRatio)->Iterations(1);

// One request on a fresh connection, read to the server's close.
bool pairingRequest(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    bool ok = false;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
        static const char request[] = "POST /pair/verify HTTP/1.1\r\nHost: h\r\nContent-Type: application/json\r\n"
                                      "Content-Length: 27\r\n\r\n{\"proof\":\"0011223344556677\"}";
        // The `- 1` leaves out the string's terminating zero byte.
        ok = ::write(fd, request, sizeof request - 1) == ssize_t(sizeof request - 1);
        char buffer[1024];
        ssize_t total = 0;
        // Each read overwrites the buffer, since only the reply's length is used.
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            total += n;
        ok = ok && total > 12;
    }
    ::close(fd);
    return ok;
}

void BM_PairingRequests50Clients(benchmark::State &state)
{
    // The token is the first 8 body bytes in hex: `{"proof"` becomes 7b2270726f6f6622. Hex digits
    // need no escaping inside the JSON string.
    HTTPPairingServer server([](const HTTPPairingServer::Request &request) {
        return HTTPPairingServer::Response{
            200, {{"Content-Type", "application/json"}}, "{\"token\":\"" + request.body.left(8).toHex() + "\"}"};
    });
    const Result<quint16> port = server.start(0);
    if (!port) {
        state.SkipWithError("cannot listen");
        return;
    }
    constexpr int clients = 50;
    constexpr int requestsPerClient = 20;
    // Atomic because the client threads share it; `requests` is changed by this thread alone.
    std::atomic<qint64> failures = 0;
    qint64 requests = 0;
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        std::vector<std::thread> threads;
        // Threads are started anew each round, so their creation counts in the time. A round is 50
        // * 20 = 1000 requests.
        for (int c = 0; c < clients; ++c)
            threads.emplace_back([&] {
                for (int i = 0; i < requestsPerClient; ++i)
                    if (!pairingRequest(*port))
                        ++failures;
            });
        for (auto &t : threads)
            t.join();
        // Counts attempts, failed ones included, so the rate should be read beside the `failures`
        // counter.
        requests += clients * requestsPerClient;
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    state.counters["requests/s"] = seconds > 0 ? double(requests) / seconds : 0;
    state.counters["failures"] = double(failures);
    server.stop();
}
BENCHMARK(BM_PairingRequests50Clients)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

} // namespace
