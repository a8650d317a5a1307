#include "core/src/indicators/incremental/aroon.hpp"

#include <limits>
#include <vector>

#include "core/src/indicators/incremental/window_extremes.hpp"

namespace trelvan {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One bar of window tracking shared by both Aroon forms. Returns false during
// the warm-up; afterwards the extreme covers positions trailing - 1 .. i.
template <bool Upper>
bool track(TrackedExtreme<Upper>& ext, const TailList& list, double v, std::uint64_t i,
           std::uint64_t period, std::uint64_t f) {
    if (i <= period) {
        if (i == 0) ext.first(v);
        else ext.update(v, i);
        return i == period;
    }
    if (ext.index < f) ext.slide(list, f, i);
    else ext.update(v, i);
    return true;
}

// (period + index - i) * factor; i - index never exceeds period once full.
TRELVAN_INLINE double aroon_value(std::uint64_t period, std::uint64_t index, std::uint64_t i, double factor) {
    std::uint64_t bars = i == period ? index : period - (i - index);
    return static_cast<double>(bars) * factor;
}

bool any_nan(const double* a, const double* b, std::uint64_t n) {
    bool nan = false;
    for (std::uint64_t i = 0; i < n; ++i) nan |= (a[i] != a[i]) | (b[i] != b[i]);
    return nan;
}

// Rows of a block step per chunk: the lists take a chunk's values at its end.
constexpr std::uint64_t kChunk = 4096;

// The positions of the highest in each window of a chunk (Aroonosc), kept
// per thread.
thread_local std::vector<std::uint64_t> chunk_highest_at;
}  // namespace

template <bool Upper>
AroonPart<Upper>::AroonPart(std::uint64_t p) : period(p), factor(100.0 / static_cast<double>(p)) {}

template <bool Upper>
double AroonPart<Upper>::next(double value) {
    if (period < 2) return kNaN;
    std::uint64_t i = values.size();
    values.push(value);
    std::uint64_t f = trailing;
    if (!track(extreme, values, value, i, period, f)) return kNaN;
    trailing = i == period ? 1 : f + 1;
    values.drop_before(trailing);
    return aroon_value(period, extreme.index, i, factor);
}

template <bool Upper>
bool AroonPart<Upper>::next_run(const double* v, double* out, std::uint64_t n) {
    bool nan = false;
    for (std::uint64_t i = 0; i < n; ++i) nan |= v[i] != v[i];
    if (nan) return false;
    step_clean(v, out, n);
    return true;
}

template <bool Upper>
void AroonPart<Upper>::step_clean(const double* v, double* out, std::uint64_t n) {
    std::uint64_t i = 0;
    // Periods below 2, the warm-up with the first full bar, and windows that
    // still hold a NaN go row by row.
    for (; i < n; ++i) {
        if (period >= 2 && values.size() > period && extreme.clean_from(trailing)) break;
        out[i] = next(v[i]);
    }
    const std::uint64_t p = period;
    const std::uint64_t w = p + 1;  // entries of a window
    while (i < n) {
        const std::uint64_t k = n - i < kChunk ? n - i : kChunk;
        std::uint64_t e = values.size();
        double* o = out + i;
        if (w <= k / 4) {
            const std::uint64_t e0 = e;
            const double f = factor;
            block_window_extremes<Upper, true>(values, v + i, k, w,
                                               [&](std::uint64_t j, double, std::uint64_t at) TRELVAN_INLINE_LAMBDA {
                                                   o[j] = aroon_value(p, at, e0 + j, f);
                                               });
            e += k;
            extreme.rebuild(v + i + k - w, e - w, w);
        } else {
            for (std::uint64_t j = 0; j < k; ++j, ++e) {
                extreme.take_clean(v[i + j], e, e - p);
                o[j] = aroon_value(p, extreme.index, e, factor);
            }
        }
        values.items.insert(values.items.end(), v + i, v + i + k);
        trailing = e - p;
        values.drop_before(trailing);
        i += k;
    }
}

template struct AroonPart<true>;
template struct AroonPart<false>;

Aroon::Aroon(std::uint64_t p) : up_part(p), down_part(p) {}

AroonValues Aroon::next(double high, double low) {
    double down = down_part.next(low);
    double up = up_part.next(high);
    return {down, up};
}

bool Aroon::next_run(const double* high, const double* low, double* down, double* up, std::uint64_t n) {
    if (any_nan(high, low, n)) return false;
    down_part.step_clean(low, down, n);
    up_part.step_clean(high, up, n);
    return true;
}

Aroonosc::Aroonosc(std::uint64_t p) : period(p), factor(100.0 / static_cast<double>(p)) {}

double Aroonosc::next(double high, double low) {
    if (period < 2) return kNaN;
    std::uint64_t i = highs.size();
    highs.push(high);
    lows.push(low);
    std::uint64_t f = trailing;
    bool full_low = track(lowest, lows, low, i, period, f);
    bool full_high = track(highest, highs, high, i, period, f);
    if (!(full_low && full_high)) return kNaN;
    trailing = i == period ? 1 : f + 1;
    highs.drop_before(trailing);
    lows.drop_before(trailing);
    double up = aroon_value(period, highest.index, i, factor);
    double down = aroon_value(period, lowest.index, i, factor);
    return up - down;
}

bool Aroonosc::next_run(const double* high, const double* low, double* out, std::uint64_t n) {
    if (any_nan(high, low, n)) return false;
    std::uint64_t i = 0;
    // Periods below 2, the warm-up with the first full bar, and windows that
    // still hold a NaN go row by row.
    for (; i < n; ++i) {
        if (period >= 2 && highs.size() > period && highest.clean_from(trailing) && lowest.clean_from(trailing)) break;
        out[i] = next(high[i], low[i]);
    }
    const std::uint64_t p = period;
    const std::uint64_t w = p + 1;  // entries of a window
    const double f = factor;
    while (i < n) {
        const std::uint64_t k = n - i < kChunk ? n - i : kChunk;
        std::uint64_t e = highs.size();
        double* o = out + i;
        if (w <= k / 4) {
            std::vector<std::uint64_t>& hx = chunk_highest_at;
            if (hx.size() < k) hx.resize(k);
            std::uint64_t* h = hx.data();
            const std::uint64_t e0 = e;
            block_window_extremes<true, true>(highs, high + i, k, w,
                                              [&](std::uint64_t j, double, std::uint64_t at) TRELVAN_INLINE_LAMBDA {
                                                  h[j] = at;
                                              });
            block_window_extremes<false, true>(lows, low + i, k, w,
                                               [&](std::uint64_t j, double, std::uint64_t at) TRELVAN_INLINE_LAMBDA {
                                                   o[j] = aroon_value(p, h[j], e0 + j, f) - aroon_value(p, at, e0 + j, f);
                                               });
            e += k;
            highest.rebuild(high + i + k - w, e - w, w);
            lowest.rebuild(low + i + k - w, e - w, w);
        } else {
            for (std::uint64_t j = 0; j < k; ++j, ++e) {
                lowest.take_clean(low[i + j], e, e - p);
                highest.take_clean(high[i + j], e, e - p);
                o[j] = aroon_value(p, highest.index, e, f) - aroon_value(p, lowest.index, e, f);
            }
        }
        highs.items.insert(highs.items.end(), high + i, high + i + k);
        lows.items.insert(lows.items.end(), low + i, low + i + k);
        trailing = e - p;
        highs.drop_before(trailing);
        lows.drop_before(trailing);
        i += k;
    }
    return true;
}

}  // namespace trelvan
