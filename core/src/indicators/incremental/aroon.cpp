#include "core/src/indicators/incremental/aroon.hpp"

#include <limits>
#include <vector>

#include "core/src/indicators/incremental/window_extremes.hpp"
#include "core/src/utils/nan_scan.hpp"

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

// Rows of a block step per chunk: the lists take a chunk's values at its end.
constexpr std::uint64_t kChunk = 4096;

// The rows of a block step past the warm-up, with no NaN in them nor in
// the windows reaching back (n > 0): the highs and lows join their lists and
// the extremes follow, emit(i, bar index, highest's index, lowest's index)
// giving row i. Windows of period + 1 entries.
template <class Emit>
void aroon_block(TailList& highs, TailList& lows, TrackedExtreme<true>& highest, TrackedExtreme<false>& lowest,
                 std::uint64_t period, const double* high, const double* low, std::uint64_t n, Emit&& emit) {
    const std::uint64_t p = period;
    const std::uint64_t w = p + 1;
    for (std::uint64_t i = 0; i < n;) {
        const std::uint64_t k = n - i < kChunk ? n - i : kChunk;
        std::uint64_t e = highs.size();
        if (w <= k / 4) {
            const std::uint64_t e0 = e;
            block_window_extreme_positions(highs, lows, high + i, low + i, k, w,
                                           [&](std::uint64_t j, std::uint64_t h, std::uint64_t l)
                                               TRELVAN_INLINE_LAMBDA { emit(i + j, e0 + j, h, l); });
            e += k;
            highest.rebuild(high + i + k - w, e - w, w);
            lowest.rebuild(low + i + k - w, e - w, w);
        } else {
            for (std::uint64_t j = 0; j < k; ++j, ++e) {
                lowest.take_clean(low[i + j], e, e - p);
                highest.take_clean(high[i + j], e, e - p);
                emit(i + j, e, highest.index, lowest.index);
            }
        }
        highs.items.insert(highs.items.end(), high + i, high + i + k);
        lows.items.insert(lows.items.end(), low + i, low + i + k);
        highs.drop_before(e - p);
        lows.drop_before(e - p);
        i += k;
    }
}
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

template struct AroonPart<true>;
template struct AroonPart<false>;

Aroon::Aroon(std::uint64_t p) : up_part(p), down_part(p) {}

AroonValues Aroon::next(double high, double low) {
    double down = down_part.next(low);
    double up = up_part.next(high);
    return {down, up};
}

bool Aroon::next_run(const double* high, const double* low, double* down, double* up, std::uint64_t n) {
    if (has_nan(high, n) || has_nan(low, n)) return false;
    std::uint64_t i = 0;
    // Periods below 2, the warm-up with the first full bar, and windows that
    // still hold a NaN go row by row (both parts have the same period and
    // lists of the same length).
    for (; i < n; ++i) {
        if (up_part.period >= 2 && up_part.values.size() > up_part.period &&
            up_part.extreme.clean_from(up_part.trailing) && down_part.extreme.clean_from(down_part.trailing))
            break;
        const AroonValues v = next(high[i], low[i]);
        down[i] = v.down;
        up[i] = v.up;
    }
    if (i == n) return true;
    const std::uint64_t p = up_part.period;
    const double fu = up_part.factor, fd = down_part.factor;
    aroon_block(up_part.values, down_part.values, up_part.extreme, down_part.extreme, p, high + i, low + i, n - i,
                [&](std::uint64_t j, std::uint64_t bar, std::uint64_t h, std::uint64_t l) TRELVAN_INLINE_LAMBDA {
                    down[i + j] = aroon_value(p, l, bar, fd);
                    up[i + j] = aroon_value(p, h, bar, fu);
                });
    up_part.trailing = down_part.trailing = up_part.values.size() - p;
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
    if (has_nan(high, n) || has_nan(low, n)) return false;
    std::uint64_t i = 0;
    // Periods below 2, the warm-up with the first full bar, and windows that
    // still hold a NaN go row by row.
    for (; i < n; ++i) {
        if (period >= 2 && highs.size() > period && highest.clean_from(trailing) && lowest.clean_from(trailing)) break;
        out[i] = next(high[i], low[i]);
    }
    if (i == n) return true;
    const std::uint64_t p = period;
    const double f = factor;
    aroon_block(highs, lows, highest, lowest, p, high + i, low + i, n - i,
                [&](std::uint64_t j, std::uint64_t bar, std::uint64_t h, std::uint64_t l) TRELVAN_INLINE_LAMBDA {
                    out[i + j] = aroon_value(p, h, bar, f) - aroon_value(p, l, bar, f);
                });
    trailing = highs.size() - p;
    return true;
}

}  // namespace trelvan
