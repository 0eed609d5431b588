/*
 * Pins down the frame format and the streaming decoder that reads it. A frame is a 12-byte header
 * (version, type, cipher id, sequence number, payload length) followed by the payload, and the
 * helpers below build such bytes either through the encoder or by hand. The decoder takes chunks
 * cut anywhere, keeps an unfinished frame between calls and hands out a frame once it is complete.
 * A bad header puts it in a failed state that lasts until reset. The sending side keeps its own
 * sequence counter, which reset leaves alone.
 */
#include "TestBytes.h"

#include "corvessan/FrameCodec.h"

#include <gtest/gtest.h>

#include <random>

using namespace corvessan;

namespace {

Frame makeFrame(FrameType type, std::uint32_t seq, const QByteArray &payload, std::uint16_t cipherId = 1)
{
    return Frame{Frame::currentVersion, type, cipherId, seq, payload};
}

// Encodes a frame that is expected to be valid. On an error it records a test failure and returns
// an empty array, so the result is never dereferenced without a value.
QByteArray wire(const Frame &frame)
{
    auto bytes = FrameCodec::encode(frame);
    EXPECT_TRUE(bytes.ok());
    return bytes.ok() ? *bytes : QByteArray();
}

// A header with the given bytes and length field, and no payload.
QByteArray header(std::uint8_t version, std::uint8_t type, std::uint32_t length)
{
    // Bytes 2 to 7, the cipher id and sequence number, stay zero. The length goes out high byte
    // first: 16777217 becomes 01 00 00 01.
    QByteArray h(12, '\0');
    h[0] = char(version);
    h[1] = char(type);
    h[8] = char(length >> 24);
    h[9] = char(length >> 16);
    h[10] = char(length >> 8);
    h[11] = char(length);
    return h;
}

// Feeds one chunk and returns the frames it completed. An empty result therefore means "nothing
// complete yet", unless a failure was recorded as well.
std::vector<Frame> decodeOk(FrameCodec &codec, const QByteArray &chunk)
{
    auto frames = codec.decode(chunk);
    EXPECT_TRUE(frames.ok()) << (frames.ok() ? "" : frames.error().errorDescription().toStdString());
    return frames.ok() ? *frames : std::vector<Frame>();
}

} // namespace

TEST(FrameCodec, EncodesTheWireLayoutBigEndian)
{
    // Every byte of the sequence number and cipher id is different, so a swapped byte order or
    // field would show.
    const Frame frame = makeFrame(FrameType::Done, 0x01020304, "xyz", 0xA1B2);
    EXPECT_EQ(wire(frame), hex("01 06 a1b2 01020304 00000003") + "xyz");
    EXPECT_EQ(frame.headerAAD(), hex("01 06 a1b2 01020304"));
    // The authenticated part is the first 8 bytes and leaves the length field out.
    EXPECT_EQ(frame.headerAAD(), wire(frame).left(8));

    // The version is written as it is, and the decoder refuses it.
    Frame old = frame;
    old.version = 7;
    EXPECT_EQ(wire(old).at(0), char(7));
}

TEST(FrameCodec, FrameTypesAreExactlyOneToTen)
{
    EXPECT_FALSE(frameTypeFromRaw(0));
    EXPECT_FALSE(frameTypeFromRaw(11));
    EXPECT_FALSE(frameTypeFromRaw(255));
    for (std::uint8_t raw = 1; raw <= 10; ++raw)
        EXPECT_EQ(rawValue(*frameTypeFromRaw(raw)), raw);
    EXPECT_EQ(frameTypeName(FrameType::Exec), "exec");
    EXPECT_EQ(frameTypeName(FrameType::Handshake), "handshake");
    EXPECT_EQ(frameTypeName(FrameType::Auth), "auth");
}

TEST(FrameCodec, RoundTripsEveryTypeAndAnEmptyPayload)
{
    FrameCodec codec(1);
    std::vector<Frame> sent;
    QByteArray stream;
    for (std::uint8_t raw = 1; raw <= 10; ++raw) {
        // Type 4 carries the empty payload, and the others carry as many bytes as their number. It
        // is the fourth frame sent, hence sent[3] below.
        sent.push_back(makeFrame(*frameTypeFromRaw(raw), raw * 1000u, raw == 4 ? QByteArray() : QByteArray(raw, 'p')));
        stream += wire(sent.back());
    }
    EXPECT_EQ(wire(sent[3]).size(), 12); // length 0 is a whole frame
    EXPECT_EQ(decodeOk(codec, stream), sent);
    EXPECT_EQ(codec.bufferedBytes(), 0);
}

TEST(FrameCodec, TwoAndAHalfFramesThenTheRest)
{
    FrameCodec codec(1);
    const Frame a = makeFrame(FrameType::Output, 0, "first");
    const Frame b = makeFrame(FrameType::Output, 1, "second");
    const Frame c = makeFrame(FrameType::Done, 2, "third frame");
    const QByteArray third = wire(c);
    // The third frame has 12 + 11 = 23 bytes, so half is 11 and the cut falls one byte before the
    // end of its header. The decoder has to resume in the middle of the length field.
    const qsizetype half = third.size() / 2;

    EXPECT_EQ(decodeOk(codec, wire(a) + wire(b) + third.left(half)), (std::vector<Frame>{a, b}));
    EXPECT_EQ(decodeOk(codec, third.mid(half)), std::vector<Frame>{c});
}

TEST(FrameCodec, RandomSplitsDecodeLikeTheWholeStream)
{
    // The fixed seed lets a failing round be repeated with the same build.
    std::mt19937 random(20261226);
    std::vector<Frame> sent;
    QByteArray stream;
    for (std::uint32_t i = 0; i < 60; ++i) {
        // Sizes run from 0 to 299, so empty payloads can occur between the others.
        QByteArray payload(int(random() % 300), Qt::Uninitialized);
        for (auto &byte : payload)
            byte = char(random());
        sent.push_back(
            makeFrame(*frameTypeFromRaw(std::uint8_t(1 + random() % 10)), random(), payload, std::uint16_t(random())));
        stream += wire(sent.back());
    }

    // Odd rounds read the frames in place: each view must hold its frame's
    // bytes until the next call, wherever they sit (piece or buffer).
    for (int round = 0; round < 50; ++round) {
        const bool inPlace = round % 2 == 1;
        FrameCodec codec(1);
        std::vector<Frame> got;
        std::vector<FrameView> views;
        qsizetype at = 0;
        while (at < stream.size()) {
            // Mostly small pieces (inside headers), sometimes large ones.
            const qsizetype step = (random() % 4 == 0) ? qsizetype(random() % 2000) : qsizetype(random() % 14);
            // The step can be 0, which feeds an empty piece and makes no progress in that turn. At
            // the end mid() cuts the piece short, so adding its real size lands exactly on the end
            // of the stream.
            const QByteArray piece = stream.mid(at, step);
            at += piece.size();
            if (!inPlace) {
                for (Frame &frame : decodeOk(codec, piece))
                    got.push_back(std::move(frame));
                continue;
            }
            // The views are copied into frames before piece goes out of scope and before the next
            // call. Each call must also replace the old contents of views, or frames would turn up
            // twice in got.
            ASSERT_TRUE(codec.decodeViews(piece, views).ok());
            for (const FrameView &view : views)
                got.push_back(Frame{view.version, view.type, view.cipherId, view.seq, view.payload.toByteArray()});
        }
        ASSERT_EQ(got, sent) << "round " << round;
        EXPECT_EQ(codec.bufferedBytes(), 0);
    }
}

TEST(FrameCodec, EachFrameAppearsOnceWhenItsLastByteArrives)
{
    const Frame frame = makeFrame(FrameType::Exec, 9, "payload");
    const QByteArray bytes = wire(frame);
    FrameCodec codec(1);
    // The frame has 12 + 7 = 19 bytes, so the first 18 calls return nothing and the last one
    // returns the frame.
    for (qsizetype i = 0; i < bytes.size() - 1; ++i)
        EXPECT_TRUE(decodeOk(codec, bytes.mid(i, 1)).empty()) << "byte " << i;
    EXPECT_EQ(decodeOk(codec, bytes.right(1)), std::vector<Frame>{frame});
    EXPECT_TRUE(decodeOk(codec, QByteArray()).empty());
}

TEST(FrameCodec, SizeBoundary)
{
    FrameCodec waiting(1);
    // 16777216 is the largest payload length allowed, so this header is accepted and the decoder
    // waits for the payload.
    EXPECT_TRUE(decodeOk(waiting, header(1, 5, 16777216)).empty());
    EXPECT_EQ(waiting.bufferedBytes(), 12); // nothing reserved for the claimed length

    FrameCodec refusing(1);
    // One byte more is refused from the header alone, before any payload arrives.
    const auto failed = refusing.decode(header(1, 5, 16777217));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), FrameError::payloadTooLarge(16777217));
    EXPECT_EQ(failed.error().errorDescription(), "Frame payload too large: 16777217 bytes");

    // The largest payload that is allowed decodes.
    const Frame big = makeFrame(FrameType::Output, 3, QByteArray(Frame::maxPayloadSize, 'b'));
    // Cutting off the 12 header bytes leaves only the payload, which the decoder adds to the
    // header it already holds. The frame thus carries that header's sequence number 0, not 3, and
    // only the count is compared.
    EXPECT_EQ(decodeOk(waiting, wire(big).mid(12)).size(), 1u); // completes the waiting header's frame
}

TEST(FrameCodec, HeaderErrorsInCheckOrder)
{
    // The last two rows are wrong in more than one field and fix the order: version before type,
    // and type before length.
    struct Case {
        QByteArray bytes;
        FrameError error;
        const char *message;
    } cases[] = {
        {header(0, 1, 0), FrameError::invalidVersion(0), "Unsupported frame version: 0"},
        {header(2, 1, 0), FrameError::invalidVersion(2), "Unsupported frame version: 2"},
        {header(1, 0, 0), FrameError::invalidType(0), "Unknown frame type: 0"},
        {header(1, 11, 0), FrameError::invalidType(11), "Unknown frame type: 11"},
        {header(2, 11, 0xFFFFFFFF), FrameError::invalidVersion(2), "Unsupported frame version: 2"},
        {header(1, 11, 0xFFFFFFFF), FrameError::invalidType(11), "Unknown frame type: 11"},
    };
    for (const Case &c : cases) {
        // Each case needs a new codec, because a failure would carry over to the next one.
        FrameCodec codec(1);
        const auto result = codec.decode(c.bytes);
        ASSERT_FALSE(result.ok()) << c.message;
        EXPECT_EQ(result.error(), c.error);
        EXPECT_EQ(result.error().errorDescription(), c.message);
    }
}

TEST(FrameCodec, AFailureSticksUntilReset)
{
    FrameCodec codec(1);
    const Frame good = makeFrame(FrameType::Ping, 1, "ok");
    const auto failed = codec.decode(wire(good) + header(2, 1, 0));
    ASSERT_FALSE(failed.ok()); // the good frame before it is not returned
    EXPECT_EQ(failed.error(), FrameError::invalidVersion(2));

    // Valid bytes, no bytes and a large chunk all get the first error again.
    for (const QByteArray &chunk : {wire(good), QByteArray(), QByteArray(100000, 'x')}) {
        const auto again = codec.decode(chunk);
        ASSERT_FALSE(again.ok());
        EXPECT_EQ(again.error(), FrameError::invalidVersion(2));
    }
    EXPECT_LE(codec.bufferedBytes(), 12); // later chunks are not kept

    codec.reset();
    EXPECT_EQ(decodeOk(codec, wire(good)), std::vector<Frame>{good});
}

TEST(FrameCodec, DecodeIntoReusesTheCallersFrames)
{
    FrameCodec codec(1);
    std::vector<Frame> frames;
    const Frame a = makeFrame(FrameType::Output, 1, QByteArray(64, 'a'));
    const Frame b = makeFrame(FrameType::Output, 2, "bb");
    ASSERT_TRUE(codec.decodeInto(wire(a), frames).ok());
    ASSERT_EQ(frames, std::vector<Frame>{a});
    ASSERT_TRUE(codec.decodeInto(wire(b), frames).ok());
    EXPECT_EQ(frames, std::vector<Frame>{b}); // no stale bytes of the longer payload
    // Five bytes do not even complete a header. The caller's vector must still be emptied, or the
    // previous frame would look newly received.
    ASSERT_TRUE(codec.decodeInto(wire(b).left(5), frames).ok());
    EXPECT_TRUE(frames.empty());
}

TEST(FrameCodec, EncodeNextCountsAndWraps)
{
    FrameCodec codec(0x0102);
    auto first = codec.encodeNext(FrameType::Exec, "a");
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(*first, hex("01 01 0102 00000000 00000001") + "a");

    // This decoder is built with cipher id 1 and still returns frames marked 0x0102: decoding
    // reports the id and does not compare it.
    FrameCodec decoder(1);
    for (std::uint32_t expected = 1; expected <= 3; ++expected) {
        auto bytes = codec.encodeNext(FrameType::Cancel, "");
        ASSERT_TRUE(bytes.ok());
        const auto frames = decodeOk(decoder, *bytes);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].seq, expected);
        EXPECT_EQ(frames[0].cipherId, 0x0102);
    }
    codec.reset(); // the counter survives a reset
    auto fourth = codec.encodeNext(FrameType::Cancel, "");
    ASSERT_TRUE(fourth.ok());
    // The calls so far used 0 to 3, so the next number is 4.
    EXPECT_EQ(fourth->mid(4, 4), hex("00000004"));
}

TEST(FrameCodec, EncodeNextWrapsAfterTheLastSequenceNumber)
{
    // The second argument sets the first sequence number, here the largest one 32 bits can hold.
    FrameCodec codec(1, 4294967295u);
    auto last = codec.encodeNext(FrameType::Ping, "");
    auto wrapped = codec.encodeNext(FrameType::Ping, "");
    ASSERT_TRUE(last.ok() && wrapped.ok());
    EXPECT_EQ(last->mid(4, 4), hex("ffffffff"));
    EXPECT_EQ(wrapped->mid(4, 4), hex("00000000"));
}

TEST(FrameCodec, RefusesALengthBeyondTheLengthField)
{
    char out[12];
    // Only the 12 header bytes are written, so a length of 4 GiB can be tried without a payload. 1
    // << 32 is one more than the field holds, and its low 32 bits are zero, so cutting it down
    // would announce an empty frame.
    const auto refused = FrameCodec::writeHeader(out, 1, FrameType::Output, 1, 0, qsizetype(1) << 32);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), FrameError::payloadTooLarge(qsizetype(1) << 32));
    // The limit here is the width of the field, not maxPayloadSize, which the decoder enforces.
    EXPECT_TRUE(FrameCodec::writeHeader(out, 1, FrameType::Output, 1, 0, 0xFFFFFFFF).ok());
    EXPECT_EQ(QByteArray(out + 8, 4), hex("ffffffff"));
}
