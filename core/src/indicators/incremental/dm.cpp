#include "core/src/indicators/incremental/dm.hpp"

#include <limits>

namespace trelvan {

template <DmSide Side>
double DirectionalMovement<Side>::next(double high, double low) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    if (period == 0) return nan;
    if (!prev_high) {
        prev_high = high;
        prev_low = low;
        count = 1;
        return nan;
    }
    double dm = Side == DmSide::Plus ? plus_dm(high, low, *prev_high, *prev_low)
                                     : minus_dm(high, low, *prev_high, *prev_low);
    prev_high = high;
    prev_low = low;
    std::uint64_t k = count;
    count += 1;
    if (!warmed) {
        if (k < period - 1) {
            dm_sum += dm;
            return nan;
        }
        if (k == period - 1) {
            dm_sum += dm;
            return dm_sum;
        }
        warmed = true;
    }
    dm_sum = dm_sum - dm_sum / period_f + dm;
    return dm_sum;
}

template struct DirectionalMovement<DmSide::Plus>;
template struct DirectionalMovement<DmSide::Minus>;

}  // namespace trelvan
