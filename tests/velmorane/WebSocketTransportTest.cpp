/*
 * Runs a WebSocket client transport and a listener against each other over loopback, and against
 * plain Qt sockets where a peer must misbehave or do what the project's own ends do not. The
 * listener's callback wraps each accepted connection with recorders, and the tests wait on those
 * recorders because states and messages arrive from other threads. Waits that depend on time use a
 * fake clock that a test advances by hand, after checking that the wait is pending. Sends made
 * after a close or cancel often serve as barriers: once one completes, work handed earlier to that
 * transport's thread is done, so counts taken then are final.
 */
#include "NetTestSupport.h"
#include "support/HeldPort.h"

#include "velmorane/NWTransport.h"
#include "velmorane/PassthroughTransform.h"
#include "velmorane/URLSessionTransport.h"
#include "velmorane/WebSocketLimits.h"
#include "velmorane/WebSocketListener.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QThread>
#include <QWebSocket>
#include <QWebSocketServer>
#include <gtest/gtest.h>

#include <atomic>

using namespace velmorane;
using namespace velmorane::test;

namespace {

// One accepted connection on the host, watched from the moment it arrives.
struct HostSide {
    // The recorders are declared before the transport because members are destroyed in reverse
    // order: the transport that reports into them must go while they still exist.
    Recorder<ConnectionState> states;
    Recorder<QByteArray> messages;
    std::shared_ptr<NWTransport> transport; // released first
};

// Starts a fresh listener on a port of its own for each test, once per address family. Host ends
// are kept in order of arrival, so a test picks one by index through host().
class WebSocketTransportTest : public ::testing::TestWithParam<QHostAddress::SpecialAddress> {
protected:
    void SetUp() override
    {
        address = QHostAddress(GetParam());
        // A skip here returns from SetUp and the test body does not run, but TearDown still does,
        // so it has to cope with a listener that never listened and an empty list of hosts.
        if (address.protocol() == QAbstractSocket::IPv6Protocol && !ipv6LoopbackAvailable())
            GTEST_SKIP() << "no IPv6 loopback on this machine";
        // Set before listen(), so no connection can arrive without a handler. The callback runs on
        // the listener's thread, not on the test's.
        listener.setOnConnection([this](std::shared_ptr<NWTransport> transport) {
            auto side = std::make_shared<HostSide>();
            side->transport = transport;
            // Recording starts before connect(), otherwise the first state, connecting, would be
            // missed and the tests that count states would be off by one.
            record(*transport, side->states, side->messages);
            transport->connect([](Result<void>) {});
            // Added last, so a side returned by host() is already being recorded and has been told
            // to connect.
            hosts.add(side);
        });
        // Port 0 lets the system pick a free port, and the result carries the one chosen. Tests
        // can then run side by side without clashing.
        auto listening = listener.listen(address, 0);
        ASSERT_TRUE(listening.ok()) << listening.error().localizedDescription().toStdString();
        port = *listening;
    }

    void TearDown() override
    {
        // Stopping comes first so that no new side joins the list while the existing ones are
        // being closed.
        listener.stop();
        for (const auto &side : hosts.values())
            side->transport->close();
    }

    QString hostText() const
    {
        return address.protocol() == QAbstractSocket::IPv6Protocol ? "[" + address.toString() + "]"
                                                                   : address.toString();
    }

    // The time-out is in seconds. Tests copy the result and change one field, such as the port or
    // host, to aim a client elsewhere or make its open fail.
    ConnectionConfig config(double timeout = 10.0) const
    {
        return ConnectionConfig{hostText(), port, std::nullopt, ConnectionConfig::Scheme::ws, timeout, "/ws"};
    }

    QUrl url() const { return *config().url(); }

    // Waits until index + 1 connections have arrived, so host(1) needs two. If they do not come,
    // the expectation fails and the result is null, which is why callers assert on it before use.
    std::shared_ptr<HostSide> host(std::size_t index = 0)
    {
        EXPECT_TRUE(hosts.waitForCount(index + 1));
        auto all = hosts.values();
        return all.size() > index ? all[index] : nullptr;
    }

    // A plain Qt client on the test thread, for what our client never sends.
    std::unique_ptr<QWebSocket> rawClient()
    {
        auto socket = std::make_unique<QWebSocket>();
        // The spy exists before open() so the signal cannot be missed, and its wait() runs this
        // thread's event loop, which the socket needs to make progress.
        QSignalSpy connected(socket.get(), &QWebSocket::connected);
        socket->open(url());
        EXPECT_TRUE(connected.wait(5000));
        return socket;
    }

    QHostAddress address;
    quint16 port = 0;
    // Filled on the listener's thread and read on the test's.
    Recorder<std::shared_ptr<HostSide>> hosts;
    WebSocketListener listener; // released before the connections it made
};

} // namespace

TEST_P(WebSocketTransportTest, ClientOpensConfirmsAndExchangesBinaryMessages)
{
    // Declared before the client so that they outlive it, because its callbacks write into them
    // until it is destroyed.
    Recorder<ConnectionState> states;
    Recorder<QByteArray> messages;
    URLSessionTransport client(config(), std::make_shared<PassthroughTransform>());
    record(client, states, messages);

    auto opened = connectSync(client);
    // An empty result means that connect never called back, which is printed as "hang"; error() is
    // read only when there is a result.
    ASSERT_TRUE(opened && opened->ok()) << (opened ? opened->error().localizedDescription().toStdString() : "hang");
    EXPECT_EQ(client.state(), ConnectionState::connected());
    ASSERT_TRUE(states.waitForCount(2));
    EXPECT_EQ(states.values(), (std::vector{ConnectionState::connecting(), ConnectionState::connected()}));

    auto side = host();
    ASSERT_TRUE(side);
    // The host finishes its side of the opening on its own thread, so the client being connected
    // does not mean the host has reported it yet.
    ASSERT_TRUE(side->states.waitForCount(2));
    EXPECT_EQ(side->states.values(), (std::vector{ConnectionState::connecting(), ConnectionState::connected()}));

    // The length is given because the data starts with a zero byte and would otherwise end there:
    // three control bytes plus " up" make 6.
    const QByteArray up("\x00\x01\x02 up", 6);
    ASSERT_TRUE(sendSync(client, up)->ok());
    ASSERT_TRUE(side->messages.waitForCount(1));
    EXPECT_EQ(side->messages.values().front(), up);

    // 70000 bytes is past 65535, the largest length a WebSocket frame can hold in its 16-bit
    // field, so this also exercises messages beyond that size.
    const QByteArray down(70000, '\x7f');
    ASSERT_TRUE(sendSync(*side->transport, down)->ok());
    ASSERT_TRUE(messages.waitForCount(1));
    EXPECT_EQ(messages.values().front(), down);

    client.close();
}

// Both ends turn Nagle's algorithm off: two small messages sent back to back
// (a ping and a command) otherwise wait for the receiver's delayed ACK.
TEST_P(WebSocketTransportTest, BothEndsSendWithLowDelay)
{
    URLSessionTransport client(config(), std::make_shared<PassthroughTransform>());
    auto opened = connectSync(client);
    ASSERT_TRUE(opened && opened->ok()) << (opened ? opened->error().localizedDescription().toStdString() : "hang");
    auto side = host();
    ASSERT_TRUE(side);
    // The socket options are read only once the host is connected as well, so that neither end is
    // inspected halfway through its setup.
    ASSERT_TRUE(side->states.waitForCount(2));

    const auto sockets = tcpSocketsOnPort(port);
    ASSERT_EQ(sockets.size(), 2u);
    EXPECT_NE(sockets[0].local, sockets[1].local); // the host's end and the client's
    for (const auto &socket : sockets)
        EXPECT_TRUE(socket.lowDelay) << (socket.local ? "host" : "client");
    client.close();
}

// Uses a raw client to check how the host treats three kinds of input: a ping is answered with its
// own payload, an empty message is not delivered, and text reaches the recorder as bytes.
TEST_P(WebSocketTransportTest, HostDeliversTextAsBytesDropsEmptyAndAnswersPings)
{
    auto raw = rawClient();
    auto side = host();
    ASSERT_TRUE(side);

    QSignalSpy pongs(raw.get(), &QWebSocket::pong);
    raw->ping("payload P");
    ASSERT_TRUE(pongs.wait(5000));
    // The pong signal carries the elapsed time first and the payload second, hence index 1.
    EXPECT_EQ(pongs.front().at(1).toByteArray(), QByteArray("payload P"));

    raw->sendBinaryMessage(QByteArray());
    raw->sendTextMessage("abc");
    raw->flush();
    // Messages arrive in order: had the empty one come through, it would be first.
    ASSERT_TRUE(side->messages.waitForCount(1));
    EXPECT_EQ(side->messages.values(), std::vector<QByteArray>{"abc"});
}

// The peer's close gives a closed state with a reason. A local close() afterwards must not add
// another state, and a send must fail with the same text rather than hang.
TEST_P(WebSocketTransportTest, PeerCloseIsReportedOnceAndLaterSendsFail)
{
    auto raw = rawClient();
    auto side = host();
    ASSERT_TRUE(side);
    // Waiting for connected keeps the close from landing in the middle of the handshake, which is
    // a different case.
    ASSERT_TRUE(side->states.waitFor(ConnectionState::connected()));

    raw->close(QWebSocketProtocol::CloseCodeNormal);
    const auto peerClosed = ConnectionState::closed(QString("Connection closed."));
    ASSERT_TRUE(side->states.waitFor(peerClosed));

    side->transport->close();
    auto sent = sendSync(*side->transport, "late");
    ASSERT_TRUE(sent && !sent->ok());
    EXPECT_EQ(sent->error().localizedDescription(), "Connection closed.");
    // The send ran on the transport's thread after what close() handed it.
    const auto states = side->states.values();
    EXPECT_EQ(std::count(states.begin(), states.end(), peerClosed), 1);
    // closed() without a reason compares as a different state, so this also shows that the local
    // close() added none after the peer's.
    EXPECT_EQ(states.back(), peerClosed);
}

TEST_P(WebSocketTransportTest, AbruptEndOfStreamClosesOnce)
{
    auto raw = rawClient();
    auto side = host();
    ASSERT_TRUE(side);
    ASSERT_TRUE(side->states.waitFor(ConnectionState::connected()));

    // abort() drops the TCP connection without a close frame, so the host learns of it only from
    // the end of the stream.
    raw->abort();
    ASSERT_TRUE(side->states.waitForCount(3));
    // Two sends through the transport's thread, one after the other: what
    // the end of the stream still had to report (this turn or the next) is in.
    for (int turn = 0; turn < 2; ++turn)
        ASSERT_TRUE(sendSync(*side->transport, "late"));
    const auto states = side->states.values();
    ASSERT_EQ(states.size(), 3u);
    EXPECT_EQ(states[2].kind(), ConnectionState::Kind::closed);
    // Only the presence of a reason is checked, not its text, since an abrupt end may surface as
    // different socket errors.
    EXPECT_TRUE(states[2].reason().has_value());
}

// The two ends differ on purpose: repeated close() calls on the host give one closed state, while
// on the client each call gives its own.
TEST_P(WebSocketTransportTest, CloseSendsCode1000AndNotifiesPerSide)
{
    // Host close: the peer sees a normal closure; a second close() is silent.
    auto raw = rawClient();
    auto side = host();
    ASSERT_TRUE(side);
    ASSERT_TRUE(side->states.waitFor(ConnectionState::connected()));
    QSignalSpy rawClosed(raw.get(), &QWebSocket::disconnected);
    side->transport->close();
    side->transport->close();
    ASSERT_TRUE(rawClosed.wait(5000));
    EXPECT_EQ(raw->closeCode(), QWebSocketProtocol::CloseCodeNormal);
    // The peer's answer was on its way before these sends: the host has
    // read it by the second one.
    for (int turn = 0; turn < 2; ++turn)
        ASSERT_TRUE(sendSync(*side->transport, "late"));
    auto hostStates = side->states.values();
    EXPECT_EQ(std::count(hostStates.begin(), hostStates.end(), ConnectionState::closed()), 1);

    // Client close: the host hears a close message; every close() notifies.
    Recorder<ConnectionState> states;
    Recorder<QByteArray> messages;
    URLSessionTransport client(config(), std::make_shared<PassthroughTransform>());
    record(client, states, messages);
    ASSERT_TRUE(connectSync(client)->ok());
    // Index 1, because the raw client above took index 0.
    auto second = host(1);
    ASSERT_TRUE(second);
    client.close();
    client.close();
    ASSERT_TRUE(second->states.waitFor(ConnectionState::closed(QString("Connection closed."))));
    // Connecting, connected, then one closed for each of the two close() calls makes four.
    ASSERT_TRUE(states.waitForCount(4));
    EXPECT_EQ(states.values()[2], ConnectionState::closed());
    EXPECT_EQ(states.values()[3], ConnectionState::closed());
    auto sent = sendSync(client, "x");
    // A closed client answers a send with notConnected, unlike the host transport, whose text is
    // "Connection closed."
    EXPECT_TRUE(sent->error().isConnectionError(ConnectionError::Kind::notConnected));
}

// The peer here is a bare TCP socket that has already been upgraded, so any close frame would show
// up as readable bytes instead of being consumed by a WebSocket class.
TEST_P(WebSocketTransportTest, CancelDropsTheConnectionWithoutACloseMessage)
{
    auto raw = upgradedRawPeer(address, port);
    ASSERT_TRUE(raw);
    auto side = host();
    ASSERT_TRUE(side);
    ASSERT_TRUE(side->states.waitFor(ConnectionState::connected()));
    side->transport->cancel();
    // The state is looked at first because waitForDisconnected() returns false when the socket is
    // already unconnected, which would fail the test although the drop has happened.
    ASSERT_TRUE(raw->state() != QAbstractSocket::ConnectedState || raw->waitForDisconnected(5000));
    // Not a byte more: no close frame, the peer sees the connection drop.
    EXPECT_EQ(raw->readAll(), QByteArray());

    // Reported once, at once, with no reason; what follows does nothing.
    side->transport->cancel();
    side->transport->close();
    auto sent = sendSync(*side->transport, "late");
    ASSERT_TRUE(sent && !sent->ok());
    EXPECT_EQ(sent->error().localizedDescription(), "Connection closed.");
    // The send ran on the transport's thread after what cancel() handed it.
    EXPECT_EQ(side->states.values(),
              (std::vector{ConnectionState::connecting(), ConnectionState::connected(), ConnectionState::closed()}));
}

// Pins the cap as inclusive: a message of exactly maxMessageSize bytes is delivered, and one byte
// more closes the connection with the too-much-data code.
TEST_P(WebSocketTransportTest, MessagesAboveTheCapCloseTheConnection)
{
    auto raw = rawClient();
    auto side = host();
    ASSERT_TRUE(side);

    const QByteArray largest(static_cast<qsizetype>(WebSocketLimits::maxMessageSize), 'a');
    raw->sendBinaryMessage(largest);
    // The raw client writes from this thread's event loop: keep it running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !side->messages.values().empty(); }, 20000));
    EXPECT_EQ(side->messages.values().front().size(), largest.size());

    QSignalSpy rawClosed(raw.get(), &QWebSocket::disconnected);
    // One byte over the cap. The raw client sees the host's close code, and the final count of one
    // message shows that the oversized one was never handed on.
    raw->sendBinaryMessage(largest + "b");
    ASSERT_TRUE(rawClosed.wait(20000));
    EXPECT_EQ(raw->closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
    ASSERT_TRUE(QTest::qWaitFor([&] { return side->states.values().size() >= 3; }, 5000));
    EXPECT_EQ(side->states.values()[2].kind(), ConnectionState::Kind::closed);
    EXPECT_EQ(side->messages.values().size(), 1u);
}

TEST_P(WebSocketTransportTest, ClientTakesTextAsBytesAndClosesWithCode1000)
{
    // A plain Qt server on the test thread, for what our host never sends.
    QWebSocketServer server(QString(), QWebSocketServer::NonSecureMode);
    ASSERT_TRUE(server.listen(address, 0));
    ConnectionConfig c = config();
    c.port = server.serverPort();
    Recorder<ConnectionState> states;
    Recorder<QByteArray> messages;
    URLSessionTransport client(c, std::make_shared<PassthroughTransform>());
    record(client, states, messages);
    // The result is not waited for here: the server answers the handshake from this thread's event
    // loop, which the qWaitFor calls below keep running.
    client.connect([](Result<void>) {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.hasPendingConnections(); }, 5000));
    // The server is the socket's parent, but the pointer is declared later and so deletes the
    // socket first. That removes it from the server's children, and it is not deleted twice.
    std::unique_ptr<QWebSocket> peer(server.nextPendingConnection());
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.state() == ConnectionState::connected(); }, 5000));

    peer->sendTextMessage("abc");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.values().empty(); }, 5000));
    EXPECT_EQ(messages.values().front(), QByteArray("abc"));

    QSignalSpy gone(peer.get(), &QWebSocket::disconnected);
    client.close();
    ASSERT_TRUE(gone.wait(5000));
    EXPECT_EQ(peer->closeCode(), QWebSocketProtocol::CloseCodeNormal);
}

// The mirror of the host's cap test, with the same inclusive limit applied to what the client
// receives.
TEST_P(WebSocketTransportTest, ClientCapsIncomingMessagesToo)
{
    Recorder<ConnectionState> states;
    Recorder<QByteArray> messages;
    URLSessionTransport client(config(), std::make_shared<PassthroughTransform>());
    record(client, states, messages);
    ASSERT_TRUE(connectSync(client)->ok());
    auto side = host();
    ASSERT_TRUE(side);

    const QByteArray largest(static_cast<qsizetype>(WebSocketLimits::maxMessageSize), 'a');
    ASSERT_TRUE(sendSync(*side->transport, largest)->ok());
    ASSERT_TRUE(messages.waitForCount(1, 20s));
    EXPECT_EQ(messages.values().front().size(), largest.size());

    // The send itself succeeds, as the limit is enforced by the receiver. The refusal shows as a
    // third state on both ends.
    ASSERT_TRUE(sendSync(*side->transport, largest + "b")->ok());
    ASSERT_TRUE(states.waitForCount(3, 20s));
    EXPECT_EQ(states.values()[2].kind(), ConnectionState::Kind::closed);
    ASSERT_TRUE(side->states.waitForCount(3, 20s));
    EXPECT_EQ(messages.values().size(), 1u);
}

// Each failure has its own error and leaves its own state behind: a refused connection or a bad
// time-out stays at connecting, while a missing URL never leaves idle.
TEST_P(WebSocketTransportTest, ClientOpenFailures)
{
    // Nothing listening: the socket's error, state left at connecting.
    ConnectionConfig refused = config();
    const vazu::test::HeldPort closed; // refuses for the whole test
    ASSERT_NE(closed.port(), 0) << closed.error().toStdString();
    refused.port = closed.port();
    URLSessionTransport a(refused, std::make_shared<PassthroughTransform>());
    auto failed = connectSync(a);
    ASSERT_TRUE(failed && !failed->ok());
    EXPECT_EQ(failed->error().domain().toStdString(), "Velmorane.Socket");
    EXPECT_EQ(a.state(), ConnectionState::connecting());
    EXPECT_TRUE(sendSync(a, "x")->error().isConnectionError(ConnectionError::Kind::notConnected));

    // No URL: invalidURL and no state change.
    ConnectionConfig noURL = config();
    // The space makes the host invalid in a URL, so the open fails before any socket is involved.
    noURL.host = "bad host";
    URLSessionTransport b(noURL, std::make_shared<PassthroughTransform>());
    EXPECT_TRUE(connectSync(b)->error().isConnectionError(ConnectionError::Kind::invalidURL));
    EXPECT_EQ(b.state(), ConnectionState::idle());

    // A time-out that is not a positive finite number fails at once.
    for (double timeout : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
        // The listener is running on this port, so nothing but the time-out value can make the
        // open fail.
        URLSessionTransport c(config(timeout), std::make_shared<PassthroughTransform>());
        auto r = connectSync(c);
        EXPECT_EQ(r->error().localizedDescription(), "Connection timed out.");
        EXPECT_EQ(c.state(), ConnectionState::connecting());
    }
}

TEST_P(WebSocketTransportTest, ClientTimesOutWithoutAHandshakeAndCapsTheWait)
{
    QTcpServer silent; // accepts TCP, never answers the upgrade
    ASSERT_TRUE(silent.listen(address, 0));
    auto clock = std::make_shared<FakeClock>();
    ConnectionConfig c = config(10.0);
    c.port = silent.serverPort();
    URLSessionTransport client(c, std::make_shared<PassthroughTransform>(), std::nullopt, clock);

    // Shared with the callback, so a result that arrives after an early return from the test still
    // has a live promise to set.
    auto promise = std::make_shared<std::promise<Result<void>>>();
    client.connect([promise](Result<void> r) { promise->set_value(r); });
    // The clock may only be advanced once the time-out is pending on it. Advancing earlier would
    // pass the moment before the wait began, and the open would never time out.
    ASSERT_TRUE(clock->waitForPending(10.0));
    auto future = promise->get_future();
    // Real time passes without effect, which shows that the open waits on the fake clock alone.
    EXPECT_EQ(future.wait_for(100ms), std::future_status::timeout);
    ASSERT_TRUE(silent.waitForNewConnection(5000));
    std::unique_ptr<QTcpSocket> accepted(silent.nextPendingConnection());
    clock->advance(10.0);
    ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(future.get().error().localizedDescription(), "Connection timed out.");
    EXPECT_EQ(client.state(), ConnectionState::connecting());
    // The socket that timed out is cancelled, not left open.
    accepted->waitForDisconnected(5000);
    EXPECT_EQ(accepted->state(), QAbstractSocket::UnconnectedState);

    // 200000 seconds is above the cap, so the wait found on the clock is 86400, one day, not the
    // configured value.
    c.connectTimeout = 200000;
    URLSessionTransport patient(c, std::make_shared<PassthroughTransform>(), std::nullopt, clock);
    patient.connect([](Result<void>) {});
    EXPECT_TRUE(clock->waitForPending(86400.0));
    patient.close();
}

// With this policy the client waits 1.0 and then 2.0 seconds, and the last value, 2, is the number
// of attempts before it gives up and reports closed.
TEST_P(WebSocketTransportTest, ClientReconnectsOnThePolicySchedule)
{
    auto clock = std::make_shared<FakeClock>();
    Recorder<ConnectionState> states;
    Recorder<QByteArray> messages;
    URLSessionTransport client(config(), std::make_shared<PassthroughTransform>(), ReconnectPolicy{1.0, 2.0, 30.0, 2},
                               clock);
    record(client, states, messages);
    ASSERT_TRUE(connectSync(client)->ok());

    // The host goes away and stays away.
    listener.stop();
    host()->transport->close();
    ASSERT_TRUE(states.waitFor(ConnectionState::reconnecting(1)));
    // A send between attempts fails at once instead of being held for the next connection.
    EXPECT_TRUE(sendSync(client, "x")->error().isConnectionError(ConnectionError::Kind::notConnected));
    ASSERT_TRUE(clock->waitForPending(1.0));
    clock->advance(1.0);
    ASSERT_TRUE(states.waitFor(ConnectionState::reconnecting(2)));
    ASSERT_TRUE(clock->waitForPending(2.0));
    clock->advance(2.0);
    ASSERT_TRUE(states.waitFor(ConnectionState::closed(QString("reconnect attempts exhausted"))));

    const auto seen = states.values();
    const std::vector<ConnectionState> expected{ConnectionState::connecting(), ConnectionState::connected(),
                                                ConnectionState::reconnecting(1), ConnectionState::reconnecting(2),
                                                ConnectionState::closed(QString("reconnect attempts exhausted"))};
    // Comparing the whole list also shows that the reopens do not report connecting again.
    EXPECT_EQ(seen, expected);
}

TEST_P(WebSocketTransportTest, ReconnectSucceedsAndCloseCancelsAPendingReopen)
{
    auto clock = std::make_shared<FakeClock>();
    Recorder<ConnectionState> states;
    Recorder<QByteArray> messages;
    URLSessionTransport client(config(), std::make_shared<PassthroughTransform>(), ReconnectPolicy{1.0, 2.0, 30.0, 10},
                               clock);
    record(client, states, messages);
    ASSERT_TRUE(connectSync(client)->ok());

    // Dropped by the host while it keeps listening: the reopen succeeds.
    host(0)->transport->close();
    ASSERT_TRUE(states.waitFor(ConnectionState::reconnecting(1)));
    ASSERT_TRUE(clock->waitForPending(1.0));
    clock->advance(1.0);
    ASSERT_TRUE(hosts.waitForCount(2));
    // Connecting, connected, reconnecting(1) and connected again make four, the last one coming
    // from the successful reopen.
    ASSERT_TRUE(states.waitForCount(4));
    EXPECT_EQ(states.values()[3], ConnectionState::connected());
    ASSERT_TRUE(sendSync(client, "again")->ok());
    ASSERT_TRUE(host(1)->messages.waitFor("again"));

    // Dropped again: the count has started over, and close() stops the reopen.
    host(1)->transport->close();
    ASSERT_TRUE(states.waitForCount(5));
    // Still attempt 1, not 2: the successful reopen has reset the count.
    EXPECT_EQ(states.values()[4], ConnectionState::reconnecting(1));
    ASSERT_TRUE(clock->waitForPending(1.0)); // set just after that state is told
    client.close();
    EXPECT_EQ(client.state(), ConnectionState::closed());
    // A reopen would start on the client's thread by setting its open's
    // time-out on the clock; a send handed there after the tick finds that done.
    const std::size_t scheduled = clock->history().size();
    // Well past the 1.0 second wait, so a reopen that close() had failed to cancel would start
    // now.
    clock->advance(5.0);
    // Only completion matters here, not success: the send is the barrier that the history check
    // below relies on.
    ASSERT_TRUE(sendSync(client, "late"));
    EXPECT_EQ(clock->history().size(), scheduled) << "a reopen started after close()";
    EXPECT_EQ(hosts.values().size(), 2u);
    EXPECT_EQ(client.state(), ConnectionState::closed());
}

// Runs every fixture test twice, once per loopback address, and names the runs by family, since
// test names may not contain the dots and colons of an address.
INSTANTIATE_TEST_SUITE_P(Loopback, WebSocketTransportTest,
                         ::testing::Values(QHostAddress::LocalHost, QHostAddress::LocalHostIPv6), [](const auto &c) {
                             return c.param == QHostAddress::LocalHost ? std::string("IPv4") : std::string("IPv6");
                         });

// connect() does not insist on a finished handshake: after readinessWait it reports success and
// the state becomes connected, even though this peer has sent nothing. The handshake deadline goes
// on separately and ends the connection later.
TEST(NWTransportHandshakeTest, ConnectWaitsAtMostTheReadinessWaitAndTheDeadlineDropsThePeer)
{
    auto clock = std::make_shared<FakeClock>();
    Recorder<ConnectionState> states;
    Recorder<QByteArray> messages;
    Recorder<std::shared_ptr<NWTransport>> accepted;
    WebSocketListener listener(clock);
    // Unlike the fixture's handler, this one does not call connect(), so the test can do it with a
    // callback of its own and watch when it fires.
    listener.setOnConnection([&](std::shared_ptr<NWTransport> transport) {
        record(*transport, states, messages);
        accepted.add(transport);
    });
    auto port = listener.listen(QHostAddress::LocalHost, 0);
    ASSERT_TRUE(port.ok());

    // A peer that opens TCP and never sends the upgrade request.
    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, *port);
    ASSERT_TRUE(peer.waitForConnected(5000));
    ASSERT_TRUE(accepted.waitForCount(1));
    auto transport = accepted.values().front();

    auto promise = std::make_shared<std::promise<Result<void>>>();
    transport->connect([promise](Result<void> r) { promise->set_value(r); });
    ASSERT_TRUE(clock->waitForPending(NWTransport::readinessWait));
    auto future = promise->get_future();
    EXPECT_EQ(future.wait_for(50ms), std::future_status::timeout);
    clock->advance(NWTransport::readinessWait);
    ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(future.get().ok());
    EXPECT_EQ(transport->state(), ConnectionState::connected());

    // The handshake deadline passes: the connection is dropped and reported.
    clock->advance(WebSocketLimits::handshakeTimeoutMs / 1000.0 - NWTransport::readinessWait);
    ASSERT_TRUE(states.waitForCount(3));
    EXPECT_EQ(states.values()[2], ConnectionState::closed(QString("The WebSocket handshake timed out")));
    // The return value is ignored because it is false when the peer has already been disconnected;
    // the state on the next line is what counts.
    peer.waitForDisconnected(5000);
    EXPECT_EQ(peer.state(), QAbstractSocket::UnconnectedState);
    transport->close();
    listener.stop();
}

TEST(NWTransportHandshakeTest, PeerLeavingBeforeTheHandshakeEndsTheConnection)
{
    Recorder<ConnectionState> states;
    Recorder<QByteArray> messages;
    Recorder<std::shared_ptr<NWTransport>> accepted;
    // This clock is never advanced, so neither the readiness wait nor the deadline can expire, and
    // only the peer's leaving can end the wait.
    WebSocketListener listener(std::make_shared<FakeClock>());
    listener.setOnConnection([&](std::shared_ptr<NWTransport> transport) {
        record(*transport, states, messages);
        accepted.add(transport);
        transport->connect([](Result<void>) {});
    });
    auto port = listener.listen(QHostAddress::LocalHost, 0);
    ASSERT_TRUE(port.ok());
    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, *port);
    ASSERT_TRUE(peer.waitForConnected(5000));
    ASSERT_TRUE(accepted.waitForCount(1));
    peer.abort();
    // The readiness wait ends early; the end is then reported once.
    ASSERT_TRUE(states.waitForCount(3));
    // Connected is reported even though no handshake took place, so the sequence keeps the shape
    // of a normal connection and ends in closed.
    EXPECT_EQ(states.values()[1], ConnectionState::connected());
    EXPECT_EQ(states.values()[2].kind(), ConnectionState::Kind::closed);
    accepted.values().front()->close();
}

// Both a send queued before connect() and the connect() itself must be answered when the
// connection is cancelled, each with an error, so no caller is left waiting.
TEST(NWTransportHandshakeTest, CancelDuringTheHandshakeEndsTheWaitAndTheQueuedSends)
{
    Recorder<std::shared_ptr<NWTransport>> accepted;
    // Atomic because the listener's thread writes it while the test's thread reads it.
    std::atomic<QThread *> network = nullptr; // the listener's, and its connections'
    WebSocketListener listener(std::make_shared<FakeClock>());
    listener.setOnConnection([&](std::shared_ptr<NWTransport> transport) {
        network = QThread::currentThread();
        accepted.add(transport);
    });
    auto port = listener.listen(QHostAddress::LocalHost, 0);
    ASSERT_TRUE(port.ok());
    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, *port);
    ASSERT_TRUE(peer.waitForConnected(5000));
    ASSERT_TRUE(accepted.waitForCount(1));
    auto transport = accepted.values().front();

    // The fake clock never ends the readiness wait: only the cancel can.
    Recorder<std::string> outcomes;
    // Builds a callback that records its outcome under a label, so the two calls can be told apart
    // in one list.
    auto note = [&outcomes](const char *what) {
        return [&outcomes, what](Result<void> r) {
            outcomes.add(std::string(what) + ": " + (r ? "ok" : r.error().localizedDescription().toStdString()));
        };
    };
    transport->send("queued", note("send"));
    transport->connect(note("connect"));
    // Both were handed to the connection's thread: once it has drained, they
    // have been taken up and are waiting.
    ASSERT_TRUE(drainThread(network.load()));
    // The second pass covers work that the first one may have posted to the same thread.
    ASSERT_TRUE(drainThread(network.load()));
    // Shows that neither call has been answered yet, so the outcomes below can only come from the
    // cancel.
    EXPECT_TRUE(outcomes.values().empty());
    transport->cancel();
    ASSERT_TRUE(outcomes.waitForCount(2));
    auto values = outcomes.values();
    // Sorted because the order in which the two callbacks fire is not part of what is checked.
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values, (std::vector<std::string>{"connect: Connection closed.", "send: Connection closed."}));
    EXPECT_EQ(transport->state(), ConnectionState::closed());
    ASSERT_TRUE(peer.waitForDisconnected(5000));
}
