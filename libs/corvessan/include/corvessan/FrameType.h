#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace corvessan {

// The kind of message a frame carries; the raw value is the wire byte.
enum class FrameType : std::uint8_t {
    Exec = 1,      // client
    Cancel = 2,    // client
    Ping = 3,      // client
    Pong = 4,      // host
    Output = 5,    // host
    Done = 6,      // host
    Error = 7,     // host
    Cwd = 8,       // host
    Handshake = 9, // either side: custom messages
    Auth = 10,     // no message maps to it
};

// The frame type of a raw wire byte: exactly 1 to 10, nothing otherwise.
std::optional<FrameType> frameTypeFromRaw(std::uint8_t raw);

inline constexpr std::uint8_t rawValue(FrameType type)
{
    return static_cast<std::uint8_t>(type);
}

// The case name ("exec", "cancel", ... "auth"), as used in error messages.
QString frameTypeName(FrameType type);

} // namespace corvessan
