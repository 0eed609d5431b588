#pragma once

#include <QString>

#include <cstdint>

namespace corvessan {

// Errors of the frame format. The codec raises InvalidVersion, InvalidType
// and PayloadTooLarge; the secure channel raises SequenceReplayed. An
// incomplete header or payload is never an error for the codec (it waits).
struct FrameError {
    enum class Kind {
        InvalidVersion,   // value: the version byte
        InvalidType,      // value: the type byte
        TruncatedHeader,  // expected, actual
        TruncatedPayload, // expected, actual
        PayloadTooLarge,  // value: the byte count
        SequenceReplayed, // value: the sequence number
    };

    Kind kind = Kind::InvalidVersion;
    std::int64_t value = 0;  // the single value, or "expected" of the truncated cases
    std::int64_t actual = 0; // "actual" of the truncated cases

    static FrameError invalidVersion(std::uint8_t version) { return {Kind::InvalidVersion, version, 0}; }
    static FrameError invalidType(std::uint8_t type) { return {Kind::InvalidType, type, 0}; }
    static FrameError truncatedHeader(std::int64_t expected, std::int64_t actual)
    {
        return {Kind::TruncatedHeader, expected, actual};
    }
    static FrameError truncatedPayload(std::int64_t expected, std::int64_t actual)
    {
        return {Kind::TruncatedPayload, expected, actual};
    }
    static FrameError payloadTooLarge(std::int64_t size) { return {Kind::PayloadTooLarge, size, 0}; }
    static FrameError sequenceReplayed(std::uint32_t seq) { return {Kind::SequenceReplayed, seq, 0}; }

    // The fixed English message, e.g. "Frame payload too large: 16777217 bytes".
    QString errorDescription() const;

    friend bool operator==(const FrameError &, const FrameError &) = default;
};

} // namespace corvessan
