/*
 * Talks to a real HTTPPairingServer over loopback TCP and checks what a client can see: the
 * answer's bytes, whether the connection closes, and which requests reached the handler.
 * exchange() sends raw text and reads until the close, while trickle() plays the client that sends
 * too slowly. The parameterised fixture starts a new server for each test, on IPv4 and again on
 * IPv6, and its handler records the requests for the test thread. Tests of deadlines and
 * connection counts build their own servers, some with much shortened limits.
 */
#include "NetTestSupport.h"
#include "support/Wait.h"

#include "velmorane/HTTPPairingServer.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QThread>
#include <gtest/gtest.h>

#include <random>

using namespace velmorane;
using namespace velmorane::test;

namespace {

// The handler of the limit tests: every request is answered 200, empty.
HTTPPairingServer::Response answerOk(const HTTPPairingServer::Request &)
{
    return HTTPPairingServer::Response{200, {}, {}};
}

// Writes the pieces one at a time and reads until the server closes.
struct Exchange {
    QByteArray response;
    bool closed = false;
};

// No event loop runs here: the waitFor calls do the socket's work and bring its state up to date.
// A failed connect returns an empty response with closed false. Reading gives up after 100 waits
// of 100 ms, about ten seconds of silence, so a server that never closes cannot hang the test.
Exchange exchange(const QHostAddress &address, quint16 port, const std::vector<QByteArray> &pieces)
{
    QTcpSocket socket;
    socket.connectToHost(address, port);
    Exchange out;
    if (!socket.waitForConnected(5000))
        return out;
    for (const QByteArray &piece : pieces) {
        socket.write(piece);
        socket.waitForBytesWritten(2000);
        // The pause makes it likely that each piece reaches the server in a read of its own;
        // without it TCP could join them and the split would test nothing.
        QThread::msleep(2);
    }
    for (int i = 0; i < 100 && socket.state() == QAbstractSocket::ConnectedState; ++i)
        if (socket.waitForReadyRead(100))
            out.response += socket.readAll();
    // Bytes that arrived together with the close are still in the socket's buffer after the loop
    // has ended on the changed state.
    out.response += socket.readAll();
    out.closed = socket.state() != QAbstractSocket::ConnectedState;
    return out;
}

// Writes `bytes` one at a time, `gapMs` apart, while the server keeps the
// connection: a client that never lets it go idle.
void trickle(QTcpSocket &socket, const QByteArray &bytes, int gapMs)
{
    for (qsizetype i = 0; i < bytes.size() && socket.state() == QAbstractSocket::ConnectedState; ++i) {
        socket.write(bytes.mid(i, 1));
        socket.waitForBytesWritten(1000);
        // Serves as the pause and as the place where the server's close is noticed: it returns
        // early once the connection is gone, and the loop condition then stops the writing.
        socket.waitForDisconnected(gapMs);
    }
}

class HTTPPairingServerTest : public ::testing::TestWithParam<QHostAddress::SpecialAddress> {
protected:
    void SetUp() override
    {
        address = QHostAddress(GetParam());
        // A skip here also skips the test body, but TearDown() still runs, so stop() is then
        // called on a server that was never started.
        if (address.protocol() == QAbstractSocket::IPv6Protocol && !ipv6LoopbackAvailable())
            GTEST_SKIP() << "no IPv6 loopback on this machine";
        // Port 0 lets the system choose a free port, so tests running side by side do not collide;
        // start() returns the chosen one.
        auto started = server->start(0);
        ASSERT_TRUE(started.ok()) << started.error().localizedDescription().toStdString();
        port = *started;
    }

    void TearDown() override { server->stop(); }

    Exchange send(const std::vector<QByteArray> &pieces) { return exchange(address, port, pieces); }

    QHostAddress address;
    quint16 port = 0;
    Recorder<HTTPPairingServer::Request> requests;
    // Declared after the recorder, so it is destroyed first: the handler writes to requests
    // through this. The body is 11 bytes long, the Content-Length that the first test expects.
    std::unique_ptr<HTTPPairingServer> server =
        std::make_unique<HTTPPairingServer>([this](const HTTPPairingServer::Request &request) {
            requests.add(request);
            return HTTPPairingServer::Response{200, {{"Content-Type", "application/json"}}, "{\"ok\":true}"};
        });
};

const QByteArray okResponse = "HTTP/1.1 200 OK\r\n";

} // namespace

TEST_P(HTTPPairingServerTest, AnswersOneRequestAndCloses)
{
    const auto result = send({"GET /pair/hello HTTP/1.1\r\nHost: h\r\n\r\n"});
    EXPECT_TRUE(result.closed);
    EXPECT_TRUE(result.response.startsWith(okResponse));
    EXPECT_TRUE(result.response.contains("\r\nContent-Length: 11\r\n"));
    EXPECT_TRUE(result.response.contains("\r\nConnection: close\r\n"));
    EXPECT_TRUE(result.response.endsWith("\r\n\r\n{\"ok\":true}"));

    const auto all = requests.values();
    ASSERT_EQ(all.size(), 1u);
    const auto &request = all.front();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/pair/hello");
    EXPECT_EQ(request.headers, (QMap<QString, QString>{{"host", "h"}}));
    EXPECT_TRUE(request.body.isEmpty());
    // The server listens on every address; an IPv4 peer still reads as a.b.c.d.
    EXPECT_EQ(request.peerAddress, address.toString());
}

// The answer follows the request at once, not after the client's delayed ACK.
TEST_P(HTTPPairingServerTest, AcceptedConnectionsSendWithLowDelay)
{
    QTcpSocket socket;
    socket.connectToHost(address, port);
    ASSERT_TRUE(socket.waitForConnected(5000));
    // The server adopts the connection on its own thread, a moment later.
    std::vector<OpenTcpSocket> accepted;
    vazu::test::waitUntil(
        [&] {
            accepted.clear();
            // Client and server share this process, so both ends of the connection show up; local
            // keeps only the end whose own port is the server's.
            for (const auto &open : tcpSocketsOnPort(port))
                if (open.local)
                    accepted.push_back(open);
            return accepted.size() == 1 && accepted[0].lowDelay;
        },
        5s);
    ASSERT_EQ(accepted.size(), 1u);
    EXPECT_TRUE(accepted[0].lowDelay);
}

TEST_P(HTTPPairingServerTest, RequestsSplitAtRandomPointsAreHandledOnceWhenComplete)
{
    const QByteArray request = "POST /pair/verify HTTP/1.1\r\nHost: h\r\nContent-Length: 26\r\n\r\n"
                               "abcdefghijklmnopqrstuvwxyz";
    // The fixed seed repeats the same cuts in every run, so a failing round can be reproduced.
    std::mt19937 random(42);
    for (int round = 0; round < 8; ++round) {
        std::vector<qsizetype> cuts;
        // Cuts lie between 1 and size - 1, so the first and the last piece hold at least one byte.
        // Two equal cuts give an empty piece between them: cuts 10, 10 and 40 yield pieces of 10,
        // 0 and 30 bytes and then the rest.
        for (int i = 0; i < 3; ++i)
            cuts.push_back(std::uniform_int_distribution<qsizetype>(1, request.size() - 1)(random));
        // Out of order, cut - from could be negative and the pieces would no longer add up to the
        // request.
        std::sort(cuts.begin(), cuts.end());
        std::vector<QByteArray> pieces;
        qsizetype from = 0;
        for (qsizetype cut : cuts) {
            pieces.push_back(request.mid(from, cut - from));
            from = cut;
        }
        pieces.push_back(request.mid(from));
        const auto result = send(pieces);
        EXPECT_TRUE(result.response.startsWith(okResponse)) << round;
    }
    ASSERT_EQ(requests.values().size(), 8u);
    for (const auto &r : requests.values())
        EXPECT_EQ(r.body, "abcdefghijklmnopqrstuvwxyz");
}

TEST_P(HTTPPairingServerTest, RejectsWithEmptyJSONErrors)
{
    struct Case {
        QByteArray request;
        QByteArray statusLine;
    };
    const Case cases[] = {
        {"GET\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
        {"POST / HTTP/1.1\r\nContent-Length: abc\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
        // Answered at once, before any body is sent.
        {"POST / HTTP/1.1\r\nContent-Length: 1048577\r\n\r\n", "HTTP/1.1 413 Payload Too Large\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.request.toStdString());
        const auto result = send({c.request});
        EXPECT_TRUE(result.response.startsWith(c.statusLine));
        EXPECT_TRUE(result.response.contains("\r\nContent-Type: application/json\r\n"));
        EXPECT_TRUE(result.response.contains("\r\nContent-Length: 0\r\n"));
        EXPECT_TRUE(result.response.endsWith("\r\n\r\n"));
        EXPECT_TRUE(result.closed);
    }
    // Rejected requests are answered by the server itself and do not get to the handler.
    EXPECT_TRUE(requests.values().empty());
}

TEST_P(HTTPPairingServerTest, DropsWithoutAnswer)
{
    // The upgrade is recognised whatever the case of name or value, and with or without a space
    // after the colon. The last entry has no blank line, and its padding alone is as long as the
    // buffer cap, so the few bytes before it push the total over.
    const std::vector<QByteArray> dropped[] = {
        {"POST /pair/hello HTTP/1.1\r\nUpgrade: WebSocket\r\n\r\n"},
        {"GET / HTTP/1.1\r\nupgrade:websocket\r\n\r\n"},
        // More than the buffer cap without a complete request.
        {"POST / HTTP/1.1\r\nX: " + QByteArray(HTTPPairingServer::maxBufferSize, 'a')},
    };
    for (const auto &pieces : dropped) {
        const auto result = send(pieces);
        // Tells a drop from a server that is still waiting, as both leave the response empty.
        EXPECT_TRUE(result.closed);
        EXPECT_TRUE(result.response.isEmpty());
    }
    EXPECT_TRUE(requests.values().empty());
}

TEST_P(HTTPPairingServerTest, PipelinedSecondRequestIsIgnored)
{
    const auto result = send({"GET /first HTTP/1.1\r\n\r\nGET /second HTTP/1.1\r\n\r\n"});
    EXPECT_TRUE(result.response.startsWith(okResponse));
    // Each response has one status line and the JSON body has no such text, so this counts the
    // responses.
    EXPECT_EQ(result.response.count("HTTP/1.1"), 1);
    ASSERT_EQ(requests.values().size(), 1u);
    EXPECT_EQ(requests.values().front().path, "/first");
}

INSTANTIATE_TEST_SUITE_P(Loopback, HTTPPairingServerTest,
                         ::testing::Values(QHostAddress::LocalHost, QHostAddress::LocalHostIPv6), [](const auto &c) {
                             // Becomes the suffix of the test name, which may hold only letters,
                             // digits and underscores, so the address itself would not do.
                             return c.param == QHostAddress::LocalHost ? std::string("IPv4") : std::string("IPv6");
                         });

TEST(HTTPPairingServerLimitsTest, IdleAndSurplusConnectionsAreDropped)
{
    HTTPPairingServer server(answerOk, HTTPPairingServer::Limits{0.3, 2});
    auto port = server.start(0);
    ASSERT_TRUE(port.ok());

    // Two idle clients fill the server; a third is turned away at once.
    QTcpSocket a, b, c;
    for (QTcpSocket *s : {&a, &b}) {
        s->connectToHost(QHostAddress::LocalHost, *port);
        ASSERT_TRUE(s->waitForConnected(5000));
        s->write("GET / HTTP/1.1\r\n"); // never finished
        s->waitForBytesWritten(1000);
    }
    // Both are connected, so they wait in the listener's accept queue (first
    // in, first out) ahead of the third and are counted before it.
    c.connectToHost(QHostAddress::LocalHost, *port);
    ASSERT_TRUE(c.waitForConnected(5000));
    // waitForReadyRead() also takes in the close, which the state check below needs. An answer
    // would have to bring bytes, so a wake-up without any does not count as one.
    EXPECT_FALSE(c.waitForReadyRead(1000) && c.bytesAvailable() > 0);
    EXPECT_NE(c.state(), QAbstractSocket::ConnectedState);

    // The idle deadline frees them, and the server answers again.
    for (QTcpSocket *s : {&a, &b}) {
        // The result is left unused, as it is false also for a socket that is already
        // disconnected; the state decides.
        s->waitForDisconnected(3000);
        EXPECT_NE(s->state(), QAbstractSocket::ConnectedState);
    }
    const auto result = exchange(QHostAddress::LocalHost, *port, {"GET / HTTP/1.1\r\n\r\n"});
    EXPECT_TRUE(result.response.startsWith("HTTP/1.1 200 OK\r\n"));
    server.stop();
}

TEST(HTTPPairingServerLimitsTest, StartingAgainClosesTheFirstListener)
{
    HTTPPairingServer server([](const HTTPPairingServer::Request &) { return HTTPPairingServer::Response{}; });
    auto first = server.start(0);
    auto second = server.start(0);
    ASSERT_TRUE(first.ok() && second.ok());
    QTcpSocket old;
    old.connectToHost(QHostAddress::LocalHost, *first);
    EXPECT_FALSE(old.waitForConnected(2000));
    EXPECT_TRUE(
        exchange(QHostAddress::LocalHost, *second, {"GET / HTTP/1.1\r\n\r\n"}).response.startsWith("HTTP/1.1 200"));
    server.stop();
}

TEST(HTTPPairingServerLimitsTest, StartOnATakenPortFails)
{
    HTTPPairingServer first([](const HTTPPairingServer::Request &) { return HTTPPairingServer::Response{}; });
    HTTPPairingServer second([](const HTTPPairingServer::Request &) { return HTTPPairingServer::Response{}; });
    auto port = first.start(0);
    ASSERT_TRUE(port.ok());
    // The first server is still listening on this port, so the second cannot bind it and start()
    // returns an error instead of a port.
    auto clash = second.start(*port);
    ASSERT_FALSE(clash.ok());
    EXPECT_FALSE(clash.error().localizedDescription().isEmpty());
}

TEST(HTTPPairingServerResponseTest, StatusLinesAndHeaders)
{
    const std::pair<qint64, const char *> phrases[] = {{200, "OK"},
                                                       {400, "Bad Request"},
                                                       {401, "Unauthorized"},
                                                       {403, "Forbidden"},
                                                       {404, "Not Found"},
                                                       {405, "Method Not Allowed"},
                                                       {413, "Payload Too Large"},
                                                       {429, "Too Many Requests"},
                                                       {500, "Internal Server Error"},
                                                       {201, "Unknown"},
                                                       {418, "Unknown"}};
    for (const auto &[status, phrase] : phrases)
        EXPECT_EQ(HTTPPairingServer::reasonPhrase(status), phrase) << status;

    // A handler's own lower-case content-length stays beside ours.
    const QByteArray bytes =
        HTTPPairingServer::serialize({403, {{"content-length", "99"}, {"Connection", "keep-alive"}}, "no"});
    EXPECT_TRUE(bytes.startsWith("HTTP/1.1 403 Forbidden\r\n"));
    EXPECT_TRUE(bytes.contains("\r\ncontent-length: 99\r\n"));
    EXPECT_TRUE(bytes.contains("\r\nContent-Length: 2\r\n"));
    EXPECT_TRUE(bytes.contains("\r\nConnection: close\r\n"));
    // The handler's Connection value is replaced, as the server closes after its answer and must
    // not promise otherwise.
    EXPECT_FALSE(bytes.contains("keep-alive"));
    EXPECT_TRUE(bytes.endsWith("\r\n\r\nno"));
}

TEST(HTTPPairingServerLimitsTest, ATricklingClientIsDroppedAtTheRequestDeadline)
{
    HTTPPairingServer::Limits limits;
    limits.idleTimeout = 2.0;
    // Shorter than the idle time, and the header deadline stays at its default of 10 s, so this is
    // the limit that ends the connection.
    limits.requestTimeout = 0.5;
    HTTPPairingServer server(answerOk, limits);
    auto port = server.start(0);
    ASSERT_TRUE(port.ok());

    // One byte every 100 ms never leaves the connection idle for long.
    QTcpSocket slow;
    slow.connectToHost(QHostAddress::LocalHost, *port);
    ASSERT_TRUE(slow.waitForConnected(5000));
    const QByteArray request =
        "GET /pair/hello HTTP/1.1\r\nHost: x\r\nX-Padding: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n";
    QElapsedTimer clock;
    clock.start();
    trickle(slow, request, 100);
    EXPECT_NE(slow.state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(slow.readAll(), QByteArray()); // dropped without an answer
    EXPECT_LT(clock.elapsed(), 5000);

    // A prompt request is still answered.
    EXPECT_TRUE(
        exchange(QHostAddress::LocalHost, *port, {"GET / HTTP/1.1\r\n\r\n"}).response.startsWith("HTTP/1.1 200"));
    server.stop();
}

// Slowloris: a header block that trickles in, a byte at a time and never
// idle, is cut at the header deadline, though the whole request's deadline
// is far off; a header block that arrived in time lets the body take longer.
TEST(HTTPPairingServerLimitsTest, AHeaderBlockNotInByItsDeadlineIsCut)
{
    EXPECT_EQ(HTTPPairingServer::Limits{}.headerTimeout, 10.0);
    HTTPPairingServer::Limits limits;
    limits.idleTimeout = 5.0;
    limits.requestTimeout = 30.0;
    limits.headerTimeout = 0.4;
    HTTPPairingServer server(answerOk, limits);
    auto port = server.start(0);
    ASSERT_TRUE(port.ok());

    QTcpSocket slow;
    slow.connectToHost(QHostAddress::LocalHost, *port);
    ASSERT_TRUE(slow.waitForConnected(5000));
    // 26 + 9 + 11 + 200 + 2 = 248 bytes, at 20 ms each about 5 s of sending. An end within 3 s can
    // therefore come neither from the text running out nor from the 5 s idle or the 30 s request
    // limit, only from the 0.4 s header deadline.
    const QByteArray header = "GET /pair/hello HTTP/1.1\r\nHost: x\r\nX-Padding: " + QByteArray(200, 'a') + "\r\n";
    QElapsedTimer clock;
    clock.start();
    trickle(slow, header, 20);
    EXPECT_NE(slow.state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(slow.readAll(), QByteArray());
    EXPECT_LT(clock.elapsed(), 3000);

    // The header block in time, the body later than the header deadline.
    QTcpSocket late;
    late.connectToHost(QHostAddress::LocalHost, *port);
    ASSERT_TRUE(late.waitForConnected(5000));
    // The blank line completes the headers, and the two announced bytes are the {} sent later, so
    // only the body is outstanding.
    late.write("POST /pair/verify HTTP/1.1\r\nContent-Length: 2\r\n\r\n");
    late.waitForBytesWritten(1000);
    EXPECT_FALSE(late.waitForDisconnected(800)); // past the 0.4 s, still open
    late.write("{}");
    ASSERT_TRUE(late.waitForReadyRead(3000));
    EXPECT_TRUE(late.readAll().startsWith("HTTP/1.1 200"));
    server.stop();
}

// One address holds at most maxConnectionsPerAddress; others still get in.
TEST(HTTPPairingServerLimitsTest, OneAddressHoldsAtMostItsShare)
{
    EXPECT_EQ(HTTPPairingServer::Limits{}.maxConnectionsPerAddress, 8);
    HTTPPairingServer server(answerOk);
    auto port = server.start(0);
    ASSERT_TRUE(port.ok());
    auto from = [&](const char *address) {
        auto socket = std::make_unique<QTcpSocket>();
        EXPECT_TRUE(socket->bind(QHostAddress(QString::fromLatin1(address)), 0));
        socket->connectToHost(QHostAddress::LocalHost, *port);
        EXPECT_TRUE(socket->waitForConnected(5000));
        return socket;
    };
    std::vector<std::unique_ptr<QTcpSocket>> hoard;
    for (int i = 0; i < 8; ++i) {
        hoard.push_back(from("127.0.0.2"));
        hoard.back()->write("GET / HTTP/1.1\r\n"); // never finished
        hoard.back()->waitForBytesWritten(1000);
    }
    // The ninth from that address is turned away; the eight stay.
    auto ninth = from("127.0.0.2");
    EXPECT_TRUE(ninth->waitForDisconnected(3000));
    for (const auto &socket : hoard)
        EXPECT_EQ(socket->state(), QAbstractSocket::ConnectedState);

    // Another address is answered.
    auto other = from("127.0.0.3");
    // The eight sockets are still held, so an answer here shows that the share is counted per
    // source address and not over all clients.
    other->write("GET / HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(other->waitForReadyRead(3000));
    EXPECT_TRUE(other->readAll().startsWith("HTTP/1.1 200"));
    server.stop();
}
