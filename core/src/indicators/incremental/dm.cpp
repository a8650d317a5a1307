/*
 * Keeps Wilder-style plus or minus directional movement through one per-bar routine, dm_step,
 * which both next and the block step call, so both give the same values. The block step hands rows
 * to dm_step through drive_on_copy and stops at the first row with a NaN. Both sides are
 * instantiated here.
 */
#include "core/src/indicators/incremental/dm.hpp"

#include <limits>

#include "core/src/utils/block_driver.hpp"
#include "core/src/utils/fma_dispatch.hpp"

namespace trelvan {

namespace {

// One bar of a directional movement, shared by next and the block step.
template <DmSide Side>
TRELVAN_INLINE double dm_step(DirectionalMovement<Side>& s, double high, double low) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    if (s.period == 0) return nan;
    // The first bar only records its high and low and yields NaN.
    if (!s.prev_high) {
        s.prev_high = high;
        s.prev_low = low;
        s.count = 1;
        return nan;
    }
    double dm = Side == DmSide::Plus ? plus_dm(high, low, *s.prev_high, *s.prev_low)
                                     : minus_dm(high, low, *s.prev_high, *s.prev_low);
    s.prev_high = high;
    s.prev_low = low;
    std::uint64_t k = s.count;
    s.count += 1;
    // Example with period 3: k = 1 adds its move and yields NaN; k = 2 adds again and yields the
    // two-move sum. A period of 1 skips both branches and smooths from the second bar.
    if (!s.warmed) {
        if (k < s.period - 1) {
            s.dm_sum += dm;
            return nan;
        }
        if (k == s.period - 1) {
            s.dm_sum += dm;
            return s.dm_sum;
        }
        s.warmed = true;
    }
    s.dm_sum = s.dm_sum - s.dm_sum / s.period_f + dm;
    return s.dm_sum;
}

}  // namespace

template <DmSide Side>
double DirectionalMovement<Side>::next(double high, double low) {
    return dm_step(*this, high, low);
}

template <DmSide Side>
bool DirectionalMovement<Side>::next_run(const double* high, const double* low, double* out, std::uint64_t n) {
    return drive_on_copy(*this, n, [&](DirectionalMovement& s, std::uint64_t i) TRELVAN_INLINE_LAMBDA {
        // A NaN high or low ends the block with false.
        if ((high[i] != high[i]) | (low[i] != low[i])) return false;
        out[i] = dm_step(s, high[i], low[i]);
        return true;
    });
}

template struct DirectionalMovement<DmSide::Plus>;
template struct DirectionalMovement<DmSide::Minus>;

}  // namespace trelvan
