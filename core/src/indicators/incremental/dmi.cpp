#include "core/src/indicators/incremental/dmi.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "core/src/indicators/incremental/dm.hpp"
#include "core/src/indicators/incremental/trange.hpp"
#include "core/src/utils/block_driver.hpp"
#include "core/src/utils/convert.hpp"
#include "core/src/utils/fma_dispatch.hpp"
#include "core/src/utils/nan_scan.hpp"

namespace trelvan {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// a * b - c, saturating at the largest value (and at 0) instead of wrapping.
std::uint64_t saturating_mul_sub(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    std::uint64_t prod;
    if (mul_overflows(a, b, &prod)) return std::numeric_limits<std::uint64_t>::max();
    return prod < c ? 0 : prod - c;
}
}  // namespace

Dmi::Dmi(std::uint64_t p) : period(p), period_f(static_cast<double>(p)) {}

namespace {

// q0 = a / d and q1 = b / d. Paired, where the processor has SSE2 (every
// x86-64 does), the two take one packed division: each lane is the correctly
// rounded quotient, the same bits as a division of its own, in half the
// divider's time. The block steps pair them; the one-bar steps keep two
// (paired, the per-bar `next` measured no faster).
template <bool Paired>
TRELVAN_INLINE void divide_pair(double a, double b, double d, double& q0, double& q1) {
#if defined(__SSE2__)
    if constexpr (Paired) {
        const __m128d q = _mm_div_pd(_mm_set_pd(b, a), _mm_set1_pd(d));
        q0 = _mm_cvtsd_f64(q);
        q1 = _mm_cvtsd_f64(_mm_unpackhi_pd(q, q));
        return;
    }
#endif
    q0 = a / d;
    q1 = b / d;
}

// A bar's true range and directional movements from the previous bar.
struct BarMoves {
    double tr;
    double plus;
    double minus;
};
TRELVAN_INLINE BarMoves bar_moves(double high, double low, double prev_high, double prev_low, double prev_close) {
    return BarMoves{true_range(high, low, prev_close), plus_dm(high, low, prev_high, prev_low),
                    minus_dm(high, low, prev_high, prev_low)};
}

// The Wilder step of the three sums: sum - sum / period + the bar's move.
template <bool Paired>
TRELVAN_INLINE void wilder_step(double& tr_sum, double& plus_sum, double& minus_sum, double period_f,
                                const BarMoves& m) {
    double tr_part, plus_part;
    divide_pair<Paired>(tr_sum, plus_sum, period_f, tr_part, plus_part);
    const double minus_part = minus_sum / period_f;
    tr_sum = tr_sum - tr_part + m.tr;
    plus_sum = plus_sum - plus_part + m.plus;
    minus_sum = minus_sum - minus_part + m.minus;
}

// The directional values of the smoothed sums (true range sum above 0).
template <bool Paired>
TRELVAN_INLINE DmiValues directional_values(double tr_sum, double plus_sum, double minus_sum) {
    double pdi, mdi;
    divide_pair<Paired>(100.0 * plus_sum, 100.0 * minus_sum, tr_sum, pdi, mdi);
    double sum = pdi + mdi;
    double dx = sum > 0.0 ? (std::fabs(pdi - mdi) * 100.0) / sum : 0.0;
    return DmiValues{canonical_nan(pdi), canonical_nan(mdi), canonical_nan(dx)};
}

// One bar of `Dmi`, shared by every state built on it and by their block
// steps: true when it yields, the values in `v`.
template <bool Paired>
TRELVAN_INLINE bool dmi_step(Dmi& s, double high, double low, double close, DmiValues& v) {
    if (s.period == 0) return false;
    if (!s.prev_high) {
        s.prev_high = high;
        s.prev_low = low;
        s.prev_close = close;
        s.count = 1;
        return false;
    }
    const BarMoves m = bar_moves(high, low, *s.prev_high, *s.prev_low, *s.prev_close);
    s.prev_high = high;
    s.prev_low = low;
    s.prev_close = close;
    std::uint64_t k = s.count;
    s.count += 1;
    if (!s.warmed) {
        if (k < s.period) {
            s.tr_sum += m.tr;
            s.plus_dm_sum += m.plus;
            s.minus_dm_sum += m.minus;
            return false;
        }
        s.warmed = true;
    }
    wilder_step<Paired>(s.tr_sum, s.plus_dm_sum, s.minus_dm_sum, s.period_f, m);
    if (s.tr_sum <= 0.0) return false;
    v = directional_values<Paired>(s.tr_sum, s.plus_dm_sum, s.minus_dm_sum);
    return true;
}

template <bool Paired, double DmiValues::*Field>
TRELVAN_INLINE double dmi_line_step(DmiLine<Field>& s, double high, double low, double close) {
    DmiValues v;
    return dmi_step<Paired>(s.dmi, high, low, close, v) ? v.*Field : kNaN;
}

template <bool Paired>
TRELVAN_INLINE double adx_step(Adx& s, double high, double low, double close) {
    if (s.period < 2) return kNaN;
    DmiValues v;
    if (!dmi_step<Paired>(s.dmi, high, low, close, v)) return kNaN;
    std::uint64_t b = s.dmi.count - 1;
    // b > seed_bar (> period) first: the steady state.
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

// The ADX of one steady bar (seeded, after the seed bar) from its smoothed
// sums, as adx_step gives it; `adx` moves on when the directional state
// yields.
TRELVAN_INLINE double adx_from_sums(double& adx, double period_less_one_f, double period_f, double tr_sum,
                                    double plus_sum, double minus_sum) {
    if (tr_sum <= 0.0) return kNaN;
    const DmiValues v = directional_values<true>(tr_sum, plus_sum, minus_sum);
    adx = (v.dx + period_less_one_f * adx) / period_f;
    return canonical_nan(adx);
}

// Rows 0 .. n - 1 (n >= 1) of a seeded ADX: every row is a steady bar, stepped
// with the previous bar, the sums and the ADX in locals. A row's Wilder sums
// are taken before the ADX of the row before it: the sums' recurrence is
// the loop's longest chain, and this way its divisions come first to the
// divider. False on a row with a NaN input (the state as it was).
TRELVAN_INLINE bool adx_steady_run(Adx& s, const double* high, const double* low, const double* close, double* out,
                                   std::uint64_t n) {
    Dmi& d = s.dmi;
    double prev_high = *d.prev_high, prev_low = *d.prev_low, prev_close = *d.prev_close;
    double tr_sum = d.tr_sum, plus_sum = d.plus_dm_sum, minus_sum = d.minus_dm_sum, adx = s.adx;
    const double period_f = d.period_f, period_less_one_f = s.period_less_one_f;
    auto take = [&](std::uint64_t i) TRELVAN_INLINE_LAMBDA {
        const double h = high[i], l = low[i], c = close[i];
        if ((h != h) | (l != l) | (c != c)) return false;
        const BarMoves m = bar_moves(h, l, prev_high, prev_low, prev_close);
        prev_high = h;
        prev_low = l;
        prev_close = c;
        wilder_step<true>(tr_sum, plus_sum, minus_sum, period_f, m);
        return true;
    };
    if (!take(0)) return false;
    std::uint64_t i = 0;
    for (; i + 1 < n; ++i) {
        const double t = tr_sum, p = plus_sum, m = minus_sum;
        if (!take(i + 1)) return false;
        out[i] = adx_from_sums(adx, period_less_one_f, period_f, t, p, m);
    }
    out[i] = adx_from_sums(adx, period_less_one_f, period_f, tr_sum, plus_sum, minus_sum);
    d.prev_high = prev_high;
    d.prev_low = prev_low;
    d.prev_close = prev_close;
    d.tr_sum = tr_sum;
    d.plus_dm_sum = plus_sum;
    d.minus_dm_sum = minus_sum;
    d.count += n;
    s.adx = adx;
    return true;
}

// The block step of a state on the directional state: `step(local, high,
// low, close)` for each row, on a copy of the state.
template <class State, class Step>
TRELVAN_INLINE bool dmi_run(State& s, const double* high, const double* low, const double* close, double* out,
                            std::uint64_t n, Step step) {
    return drive_on_copy(s, n, [&](State& local, std::uint64_t i) TRELVAN_INLINE_LAMBDA {
        if ((high[i] != high[i]) | (low[i] != low[i]) | (close[i] != close[i])) return false;
        out[i] = step(local, high[i], low[i], close[i]);
        return true;
    });
}

}  // namespace

std::optional<DmiValues> Dmi::next(double high, double low, double close) {
    DmiValues v;
    if (!dmi_step<false>(*this, high, low, close, v)) return std::nullopt;
    return v;
}

template <double DmiValues::*Field>
double DmiLine<Field>::next(double high, double low, double close) {
    return dmi_line_step<false>(*this, high, low, close);
}

template <double DmiValues::*Field>
bool DmiLine<Field>::next_run(const double* high, const double* low, const double* close, double* out,
                              std::uint64_t n) {
    return dmi_run(*this, high, low, close, out, n, [](DmiLine& s, double h, double l, double c) TRELVAN_INLINE_LAMBDA {
        return dmi_line_step<true>(s, h, l, c);
    });
}

template struct DmiLine<&DmiValues::plus_di>;
template struct DmiLine<&DmiValues::minus_di>;
template struct DmiLine<&DmiValues::dx>;

Adx::Adx(std::uint64_t p)
    : dmi(p), period(p), seed_bar(saturating_mul_sub(2, p, 1)), period_less_one_f(static_cast<double>(p - 1)) {}

double Adx::next(double high, double low, double close) { return adx_step<false>(*this, high, low, close); }

// Rows up to the seed go through adx_step on a copy of the state; from the
// seed on every bar is steady (seeded implies a period of 2 or more, a
// previous bar and a warmed directional state) and the rest of the block
// goes through adx_steady_run on the copy.
bool Adx::next_run(const double* high, const double* low, const double* close, double* out, std::uint64_t n) {
    Adx local = *this;
    std::uint64_t i = 0;
    for (; i < n && !local.seeded; ++i) {
        if ((high[i] != high[i]) | (low[i] != low[i]) | (close[i] != close[i])) return false;
        out[i] = adx_step<true>(local, high[i], low[i], close[i]);
    }
    if (i < n && !adx_steady_run(local, high + i, low + i, close + i, out + i, n - i)) return false;
    *this = std::move(local);
    return true;
}

Adxr::Adxr(std::uint64_t p) : adx(p), period(p), first_rated(saturating_mul_sub(3, p, 2)) {}

namespace {

// The rating of ADX `a` with `e`, the ADX of period - 1 bars earlier.
TRELVAN_INLINE double adxr_of(double a, double e) { return (a != a || e != e) ? kNaN : (a + e) * 0.5; }

// Drops the history that no bar after position i reads: the next bar reads
// position i + 2 - period at the earliest; with a period below 2 no ADX is
// ever formed and nothing is read.
TRELVAN_INLINE void drop_read_history(Adxr& s, std::uint64_t i) {
    if (s.period < 2) s.adx_history.drop_before(i + 1);
    else if (i + 2 > s.period) s.adx_history.drop_before(i + 2 - s.period);
}

constexpr std::uint64_t kHistoryChunk = 2048;

}  // namespace

double Adxr::next(double high, double low, double close) {
    double a = adx_step<false>(adx, high, low, close);
    adx_history.push(a);
    std::uint64_t i = adx_history.size() - 1;
    // No ADX is formed before position 2 * period - 1, so none is rated
    // before 3 * period - 2 (nor ever with a period below 2).
    double result = kNaN;
    if (a == a && i >= first_rated) result = adxr_of(a, adx_history.at(i - period + 1));
    // Dropping every 256 bars keeps the moves of the kept tail rare.
    if (i % 256 == 0) drop_read_history(*this, i);
    return result;
}

bool Adxr::next_run(const double* high, const double* low, const double* close, double* out, std::uint64_t n) {
    // Chunk by chunk, the ADX block step writes the chunk's ADX into out,
    // then the history takes them and each is rated while the chunk is in
    // the cache. A chunk with a NaN is refused by the ADX step with nothing
    // changed, but earlier chunks have moved the state on: a block of more
    // than one chunk that is short beside the history is checked whole
    // first; for a longer one the state as it was is kept, to be put back.
    std::optional<Adxr> saved;
    if (n > kHistoryChunk) {
        if (n / 8 <= adx_history.items.size()) {
            if (has_nan_in(n, high, low, close)) return false;
        } else {
            saved.emplace(*this);
        }
    }
    for (std::uint64_t b = 0; b < n; b += kHistoryChunk) {
        const std::uint64_t k = n - b < kHistoryChunk ? n - b : kHistoryChunk;
        double* o = out + b;
        if (!adx.next_run(high + b, low + b, close + b, o, k)) {
            if (saved) *this = std::move(*saved);
            return false;
        }
        const std::uint64_t first = adx_history.size();
        adx_history.items.insert(adx_history.items.end(), o, o + k);
        // Rows j < rated are not rated; row j >= rated pairs with position
        // first + j - (period - 1), held from the lowest of them on.
        std::uint64_t rated = period < 2 ? k : first_rated <= first ? 0 : first_rated - first;
        if (rated > k) rated = k;
        for (std::uint64_t j = 0; j < rated; ++j) o[j] = kNaN;
        if (rated < k) {
            const std::uint64_t lowest = first + rated - (period - 1);
            (void)adx_history.at(lowest);  // held (checked); the highest read is this chunk's own
            const double* e = adx_history.items.data() + (lowest - adx_history.base);
            for (std::uint64_t j = rated; j < k; ++j) o[j] = adxr_of(o[j], e[j - rated]);
        }
        drop_read_history(*this, first + k - 1);
    }
    return true;
}

}  // namespace trelvan
