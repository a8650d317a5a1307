#include "core/src/indicators/incremental/aroon.hpp"

#include <limits>
#include <utility>

#include "core/src/indicators/incremental/tracked_extreme_blocks.hpp"
#include "core/src/utils/nan_scan.hpp"

namespace trelvan {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One bar of window tracking shared by both Aroon forms, the list holding v
// at position i. Returns false during the warm-up; afterwards the extreme
// covers positions trailing - 1 .. i.
template <bool Upper>
TRELVAN_INLINE bool track(TrackedExtreme<Upper>& ext, const TailList& list, double v, std::uint64_t i,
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

using tracked_extreme_blocks_detail::F64x2;
using tracked_extreme_blocks_detail::U64x2;

// aroon_value past the first full bar (i > period) of the two positions in
// the lanes of `index` (highest's, lowest's), each lane with its own factor:
// the same conversions and products, lane by lane. A count below 2^52 is
// converted exactly as the low bits of 2^52 + count, less 2^52 (the counts
// never exceed the period).
TRELVAN_INLINE F64x2 aroon_lanes(std::uint64_t period, U64x2 index, std::uint64_t i, F64x2 factor) {
    constexpr std::uint64_t kTwo52Bits = 0x4330000000000000u;
    constexpr double kTwo52 = 4503599627370496.0;
    const U64x2 bars = index + (period - i);  // period - (i - index), which lies in 0 .. period
    F64x2 v;
    if (period < (std::uint64_t{1} << 52)) {
        v = reinterpret_cast<F64x2>(bars | kTwo52Bits) - kTwo52;
    } else {
        v = F64x2{static_cast<double>(bars[0]), static_cast<double>(bars[1])};
    }
    return v * factor;
}

// The rows of a block step past the first full bar with clean windows (k > 0):
// the extremes of the windows of period + 1 entries, emit(j, bar index,
// {highest's index, lowest's index}) giving row j; then the highs and lows
// join their lists and the extremes take the last window. False, with
// nothing changed, when a row holds a NaN (unless `scanned` says there is
// none).
template <class Emit>
bool aroon_block(TailList& highs, TailList& lows, TrackedExtreme<true>& highest, TrackedExtreme<false>& lowest,
                 std::uint64_t period, const double* hi, const double* lo, std::uint64_t k, bool scanned,
                 Emit&& emit) {
    const std::uint64_t p = period;
    const std::uint64_t w = p + 1;
    auto rows_clean = [&](std::uint64_t a, std::uint64_t b) {
        return scanned || !has_nan_in(b - a, hi + a, lo + a);
    };
    std::uint64_t e = highs.size();
    if (w <= k / 4) {
        const std::uint64_t e0 = e;
        const bool clean = each_clean_chunk(k, w, rows_clean, [&](std::uint64_t a, std::uint64_t b) {
            block_window_extreme_positions(highs, lows, hi, lo, a, b, w,
                                           [&](std::uint64_t j, U64x2 at) TRELVAN_INLINE_LAMBDA {
                                               emit(j, e0 + j, at);
                                           });
        });
        if (!clean) return false;
        e += k;
        highest.rebuild(hi + k - w, e - w, w);
        lowest.rebuild(lo + k - w, e - w, w);
    } else {
        if (!rows_clean(0, k)) return false;
        for (std::uint64_t j = 0; j < k; ++j, ++e) {
            lowest.take_clean(lo[j], e, e - p);
            highest.take_clean(hi[j], e, e - p);
            emit(j, e, U64x2{highest.index, lowest.index});
        }
    }
    highs.append(hi, k, e - p);
    lows.append(lo, k, e - p);
    return true;
}

// The values a list and the extreme tracked over it hold.
template <bool Upper>
std::uint64_t held(const TailList& list, const TrackedExtreme<Upper>& ext) {
    return list.items.size() + ext.queue_values.size();
}

// The driver of both block steps. While `steady()` is false (periods below
// 2, the warm-up with the first full bar, windows that still hold a NaN)
// rows go one by one through `row(i)`, the state's next; then
// `block(i, scanned)` takes rows i .. n - 1 (false, nothing changed, when
// one holds a NaN; `scanned` tells that they were checked already). The
// rows taken one by one change the state before the rest is known to be
// clean: a block short beside the state (`kept` values) is checked whole
// first; a longer one is checked as it is taken, a copy of the state (cheap
// beside the block) put back should a NaN turn up. So a long block is read
// once while it is in the cache instead of once more before.
template <class State, class Steady, class Row, class Block>
bool rows_then_block(State& s, const double* high, const double* low, std::uint64_t n, std::uint64_t kept,
                     Steady&& steady, Row&& row, Block&& block) {
    if (steady()) return block(0, false);
    std::uint64_t i = 0;
    if (n / 8 <= kept || n < 64) {
        if (has_nan_in(n, high, low)) return false;
        for (; i < n && !steady(); ++i) row(i);
        return i == n || block(i, true);
    }
    State saved = s;
    for (; i < n && !steady(); ++i) {
        if (high[i] != high[i] || low[i] != low[i]) {
            s = std::move(saved);
            return false;
        }
        row(i);
    }
    if (i == n || block(i, false)) return true;
    s = std::move(saved);
    return false;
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
    // The list keeps this bar's window (from trailing - 1) whole.
    values.drop_before(trailing - 1);
    return aroon_value(period, extreme.index, i, factor);
}

template struct AroonPart<true>;
template struct AroonPart<false>;

Aroon::Aroon(std::uint64_t p) : up_part(p), down_part(p) {}

AroonValues Aroon::next(double high, double low) {
    if (steady.live && high == high && low == low) {
        // Full windows without NaN.
        const std::uint64_t i = up_part.values.size();
        steady.step(high, low, i);
        up_part.values.push_unkept();
        down_part.values.push_unkept();
        ++up_part.trailing;
        ++down_part.trailing;
        const F64x2 v = aroon_lanes(up_part.period, steady.best_at, i, F64x2{up_part.factor, down_part.factor});
        return {v[1], v[0]};
    }
    return next_listed(high, low);
}

void Aroon::catch_up() {
    if (!steady.live) return;
    steady.finish(up_part.values, down_part.values, up_part.extreme, down_part.extreme);
}

// Every other bar, out of line.
AroonValues Aroon::next_listed(double high, double low) {
    catch_up();
    const double down = down_part.next(low);
    const double up = up_part.next(high);
    // Both parts have the same period and lists of the same length.
    const std::uint64_t p = up_part.period;
    const std::uint64_t t = up_part.trailing;
    if (p >= 2 && up_part.values.size() > p && up_part.values.size() - p > 1 && up_part.extreme.clean_from(t - 1) &&
        down_part.extreme.clean_from(t - 1)) {
        // Windows without NaN past the first: the next bars go to the
        // steady pair.
        steady.start(up_part.values, down_part.values, p + 1);
    }
    return {down, up};
}

bool Aroon::next_run(const double* high, const double* low, double* down, double* up, std::uint64_t n) {
    catch_up();
    // Both parts have the same period and lists of the same length.
    auto steady_rows = [&] {
        return up_part.period >= 2 && up_part.values.size() > up_part.period &&
               up_part.extreme.clean_from(up_part.trailing) && down_part.extreme.clean_from(down_part.trailing);
    };
    auto row = [&](std::uint64_t i) {
        const AroonValues v = next(high[i], low[i]);
        down[i] = v.down;
        up[i] = v.up;
    };
    auto block = [&](std::uint64_t i, bool scanned) {
        catch_up();  // the rows before may have started the steady pair
        const std::uint64_t p = up_part.period;
        const F64x2 f = {up_part.factor, down_part.factor};
        double *d = down + i, *u = up + i;
        const bool whole = aroon_block(up_part.values, down_part.values, up_part.extreme, down_part.extreme, p,
                                       high + i, low + i, n - i, scanned,
                                       [d, u, p, f](std::uint64_t j, std::uint64_t bar, U64x2 at)
                                           TRELVAN_INLINE_LAMBDA {
                                               const F64x2 v = aroon_lanes(p, at, bar, f);
                                               d[j] = v[1];
                                               u[j] = v[0];
                                           });
        if (whole) up_part.trailing = down_part.trailing = up_part.values.size() - p;
        return whole;
    };
    const std::uint64_t kept = held(up_part.values, up_part.extreme) + held(down_part.values, down_part.extreme);
    return rows_then_block(*this, high, low, n, kept, steady_rows, row, block);
}

Aroonosc::Aroonosc(std::uint64_t p) : period(p), factor(100.0 / static_cast<double>(p)) {}

double Aroonosc::next(double high, double low) {
    if (steady.live && high == high && low == low) {
        // Full windows without NaN.
        const std::uint64_t i = highs.size();
        steady.step(high, low, i);
        highs.push_unkept();
        lows.push_unkept();
        ++trailing;
        const F64x2 v = aroon_lanes(period, steady.best_at, i, F64x2{factor, factor});
        return v[0] - v[1];
    }
    return next_listed(high, low);
}

void Aroonosc::catch_up() {
    if (!steady.live) return;
    steady.finish(highs, lows, highest, lowest);
}

// Every other bar, out of line.
double Aroonosc::next_listed(double high, double low) {
    if (period < 2) return kNaN;
    catch_up();
    std::uint64_t i = highs.size();
    highs.push(high);
    lows.push(low);
    std::uint64_t f = trailing;
    bool full_low = track(lowest, lows, low, i, period, f);
    bool full_high = track(highest, highs, high, i, period, f);
    if (!(full_low && full_high)) return kNaN;
    trailing = i == period ? 1 : f + 1;
    // The lists keep this bar's window (from trailing - 1) whole.
    highs.drop_before(trailing - 1);
    lows.drop_before(trailing - 1);
    double up = aroon_value(period, highest.index, i, factor);
    double down = aroon_value(period, lowest.index, i, factor);
    if (i > period && highest.clean_from(trailing - 1) && lowest.clean_from(trailing - 1)) {
        // Windows without NaN past the first: the next bars go to the
        // steady pair.
        steady.start(highs, lows, period + 1);
    }
    return up - down;
}

bool Aroonosc::next_run(const double* high, const double* low, double* out, std::uint64_t n) {
    catch_up();
    auto steady_rows = [&] {
        return period >= 2 && highs.size() > period && highest.clean_from(trailing) && lowest.clean_from(trailing);
    };
    auto row = [&](std::uint64_t i) { out[i] = next(high[i], low[i]); };
    auto block = [&](std::uint64_t i, bool scanned) {
        catch_up();  // the rows before may have started the steady pair
        const std::uint64_t p = period;
        const F64x2 f = {factor, factor};
        double* o = out + i;
        const bool whole = aroon_block(highs, lows, highest, lowest, p, high + i, low + i, n - i, scanned,
                                       [o, p, f](std::uint64_t j, std::uint64_t bar, U64x2 at) TRELVAN_INLINE_LAMBDA {
                                           const F64x2 v = aroon_lanes(p, at, bar, f);
                                           o[j] = v[0] - v[1];
                                       });
        if (whole) trailing = highs.size() - p;
        return whole;
    };
    return rows_then_block(*this, high, low, n, held(highs, highest) + held(lows, lowest), steady_rows, row, block);
}

}  // namespace trelvan
