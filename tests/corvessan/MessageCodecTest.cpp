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
    for (const char *data : {"not base64!", "aGVsbG8", "aGVs\nbG8=", "aGVsbG8=\n", "a=bc", "====", "a===", "ab=c",
                             "aGVs=G8=", "aGVsbG8=aGVs", "aGVs====", "aGV-bG8_", "aGVs\u00e9G8=", "aGVs\u0141G8="}) {
        const QByteArray json =
            QByteArray(R"({"type":"output","id":"i","stream":"stdout","data":")")
            + QJsonDocument(QJsonObject{{"d", data}}).toJson(QJsonDocument::Compact).mid(6).chopped(2) + "\"}";
        auto message = MessageCodec::decodeServer(json);
        ASSERT_TRUE(message.ok()) << json.constData();
        EXPECT_TRUE(message->get<ServerMessage::Output>()->data.isEmpty()) << data;
    }
    // Every length, so every padding, and every byte value read back whole,
    // by the quick reader and (a nested value turns it away) the general one.
    QByteArray bytes;
    for (int n = 0; n < 300; ++n) {
        for (const char *tail : {"", R"(,"x":[])"}) {
            const QByteArray json = QByteArray(R"({"type":"output","id":"i","stream":"stdout","data":")")
                                    + bytes.toBase64() + "\"" + tail + "}";
            auto message = MessageCodec::decodeServer(json);
            ASSERT_TRUE(message.ok()) << n;
            EXPECT_EQ(message->get<ServerMessage::Output>()->data, bytes) << n << tail;
        }
        bytes.append(char((n * 167 + 13) & 0xFF));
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

// The text is written without QJsonObject; it must stay what QJsonDocument's
// compact form of the same object gives, byte for byte (sorted keys, Qt's
// escapes and number forms), so that nothing changes on the wire.
TEST(MessageCodec, TextIsTheCompactQtJsonOfTheSameObject)
{
    const QString texts[] = {
        "",
        "plain /path?x=1&y=2",
        "quote \" backslash \\ slash /",
        QString::fromUtf8("\b\f\n\r\t\x01\x1f\x7f end"),
        QString::fromUtf8("ü 中文 €"),
        QString::fromUtf8("emoji \xF0\x9F\x98\x80 pair"),
        QString(QChar(0xD83D)) + "lone high",
        "lone low" + QString(QChar(0xDE00)),
        QString(QChar(0xD83D)) + QString(QChar(0xD83D)) + QString(QChar(0xDE00)),
        QString(QChar(0xFFFF)) + QString(QChar(0x0800)) + QString(QChar(0x07FF)),
    };
    const double numbers[] = {10,           0.5,    -0.0,       1e15,
                              -9e15,        9.1e15, 9.2e18,     -9223372036854775808.0,
                              1e21,         1e-7,   123456.789, 1.7976931348623157e308,
                              1766745600.25};
    const QByteArray bytes[] = {QByteArray(), "a", "ab", "abc", hex("00ff10fbff"), QByteArray(1000, '\xfe')};

    auto same = [](const Result<QByteArray, MessageError> &ours, const QJsonObject &object) {
        ASSERT_TRUE(ours.ok());
        EXPECT_EQ(*ours, QJsonDocument(object).toJson(QJsonDocument::Compact));
    };
    auto base64 = [](const QByteArray &data) { return QString::fromLatin1(data.toBase64()); };
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        same(MessageCodec::encode(ClientMessage::exec(text, "cmd " + text, 5)),
             {{"type", "exec"}, {"id", text}, {"cmd", "cmd " + text}, {"timeout", 5}});
        same(MessageCodec::encode(ClientMessage::cancel(text)), {{"type", "cancel"}, {"id", text}});
        same(MessageCodec::encode(ServerMessage::done(text, -1, text)),
             {{"type", "done"}, {"id", text}, {"exit", -1}, {"cwd", text}});
        same(MessageCodec::encode(ServerMessage::error(text, text)),
             {{"type", "error"}, {"id", text}, {"message", text}});
        same(MessageCodec::encode(ServerMessage::cwd(text)), {{"type", "cwd"}, {"path", text}});
    }
    for (double number : numbers) {
        SCOPED_TRACE(number);
        same(MessageCodec::encode(ClientMessage::exec("i", "c", number)),
             {{"type", "exec"}, {"id", "i"}, {"cmd", "c"}, {"timeout", number}});
        same(MessageCodec::encode(ServerMessage::pong(at(number))),
             {{"type", "pong"}, {"timestamp", secondsSince1970(at(number))}});
    }
    for (const QByteArray &data : bytes) {
        SCOPED_TRACE(data.size());
        same(MessageCodec::encode(ServerMessage::output("i", ServerMessage::Stream::Stdout, data)),
             {{"type", "output"}, {"id", "i"}, {"stream", "stdout"}, {"data", base64(data)}});
        same(MessageCodec::encode(ClientMessage::custom("client-auth", data)),
             {{"type", "custom"}, {"customType", "client-auth"}, {"payload", base64(data)}});
        same(MessageCodec::encode(ServerMessage::custom("server-challenge", data)),
             {{"type", "custom"}, {"customType", "server-challenge"}, {"payload", base64(data)}});
    }
    same(MessageCodec::encode(ServerMessage::done("i", -2147483647 - 1, "/")),
         {{"type", "done"}, {"id", "i"}, {"exit", qint64(-2147483647 - 1)}, {"cwd", "/"}});
    same(MessageCodec::encode(ServerMessage::error(std::nullopt, "m")), {{"type", "error"}, {"message", "m"}});

    // Into a buffer that held a longer text before: the same text.
    QByteArray buffer(4096, 'x');
    const ClientMessage cancel = ClientMessage::cancel("id-1");
    ASSERT_TRUE(MessageCodec::encodeInto(cancel, buffer).ok());
    EXPECT_EQ(buffer, *MessageCodec::encode(cancel));
    ASSERT_FALSE(MessageCodec::encodeInto(ClientMessage::exec("i", "c", std::nan("")), buffer).ok());
    EXPECT_EQ(buffer, *MessageCodec::encode(cancel)); // left as it was
}

// Peers write JSON their own way (spacing, key order, escapes, unknown keys,
// raw UTF-8): every form reads as the same message, whether the quick reader
// takes it or leaves it to the general one.
TEST(MessageCodec, EveryJsonFormReadsAsTheSameMessage)
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    struct ServerCase {
        const char *json;
        ServerMessage expected;
    } servers[] = {
        {R"({"data":"aGk=","id":"i","stream":"stdout","type":"output"})",
         ServerMessage::output("i", ServerMessage::Stream::Stdout, "hi")},
        {" \t\r\n{ \"type\" : \"output\" ,\n \"stream\":\"stderr\", \"id\":\"i\",\"data\":\"aGk\\/Pz8=\" } \n",
         ServerMessage::output("i", ServerMessage::Stream::Stderr, "hi???")},
        {R"({"type":"output","id":"i","stream":"stdout","data":"aGk=","extra":{"a":[1,2,{"b":null}]},"more":[]})",
         ServerMessage::output("i", ServerMessage::Stream::Stdout, "hi")},
        {R"({"type":"output","id":"i","stream":"stdout","data":"aGk=","t":true,"f":false,"n":null,"x":-1.5e-3})",
         ServerMessage::output("i", ServerMessage::Stream::Stdout, "hi")},
        {R"({"type":"output","id":"i","stream":"std\u0065rr","d\u0061ta":"aGk="})",
         ServerMessage::output("i", ServerMessage::Stream::Stderr, "hi")},
        {R"({"type":"done","id":"\"\\\/\b\f\n\r\t\u0041\u00fc\u4e2d","exit":7,"cwd":"/"})",
         ServerMessage::done(QString::fromUtf8("\"\\/\b\f\n\r\tAü中"), 7, "/")},
        {R"({"type":"done","id":"\ud83d\ude00","exit":0,"cwd":"/"})", ServerMessage::done(emoji, 0, "/")},
        {"{\"type\":\"done\",\"id\":\"\xF0\x9F\x98\x80 \xC3\xBC\",\"exit\":0,\"cwd\":\"/\"}",
         ServerMessage::done(emoji + QString::fromUtf8(" ü"), 0, "/")},
        {R"({"type":"done","id":"i","exit":1.0,"cwd":"/"})", ServerMessage::done("i", 1, "/")},
        {R"({"type":"done","id":"i","exit":-2e1,"cwd":"/"})", ServerMessage::done("i", -20, "/")},
        {R"({"type":"done","id":"i","exit":-0,"cwd":"/"})", ServerMessage::done("i", 0, "/")},
        {R"({"type":"done","id":"i","exit":-2147483648,"cwd":"/"})", ServerMessage::done("i", -2147483647 - 1, "/")},
        {R"({"type":"error","message":"m","id":null})", ServerMessage::error(std::nullopt, "m")},
        {R"({"type":"error","message":"","id":""})", ServerMessage::error(QString(""), "")},
        {R"({"type":"pong","timestamp":1.5e0})", ServerMessage::pong(at(1.5))},
        {R"({"type":"pong","timestamp":1766745600})", ServerMessage::pong(at(1766745600))},
        {R"({"type":"cwd","path":"\/home\/a b"})", ServerMessage::cwd("/home/a b")},
        {R"({"type":"custom","customType":"server-challenge","payload":"AP8Q"})",
         ServerMessage::custom("server-challenge", hex("00ff10"))},
        {R"({"type":"custom","customType":"c","payload":"not base64"})", ServerMessage::custom("c", {})},
        {R"({"type":"custom","customType":"c","payload":"AP8\u0051"})", ServerMessage::custom("c", hex("00ff10"))},
    };
    for (const ServerCase &c : servers) {
        auto message = MessageCodec::decodeServer(c.json);
        ASSERT_TRUE(message.ok()) << c.json << " -> " << message.error().errorDescription().toStdString();
        EXPECT_EQ(*message, c.expected) << c.json;
    }

    struct ClientCase {
        const char *json;
        ClientMessage expected;
    } clients[] = {
        {R"({"cmd":"ls -la","id":"i","timeout":10,"type":"exec"})", ClientMessage::exec("i", "ls -la", 10)},
        {R"({"type":"exec","timeout":0.25,"cmd":"printf '%s\n' \"a\"","id":"i"})",
         ClientMessage::exec("i", "printf '%s\n' \"a\"", 0.25)},
        {R"({"type":"exec","timeout":12345678901234567890,"cmd":"c","id":"i"})",
         ClientMessage::exec("i", "c", 12345678901234567890.0)},
        {"{\"type\":\"exec\",\"timeout\":1,\"cmd\":\"echo \xE4\xB8\xAD\",\"id\":\"i\"}",
         ClientMessage::exec("i", QString::fromUtf8("echo 中"), 1)},
        {R"({"type":"cancel","id":"i"})", ClientMessage::cancel("i")},
        {R"({"type":"ping","timestamp":-5})", ClientMessage::ping(at(-5))},
        {R"({"type":"custom","customType":"client-auth","payload":""})", ClientMessage::custom("client-auth", {})},
    };
    for (const ClientCase &c : clients) {
        auto message = MessageCodec::decodeClient(c.json);
        ASSERT_TRUE(message.ok()) << c.json << " -> " << message.error().errorDescription().toStdString();
        EXPECT_EQ(*message, c.expected) << c.json;
    }
}

// Texts that only look close to a message keep failing with the general
// reader's words.
TEST(MessageCodec, NearMissesFailAsBefore)
{
    const char *server[] = {
        R"({"type":"done","id":"i","exit":01,"cwd":"/"})",
        R"({"type":"done","id":"i","exit":+1,"cwd":"/"})",
        R"({"type":"done","id":"i","exit":1e999,"cwd":"/"})",
        R"({"type":"done","id":"i","exit":true,"cwd":"/"})",
        R"({"type":"output","id":"i","stream":"stdout","data":"aGk="} x)",
        R"({"type":"output","id":"i","stream":"stdout","data":"aGk=",})",
        R"({"type":"output","id":"i","stream":"stdout","data":"a\u12"})",
        R"({'type':'cwd','path':'/'})",
        R"({"type":"cwd","path":"/")",
        R"({"type":"cwd"})",
        R"({"type":"cwd","path":null})",
        R"({"type":"ping","timestamp":1})",
    };
    for (const char *json : server) {
        auto message = MessageCodec::decodeServer(json);
        EXPECT_FALSE(message.ok()) << json;
        if (!message.ok()) {
            EXPECT_TRUE(message.error().errorDescription().startsWith("Message decode failed: ")) << json;
        }
    }
    auto stream = MessageCodec::decodeServer(R"({"type":"output","id":"i","stream":"stdin","data":""})");
    ASSERT_FALSE(stream.ok());
    EXPECT_EQ(stream.error().errorDescription(),
              "Message decode failed: The data is corrupted: \"stream\" is neither stdout nor stderr.");
    auto missing = MessageCodec::decodeClient(R"({"type":"exec","id":"i","cmd":"c"})");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().errorDescription(), "Message decode failed: No value for the required key \"timeout\".");
}
