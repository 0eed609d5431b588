/*
 * Checks the WebSocket framing and handshake functions on byte arrays held in memory. The frame
 * tests build wire bytes with small helpers, feed them to a FrameReader and compare its events and
 * failure code, flattened to strings, with a table. Header writing, masking and UTF-8 checking are
 * tested as plain functions. The handshake tests start from one good request or answer and change
 * one thing at a time to see it refused. Each test builds its own readers and data, so none
 * depends on another having run.
 */
#include "NetTestSupport.h"

#include "velmorane/WebSocketFrame.h"
#include "velmorane/WebSocketHandshake.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace velmorane::ws;

namespace {

// The defaults give a complete masked frame, the form a host expects from a client. An empty mask
// gives an unmasked one, the form a client expects from a host. A lengthBytes of 2 forces the
// 16-bit length field even on a payload short enough for the 7-bit one.
QByteArray frame(quint8 opcode, const QByteArray &payload, bool fin = true, QByteArray mask = "\x11\x22\x33\x44",
                 int lengthBytes = 0, quint8 rsv = 0)
{
    return velmorane::test::peerFrame(opcode, payload, fin, mask, lengthBytes, rsv);
}

QByteArray code(quint16 value)
{
    // High byte first, as on the wire: 1000 is 0x03e8 and becomes 03 e8. The explicit size of 2
    // keeps a zero byte from ending the array early.
    const char bytes[2] = {char(value >> 8), char(value & 0xff)};
    return QByteArray(bytes, 2);
}

std::string describe(const FrameEvent &e)
{
    // Text and binary share one event kind and differ only in the flag, so the prefix is what lets
    // a table row tell them apart. For a close, the payload is the reason without its two code
    // bytes.
    switch (e.kind) {
    case FrameEvent::Kind::message:
        return (e.text ? "text:" : "binary:") + e.payload.toStdString();
    case FrameEvent::Kind::ping:
        return "ping:" + e.payload.toStdString();
    case FrameEvent::Kind::pong:
        return "pong:" + e.payload.toStdString();
    case FrameEvent::Kind::close:
        return "close:" + std::to_string(e.code) + ":" + e.payload.toStdString();
    }
    // Reached only if kind holds none of the values above.
    return {};
}

// What a reader makes of `bytes`: its events, then "fail:<code>" if it failed.
std::vector<std::string> readAll(Role role, const QByteArray &bytes, qsizetype step, quint64 limit)
{
    FrameReader reader(role, limit);
    std::vector<std::string> seen;
    qsizetype at = 0;
    while (at < bytes.size() && !reader.failed()) {
        // feed() may take fewer bytes than offered, so the position moves by what it returns. The
        // loop relies on each call either making progress or failing; a reader that returned 0
        // without failing would keep it spinning.
        at += reader.feed(bytes.constData() + at, std::min(step, bytes.size() - at));
        // Taken after every feed, because one buffer can hold several frames: the zero-length case
        // passes two messages at once and expects both events, in order.
        if (auto event = reader.take())
            seen.push_back(describe(*event));
    }
    // Comes last, so events completed before the fault stay in the result ahead of the failure.
    if (reader.failed())
        seen.push_back("fail:" + std::to_string(reader.failCode()));
    return seen;
}

// One row of the reader table: the bytes a peer sends, the side reading them, and the strings
// readAll() must return.
struct ReaderCase {
    const char *name;
    Role role;
    QByteArray bytes;
    std::vector<std::string> expected;
};

} // namespace

TEST(WebSocketFrameTest, ReaderTableWholeAndByteByByte)
{
    const QByteArray none; // unmasked
    // The limit counts the whole message, not one frame: fragments of 600 and 400 bytes make
    // exactly 1000 and pass, while 600 and 401 make 1001 and fail with 1009.
    const quint64 limit = 1000;
    const QByteArray large(70000, 'L');
    // Some rows depend on state kept between frames. The fragmented text splits the two-byte
    // character c3 a9 across frames, so UTF-8 can't be judged per fragment, and the ping between
    // them must come out first without disturbing the message. A close in mid-message drops the
    // unfinished part. An empty close is reported as 1005, yet a peer that sends 1005 itself is
    // failed.
    const std::vector<ReaderCase> cases = {
        {"masked binary at the host", Role::host, frame(2, "hi"), {"binary:hi"}},
        {"unmasked binary at the client", Role::client, frame(2, "hi", true, none), {"binary:hi"}},
        {"zero-length message", Role::host, frame(2, "") + frame(2, "x"), {"binary:", "binary:x"}},
        {"16-bit length",
         Role::client,
         frame(2, QByteArray(300, 'm'), true, none),
         {"binary:" + std::string(300, 'm')}},
        {"ping between fragments of a text",
         Role::host,
         frame(1, "h\xc3", false) + frame(9, "P") + frame(0, "\xa9llo"),
         {"ping:P", "text:h\xc3\xa9llo"}},
        {"pong", Role::client, frame(10, "pp", true, none), {"pong:pp"}},
        {"close mid-message", Role::host, frame(2, "a", false) + frame(8, code(1000) + "bye"), {"close:1000:bye"}},
        {"close without a code", Role::host, frame(8, ""), {"close:1005:"}},
        {"reserved bits", Role::host, frame(2, "x", true, "\x01\x02\x03\x04", 0, 0x40), {"fail:1002"}},
        {"reserved opcode", Role::host, frame(3, "x"), {"fail:1002"}},
        {"unmasked frame at the host", Role::host, frame(2, "x", true, none), {"fail:1002"}},
        {"masked frame at the client", Role::client, frame(2, "x"), {"fail:1002"}},
        {"control frame over 125 bytes", Role::host, frame(9, QByteArray(126, 'p')), {"fail:1002"}},
        {"fragmented control frame", Role::host, frame(9, "p", false), {"fail:1002"}},
        {"continuation with nothing to continue", Role::host, frame(0, "x"), {"fail:1002"}},
        {"new message inside a fragmented one", Role::host, frame(2, "a", false) + frame(2, "b"), {"fail:1002"}},
        {"length not in its shortest form", Role::host, frame(2, "short", true, "\x01\x02\x03\x04", 2), {"fail:1002"}},
        {"64-bit length with the top bit set",
         Role::client,
         QByteArray("\x82\x7f\x80\x00\x00\x00\x00\x00\x00\x00", 10) + "abcd",
         {"fail:1002"}},
        {"text that is not UTF-8", Role::host, frame(1, "\xff\xfe"), {"fail:1007"}},
        {"close code 1 byte", Role::host, frame(8, "\x03"), {"fail:1002"}},
        {"close code not allowed on the wire", Role::host, frame(8, code(1005)), {"fail:1002"}},
        {"close reason not UTF-8", Role::host, frame(8, code(1000) + "\xc3"), {"fail:1007"}},
        {"one frame over the limit", Role::host, frame(2, QByteArray(1001, 'b')), {"fail:1009"}},
        {"fragments over the limit",
         Role::host,
         frame(2, QByteArray(600, 'b'), false) + frame(0, QByteArray(401, 'b')),
         {"fail:1009"}},
        {"just at the limit, in fragments",
         Role::host,
         frame(2, QByteArray(600, 'b'), false) + frame(0, QByteArray(400, 'b')),
         {"binary:" + std::string(1000, 'b')}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(readAll(c.role, c.bytes, c.bytes.size(), limit), c.expected) << c.name << " (whole)";
        // A step of 1 splits every header, length field, mask and character, so the reader has to
        // carry partial state over between calls.
        EXPECT_EQ(readAll(c.role, c.bytes, 1, limit), c.expected) << c.name << " (byte by byte)";
    }
    // A 64-bit length, straight into the message through the payload space.
    const QByteArray big = frame(2, large, true, none);
    // Needs its own limit, since the 70000-byte payload is far above the table's 1000.
    FrameReader reader(Role::client, 100000);
    // The header alone: two bytes plus an eight-byte length, because 70000 doesn't fit in 16 bits,
    // and no mask.
    ASSERT_EQ(reader.feed(big.constData(), 10), 10);
    const std::span<char> space = reader.payloadSpace();
    // Must stop the test on a mismatch, because the copy below takes its size from the span and
    // would otherwise read past the end of big.
    ASSERT_EQ(space.size(), size_t(large.size()));
    std::memcpy(space.data(), big.constData() + 10, space.size());
    // The reader can't see bytes written directly into its buffer; the message counts as complete
    // only once they are committed.
    reader.commitPayload(qsizetype(space.size()));
    auto event = reader.take();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->payload, large);
    // A fault is sticky.
    FrameReader failed(Role::host, limit);
    const QByteArray bad = frame(2, "x", true, none) + frame(2, "y");
    // The missing mask bit shows in the second header byte, so the reader stops there and consumes
    // neither the payload nor the valid frame behind it.
    EXPECT_EQ(failed.feed(bad.constData(), bad.size()), 2);
    EXPECT_TRUE(failed.failed());
    EXPECT_EQ(failed.feed(bad.constData(), bad.size()), 0);
}

TEST(WebSocketFrameTest, HeadersMaskingAndUtf8)
{
    char header[maxHeaderSize];
    const quint8 mask[4] = {1, 2, 3, 4};
    // The lengths sit on both sides of each change of form: 125 is the last to fit the second
    // byte, 126 to 65535 use the marker 7e and two bytes, and 65536 needs 7f and eight bytes. With
    // a mask, the top bit of the second byte is set, so length 5 becomes 85, and the four mask
    // bytes follow.
    const struct {
        quint64 length;
        const quint8 *mask;
        QByteArray expected;
    } headers[] = {
        {0, nullptr, QByteArray("\x82\x00", 2)},
        {125, nullptr, QByteArray("\x82\x7d", 2)},
        {126, nullptr, QByteArray("\x82\x7e\x00\x7e", 4)},
        {65535, nullptr, QByteArray("\x82\x7e\xff\xff", 4)},
        {65536, nullptr, QByteArray("\x82\x7f\x00\x00\x00\x00\x00\x01\x00\x00", 10)},
        {5, mask, QByteArray("\x82\x85\x01\x02\x03\x04", 6)},
    };
    for (const auto &h : headers)
        EXPECT_EQ(QByteArray(header, writeHeader(header, Opcode::binary, h.length, h.mask)), h.expected) << h.length;

    // Masking from any phase matches byte-wise XOR, and undoes itself.
    QByteArray data(37, '\0');
    // The values wrap at 256, so index 20 gives 260 and is stored as 4. The length of 37 is no
    // multiple of 4 or 8, which leaves a tail for code that masks in larger steps.
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 13);
    // The phase is the offset into the mask at which the data starts. With phase 3 the first byte
    // uses mask[3] and the next wraps round to mask[0], as when a payload is unmasked in pieces.
    for (quint64 phase : {0, 1, 3}) {
        QByteArray masked = data;
        applyMask(masked.data(), masked.size(), mask, phase);
        for (int i = 0; i < data.size(); ++i)
            ASSERT_EQ(quint8(masked[i]), quint8(data[i]) ^ mask[(phase + i) % 4]) << phase << " " << i;
        applyMask(masked.data(), masked.size(), mask, phase);
        EXPECT_EQ(masked, data);
    }

    // The second row holds valid sequences of two, three and four bytes. The cut-short row puts
    // its lone lead byte right after eight ASCII bytes, and the last row is a continuation byte
    // with nothing before it.
    const struct {
        QByteArray text;
        bool valid;
    } texts[] = {
        {"plain ascii, longer than eight bytes", true},
        {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", true},
        {"\xc0\xaf", false},         // overlong
        {"\xe0\x80\xaf", false},     // overlong
        {"\xed\xa0\x80", false},     // surrogate
        {"\xf4\x90\x80\x80", false}, // above U+10FFFF
        {"abcdefgh\xc3", false},     // cut short
        {"\x80", false},
    };
    for (const auto &t : texts)
        EXPECT_EQ(isValidUtf8(t.text.constData(), t.text.size()), t.valid) << t.text.toHex().toStdString();
}

TEST(WebSocketHandshakeTest, HostAcceptsAGoodRequestAndRefusesBadOnes)
{
    const QByteArray good = "GET /ws HTTP/1.1\r\nHost: 127.0.0.1:5\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    // The extra byte stands for the start of a first frame arriving with the request. It must stay
    // out of consumed, so that the caller can pass it on to a frame reader.
    auto accepted = readClientRequest(good + "\x81");
    ASSERT_EQ(accepted.kind, HandshakeOutcome::Kind::accepted);
    EXPECT_EQ(accepted.consumed, good.size());
    EXPECT_EQ(accepted.reply, "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
    // Without the final newline the header block has no end yet, which means waiting for more, not
    // refusing.
    EXPECT_EQ(readClientRequest(good.left(good.size() - 1)).kind, HandshakeOutcome::Kind::incomplete);
    auto other = good;
    // Connection is a comma-separated list compared without regard to case, so upgrade may stand
    // beside other tokens.
    EXPECT_EQ(readClientRequest(other.replace("Connection: Upgrade", "Connection: keep-alive, upgrade")).kind,
              HandshakeOutcome::Kind::accepted);

    const QByteArray badRequest = "HTTP/1.1 400 Bad Request\r\n\r\n";
    // Each row swaps one piece of the good request for another. Only the wrong version gets a
    // reply naming the supported one; the others get the bare 400. The eight-character key is too
    // short to hold the 16 bytes a key must decode to.
    const struct {
        const char *from;
        const char *to;
        QByteArray reply;
    } refusals[] = {
        {"Sec-WebSocket-Version: 13", "Sec-WebSocket-Version: 8",
         "HTTP/1.1 400 Bad Request\r\nSec-WebSocket-Version: 13\r\n\r\n"},
        {"dGhlIHNhbXBsZSBub25jZQ==", "c2hvcnQ=", badRequest},
        {"dGhlIHNhbXBsZSBub25jZQ==", "not base64 at all!!!!!!!", badRequest},
        {"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n", "", badRequest},
        {"Upgrade: websocket\r\n", "", badRequest},
        {"Connection: Upgrade", "Connection: keep-alive", badRequest},
        {"GET", "POST", badRequest},
        {"HTTP/1.1\r\n", "HTTP/1.0\r\n", badRequest},
        {"Host: 127.0.0.1:5\r\n", "", badRequest},
    };
    for (const auto &r : refusals) {
        QByteArray request = good;
        // A search text that no longer matched the good request would leave it unchanged, and the
        // row would then fail by being accepted.
        request.replace(r.from, r.to);
        auto outcome = readClientRequest(request);
        EXPECT_EQ(outcome.kind, HandshakeOutcome::Kind::refused) << r.to;
        EXPECT_EQ(outcome.reply, r.reply) << r.to;
    }
    // Past the size limit, a block without an end is refused instead of reported as incomplete,
    // which bounds how much a caller has to buffer.
    EXPECT_EQ(readClientRequest(QByteArray(maxHeaderBlock + 1, 'x')).kind, HandshakeOutcome::Kind::refused);
}

TEST(WebSocketHandshakeTest, ClientRequestsWithAFreshKeyAndChecksTheAnswer)
{
    const QByteArray key = newClientKey();
    // Sixteen bytes in base64 take 24 characters, padding included.
    EXPECT_EQ(key.size(), 24);
    EXPECT_EQ(QByteArray::fromBase64(key).size(), 16);
    EXPECT_NE(newClientKey(), key);

    // The same header lines, in the same order, as Qt's own client sends.
    EXPECT_EQ(clientRequest(QUrl("ws://127.0.0.1:52731/ws"), "KEY"),
              "GET /ws HTTP/1.1\r\nHost: 127.0.0.1:52731\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Key: KEY\r\nSec-WebSocket-Version: 13\r\n\r\n");
    // An IPv6 address keeps its brackets in Host, so its colons can't be confused with the one
    // before the port.
    EXPECT_TRUE(clientRequest(QUrl("ws://[::1]:5/ws"), "K").contains("\r\nHost: [::1]:5\r\n"));
    // A URL without a path must still ask for "/", since the request line can't leave the target
    // empty.
    EXPECT_TRUE(clientRequest(QUrl("wss://h:7"), "K").startsWith("GET / HTTP/1.1\r\nHost: h:7\r\n"));

    const QByteArray answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Accept: "
                              + acceptKey(key) + "\r\n\r\n";
    auto outcome = readServerResponse(answer + "\x82\x00", key);
    ASSERT_EQ(outcome.kind, HandshakeOutcome::Kind::accepted);
    EXPECT_EQ(outcome.consumed, answer.size());
    EXPECT_EQ(readServerResponse(answer.left(answer.size() - 2), key).kind, HandshakeOutcome::Kind::incomplete);
    // The accept value is derived from the key that was sent, so a correct answer to one key is
    // refused for another.
    EXPECT_EQ(readServerResponse(answer, newClientKey()).kind, HandshakeOutcome::Kind::refused);
    // Edits a fresh copy of the good answer on each call, so the changes don't add up.
    auto refusedWith = [&](const char *from, const char *to) {
        QByteArray changed = answer;
        return readServerResponse(changed.replace(from, to), key).kind == HandshakeOutcome::Kind::refused;
    };
    EXPECT_TRUE(refusedWith("101 Switching Protocols", "404 Not Found"));
    EXPECT_TRUE(refusedWith("Upgrade: websocket\r\n", ""));
    // The request above offers neither extensions nor a subprotocol, so an answer that selects one
    // has to be refused.
    EXPECT_TRUE(refusedWith("Connection: Upgrade\r\n", "Connection: Upgrade\r\nSec-WebSocket-Extensions: x\r\n"));
    EXPECT_TRUE(refusedWith("Connection: Upgrade\r\n", "Connection: Upgrade\r\nSec-WebSocket-Protocol: p\r\n"));
}
