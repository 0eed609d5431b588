#include "remote/RemoteHostCore.h"

#include "corvessan/FrameSealer.h"
#include "corvessan/MessageCodec.h"

#include <gtest/gtest.h>

using namespace vazu::remote;

namespace {

std::shared_ptr<const corvessan::AESGCMCipher> key(char fill)
{
    return std::make_shared<corvessan::AESGCMCipher>(*corvessan::AESGCMCipher::create(QByteArray(32, fill)));
}

QByteArray pingFrame(const std::shared_ptr<const corvessan::AESGCMCipher> &cipher, std::uint32_t seq)
{
    const auto ping = corvessan::ClientMessage::ping(std::chrono::system_clock::now());
    return *corvessan::FrameSealer(cipher, 1).seal(ping.frameType(), seq, *corvessan::MessageCodec::encode(ping));
}

} // namespace

TEST(RemoteBinding, TheFirstFrameFindsItsOwnKeyOnly)
{
    const auto mine = key('m'), theirs = key('t'), stranger = key('s');
    const QByteArray frame = pingFrame(mine, 7);
    QByteArray oversized = frame.left(12);
    oversized[8] = 0x01; // 16,777,217 bytes announced
    oversized[9] = 0x00;
    oversized[10] = 0x00;
    oversized[11] = 0x01;
    oversized += QByteArray(64, 'x');

    struct Case {
        const char *name;
        QByteArray chunk;
        std::vector<std::shared_ptr<const corvessan::AESGCMCipher>> ciphers;
        std::optional<std::size_t> opens;
    } cases[] = {
        {"own key second in the list", frame, {theirs, mine}, 1},
        {"bytes after the first frame are not looked at", frame + "garbage", {mine}, 0},
        {"no key of this client", frame, {theirs, stranger}, std::nullopt},
        {"no pending session", frame, {}, std::nullopt},
        {"eleven bytes", frame.left(11), {mine}, std::nullopt},
        {"a cut frame", frame.chopped(1), {mine}, std::nullopt},
        {"more than the bindable payload", oversized, {mine}, std::nullopt},
        {"JSON", R"({"type":"custom","customType":"client-auth","payload":""})", {mine}, std::nullopt},
    };
    for (const Case &c : cases) {
        const auto opened = RemoteHostCore::openFirstFrame(c.chunk, c.ciphers);
        ASSERT_EQ(opened.has_value(), c.opens.has_value()) << c.name;
        if (!opened)
            continue;
        EXPECT_EQ(opened->cipherIndex, *c.opens) << c.name;
        EXPECT_EQ(opened->seq, 7u) << c.name;
        EXPECT_EQ(opened->boxNonce, frame.mid(12, 12)) << c.name;
    }
}
