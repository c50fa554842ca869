// Percentiles of measured samples, for latency figures.
#pragma once

#include <algorithm>
#include <vector>

namespace hvlbench {

// p in [0, 1]; the samples are sorted in place. 0 for no samples.
inline double Percentile(std::vector<double>& samples, double p)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const auto index = std::min(samples.size() - 1, static_cast<std::size_t>(p * static_cast<double>(samples.size())));
    return samples[index];
}

} // namespace hvlbench
