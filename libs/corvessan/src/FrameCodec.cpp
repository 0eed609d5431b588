/*
 * Turns frames into bytes and a byte stream back into frames. encodeNext numbers an outgoing
 * frame, and encode puts writeHeader's big-endian header before the payload. Incoming chunks may
 * be cut anywhere: decodeLocked passes them to takeFrames, which checks headers with peekFrame and
 * fills frames with readFrame, while an incomplete tail waits in buffer_ for the next call. lock_
 * guards the buffer, the stored failure and the sequence counter.
 */
#include "corvessan/FrameCodec.h"

#include <cstring>

namespace corvessan {

namespace {

constexpr std::int64_t kLengthFieldMax = 0xFFFFFFFFll;
constexpr qsizetype kKeptCapacity = 256 * 1024;

void putU16(char *out, std::uint16_t v)
{
    out[0] = static_cast<char>(v >> 8);
    out[1] = static_cast<char>(v);
}

void putU32(char *out, std::uint32_t v)
{
    // Most significant byte first: 300 becomes 00 00 01 2C.
    out[0] = static_cast<char>(v >> 24);
    out[1] = static_cast<char>(v >> 16);
    out[2] = static_cast<char>(v >> 8);
    out[3] = static_cast<char>(v);
}

std::uint16_t getU16(const char *in)
{
    // Unsigned bytes avoid sign extension: 01 F4 must give 500, but as a signed char F4 would be
    // -12 and overwrite the high byte.
    const auto *p = reinterpret_cast<const unsigned char *>(in);
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

std::uint32_t getU32(const char *in)
{
    const auto *p = reinterpret_cast<const unsigned char *>(in);
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

} // namespace

FrameCodec::FrameCodec(std::uint16_t cipherId, std::uint32_t firstSeq) : nextSeq_(firstSeq), cipherId_(cipherId)
{
}

Result<void, FrameError> FrameCodec::writeHeader(char *out, std::uint8_t version, FrameType type,
                                                 std::uint16_t cipherId, std::uint32_t seq, qsizetype payloadLength)
{
    // The bound is what the 32-bit length field can hold. Nothing is written to out when it is
    // exceeded.
    if (payloadLength < 0 || std::int64_t(payloadLength) > kLengthFieldMax)
        return FrameError::payloadTooLarge(payloadLength);
    out[0] = static_cast<char>(version);
    out[1] = static_cast<char>(rawValue(type));
    putU16(out + 2, cipherId);
    putU32(out + 4, seq);
    putU32(out + 8, static_cast<std::uint32_t>(payloadLength));
    return {};
}

Result<QByteArray, FrameError> FrameCodec::encode(const Frame &frame)
{
    const qsizetype length = frame.payload.size();
    char header[Frame::headerSize];
    if (auto written = writeHeader(header, frame.version, frame.type, frame.cipherId, frame.seq, length); !written)
        return written.error();
    QByteArray bytes(Frame::headerSize + length, Qt::Uninitialized);
    std::memcpy(bytes.data(), header, Frame::headerSize);
    if (length > 0)
        std::memcpy(bytes.data() + Frame::headerSize, frame.payload.constData(), size_t(length));
    return bytes;
}

Result<QByteArray, FrameError> FrameCodec::encodeNext(FrameType type, QByteArrayView payload)
{
    // Checked before a number is taken, so a refused payload leaves no gap in the sequence.
    if (std::int64_t(payload.size()) > kLengthFieldMax)
        return FrameError::payloadTooLarge(payload.size());
    std::uint32_t seq;
    {
        // The lock covers only the counter, so concurrent callers may finish encoding in a
        // different order than their numbers.
        std::lock_guard guard(lock_);
        seq = nextSeq_++; // wraps from 4294967295 to 0
    }
    Frame frame{Frame::currentVersion, type, cipherId_, seq, payload.toByteArray()};
    return encode(frame);
}

// Gives an error for an unacceptable header, an empty optional when more bytes are needed, or the
// size of header plus payload. The header is judged before the payload has arrived, so a bad
// stream fails early.
Result<std::optional<qsizetype>, FrameError> FrameCodec::peekFrame(const char *data, qsizetype size)
{
    if (size < Frame::headerSize)
        return std::optional<qsizetype>();
    const auto version = static_cast<std::uint8_t>(data[0]);
    if (version != Frame::currentVersion)
        return FrameError::invalidVersion(version);
    const auto type = static_cast<std::uint8_t>(data[1]);
    if (!frameTypeFromRaw(type))
        return FrameError::invalidType(type);
    const std::uint32_t length = getU32(data + 8);
    if (std::int64_t(length) > Frame::maxPayloadSize)
        return FrameError::payloadTooLarge(length);
    if (size - Frame::headerSize < qsizetype(length))
        return std::optional<qsizetype>();
    return std::optional<qsizetype>(Frame::headerSize + qsizetype(length));
}

void FrameCodec::readFrame(const char *data, qsizetype frameSize, Frame &frame)
{
    // Expects a frame that peekFrame has accepted: the type is cast without a check, and frameSize
    // must be at least headerSize.
    frame.version = static_cast<std::uint8_t>(data[0]);
    frame.type = static_cast<FrameType>(data[1]);
    frame.cipherId = getU16(data + 2);
    frame.seq = getU32(data + 4);
    const qsizetype length = frameSize - Frame::headerSize;
    // Reuses the payload's storage when it is large enough and not shared.
    frame.payload.resize(length);
    if (length > 0)
        std::memcpy(frame.payload.data(), data + Frame::headerSize, size_t(length));
}

void FrameCodec::readFrame(const char *data, qsizetype frameSize, FrameView &frame)
{
    frame.version = static_cast<std::uint8_t>(data[0]);
    frame.type = static_cast<FrameType>(data[1]);
    frame.cipherId = getU16(data + 2);
    frame.seq = getU32(data + 4);
    // Copies nothing, so the payload is valid only as long as the bytes at data are.
    frame.payload = QByteArrayView(data + Frame::headerSize, frameSize - Frame::headerSize);
}

template <class Out>
Result<void, FrameError> FrameCodec::takeFrames(const char *data, qsizetype size, std::vector<Out> &frames,
                                                qsizetype &consumed)
{
    // First validate every header up to the first incomplete frame, so that
    // a failure returns no frame of this call.
    size_t count = 0;
    qsizetype offset = 0;
    for (;;) {
        auto next = peekFrame(data + offset, size - offset);
        if (!next)
            return next.error();
        // Frames of 20 and 30 bytes followed by 5 bytes of a third end the loop with count 2 and
        // offset 50.
        if (!next.value())
            break;
        offset += *next.value();
        ++count;
    }
    // Elements left from an earlier call keep their payload storage, which readFrame can then
    // reuse.
    frames.resize(count);
    offset = 0;
    for (size_t i = 0; i < count; ++i) {
        const qsizetype frameSize = Frame::headerSize + qsizetype(getU32(data + offset + 8));
        readFrame(data + offset, frameSize, frames[i]);
        offset += frameSize;
    }
    consumed = offset;
    return {};
}

// Call with lock_ held. This invalidates views into the buffer, so it runs at the start of a
// decode, and at the end only when the frames were copied.
void FrameCodec::dropTakenLocked()
{
    if (taken_ == 0)
        return;
    if (taken_ == buffer_.size()) {
        // Keep a small buffer's storage for the next frame; give a large
        // one back.
        if (buffer_.capacity() > kKeptCapacity)
            buffer_ = QByteArray();
        else
            buffer_.truncate(0);
    } else {
        // Move the incomplete tail (at most one frame) to the front once.
        const qsizetype rest = buffer_.size() - taken_;
        char *base = buffer_.data();
        // The ranges may overlap, hence memmove: with 100 bytes of which 30 are taken, 70 move
        // down by 30.
        std::memmove(base, base + taken_, size_t(rest));
        buffer_.truncate(rest);
    }
    taken_ = 0;
}

template <class Out>
Result<void, FrameError> FrameCodec::decodeLocked(QByteArrayView chunk, std::vector<Out> &frames, bool inPlace)
{
    // After a bad header the start of the next frame is unknown, so each later call repeats the
    // same error until reset().
    if (failure_) {
        frames.clear();
        return *failure_;
    }
    dropTakenLocked();

    qsizetype consumed = 0;
    if (buffer_.isEmpty()) {
        // Nothing pending: read the frames straight from the chunk and keep
        // only its incomplete tail.
        if (auto taken = takeFrames(chunk.data(), chunk.size(), frames, consumed); !taken) {
            failure_ = taken.error();
            frames.clear();
            return taken.error();
        }
        // Only the unread tail enters the buffer, so taken_ stays 0 on this path.
        if (consumed < chunk.size())
            buffer_.append(chunk.data() + consumed, chunk.size() - consumed);
        return {};
    }

    // The buffer grows with what arrives, never by what a header claims.
    buffer_.append(chunk.data(), chunk.size());
    if (auto taken = takeFrames(buffer_.constData(), buffer_.size(), frames, consumed); !taken) {
        failure_ = taken.error();
        buffer_ = QByteArray();
        frames.clear();
        return taken.error();
    }
    // Views point into the buffer: its taken bytes go at the next call.
    taken_ = consumed;
    if (!inPlace)
        dropTakenLocked();
    return {};
}

Result<void, FrameError> FrameCodec::decodeInto(QByteArrayView chunk, std::vector<Frame> &frames)
{
    std::lock_guard guard(lock_);
    return decodeLocked(chunk, frames, false);
}

// The views point into chunk if nothing was pending, otherwise into buffer_. The caller must keep
// chunk unchanged and finish with the views before the next decode call or reset().
Result<void, FrameError> FrameCodec::decodeViews(QByteArrayView chunk, std::vector<FrameView> &frames)
{
    std::lock_guard guard(lock_);
    return decodeLocked(chunk, frames, true);
}

Result<std::vector<Frame>, FrameError> FrameCodec::decode(QByteArrayView chunk)
{
    std::vector<Frame> frames;
    if (auto decoded = decodeInto(chunk, frames); !decoded)
        return decoded.error();
    return frames;
}

void FrameCodec::reset()
{
    // nextSeq_ is left alone, so outgoing numbering continues.
    std::lock_guard guard(lock_);
    buffer_ = QByteArray();
    taken_ = 0;
    failure_.reset();
}

qsizetype FrameCodec::bufferedBytes() const
{
    std::lock_guard guard(lock_);
    // After decodeViews the taken bytes may still be in the buffer: with 80 bytes of which 70 are
    // taken, 10 are pending.
    return buffer_.size() - taken_;
}

} // namespace corvessan
