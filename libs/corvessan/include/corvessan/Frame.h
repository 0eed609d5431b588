#pragma once

#include "corvessan/FrameType.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>

namespace corvessan {

// One binary frame of the command channel. On the wire: a 12-byte header
// (version, type, cipherId as 2 bytes, seq as 4 bytes, payload length as
// 4 bytes; every integer unsigned big-endian) followed by the payload. No
// padding, no trailer, no checksum; frames follow each other back to back.
struct Frame {
    static constexpr std::uint8_t currentVersion = 1;
    static constexpr qsizetype headerSize = 12;
    static constexpr qsizetype aadSize = 8;
    static constexpr qsizetype maxPayloadSize = 16777216; // 16 MiB

    std::uint8_t version = currentVersion;
    FrameType type = FrameType::Exec;
    std::uint16_t cipherId = 0;
    std::uint32_t seq = 0;
    QByteArray payload;

    // The associated data of the frame: header bytes 0 to 7 (version, type,
    // cipherId, seq) in wire order. The payload length is not part of it.
    QByteArray headerAAD() const;

    friend bool operator==(const Frame &, const Frame &) = default;
};

// A received frame read in place: the payload points into the bytes it was
// decoded from (see FrameCodec::decodeViews for how long it stays valid).
struct FrameView {
    std::uint8_t version = Frame::currentVersion;
    FrameType type = FrameType::Exec;
    std::uint16_t cipherId = 0;
    std::uint32_t seq = 0;
    QByteArrayView payload;
};

} // namespace corvessan
