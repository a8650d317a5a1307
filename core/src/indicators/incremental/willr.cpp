#include "core/src/indicators/incremental/willr.hpp"

#include <limits>

#include "core/src/indicators/incremental/tracked_extreme_blocks.hpp"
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
    if (steady.live && high == high && low == low) {
        // A full window without NaN.
        steady.step(high, low, highs.size());
        highs.push_unkept();
        lows.push_unkept();
        ++trailing;
        return willr_value(steady.highest(), steady.lowest(), close);
    }
    return next_listed(high, low, close);
}

void Willr::catch_up() {
    if (!steady.live) return;
    steady.finish(highs, lows, highest, lowest);
}

// Every other bar, out of line.
double Willr::next_listed(double high, double low, double close) {
    if (period < 2) return std::numeric_limits<double>::quiet_NaN();
    catch_up();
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
    // The lists keep this bar's window (from trailing - 1) whole.
    highs.drop_before(trailing - 1);
    lows.drop_before(trailing - 1);
    if (e >= period && highest.clean_from(trailing - 1) && lowest.clean_from(trailing - 1)) {
        // A window without NaN past the first: the next bars go to the
        // steady pair.
        steady.start(highs, lows, period);
    }
    return willr_value(highest.value, lowest.value, close);
}

bool Willr::next_run(const double* high, const double* low, const double* close, double* out, std::uint64_t n) {
    auto rows_clean = [&](std::uint64_t a, std::uint64_t b) {
        return !(has_nan(high + a, b - a) || has_nan(low + a, b - a) || has_nan(close + a, b - a));
    };
    catch_up();
    const std::uint64_t p = period;
    auto steady_rows = [&] {
        return p >= 2 && highs.size() >= p && highest.clean_from(trailing) && lowest.clean_from(trailing);
    };
    std::uint64_t i = 0;
    const bool scanned = !steady_rows();
    if (scanned) {
        // Periods below 2, the warm-up, and windows that still hold a NaN
        // (only a caller stepping NaN rows leaves one) go row by row.
        if (!rows_clean(0, n)) return false;
        for (; i < n && !steady_rows(); ++i) out[i] = next(high[i], low[i], close[i]);
        catch_up();
    }
    const std::uint64_t k = n - i;
    if (k == 0) return true;
    const double *h = high + i, *l = low + i, *c = close + i;
    double* o = out + i;
    std::uint64_t e = highs.size();
    if (p <= k / 4) {
        // Each chunk: the highest of each window goes to the output, then the
        // value as the lowest is found. The state changes once every chunk
        // has been found clean.
        const bool clean = each_clean_chunk(
            k, p, [&](std::uint64_t a, std::uint64_t b) { return scanned || rows_clean(i + a, i + b); },
            [&](std::uint64_t a, std::uint64_t b) {
                block_window_extremes<true>(highs, h, a, b, p,
                                            [&](std::uint64_t j, double v) TRELVAN_INLINE_LAMBDA { o[j] = v; });
                block_window_extremes<false>(lows, l, a, b, p, [&](std::uint64_t j, double v) TRELVAN_INLINE_LAMBDA {
                    o[j] = willr_value(o[j], v, c[j]);
                });
            });
        if (!clean) return false;
        e += k;
        highest.rebuild(h + k - p, e - p, p);
        lowest.rebuild(l + k - p, e - p, p);
    } else {
        if (!scanned && !rows_clean(0, n)) return false;
        for (std::uint64_t j = 0; j < k; ++j, ++e) {
            const std::uint64_t f = e - p + 1;
            highest.take_clean(h[j], e, f);
            lowest.take_clean(l[j], e, f);
            o[j] = willr_value(highest.value, lowest.value, c[j]);
        }
    }
    trailing = e - p + 1;
    highs.append(h, k, trailing);
    lows.append(l, k, trailing);
    return true;
}

}  // namespace trelvan
