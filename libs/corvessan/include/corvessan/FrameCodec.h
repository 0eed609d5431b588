#pragma once

#include "corvessan/Frame.h"
#include "corvessan/FrameError.h"
#include "corvessan/Result.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace corvessan {

// Turns frames into wire bytes and a received byte stream back into frames.
// One codec per channel. It keeps a receive buffer of the bytes not yet taken
// as frames (normally at most one incomplete frame) and the sequence counter
// of encodeNext().
//
// Decoding checks each header in this order: version must be 1, the type a
// known FrameType, the payload length at most Frame::maxPayloadSize (decided
// from the header alone, before the payload arrives). A failure sticks: every
// later decode() fails with the same error, whatever it is given, until
// reset(), since frames carry no delimiter to resynchronise on. A failed
// codec does not keep the bytes handed to it afterwards.
//
// Thread-safe: decode(), decodeInto(), encodeNext() and reset() hold the
// codec's (non re-entrant) lock for their whole work and call nothing outside
// the codec while holding it; encode() is a pure function.
class FrameCodec {
public:
    // firstSeq is where encodeNext() starts counting (0 for a new channel).
    explicit FrameCodec(std::uint16_t cipherId, std::uint32_t firstSeq = 0);

    FrameCodec(const FrameCodec &) = delete;
    FrameCodec &operator=(const FrameCodec &) = delete;

    std::uint16_t cipherId() const { return cipherId_; }

    // The wire bytes of a frame. The version is written unchanged and the
    // length is not compared with maxPayloadSize (a longer payload makes a
    // frame every decoder refuses). Fails with PayloadTooLarge only for a
    // payload whose length does not fit the 32-bit length field.
    static Result<QByteArray, FrameError> encode(const Frame &frame);

    // Writes the 12 header bytes of a frame with a payload of payloadLength
    // bytes to out. Fails like encode() for a length beyond 32 bits.
    static Result<void, FrameError> writeHeader(char *out, std::uint8_t version, FrameType type, std::uint16_t cipherId,
                                                std::uint32_t seq, qsizetype payloadLength);

    // A version-1 frame with this codec's cipherId and the next sequence
    // number of the codec's own counter (0, 1, ... wrapping after 4294967295).
    // A refused payload uses no sequence number.
    Result<QByteArray, FrameError> encodeNext(FrameType type, QByteArrayView payload);

    // Appends the chunk to the stream and returns the whole frames now
    // available, in stream order (possibly none). On a failure no frame of
    // this call is returned.
    Result<std::vector<Frame>, FrameError> decode(QByteArrayView chunk);

    // decode() into a caller-kept vector, reusing its frames' payload storage:
    // frames is resized to the number of frames taken. On a failure frames
    // is left empty.
    Result<void, FrameError> decodeInto(QByteArrayView chunk, std::vector<Frame> &frames);

    // decodeInto() without copying the payloads: each view points into chunk
    // or into the codec's receive buffer, and stays valid until the next
    // call on this codec (and while chunk's bytes live). On a failure frames
    // is left empty.
    Result<void, FrameError> decodeViews(QByteArrayView chunk, std::vector<FrameView> &frames);

    // Empties the receive buffer and forgets a failure; the sequence
    // counter is not touched.
    void reset();

    // Bytes waiting in the receive buffer (for diagnostics and tests).
    qsizetype bufferedBytes() const;

private:
    // How the bytes at data (size bytes) start: a frame of frameSize bytes,
    // not yet a whole frame (nullopt, no error), or an error.
    static Result<std::optional<qsizetype>, FrameError> peekFrame(const char *data, qsizetype size);
    static void readFrame(const char *data, qsizetype frameSize, Frame &frame);
    static void readFrame(const char *data, qsizetype frameSize, FrameView &frame);
    // Reads the whole frames at data into frames (Frame or FrameView),
    // after checking every header up to the first incomplete frame.
    template <class Out>
    static Result<void, FrameError> takeFrames(const char *data, qsizetype size, std::vector<Out> &frames,
                                               qsizetype &consumed);
    // The shared body of decodeInto() and decodeViews(), in the lock.
    template <class Out>
    Result<void, FrameError> decodeLocked(QByteArrayView chunk, std::vector<Out> &frames, bool inPlace);
    // Drops the bytes of buffer_ that the last decodeViews() took as frames.
    void dropTakenLocked();

    mutable std::mutex lock_;
    QByteArray buffer_;   // received bytes not yet taken as frames (past taken_)
    qsizetype taken_ = 0; // leading bytes of buffer_ that views still point into
    std::optional<FrameError> failure_;
    std::uint32_t nextSeq_ = 0;
    const std::uint16_t cipherId_;
};

} // namespace corvessan
