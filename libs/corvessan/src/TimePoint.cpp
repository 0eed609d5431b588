#include "corvessan/TimePoint.h"

#include <cmath>
#include <limits>

namespace corvessan {

using Duration = std::chrono::system_clock::duration;

double secondsSince1970(TimePoint time)
{
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

std::optional<TimePoint> timePointFromSeconds(double seconds)
{
    if (!std::isfinite(seconds))
        return std::nullopt;
    const double ticks = std::round(seconds * double(Duration::period::den) / double(Duration::period::num));
    // Strictly inside the tick counter's range; the bounds themselves do not
    // survive the conversion to double exactly.
    constexpr double limit = double(std::numeric_limits<Duration::rep>::max());
    if (ticks >= limit)
        return TimePoint::max();
    if (ticks <= -limit)
        return TimePoint::min();
    return TimePoint(Duration(static_cast<Duration::rep>(ticks)));
}

} // namespace corvessan
