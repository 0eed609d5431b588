/*
 * Runs the pairing client against a real pairing server in the same process, over loopback. The
 * fixture's server records each request and picks its reply by path, so a test can check both what
 * was sent and what came back. await() turns the client's callbacks into return values. Failures
 * that this server cannot produce come from a held port, a silent listener and an unusable host
 * name.
 */
#include "NetTestSupport.h"
#include "support/HeldPort.h"

#include "velmorane/HTTPPairingClient.h"
#include "velmorane/HTTPPairingServer.h"

#include <gtest/gtest.h>

using namespace velmorane;
using namespace velmorane::test;

namespace {

class HTTPPairingClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Port 0 lets the system choose a free port; start() returns the one chosen.
        auto started = server.start(0);
        ASSERT_TRUE(started.ok());
        port = *started;
    }

    // Uses the port found in SetUp(), so it gives a usable configuration only after the server has
    // started.
    ConnectionConfig config(ConnectionConfig::Scheme scheme = ConnectionConfig::Scheme::ws) const
    {
        // The WebSocket port is deliberately wrong: pairing goes to pairingPort.
        return ConnectionConfig{"127.0.0.1", 1, port, scheme, 5.0, "/ws"};
    }

    QUrl url(const QString &path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)); }

    // Hands a completion to `call` and blocks until it has run. The promise is shared, so a late
    // completion is harmless. The 10 s exceed the timeout of 5.0 in config(), so the client's own
    // timeout is reported first.
    static Result<QByteArray> await(const std::function<void(HTTPPairingClient::Completion)> &call)
    {
        auto promise = std::make_shared<std::promise<Result<QByteArray>>>();
        auto future = promise->get_future();
        call([promise](Result<QByteArray> r) { promise->set_value(std::move(r)); });
        if (future.wait_for(10s) != std::future_status::ready)
            return Error("Test", 0, "no completion");
        return future.get();
    }

    // Declared before the server, whose handler writes to it: members are destroyed in reverse
    // order, so the server goes first.
    Recorder<HTTPPairingServer::Request> requests;
    HTTPPairingServer server{[this](const HTTPPairingServer::Request &request) {
        // Recorded before the reply is made, so once a call has its answer, its request is already
        // in the list.
        requests.add(request);
        if (request.path == "/status/204")
            return HTTPPairingServer::Response{204, {}, {}};
        if (request.path == "/status/201")
            return HTTPPairingServer::Response{201, {}, "created"};
        if (request.path == "/status/400")
            return HTTPPairingServer::Response{400, {{"Content-Type", "application/json"}}, "{\"error\":\"bad\"}"};
        // One byte more than the client accepts, the smallest reply that must fail.
        if (request.path == "/big")
            return HTTPPairingServer::Response{200, {}, QByteArray(HTTPSession::maxReplySize + 1, 'x')};
        // Verification is refused in every test, whatever proof is sent.
        if (request.path == "/pair/verify")
            return HTTPPairingServer::Response{403, {}, "{}"};
        // Other paths, /pair/hello among them, get a 200 with this JSON body.
        return HTTPPairingServer::Response{200, {{"Content-Type", "application/json"}}, "{\"nonce\":\"ab\"}"};
    }};
    quint16 port = 0;
};

} // namespace

TEST_F(HTTPPairingClientTest, HelloSendsAJSONGetToThePairingPort)
{
    HTTPPairingClient client(config());
    auto body = await([&](auto done) { client.hello(done); });
    ASSERT_TRUE(body.ok()) << body.error().localizedDescription().toStdString();
    EXPECT_EQ(*body, "{\"nonce\":\"ab\"}");

    ASSERT_EQ(requests.values().size(), 1u);
    const auto request = requests.values().front();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/pair/hello");
    // The client sets the header even on a GET without a body. The recorded headers are looked up
    // by lower-case name.
    EXPECT_EQ(request.headers.value("content-type"), "application/json");
    EXPECT_TRUE(request.body.isEmpty());
    EXPECT_EQ(client.config().pairingURL("/pair/hello")->toString(),
              QStringLiteral("http://127.0.0.1:%1/pair/hello").arg(port));
    // Only the URL is compared here; the server speaks plain HTTP, so no request is sent.
    EXPECT_EQ(HTTPPairingClient(config(ConnectionConfig::Scheme::wss)).config().pairingURL("/pair/hello")->scheme(),
              "https");
}

TEST_F(HTTPPairingClientTest, StatusesOutside2xxFailWithTheStatus)
{
    HTTPPairingClient client(config());
    auto verified = await([&](auto done) { client.verify("{\"proof\":\"00\"}", done); });
    ASSERT_FALSE(verified.ok());
    EXPECT_EQ(verified.error().localizedDescription(), "Send failed: HTTP 403");
    // The HTTP status travels as the code of the underlying error, so callers need not parse it
    // out of the text.
    const Error *status = verified.error().connectionError()->underlying();
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->domain(), "Velmorane.HTTPPairing");
    EXPECT_EQ(status->code(), 403);
    // The first request is still the verify call, as the others follow further down.
    EXPECT_EQ(requests.values().front().method, "POST");
    EXPECT_EQ(requests.values().front().body, "{\"proof\":\"00\"}");

    auto bad = await([&](auto done) { client.get(url("/status/400"), {}, done); });
    // The description names only the status; the JSON body of the reply does not appear in it.
    EXPECT_EQ(bad.error().localizedDescription(), "Send failed: HTTP 400");

    // Success covers the 2xx range and not just 200, and a reply without a body gives an empty
    // array instead of an error.
    auto empty = await([&](auto done) { client.get(url("/status/204"), {}, done); });
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->isEmpty());
    auto created = await([&](auto done) { client.post(url("/status/201"), {}, "x", done); });
    ASSERT_TRUE(created.ok());
    EXPECT_EQ(*created, "created");
}

TEST_F(HTTPPairingClientTest, ExtraHeadersReplaceTheContentType)
{
    HTTPPairingClient client(config());
    auto body = await([&](auto done) {
        // The name is written in lower case on purpose: it must replace the client's own JSON type
        // regardless of case, while X-Extra is simply added.
        client.post(url("/any"), {{"content-type", "text/plain"}, {"X-Extra", "1"}}, "plain", done);
    });
    ASSERT_TRUE(body.ok());
    const auto request = requests.values().front();
    EXPECT_EQ(request.headers.value("content-type"), "text/plain");
    EXPECT_EQ(request.headers.value("x-extra"), "1");
    EXPECT_EQ(request.body, "plain");
}

TEST_F(HTTPPairingClientTest, TransportFailuresAndMissingURLs)
{
    ConnectionConfig unreachable = config();
    const vazu::test::HeldPort closed; // refuses for the whole test
    ASSERT_NE(closed.port(), 0) << closed.error().toStdString();
    unreachable.pairingPort = closed.port();
    // The client is a temporary that is gone before the answer arrives, so the request must
    // complete without it.
    auto refused = await([&](auto done) { HTTPPairingClient(unreachable).hello(done); });
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().isConnectionError(ConnectionError::Kind::sendFailed));
    EXPECT_TRUE(refused.error().localizedDescription().startsWith("Send failed: "));

    // A host that accepts and never answers: the request times out.
    QTcpServer silent;
    // The kernel completes the connection for a listening socket even though nothing here takes it
    // up, so connecting succeeds and only the reply is missing.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    ConnectionConfig slow = config();
    slow.pairingPort = silent.serverPort();
    // Well below the 10 s of await(), so the failure seen is the client's own timeout.
    slow.connectTimeout = 0.3;
    auto timedOut = await([&](auto done) { HTTPPairingClient(slow).hello(done); });
    ASSERT_FALSE(timedOut.ok());
    EXPECT_TRUE(timedOut.error().isConnectionError(ConnectionError::Kind::sendFailed));

    ConnectionConfig noURL = config();
    // The space makes the host invalid in a URL, so the call fails before anything is sent.
    noURL.host = "bad host";
    auto invalid = await([&](auto done) { HTTPPairingClient(noURL).verify("{}", done); });
    EXPECT_EQ(invalid.error().localizedDescription(), "Invalid connection URL.");
    // None of the three calls reached the fixture's server: two went to other ports and the last
    // had no URL.
    EXPECT_TRUE(requests.values().empty());
}

TEST_F(HTTPPairingClientTest, AReplyAboveTheCapFailsInsteadOfBeingRead)
{
    HTTPPairingClient client(config());
    // The reply has status 200, so its size is the only reason to fail.
    auto big = await([&](auto done) { client.get(url("/big"), {}, done); });
    ASSERT_FALSE(big.ok());
    EXPECT_EQ(big.error().localizedDescription(),
              QStringLiteral("Send failed: The reply is larger than %1 bytes").arg(HTTPSession::maxReplySize));
    // A reply of ordinary size still comes through.
    EXPECT_TRUE(await([&](auto done) { client.get(url("/x"), {}, done); }).ok());
}
