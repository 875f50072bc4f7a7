#pragma once
// Pacing read from a simulator's arrival times.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "sim/bridgesim.h"

namespace lumoratest {

// The median of (gap - intended gap) over consecutive arrivals, in ms. One
// request that arrives late on a loaded machine shortens one gap and lengthens
// the next; the median stays where the pacing is.
inline double medianGapErrorMs(const std::vector<sim::JournalEntry>& arrivals,
                               const std::vector<int>& intendedMs) {
    std::vector<double> errors;
    for (std::size_t i = 1; i < arrivals.size() && i - 1 < intendedMs.size(); ++i)
        errors.push_back(static_cast<double>(arrivals[i].arrival_us - arrivals[i - 1].arrival_us) /
                             1000.0 -
                         intendedMs[i - 1]);
    if (errors.empty()) return 0;
    std::sort(errors.begin(), errors.end());
    const std::size_t n = errors.size();
    return n % 2 ? errors[n / 2] : (errors[n / 2 - 1] + errors[n / 2]) / 2;
}

}  // namespace lumoratest
