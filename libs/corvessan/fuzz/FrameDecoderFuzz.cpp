// Feeds arbitrary bytes to the frame decoder in arbitrary pieces and checks
// it against a plain reading of the whole stream: the same frames in the
// same order, the same error, and frames that encode back to their bytes;
// and the in-place reading against the copying one, piece by piece.
#include "corvessan/FrameCodec.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace corvessan;

namespace {

std::uint32_t u32(const unsigned char *p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte seeds the piece sizes; the rest is the stream.
    unsigned state = data[0] | 1u;
    const auto *stream = data + 1;
    const size_t length = size - 1;

    // Reference: frames read one after the other from the whole stream.
    std::vector<QByteArray> expected;
    std::optional<FrameError> expectedError;
    size_t at = 0;
    while (length - at >= 12) {
        const unsigned char *h = stream + at;
        if (h[0] != 1) {
            expectedError = FrameError::invalidVersion(h[0]);
            break;
        }
        if (h[1] < 1 || h[1] > 10) {
            expectedError = FrameError::invalidType(h[1]);
            break;
        }
        const std::uint32_t n = u32(h + 8);
        if (n > 16777216u) {
            expectedError = FrameError::payloadTooLarge(n);
            break;
        }
        if (length - at - 12 < n)
            break;
        expected.emplace_back(reinterpret_cast<const char *>(h), qsizetype(12 + n));
        at += 12 + n;
    }

    FrameCodec codec(1);
    FrameCodec viewCodec(1);
    std::vector<FrameView> views;
    std::vector<QByteArray> got;
    std::optional<FrameError> gotError;
    size_t offset = 0;
    while (offset < length) {
        state = state * 1103515245u + 12345u;
        size_t piece = (state >> 16) % 64;
        if ((state & 7) == 0)
            piece = (state >> 8) % 4096;
        piece = std::min(piece, length - offset);
        const QByteArrayView chunk(stream + offset, qsizetype(piece));
        auto frames = codec.decode(chunk);
        const auto inPlace = viewCodec.decodeViews(chunk, views);
        offset += piece;
        check(inPlace.ok() == frames.ok());
        if (frames) {
            check(views.size() == frames->size());
            for (size_t i = 0; i < views.size(); ++i) {
                const Frame &frame = (*frames)[i];
                const FrameView &view = views[i];
                check(view.version == frame.version && view.type == frame.type && view.cipherId == frame.cipherId
                      && view.seq == frame.seq && view.payload == QByteArrayView(frame.payload));
            }
        }
        if (!frames) {
            gotError = frames.error();
            break;
        }
        for (const Frame &frame : *frames) {
            auto bytes = FrameCodec::encode(frame);
            check(bytes.ok());
            got.push_back(*bytes);
        }
    }

    check(gotError.has_value() == expectedError.has_value());
    if (expectedError) {
        check(*gotError == *expectedError);
        // Frames in the failing chunk are not returned: a prefix.
        check(got.size() <= expected.size());
        for (size_t i = 0; i < got.size(); ++i)
            check(got[i] == expected[i]);
        // And the failure sticks.
        auto again = codec.decode(QByteArrayView(stream, qsizetype(std::min<size_t>(length, 12))));
        check(!again.ok() && again.error() == *expectedError);
    } else {
        check(got == expected);
        check(size_t(codec.bufferedBytes()) == length - at);
    }
    return 0;
}
