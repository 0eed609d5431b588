#pragma once

#include <chrono>
#include <optional>

namespace corvessan {

// A point in time, as carried by messages and pairing records.
using TimePoint = std::chrono::system_clock::time_point;

// Seconds since 1970-01-01 00:00:00 UTC, with a fractional part.
double secondsSince1970(TimePoint time);

// The point in time `seconds` after 1970-01-01 00:00:00 UTC; nothing for a
// non-finite value. A value outside the clock's range (about 1678 to 2262)
// gives the nearest point the clock can hold, so that a peer's odd clock
// never makes a message unreadable.
std::optional<TimePoint> timePointFromSeconds(double seconds);

} // namespace corvessan
