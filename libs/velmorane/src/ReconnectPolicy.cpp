#include "velmorane/ReconnectPolicy.h"

#include <algorithm>
#include <cmath>

namespace velmorane {

std::optional<double> ReconnectPolicy::delay(qint64 attempt) const
{
    if (attempt >= maxAttempts)
        return std::nullopt;
    return std::min(maxDelay, initialDelay * std::pow(multiplier, static_cast<double>(attempt)));
}

} // namespace velmorane
