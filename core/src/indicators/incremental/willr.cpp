#include "core/src/indicators/incremental/willr.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <vector>

#include "core/src/indicators/incremental/window_extremes.hpp"
#include "core/src/utils/nan_scan.hpp"

namespace trelvan {

namespace {
// The value of a bar from the window's extremes.
TRELVAN_INLINE double willr_value(double highest, double lowest, double close) {
    const double range = highest - lowest;
    if (range > 0.0) return (highest - close) * -100.0 / range;
    return 0.0;
}
}  // namespace

Willr::Willr(std::uint64_t p) : period(p) {}

double Willr::next(double high, double low, double close) {
    if (period < 2) return std::numeric_limits<double>::quiet_NaN();
    std::uint64_t e = highs.size();
    highs.push(high);
    lows.push(low);
    if (e <= period - 1) {
        if (e == 0) {
            highest.first(high);
            lowest.first(low);
        } else {
            highest.update(high, e);
            lowest.update(low, e);
        }
        if (e < period - 1) return std::numeric_limits<double>::quiet_NaN();
        trailing = 1;
    } else {
        std::uint64_t f = trailing;
        if (highest.index < f) highest.slide(highs, f, e);
        else highest.update(high, e);
        if (lowest.index < f) lowest.slide(lows, f, e);
        else lowest.update(low, e);
        trailing = f + 1;
    }
    highs.drop_before(trailing);
    lows.drop_before(trailing);
    return willr_value(highest.value, lowest.value, close);
}

namespace {

constexpr std::uint64_t kChunk = 4096;

}  // namespace

bool Willr::next_run(const double* high, const double* low, const double* close, double* out, std::uint64_t n) {
    if (has_nan(high, n) || has_nan(low, n) || has_nan(close, n)) return false;
    std::uint64_t i = 0;
    // Periods below 2, the warm-up, and windows that still hold a NaN
    // (only a caller stepping NaN rows leaves one) go row by row.
    for (; i < n; ++i) {
        if (period >= 2 && highs.size() >= period && highest.clean_from(trailing) && lowest.clean_from(trailing)) break;
        out[i] = next(high[i], low[i], close[i]);
    }
    const std::uint64_t p = period;
    while (i < n) {
        const std::uint64_t k = n - i < kChunk ? n - i : kChunk;
        std::uint64_t e = highs.size();
        if (p <= k / 4) {
            // The highest of each window goes to the output first.
            double* o = out + i;
            const double* c = close + i;
            block_window_extremes<true, false>(highs, high + i, k, p,
                                               [&](std::uint64_t j, double v, std::uint64_t) TRELVAN_INLINE_LAMBDA {
                                                   o[j] = v;
                                               });
            block_window_extremes<false, false>(lows, low + i, k, p,
                                                [&](std::uint64_t j, double v, std::uint64_t) TRELVAN_INLINE_LAMBDA {
                                                    o[j] = willr_value(o[j], v, c[j]);
                                                });
            e += k;
            highest.rebuild(high + i + k - p, e - p, p);
            lowest.rebuild(low + i + k - p, e - p, p);
        } else {
            for (std::uint64_t j = 0; j < k; ++j, ++e) {
                const std::uint64_t f = e - p + 1;
                highest.take_clean(high[i + j], e, f);
                lowest.take_clean(low[i + j], e, f);
                out[i + j] = willr_value(highest.value, lowest.value, close[i + j]);
            }
        }
        highs.items.insert(highs.items.end(), high + i, high + i + k);
        lows.items.insert(lows.items.end(), low + i, low + i + k);
        trailing = e - p + 1;
        highs.drop_before(trailing);
        lows.drop_before(trailing);
        i += k;
    }
    return true;
}

}  // namespace trelvan
