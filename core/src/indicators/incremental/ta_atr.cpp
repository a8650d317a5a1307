#include "core/src/indicators/incremental/ta_atr.hpp"

#include <cmath>
#include <limits>

#include "core/src/indicators/incremental/trange.hpp"
#include "core/src/utils/fma_dispatch.hpp"
#include "core/src/utils/nan_scan.hpp"

namespace trelvan {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}

Atr::Atr(std::uint64_t p) : period(p), period_f(static_cast<double>(p)) {}

namespace {

// One bar of `Atr`, shared by next and the block step.
TRELVAN_INLINE double atr_step(Atr& s, double high, double low, double close) {
    if (s.period == 0) return kNaN;
    if (s.count == 0) {
        s.prev_close = close;
        s.count = 1;
        return kNaN;
    }
    double tr = true_range(high, low, *s.prev_close);
    s.prev_close = close;
    s.count += 1;
    if (s.seed_count < s.period) {
        s.seed_count += 1;
        s.tr_sum += tr;
        if (s.seed_count < s.period) return kNaN;
        s.atr = s.tr_sum / s.period_f;
        return canonical_nan(s.atr);
    }
    s.atr = ((s.period_f - 1.0) * s.atr + tr) / s.period_f;
    return canonical_nan(s.atr);
}

// The normalised value of this bar's average (`zero` for a zero close).
TRELVAN_INLINE double natr_of(double a, double close, double zero = 0.0) {
    if (std::isnan(a)) return kNaN;
    if (close == 0.0) return zero;
    return (a / close) * 100.0;
}

// Whether `Atr` is past its seed: every later bar takes Wilder's step.
TRELVAN_INLINE bool atr_seeded(const Atr& s) { return s.period != 0 && s.count != 0 && s.seed_count >= s.period; }

// The block step of `Atr` on a copy of the state; `emit(i, atr)` writes row
// i. The rows up to the seed go through the shared step one by one; past
// it, Wilder's step runs with the previous close and the average in locals,
// the true range and a NaN input's note without a branch, the block refused
// at its end.
template <class Emit>
TRELVAN_INLINE bool atr_run(Atr& s, const double* high, const double* low, const double* close, std::uint64_t n,
                            Emit&& emit) {
    Atr a = s;
    std::uint64_t i = 0;
    for (; i < n && !atr_seeded(a); ++i) {
        if ((high[i] != high[i]) | (low[i] != low[i]) | (close[i] != close[i])) return false;
        emit(i, atr_step(a, high[i], low[i], close[i]));
    }
    if (i < n) {
        const double pf = a.period_f;
        const double kept = pf - 1.0;
        double pc = *a.prev_close;
        double v = a.atr;
        NanMark nan;
        for (std::uint64_t j = i; j < n; ++j) {
            // The product first: the average's chain does not wait on the
            // true range's comparisons.
            const double kept_part = kept * v;
            const double tr = true_range_selected(high[j], low[j], pc);
            v = (kept_part + tr) / pf;
            nan.note(high[j], low[j]);
            nan.note(close[j]);
            pc = close[j];
            emit(j, canonical_nan(v));
        }
        if (nan.seen()) return false;
        a.prev_close = pc;
        a.atr = v;
        a.count += n - i;
    }
    s = a;
    return true;
}

}  // namespace

double Atr::next(double high, double low, double close) { return atr_step(*this, high, low, close); }

bool Atr::next_run(const double* high, const double* low, const double* close, double* out, std::uint64_t n) {
    return atr_run(*this, high, low, close, n, [&](std::uint64_t i, double a) TRELVAN_INLINE_LAMBDA { out[i] = a; });
}

Natr::Natr(std::uint64_t p) : inner(p) {}

double Natr::next(double high, double low, double close) { return natr_of(atr_step(inner, high, low, close), close); }

bool Natr::next_run(const double* high, const double* low, const double* close, double* out, std::uint64_t n) {
    return next_run(high, low, close, out, n, 0.0);
}

bool Natr::next_run(const double* high, const double* low, const double* close, double* out, std::uint64_t n,
                    double zero_close) {
    return atr_run(inner, high, low, close, n, [&](std::uint64_t i, double a) TRELVAN_INLINE_LAMBDA {
        out[i] = natr_of(a, close[i], zero_close);
    });
}

EmaAtr::EmaAtr(std::uint64_t p)
    : period(p), alpha(2.0 / (static_cast<double>(p) + 1.0)) {}

double EmaAtr::next(double high, double low, double close) {
    double tr = prev_close ? true_range(high, low, *prev_close) : high - low;
    prev_close = close;
    if (!atr) {
        atr = tr;
    } else {
        atr = tr * alpha + (1.0 - alpha) * *atr;
    }
    return *atr;
}

}  // namespace trelvan
