// The average directional index's one-bar step and block step as they were
// before the block step's steady rows were taken in locals with the next
// row's Wilder sums ahead and the divisions paired: every row through the
// full one-bar step on a copy of the state, each division on its own. They
// step the library's own state struct, so the differential tests compare
// outputs and states bit for bit.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/src/indicators/incremental/dm.hpp"
#include "core/src/indicators/incremental/dmi.hpp"
#include "core/src/indicators/incremental/trange.hpp"

namespace trelvan::reference_states {

inline bool earlier_dmi_step(Dmi& s, double high, double low, double close, DmiValues& v) {
    if (s.period == 0) return false;
    if (!s.prev_high) {
        s.prev_high = high;
        s.prev_low = low;
        s.prev_close = close;
        s.count = 1;
        return false;
    }
    double tr = true_range(high, low, *s.prev_close);
    double pdm = plus_dm(high, low, *s.prev_high, *s.prev_low);
    double mdm = minus_dm(high, low, *s.prev_high, *s.prev_low);
    s.prev_high = high;
    s.prev_low = low;
    s.prev_close = close;
    std::uint64_t k = s.count;
    s.count += 1;
    if (!s.warmed) {
        if (k < s.period) {
            s.tr_sum += tr;
            s.plus_dm_sum += pdm;
            s.minus_dm_sum += mdm;
            return false;
        }
        s.warmed = true;
    }
    s.tr_sum = s.tr_sum - s.tr_sum / s.period_f + tr;
    s.plus_dm_sum = s.plus_dm_sum - s.plus_dm_sum / s.period_f + pdm;
    s.minus_dm_sum = s.minus_dm_sum - s.minus_dm_sum / s.period_f + mdm;
    if (s.tr_sum <= 0.0) return false;
    double pdi = (100.0 * s.plus_dm_sum) / s.tr_sum;
    double mdi = (100.0 * s.minus_dm_sum) / s.tr_sum;
    double sum = pdi + mdi;
    double dx = sum > 0.0 ? (std::fabs(pdi - mdi) * 100.0) / sum : 0.0;
    v = DmiValues{canonical_nan(pdi), canonical_nan(mdi), canonical_nan(dx)};
    return true;
}

inline double earlier_adx_step(Adx& s, double high, double low, double close) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    if (s.period < 2) return kNaN;
    DmiValues v;
    if (!earlier_dmi_step(s.dmi, high, low, close, v)) return kNaN;
    std::uint64_t b = s.dmi.count - 1;
    if (b > s.seed_bar) {
        if (!s.seeded) return kNaN;
        s.adx = (v.dx + s.period_less_one_f * s.adx) / s.dmi.period_f;
        return canonical_nan(s.adx);
    }
    if (b < s.period) return kNaN;
    s.dx_sum += v.dx;
    s.dx_count += 1;
    if (b < s.seed_bar) return kNaN;
    s.adx = s.dx_sum / s.dmi.period_f;
    s.seeded = true;
    return canonical_nan(s.adx);
}

// What n one-bar steps give, on a copy of the state; false with the state
// untouched on a row with a NaN input.
inline bool earlier_adx_run(Adx& s, const double* high, const double* low, const double* close, double* out,
                            std::uint64_t n) {
    Adx local = s;
    for (std::uint64_t i = 0; i < n; ++i) {
        if ((high[i] != high[i]) | (low[i] != low[i]) | (close[i] != close[i])) return false;
        out[i] = earlier_adx_step(local, high[i], low[i], close[i]);
    }
    s = local;
    return true;
}

}  // namespace trelvan::reference_states
