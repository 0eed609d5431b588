#pragma once

// Order statistics of timed samples, as the benchmarks print them.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace vazu::benchsupport {

// The middle sample (the upper one of an even count); 0 without samples.
inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// The sample at fraction `p` (0 to 1) of the sorted samples, nearest rank;
// 0 without samples.
inline double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5))];
}

} // namespace vazu::benchsupport
