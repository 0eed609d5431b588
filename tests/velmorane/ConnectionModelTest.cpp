/*
 * Pins down the small value types of the connection layer without opening a socket. The
 * configuration tests compare the URLs built from host, ports, scheme and path. The others fix the
 * reconnect delays, the error texts and their nesting, the equality of states and the transform
 * that changes nothing. Many expectations are exact strings, so rewording a message or changing
 * how a URL is put together shows up here.
 */
#include "velmorane/ConnectionConfig.h"
#include "velmorane/ConnectionError.h"
#include "velmorane/ConnectionState.h"
#include "velmorane/Error.h"
#include "velmorane/PassthroughTransform.h"
#include "velmorane/ReconnectPolicy.h"

#include <gtest/gtest.h>

using namespace velmorane;

namespace {

// The fixed 10.0 is a setting that no expectation in these tests depends on.
ConnectionConfig config(QString host, qint64 port, std::optional<qint64> pairingPort, ConnectionConfig::Scheme scheme,
                        QString path)
{
    return ConnectionConfig{std::move(host), port, pairingPort, scheme, 10.0, std::move(path)};
}

} // namespace

TEST(ConnectionConfigTest, BuildsWebSocketAndPairingURLs)
{
    struct Case {
        ConnectionConfig config;
        QString url;
        QString pairingBase;
    };
    // In the case with path "1", port 5273 and the path run together into what reads as port
    // 52731, while the pairing base keeps 5273.
    const Case cases[] = {
        {config("10.0.0.5", 52731, 52732, ConnectionConfig::Scheme::ws, "/ws"), "ws://10.0.0.5:52731/ws",
         "http://10.0.0.5:52732"},
        {config("10.0.0.5", 52731, 52732, ConnectionConfig::Scheme::wss, "/ws"), "wss://10.0.0.5:52731/ws",
         "https://10.0.0.5:52732"},
        // No pairing port: the pairing URLs use the WebSocket port.
        {config("host.local", 52731, std::nullopt, ConnectionConfig::Scheme::ws, "/ws"), "ws://host.local:52731/ws",
         "http://host.local:52731"},
        // A path without "/" follows the port digits directly.
        {config("10.0.0.5", 5273, std::nullopt, ConnectionConfig::Scheme::ws, "1"), "ws://10.0.0.5:52731",
         "http://10.0.0.5:5273"},
        // A bracketed IPv6 literal stays as given.
        {config("[::1]", 8080, 8081, ConnectionConfig::Scheme::ws, "/ws"), "ws://[::1]:8080/ws", "http://[::1]:8081"},
    };
    for (const Case &c : cases) {
        // Names the expected URL in a failure message, since the cases share the same assertions.
        SCOPED_TRACE(c.url.toStdString());
        // Each optional is asserted before it is dereferenced; a failure here ends the test and
        // leaves out the remaining cases.
        ASSERT_TRUE(c.config.url().has_value());
        EXPECT_EQ(c.config.url()->toString(), c.url);
        ASSERT_TRUE(c.config.pairingBaseURL().has_value());
        EXPECT_EQ(c.config.pairingBaseURL()->toString(), c.pairingBase);
        // The base carries no path, not even "/"; the path is added by pairingURL().
        EXPECT_TRUE(c.config.pairingBaseURL()->path().isEmpty());
    }
}

TEST(ConnectionConfigTest, InvalidHostGivesNoURL)
{
    // An unbracketed IPv6 literal does not parse as a URL.
    const ConnectionConfig bad = config("::1", 52731, 52732, ConnectionConfig::Scheme::ws, "/ws");
    EXPECT_FALSE(bad.url().has_value());
    EXPECT_FALSE(bad.pairingBaseURL().has_value());
    // With no base URL to extend, the full pairing URL is empty too, whatever path is asked for.
    EXPECT_FALSE(bad.pairingURL("/pair/hello").has_value());
}

TEST(ConnectionConfigTest, PairingURLDropsOneLeadingSlash)
{
    const ConnectionConfig c = config("192.168.1.20", 52731, 52732, ConnectionConfig::Scheme::ws, "/ws");
    EXPECT_EQ(c.pairingURL("/pair/hello")->toString(), "http://192.168.1.20:52732/pair/hello");
    EXPECT_EQ(c.pairingURL("pair/hello")->toString(), "http://192.168.1.20:52732/pair/hello");
    EXPECT_EQ(c.pairingURL("/pair/hello")->path(), "/pair/hello");
    // Only one slash is dropped: "//pair" becomes "/pair" and is then joined behind a "/", which
    // gives "//pair" again.
    EXPECT_EQ(c.pairingURL("//pair")->path(), "//pair");
}

TEST(ConnectionConfigTest, SchemeFromStringIsExact)
{
    EXPECT_EQ(ConnectionConfig::schemeFromString("ws"), ConnectionConfig::Scheme::ws);
    EXPECT_EQ(ConnectionConfig::schemeFromString("wss"), ConnectionConfig::Scheme::wss);
    // The comparison is case-sensitive, and the HTTP schemes used for pairing are no valid input.
    EXPECT_FALSE(ConnectionConfig::schemeFromString("WS").has_value());
    EXPECT_FALSE(ConnectionConfig::schemeFromString("http").has_value());
}

TEST(ReconnectPolicyTest, DelaysFollowTheSchedule)
{
    // The delay is 1 * 2^attempt, capped at 30: attempt 4 gives 16, and attempt 5 would give 32
    // but gives 30.
    const ReconnectPolicy client{1.0, 2.0, 30.0, 10};
    const double expected[] = {1, 2, 4, 8, 16, 30, 30, 30, 30, 30};
    for (qint64 attempt = 0; attempt < 10; ++attempt)
        EXPECT_DOUBLE_EQ(*client.delay(attempt), expected[attempt]) << attempt;
    // Attempts count from 0, so with a limit of 10 the last one allowed is 9.
    EXPECT_FALSE(client.delay(10).has_value());

    EXPECT_FALSE((ReconnectPolicy{1.0, 2.0, 30.0, 0}).delay(0).has_value());
    // The cap holds for the first delay too: a start of 5 is cut to 3, and a factor of 1 keeps it
    // there.
    const ReconnectPolicy flat{5.0, 1.0, 3.0, 4};
    for (qint64 attempt = 0; attempt < 4; ++attempt)
        EXPECT_DOUBLE_EQ(*flat.delay(attempt), 3.0);
}

TEST(ConnectionErrorTest, DescriptionsAreFixedTexts)
{
    const Error underlying("Test", 7, "T");
    EXPECT_EQ(Error(ConnectionError::sendFailed(underlying)).localizedDescription(), "Send failed: T");
    EXPECT_EQ(Error(ConnectionError::receiveFailed(underlying)).localizedDescription(), "Receive failed: T");
    EXPECT_EQ(ConnectionError::invalidURL().errorDescription(), "Invalid connection URL.");
    EXPECT_EQ(ConnectionError::notConnected().errorDescription(), "Connection is not established.");
    EXPECT_EQ(ConnectionError::timeout().errorDescription(), "Connection timed out.");
    EXPECT_EQ(ConnectionError::closed().errorDescription(), "Connection closed.");

    // A connection error can itself be the cause of another one; the outer text embeds the inner
    // one, and both kinds stay readable.
    const Error wrapped = ConnectionError::sendFailed(Error(ConnectionError::timeout()));
    EXPECT_EQ(wrapped.localizedDescription(), "Send failed: Connection timed out.");
    EXPECT_TRUE(wrapped.isConnectionError(ConnectionError::Kind::sendFailed));
    // The pointer has to be checked before the next line follows it.
    ASSERT_NE(wrapped.connectionError()->underlying(), nullptr);
    EXPECT_TRUE(wrapped.connectionError()->underlying()->isConnectionError(ConnectionError::Kind::timeout));
}

TEST(ConnectionErrorTest, PosixErrorsUseLinuxNumbersAndEnglish)
{
    const Error e = Error::posix(ETIMEDOUT);
    EXPECT_EQ(e.domain(), "POSIX");
    EXPECT_EQ(e.code(), ETIMEDOUT);
    // No full stop here: this is the system's text for ETIMEDOUT, whereas
    // ConnectionError::timeout() has its own text ending in one.
    EXPECT_EQ(e.localizedDescription(), "Connection timed out");
}

TEST(ConnectionStateTest, EqualityComparesPayloads)
{
    EXPECT_EQ(ConnectionState::closed(), ConnectionState::closed(std::nullopt));
    // A null QString is still a payload, so it differs from a closed state that carries no reason
    // at all.
    EXPECT_NE(ConnectionState::closed(), ConnectionState::closed(QString()));
    EXPECT_NE(ConnectionState::closed(QString("")), ConnectionState::closed(QString("x")));
    EXPECT_EQ(ConnectionState::reconnecting(2), ConnectionState::reconnecting(2));
    EXPECT_NE(ConnectionState::reconnecting(1), ConnectionState::reconnecting(2));
    // A default-constructed state is idle.
    EXPECT_EQ(ConnectionState(), ConnectionState::idle());
}

TEST(PassthroughTransformTest, ReturnsItsArgument)
{
    const PassthroughTransform t;
    // The length is given because the data starts with a zero byte, where a plain C string would
    // end: two bytes and the seven of "payload" make 9.
    const QByteArray data("\x00\x01payload", 9);
    EXPECT_EQ(*t.encode(data), data);
    EXPECT_EQ(*t.decode(QByteArray()), QByteArray());
}
