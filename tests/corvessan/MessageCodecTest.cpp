#include "TestBytes.h"

#include "corvessan/MessageCodec.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace corvessan;
using namespace std::chrono;

namespace {

QJsonObject asObject(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

QStringList keysOf(const QByteArray &json)
{
    QStringList keys = asObject(json).keys();
    keys.sort();
    return keys;
}

TimePoint at(double seconds)
{
    return *timePointFromSeconds(seconds);
}

} // namespace

TEST(MessageCodec, EveryMessageRoundTripsWithItsKeysAndFrameType)
{
    struct ClientCase {
        ClientMessage message;
        QStringList keys;
        FrameType frameType;
    } clients[] = {
        {ClientMessage::exec("id-1", "ls -la", 10), {"cmd", "id", "timeout", "type"}, FrameType::Exec},
        {ClientMessage::cancel("id-1"), {"id", "type"}, FrameType::Cancel},
        {ClientMessage::ping(at(1766745600.25)), {"timestamp", "type"}, FrameType::Ping},
        {ClientMessage::custom("client-auth", hex("00ff10")), {"customType", "payload", "type"}, FrameType::Handshake},
    };
    for (const ClientCase &c : clients) {
        auto json = MessageCodec::encode(c.message);
        ASSERT_TRUE(json.ok());
        EXPECT_EQ(keysOf(*json), c.keys) << json->constData();
        EXPECT_EQ(c.message.frameType(), c.frameType);
        auto back = MessageCodec::decodeClient(*json);
        ASSERT_TRUE(back.ok()) << json->constData();
        EXPECT_EQ(*back, c.message) << json->constData();
    }

    struct ServerCase {
        ServerMessage message;
        QStringList keys;
        FrameType frameType;
    } servers[] = {
        {ServerMessage::output("a", ServerMessage::Stream::Stderr, "\x1b[31mred\n"),
         {"data", "id", "stream", "type"},
         FrameType::Output},
        {ServerMessage::done("a", -2147483647 - 1, "/tmp"), {"cwd", "exit", "id", "type"}, FrameType::Done},
        {ServerMessage::error(QString("a"), "boom"), {"id", "message", "type"}, FrameType::Error},
        {ServerMessage::error(std::nullopt, "boom"), {"message", "type"}, FrameType::Error},
        {ServerMessage::pong(at(0)), {"timestamp", "type"}, FrameType::Pong},
        {ServerMessage::cwd("/home/ü"), {"path", "type"}, FrameType::Cwd},
        {ServerMessage::custom("server-challenge", {}), {"customType", "payload", "type"}, FrameType::Handshake},
    };
    for (const ServerCase &c : servers) {
        auto json = MessageCodec::encode(c.message);
        ASSERT_TRUE(json.ok());
        EXPECT_EQ(keysOf(*json), c.keys) << json->constData();
        EXPECT_EQ(c.message.frameType(), c.frameType);
        auto back = MessageCodec::decodeServer(*json);
        ASSERT_TRUE(back.ok()) << json->constData();
        EXPECT_EQ(*back, c.message) << json->constData();
    }
}

TEST(MessageCodec, ValueForms)
{
    auto exec = MessageCodec::encode(ClientMessage::exec("x", "echo", 10));
    EXPECT_EQ(asObject(*exec).value("type").toString(), "exec");
    EXPECT_EQ(asObject(*exec).value("timeout").toDouble(), 10.0);
    EXPECT_FALSE(exec->contains(' ')); // compact

    auto output = MessageCodec::encode(ServerMessage::output("x", ServerMessage::Stream::Stdout, "hello?>"));
    EXPECT_EQ(asObject(*output).value("data").toString(), "aGVsbG8/Pg==");
    EXPECT_EQ(asObject(*output).value("stream").toString(), "stdout");

    auto custom = MessageCodec::encode(ClientMessage::custom("t", {}));
    EXPECT_EQ(asObject(*custom).value("payload").toString(), "");
    EXPECT_EQ(asObject(*custom).value("customType").toString(), "t");

    auto ping = MessageCodec::decodeClient(R"({"type":"ping","timestamp":0})");
    ASSERT_TRUE(ping.ok());
    EXPECT_EQ(ping->get<ClientMessage::Ping>()->timestamp, TimePoint{});
    auto fraction = MessageCodec::decodeServer(R"({"type":"pong","timestamp":1.5})");
    ASSERT_TRUE(fraction.ok());
    EXPECT_EQ(fraction->get<ServerMessage::Pong>()->timestamp.time_since_epoch(), milliseconds(1500));
}

TEST(MessageCodec, LenientAndMissingFields)
{
    // A missing or null error id is no id; unknown keys are ignored.
    for (const char *json :
         {R"({"type":"error","message":"m"})", R"({"type":"error","id":null,"message":"m","x":1})"}) {
        auto message = MessageCodec::decodeServer(json);
        ASSERT_TRUE(message.ok()) << json;
        EXPECT_EQ(*message, ServerMessage::error(std::nullopt, "m"));
    }
    // Base64 that is not valid reads as empty bytes.
    for (const char *data : {"not base64!", "aGVsbG8", "aGVs\nbG8=", "aGVsbG8=\n", "a=bc", "===="}) {
        const QByteArray json =
            QByteArray(R"({"type":"output","id":"i","stream":"stdout","data":")")
            + QJsonDocument(QJsonObject{{"d", data}}).toJson(QJsonDocument::Compact).mid(6).chopped(2) + "\"}";
        auto message = MessageCodec::decodeServer(json);
        ASSERT_TRUE(message.ok()) << json.constData();
        EXPECT_TRUE(message->get<ServerMessage::Output>()->data.isEmpty()) << data;
    }
}

TEST(MessageCodec, DecodeFailures)
{
    struct Case {
        const char *json;
        bool server;
    } cases[] = {
        {R"({"type":"exec","id":"i","cmd":"c"})", false},                // missing timeout
        {R"({"type":"exec","id":"i","cmd":"c","timeout":"10"})", false}, // wrong type
        {R"({"type":"exec","id":1,"cmd":"c","timeout":10})", false},     // wrong type
        {R"({"type":7,"id":"i"})", false},                               // non-string type
        {R"({"id":"i"})", false},                                        // no type
        {R"(["type","exec"])", false},                                   // not an object
        {R"({"type":"exec",)", false},                                   // not JSON
        {"", true},
        {R"({"type":"output","id":"i","stream":"stdin","data":""})", true}, // bad stream
        {R"({"type":"done","id":"i","exit":2147483648,"cwd":"/"})", true},  // outside 32 bits
        {R"({"type":"done","id":"i","exit":-2147483649,"cwd":"/"})", true},
        {R"({"type":"done","id":"i","exit":1.5,"cwd":"/"})", true},
        {R"({"type":"done","id":"i","exit":1e30,"cwd":"/"})", true},
        {R"({"type":"error","id":5,"message":"m"})", true},
        {R"({"type":"error"})", true},
    };
    for (const Case &c : cases) {
        const QString description = c.server ? (MessageCodec::decodeServer(c.json).ok()
                                                    ? QString()
                                                    : MessageCodec::decodeServer(c.json).error().errorDescription())
                                             : (MessageCodec::decodeClient(c.json).ok()
                                                    ? QString()
                                                    : MessageCodec::decodeClient(c.json).error().errorDescription());
        EXPECT_TRUE(description.startsWith("Message decode failed: ")) << c.json << " -> " << description.toStdString();
    }
    auto exact = MessageCodec::decodeServer(R"({"type":"done","id":"i","exit":2147483647,"cwd":"/"})");
    ASSERT_TRUE(exact.ok());
    EXPECT_EQ(exact->get<ServerMessage::Done>()->exit, 2147483647);
}

TEST(MessageCodec, UnknownTypesPerSide)
{
    auto server = MessageCodec::decodeServer(R"({"type":"exec","id":"i","cmd":"c","timeout":1})");
    ASSERT_FALSE(server.ok());
    EXPECT_EQ(server.error().kind, MessageError::Kind::DecodeFailed);
    EXPECT_EQ(server.error().typeName, QString("exec"));
    EXPECT_EQ(server.error().errorDescription(), "Message decode failed: Unknown message type: exec");

    auto client = MessageCodec::decodeClient(R"({"type":"output","id":"i","stream":"stdout","data":""})");
    ASSERT_FALSE(client.ok());
    EXPECT_EQ(client.error().errorDescription(), "Message decode failed: Unknown message type: output");

    EXPECT_EQ(MessageError::mismatchedFrameType(FrameType::Cancel, FrameType::Exec).errorDescription(),
              "Mismatched frame type: expected cancel, got exec");
}

TEST(MessageCodec, NonFiniteNumbersCannotBeEncoded)
{
    const double values[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()};
    for (double value : values) {
        auto exec = MessageCodec::encode(ClientMessage::exec("i", "c", value));
        ASSERT_FALSE(exec.ok());
        EXPECT_EQ(exec.error().kind, MessageError::Kind::EncodeFailed);
        EXPECT_TRUE(exec.error().errorDescription().startsWith("Message encode failed: "));
    }
}

// A peer's clock may say anything: every finite timestamp reads, the ones
// beyond the clock's range as its nearest end; only non-finite text fails.
TEST(MessageCodec, AnyFiniteTimestampDecodes)
{
    struct Case {
        const char *json;
        TimePoint expected;
    } cases[] = {
        {R"({"type":"ping","timestamp":1e300})", TimePoint::max()},
        {R"({"type":"ping","timestamp":-1e300})", TimePoint::min()},
        {R"({"type":"ping","timestamp":-5})", at(-5)},
        {R"({"type":"ping","timestamp":0})", at(0)},
    };
    for (const Case &c : cases) {
        auto message = MessageCodec::decodeClient(c.json);
        ASSERT_TRUE(message.ok()) << c.json;
        EXPECT_EQ(message->get<ClientMessage::Ping>()->timestamp, c.expected) << c.json;
    }
    auto pong = MessageCodec::decodeServer(R"({"type":"pong","timestamp":1e19})");
    ASSERT_TRUE(pong.ok());
    EXPECT_EQ(pong->get<ServerMessage::Pong>()->timestamp, TimePoint::max());
}
