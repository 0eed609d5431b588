#pragma once

// Helpers for the network link library's tests: a manual clock, recorders
// that wait for callbacks coming from the library's own threads, and
// blocking forms of the asynchronous calls.

#include "base/QueuedCall.h"
#include "velmorane/Clock.h"
#include "velmorane/RemoteConnection.h"

#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace velmorane::test {

using namespace std::chrono_literals;

// A clock that moves only when told to; ticks run on the thread calling advance().
class FakeClock final : public Clock {
public:
    struct Scheduled {
        double due;
        double delay;
        double period;
        double leeway;
    };

    double now() const override
    {
        std::lock_guard lock(mutex_);
        return now_;
    }

    std::shared_ptr<ClockTimer> schedule(double delay, double period, double leeway,
                                         std::function<void()> tick) override
    {
        auto timer = std::make_shared<Timer>();
        {
            std::lock_guard lock(mutex_);
            timer->entry = {now_ + delay, delay, period, leeway};
            timer->tick = std::move(tick);
            timers_.push_back(timer);
            history_.push_back(timer->entry);
        }
        changed_.notify_all();
        return timer;
    }

    // Moves time forward, firing every tick that falls due, in time order.
    void advance(double seconds)
    {
        double target;
        {
            std::lock_guard lock(mutex_);
            target = now_ + seconds;
        }
        for (;;) {
            std::shared_ptr<Timer> next;
            {
                std::lock_guard lock(mutex_);
                for (const auto &t : timers_)
                    if (!t->cancelled && t->entry.due <= target + 1e-9 && (!next || t->entry.due < next->entry.due))
                        next = t;
                if (!next) {
                    now_ = target;
                    return;
                }
                now_ = std::max(now_, next->entry.due);
                if (next->entry.period > 0)
                    next->entry.due += next->entry.period;
                else
                    next->cancelled = true;
            }
            next->tick();
        }
    }

    // Live timers, in the order scheduled.
    std::vector<Scheduled> pending() const
    {
        std::lock_guard lock(mutex_);
        std::vector<Scheduled> out;
        for (const auto &t : timers_)
            if (!t->cancelled)
                out.push_back(t->entry);
        return out;
    }

    // Every timer ever scheduled, in order.
    std::vector<Scheduled> history() const
    {
        std::lock_guard lock(mutex_);
        return history_;
    }

    // Waits until a live timer with this delay exists.
    bool waitForPending(double delay, std::chrono::milliseconds limit = 5s)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] {
            for (const auto &t : timers_)
                if (!t->cancelled && std::abs(t->entry.delay - delay) < 1e-9)
                    return true;
            return false;
        });
    }

private:
    struct Timer final : ClockTimer {
        Scheduled entry{};
        std::function<void()> tick;
        std::atomic<bool> cancelled = false;
        void cancel() override { cancelled = true; }
    };

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    double now_ = 1000.0;
    std::vector<std::shared_ptr<Timer>> timers_;
    std::vector<Scheduled> history_;
};

// Collects values delivered from other threads and waits for them.
template <typename T>
class Recorder {
public:
    void add(const T &value)
    {
        // Notified under the lock: a waiter that sees the value may end the
        // test and the recorder with it as soon as the lock is free.
        std::lock_guard lock(mutex_);
        values_.push_back(value);
        changed_.notify_all();
    }

    std::vector<T> values() const
    {
        std::lock_guard lock(mutex_);
        return values_;
    }

    bool waitForCount(std::size_t count, std::chrono::milliseconds limit = 5s)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return values_.size() >= count; });
    }

    bool waitFor(const T &value, std::chrono::milliseconds limit = 5s)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit,
                                 [&] { return std::find(values_.begin(), values_.end(), value) != values_.end(); });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<T> values_;
};

// Waits until the jobs already queued to `thread`'s event loop (the
// library's callbacks and posted work) have run: they run in order, so a
// marker queued behind them runs after them. Work that a socket event
// starts may come one loop turn later: drain twice to cover that turn.
inline bool drainThread(QThread *thread, std::chrono::milliseconds limit = 5s)
{
    if (!thread)
        return false;
    auto *marker = new QObject;
    marker->moveToThread(thread);
    auto ran = std::make_shared<std::promise<void>>();
    auto future = ran->get_future();
    base::postTo(marker, [marker, ran] {
        ran->set_value();
        marker->deleteLater();
    });
    return future.wait_for(limit) == std::future_status::ready;
}

inline void record(RemoteConnection &connection, Recorder<ConnectionState> &states, Recorder<QByteArray> &messages)
{
    connection.setOnStateChange([&states](const ConnectionState &s) { states.add(s); });
    connection.setOnReceive([&messages](const QByteArray &m) { messages.add(m); });
}

// Runs an asynchronous call and waits for its completion.
inline std::optional<Result<void>> wait(const std::function<void(RemoteConnection::Completion)> &call,
                                        std::chrono::milliseconds limit = 10s)
{
    auto promise = std::make_shared<std::promise<Result<void>>>();
    auto future = promise->get_future();
    call([promise](Result<void> r) { promise->set_value(std::move(r)); });
    if (future.wait_for(limit) != std::future_status::ready)
        return std::nullopt;
    return future.get();
}

inline std::optional<Result<void>> connectSync(RemoteConnection &c, std::chrono::milliseconds limit = 10s)
{
    return wait([&c](RemoteConnection::Completion done) { c.connect(std::move(done)); }, limit);
}

inline std::optional<Result<void>> sendSync(RemoteConnection &c, const QByteArray &data)
{
    return wait([&c, data](RemoteConnection::Completion done) { c.send(data, std::move(done)); });
}

// Loopback addresses to test on; ::1 only where this machine has it.
inline bool ipv6LoopbackAvailable()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHostIPv6, 0);
}

// The connected TCP sockets of this process that have `port` at one end
// (read from /proc/self/fd), and whether each sends with low delay
// (TCP_NODELAY). `local`: the port is this socket's own (an accepted one).
struct OpenTcpSocket {
    bool local = false;
    bool lowDelay = false;
};

inline std::vector<OpenTcpSocket> tcpSocketsOnPort(quint16 port)
{
    auto portOf = [](const sockaddr_storage &address) -> int {
        if (address.ss_family == AF_INET)
            return ntohs(reinterpret_cast<const sockaddr_in &>(address).sin_port);
        if (address.ss_family == AF_INET6)
            return ntohs(reinterpret_cast<const sockaddr_in6 &>(address).sin6_port);
        return -1;
    };
    std::vector<OpenTcpSocket> found;
    DIR *dir = ::opendir("/proc/self/fd");
    if (!dir)
        return found;
    while (const dirent *entry = ::readdir(dir)) {
        const int fd = std::atoi(entry->d_name);
        int type = 0;
        socklen_t length = sizeof type;
        if (entry->d_name[0] == '.' || ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0
            || type != SOCK_STREAM)
            continue;
        sockaddr_storage own{}, peer{};
        socklen_t ownLength = sizeof own, peerLength = sizeof peer;
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&own), &ownLength) != 0
            || ::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerLength) != 0)
            continue; // a listening socket, or not connected
        const bool local = portOf(own) == port;
        if (!local && portOf(peer) != port)
            continue;
        int noDelay = 0;
        length = sizeof noDelay;
        ::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &length);
        found.push_back({local, noDelay != 0});
    }
    ::closedir(dir);
    return found;
}

// A WebSocket upgrade request of a client, as raw bytes.
inline QByteArray upgradeRequest(const QString &host, quint16 port)
{
    return QStringLiteral("GET /ws HTTP/1.1\r\nHost: %1:%2\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n")
        .arg(host)
        .arg(port)
        .toLatin1();
}

// A raw TCP peer that has upgraded to WebSocket (the 101 answer read), for
// seeing exactly which bytes the host sends; null when the upgrade failed.
inline std::unique_ptr<QTcpSocket> upgradedRawPeer(const QHostAddress &address, quint16 port)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(address, port);
    if (!socket->waitForConnected(5000))
        return nullptr;
    const QString host =
        address.protocol() == QAbstractSocket::IPv6Protocol ? "[" + address.toString() + "]" : address.toString();
    socket->write(upgradeRequest(host, port));
    QByteArray answer;
    while (!answer.contains("\r\n\r\n") && socket->waitForReadyRead(5000))
        answer += socket->readAll();
    if (!answer.startsWith("HTTP/1.1 101") || !answer.endsWith("\r\n\r\n"))
        return nullptr;
    return socket;
}

// One WebSocket frame as a peer would write it: `mask` (4 bytes) given, masked
// with it; `lengthBytes` 0: the shortest length form, else 2 or 8 bytes of it.
inline QByteArray peerFrame(quint8 opcode, const QByteArray &payload, bool fin, const QByteArray &mask,
                            int lengthBytes = 0, quint8 rsv = 0)
{
    QByteArray out;
    out.append(char((fin ? 0x80 : 0) | rsv | opcode));
    const quint8 maskFlag = mask.isEmpty() ? 0 : 0x80;
    const auto n = quint64(payload.size());
    if (lengthBytes == 0)
        lengthBytes = n < 126 ? 0 : n <= 0xffff ? 2 : 8;
    if (lengthBytes == 0) {
        out.append(char(maskFlag | n));
    } else {
        out.append(char(maskFlag | (lengthBytes == 2 ? 126 : 127)));
        for (int i = lengthBytes - 1; i >= 0; --i)
            out.append(char(n >> (8 * i)));
    }
    QByteArray body = payload;
    if (!mask.isEmpty()) {
        out += mask;
        for (qsizetype i = 0; i < body.size(); ++i)
            body[i] = char(body[i] ^ mask[i % 4]);
    }
    return out + body;
}

} // namespace velmorane::test
