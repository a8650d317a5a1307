#include "core/src/indicators/incremental/dmi.hpp"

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

// One bar of `Dmi`, shared by every state built on it and by their block
// steps: true when it yields, the values in `v`.
TRELVAN_INLINE bool dmi_step(Dmi& s, double high, double low, double close, DmiValues& v) {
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

template <double DmiValues::*Field>
TRELVAN_INLINE double dmi_line_step(DmiLine<Field>& s, double high, double low, double close) {
    DmiValues v;
    return dmi_step(s.dmi, high, low, close, v) ? v.*Field : kNaN;
}

TRELVAN_INLINE double adx_step(Adx& s, double high, double low, double close) {
    if (s.period < 2) return kNaN;
    DmiValues v;
    if (!dmi_step(s.dmi, high, low, close, v)) return kNaN;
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
    if (!dmi_step(*this, high, low, close, v)) return std::nullopt;
    return v;
}

template <double DmiValues::*Field>
double DmiLine<Field>::next(double high, double low, double close) {
    return dmi_line_step(*this, high, low, close);
}

template <double DmiValues::*Field>
bool DmiLine<Field>::next_run(const double* high, const double* low, const double* close, double* out,
                              std::uint64_t n) {
    return dmi_run(*this, high, low, close, out, n, [](DmiLine& s, double h, double l, double c) TRELVAN_INLINE_LAMBDA {
        return dmi_line_step(s, h, l, c);
    });
}

template struct DmiLine<&DmiValues::plus_di>;
template struct DmiLine<&DmiValues::minus_di>;
template struct DmiLine<&DmiValues::dx>;

Adx::Adx(std::uint64_t p)
    : dmi(p), period(p), seed_bar(saturating_mul_sub(2, p, 1)), period_less_one_f(static_cast<double>(p - 1)) {}

double Adx::next(double high, double low, double close) { return adx_step(*this, high, low, close); }

bool Adx::next_run(const double* high, const double* low, const double* close, double* out, std::uint64_t n) {
    return dmi_run(*this, high, low, close, out, n, [](Adx& s, double h, double l, double c) TRELVAN_INLINE_LAMBDA {
        return adx_step(s, h, l, c);
    });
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
    double a = adx_step(adx, high, low, close);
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
