#include "NetTestSupport.h"

#include "support/DescriptorExhaustion.h"
#include "velmorane/NWTransport.h"
#include "velmorane/WebSocketListener.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>

using namespace velmorane;
using namespace velmorane::test;

namespace {

int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Runs the test thread's event loop (where the peers live) until `done`.
bool spinUntil(const std::function<bool()> &done, int ms = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// A host that echoes every message, keeping each transport until it closes.
// "bye" makes it cancel the connection; in both cases the last reference is
// let go inside the transport's own callback.
class EchoHost {
public:
    explicit EchoHost(std::shared_ptr<Clock> clock = Clock::system()) : listener(std::move(clock))
    {
        listener.setOnConnection([this](std::shared_ptr<NWTransport> transport) {
            NWTransport *key = transport.get();
            transport->setOnReceive([this, key](const QByteArray &message) {
                std::shared_ptr<NWTransport> self = find(key);
                if (!self)
                    return;
                if (message == "bye") {
                    self->cancel();
                    forget(key);
                } else {
                    self->send(message, {});
                }
            });
            transport->setOnStateChange([this, key](const ConnectionState &state) {
                if (state.kind() == ConnectionState::Kind::closed)
                    forget(key);
            });
            {
                std::lock_guard guard(mutex_);
                live_[key] = transport;
            }
            transport->connect([](Result<void>) {});
            accepted_.add(key);
        });
    }

    ~EchoHost()
    {
        listener.stop();
        std::map<NWTransport *, std::shared_ptr<NWTransport>> live;
        {
            std::lock_guard guard(mutex_);
            live.swap(live_);
        }
        for (auto &[key, transport] : live)
            transport->close();
    }

    std::size_t live() const
    {
        std::lock_guard guard(mutex_);
        return live_.size();
    }
    std::size_t accepted() const { return accepted_.values().size(); }

    WebSocketListener listener;

private:
    std::shared_ptr<NWTransport> find(NWTransport *key)
    {
        std::lock_guard guard(mutex_);
        auto found = live_.find(key);
        return found == live_.end() ? nullptr : found->second;
    }
    void forget(NWTransport *key)
    {
        std::shared_ptr<NWTransport> last;
        {
            std::lock_guard guard(mutex_);
            auto found = live_.find(key);
            if (found == live_.end())
                return;
            last = std::move(found->second);
            live_.erase(found);
        }
        // `last` goes here, on the transport's thread, inside its callback.
    }

    mutable std::mutex mutex_;
    std::map<NWTransport *, std::shared_ptr<NWTransport>> live_;
    Recorder<NWTransport *> accepted_;
};

// A client on the test thread that counts the echoes it gets.
struct Peer {
    std::unique_ptr<QWebSocket> socket = std::make_unique<QWebSocket>();
    QList<QByteArray> received;
    bool connected = false;
    bool disconnected = false;

    explicit Peer(quint16 port)
    {
        QObject::connect(socket.get(), &QWebSocket::connected, [this] { connected = true; });
        QObject::connect(socket.get(), &QWebSocket::disconnected, [this] { disconnected = true; });
        QObject::connect(socket.get(), &QWebSocket::binaryMessageReceived,
                         [this](const QByteArray &message) { received.append(message); });
        socket->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port)));
    }
};

// Raw TCP peers that misbehave.
std::unique_ptr<QTcpSocket> rawPeer(quint16 port, const QByteArray &bytes)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, port);
    EXPECT_TRUE(socket->waitForConnected(5000));
    if (!bytes.isEmpty())
        socket->write(bytes);
    socket->flush();
    return socket;
}

} // namespace

TEST(WebSocketListenerTest, OneThreadServesManyConnectionsAndBadPeersStallNoOne)
{
    EchoHost host;
    auto port = host.listener.listen(QHostAddress::LocalHost, 0);
    ASSERT_TRUE(port.ok());

    // The first connection starts whatever runs once (the clock's thread).
    Peer first(*port);
    ASSERT_TRUE(spinUntil([&] { return first.connected; }));
    first.socket->sendBinaryMessage("first");
    ASSERT_TRUE(spinUntil([&] { return !first.received.isEmpty(); }));
    const int before = threadCount();

    // Peers that never finish: silent, half an upgrade, garbage, and one that
    // stops in the middle of a 1 MiB message.
    std::vector<std::unique_ptr<QTcpSocket>> bad;
    bad.push_back(rawPeer(*port, {}));
    bad.push_back(rawPeer(*port, upgradeRequest("127.0.0.1", *port).left(40)));
    QByteArray garbage(64 * 1024, '\0');
    for (int i = 0; i < garbage.size(); ++i)
        garbage[i] = char((i * 7919) >> 3);
    // More than a request's header block may hold, without its end: refused at once.
    auto refused = rawPeer(*port, garbage);
    auto midMessage = upgradedRawPeer(QHostAddress::LocalHost, *port);
    ASSERT_TRUE(midMessage);
    const QByteArray header("\x82\xff\x00\x00\x00\x00\x00\x10\x00\x00\x01\x02\x03\x04", 14); // masked, 1 MiB
    midMessage->write(header + QByteArray(1000, 'x'));
    midMessage->flush();
    bad.push_back(std::move(midMessage));

    constexpr int count = 100;
    std::vector<std::unique_ptr<Peer>> peers;
    for (int i = 0; i < count; ++i)
        peers.push_back(std::make_unique<Peer>(*port));
    ASSERT_TRUE(
        spinUntil([&] { return std::all_of(peers.begin(), peers.end(), [](const auto &p) { return p->connected; }); }));
    for (int i = 0; i < count; ++i)
        peers[i]->socket->sendBinaryMessage(QByteArray::number(i));
    ASSERT_TRUE(spinUntil(
        [&] { return std::all_of(peers.begin(), peers.end(), [](const auto &p) { return !p->received.isEmpty(); }); }));
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(peers[i]->received.front(), QByteArray::number(i));

    // Served before the bad peers' handshake deadline dropped any of them.
    for (const auto &socket : bad)
        EXPECT_EQ(socket->state(), QAbstractSocket::ConnectedState);
    ASSERT_TRUE(refused->state() != QAbstractSocket::ConnectedState || refused->waitForDisconnected(5000));
    EXPECT_TRUE(refused->readAll().startsWith("HTTP/1.1 400 Bad Request\r\n"));
    EXPECT_EQ(host.accepted(), std::size_t(count + 1 + 4));
    // No thread per connection (one each would add a hundred).
    EXPECT_LE(threadCount(), before + 1);
}

TEST(WebSocketListenerTest, TransportsLetGoInsideTheirOwnCallbacksLeaveTheOthersServed)
{
    EchoHost host;
    auto port = host.listener.listen(QHostAddress::LocalHost, 0);
    ASSERT_TRUE(port.ok());
    Peer cancelled(*port), closing(*port), staying(*port);
    ASSERT_TRUE(spinUntil([&] { return cancelled.connected && closing.connected && staying.connected; }));
    ASSERT_TRUE(spinUntil([&] { return host.live() == 3; }));

    cancelled.socket->sendBinaryMessage("bye"); // released inside onReceive
    closing.socket->close();                    // released inside onStateChange
    ASSERT_TRUE(spinUntil([&] { return cancelled.disconnected && closing.disconnected && host.live() == 1; }));

    staying.socket->sendBinaryMessage("still here");
    ASSERT_TRUE(spinUntil([&] { return !staying.received.isEmpty(); }));
    EXPECT_EQ(staying.received.front(), "still here");
}

TEST(WebSocketListenerTest, ReportsItsStatesAndAcceptsAgainAfterRunningOutOfDescriptors)
{
    auto clock = std::make_shared<FakeClock>();
    Recorder<ListenerState> states;
    Recorder<std::shared_ptr<NWTransport>> accepted;
    std::atomic<QThread *> network = nullptr; // the listener's
    WebSocketListener listener(clock);
    QObject::connect(
        &listener, &WebSocketListener::stateChanged, &listener, [&](const ListenerState &s) { states.add(s); },
        Qt::DirectConnection);
    listener.setOnConnection([&](std::shared_ptr<NWTransport> transport) {
        network = QThread::currentThread();
        accepted.add(transport);
    });

    auto port = listener.listen(QHostAddress::LocalHost, 0);
    ASSERT_TRUE(port.ok());
    ASSERT_TRUE(states.waitForCount(1));
    EXPECT_EQ(states.values()[0], ListenerState::ready(*port));

    // The port is taken: failed, with the socket's error, and no retry.
    WebSocketListener taken;
    auto refused = taken.listen(QHostAddress::LocalHost, *port);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code(), QAbstractSocket::AddressInUseError);
    EXPECT_EQ(taken.state(), ListenerState::failed(refused.error()));

    // One connection first, so that the listener has drained its queue to
    // EAGAIN before (the case where Qt's own accepting would spin), and so
    // that UBSan, which opens a pipe the first time it checks a type, has
    // met the types of this path while descriptors are left.
    QTcpSocket warmUp;
    warmUp.connectToHost(QHostAddress::LocalHost, *port);
    ASSERT_TRUE(warmUp.waitForConnected(5000));
    ASSERT_TRUE(accepted.waitForCount(1));

    // accept() fails with EMFILE: waiting, and accepting resumes on the clock.
    const int raw = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(raw, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(*port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    {
        vazu::test::DescriptorExhaustion full;
        ASSERT_TRUE(full.exhausted());
        ASSERT_EQ(::connect(raw, reinterpret_cast<sockaddr *>(&to), sizeof to), 0);
        ASSERT_TRUE(states.waitForCount(2));
    }
    ASSERT_EQ(states.values()[1].kind(), ListenerState::Kind::waiting);
    EXPECT_EQ(states.values()[1], ListenerState::waiting(Error::posix(EMFILE)));
    // Descriptors are free again and the connection waits: a listener that
    // kept its socket in view would take it within the loop's next turns.
    ASSERT_TRUE(drainThread(network.load()));
    ASSERT_TRUE(drainThread(network.load()));
    EXPECT_EQ(accepted.values().size(), 1u);
    ASSERT_TRUE(clock->waitForPending(WebSocketListener::acceptRetryDelay));
    clock->advance(WebSocketListener::acceptRetryDelay);
    ASSERT_TRUE(accepted.waitForCount(2));
    ASSERT_TRUE(states.waitForCount(3));
    EXPECT_EQ(states.values()[2], ListenerState::ready(*port));
    ::close(raw);
    // And it keeps accepting without another retry.
    QTcpSocket next;
    next.connectToHost(QHostAddress::LocalHost, *port);
    ASSERT_TRUE(next.waitForConnected(5000));
    ASSERT_TRUE(accepted.waitForCount(3));

    // Listening again replaces the socket; stop() cancels once.
    auto again = listener.listen(QHostAddress::LocalHost, 0);
    ASSERT_TRUE(again.ok());
    listener.stop();
    listener.stop();
    // stop() runs on the listener's thread and waits for it; a late report
    // would follow in that thread's queue.
    ASSERT_TRUE(drainThread(network.load()));
    const auto all = states.values();
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all[3], ListenerState::cancelled());
    EXPECT_EQ(all[4], ListenerState::ready(*again));
    EXPECT_EQ(all[5], ListenerState::cancelled());
    EXPECT_EQ(listener.state(), ListenerState::cancelled());
    for (const auto &transport : accepted.values())
        transport->close();
}
