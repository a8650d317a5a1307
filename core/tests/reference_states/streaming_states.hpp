// The streaming states whose steps were made faster (fused multiply-add
// dispatch, inline extremes), as they were before: the differential tests run
// them side by side with the library's states, bit for bit.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "core/src/indicators/incremental/dm.hpp"
#include "core/src/indicators/incremental/tail_list.hpp"
#include "core/src/utils/change_count.hpp"
#include "core/src/utils/convert.hpp"
#include "core/src/utils/ring_buffer.hpp"

// Inlined into the tests, GCC takes the optionals' storage for unset.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace trelvan::reference_states {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The C library's extremes, called as before.
inline double max_of(double a, double b) { return std::fmax(a, b); }
inline double min_of(double a, double b) { return std::fmin(a, b); }

inline double true_range(double high, double low, double prev_close) noexcept {
    double r = std::fmax(high - low, std::fabs(high - prev_close));
    return std::fmax(r, std::fabs(low - prev_close));
}

inline void count_bar(std::uint64_t& count) {
    if (count < std::numeric_limits<std::uint64_t>::max()) count += 1;
}

inline double ema_alpha(std::uint64_t p) { return 2.0 / (static_cast<double>(p) + 1.0); }

inline std::uint64_t saturating_mul_sub(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    std::uint64_t prod;
    if (mul_overflows(a, b, &prod)) return std::numeric_limits<std::uint64_t>::max();
    return prod < c ? 0 : prod - c;
}

// ---- sma (the simple stages)
struct Sma {
    explicit Sma(std::uint64_t p) : window(p), period(p) {}
    double next(double value) {
        window.push(value);
        sum = sum + value;
        if (window.len() > period) {
            double oldest = *window.pop();
            sum = sum - oldest;
        }
        return sum / static_cast<double>(window.len());
    }

    RingBuffer window;
    std::uint64_t period;
    double sum = 0.0;
};

struct SmaStage {
    explicit SmaStage(std::uint64_t p) : window(p), period(p) {}
    double next(double value) {
        if (period == 0) return std::numeric_limits<double>::quiet_NaN();
        if (window.len() == period) {
            double oldest = *window.pop();
            sum = sum - oldest;
        }
        window.push(value);
        sum = sum + value;
        if (window.len() == period) return sum / static_cast<double>(period);
        return std::numeric_limits<double>::quiet_NaN();
    }

    RingBuffer window;
    std::uint64_t period;
    double sum = 0.0;
};

// ---- ema_stage


// NaN until `period` values have been taken; the `period`-th value returns
// their simple mean, later values step last = alpha * (x - last) + last as
// one fused multiply-add. A NaN input (or period 0) returns NaN and leaves
// the stage untouched.
struct EmaStage {
    explicit EmaStage(std::uint64_t period);
    double next(double x);

    std::uint64_t period;
    double alpha;
    std::uint64_t warmup;     // period - 1 (0 for period 0)
    std::uint64_t seen = 0;   // values taken so far
    double seed_sum = 0.0;
    double last;              // current average, NaN until seeded
};



inline EmaStage::EmaStage(std::uint64_t p)
    : period(p),
      alpha(2.0 / (static_cast<double>(p) + 1.0)),
      warmup(p == 0 ? 0 : p - 1),
      last(std::numeric_limits<double>::quiet_NaN()) {}

inline double EmaStage::next(double x) {
    if (period == 0 || std::isnan(x)) return std::numeric_limits<double>::quiet_NaN();
    std::uint64_t k = seen;
    seen = k + 1;
    if (k < warmup) {
        seed_sum += x;
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (k == warmup) {
        seed_sum += x;
        last = seed_sum / static_cast<double>(period);
        return last;
    }
    last = std::fma(alpha, x - last, last);
    return last;
}



// ---- overlap_ta (the exponential composites)
struct Dema {
    explicit Dema(std::uint64_t p) : first(p), second(p), period(p) {}
    double next(double x) {
        double e1 = first.next(x);
        if (std::isnan(e1)) return kNaN;
        double e2 = second.next(e1);
        if (std::isnan(e2)) return kNaN;
        return e1 + e1 - e2;
    }

    EmaStage first;
    EmaStage second;
    std::uint64_t period;
};

struct T3 {
    T3(std::uint64_t p, double v)
        : stages{EmaStage(p), EmaStage(p), EmaStage(p), EmaStage(p), EmaStage(p), EmaStage(p)},
          period(p),
          v_factor(v) {}
    double next(double x) {
        double e[6];
        double in = x;
        for (int i = 0; i < 6; ++i) {
            e[i] = stages[i].next(in);
            if (std::isnan(e[i])) return kNaN;
            in = e[i];
        }
        const double v = v_factor;
        const double v3 = (v * v) * v;
        const double three_v = 3.0 * v;
        const double three_v2 = v * three_v;
        const double three_v3 = 3.0 * v3;
        const double c3 = three_v + 1.0 + v3 + three_v2;
        const double c4 = -6.0 * v * v - three_v - three_v3;
        const double c5 = three_v2 + three_v3;
        return e[2] * c3 + (e[3] * c4 + (e[4] * c5 - e[5] * v3));
    }

    EmaStage stages[6];
    std::uint64_t period;
    double v_factor;
};

// ---- macd


struct MacdOutput {
    double macd;
    double signal;
    double histogram;
};

// MACD line, signal line and histogram. The shorter of the two periods always
// drives the fast average. Both averages are seeded on bar M = max(fast, slow)
// (the slow one from all M prices, the fast one from the last m = min(fast,
// slow) of them); the signal line is seeded from the first `signal` MACD
// values. The seeds are summed as the inputs arrive, in the same order and
// with the same roundings as summing the stored lists, so the state keeps no
// growing lists.
struct Macd {
    Macd(std::uint64_t fast, std::uint64_t slow, std::uint64_t signal);
    MacdOutput next(double x);

    // Fixed short/long periods and smoothing constants (used by MacdFix).
    static Macd with_constants(std::uint64_t short_period, std::uint64_t long_period,
                               std::uint64_t signal, double alpha_fast, double alpha_slow);

    std::uint64_t fast;
    std::uint64_t slow;
    std::uint64_t signal;
    std::uint64_t short_period;  // m
    std::uint64_t long_period;   // M
    double alpha_fast;
    double alpha_slow;
    double alpha_signal;
    std::uint64_t signal_start;  // signal + M - 2, wrapping
    std::uint64_t bar_count = 0;
    double slow_avg = 0.0;
    double fast_avg = 0.0;
    double signal_avg = 0.0;
    double price_sum = 0.0;        // all prices up to bar M, oldest first
    double fast_seed_sum = 0.0;    // the last m of those prices, oldest first
    double macd_seed_sum = 0.0;    // the first `signal` MACD values
    std::uint64_t macd_count = 0;  // MACD values produced so far

    void record_macd(double macd) noexcept {
        if (macd_count < signal) {
            macd_seed_sum += macd;
            ++macd_count;
        }
    }
};




inline Macd::Macd(std::uint64_t f, std::uint64_t s, std::uint64_t sig)
    : fast(f),
      slow(s),
      signal(sig),
      short_period(f < s ? f : s),
      long_period(f < s ? s : f),
      alpha_fast(ema_alpha(short_period)),
      alpha_slow(ema_alpha(long_period)),
      alpha_signal(ema_alpha(sig)),
      signal_start(sig + long_period - 2) {}

inline Macd Macd::with_constants(std::uint64_t m, std::uint64_t big_m, std::uint64_t sig, double af,
                          double as) {
    Macd out(m, big_m, sig);
    out.alpha_fast = af;
    out.alpha_slow = as;
    return out;
}

inline MacdOutput Macd::next(double x) {
    constexpr MacdOutput kNaNTriple{kNaN, kNaN, kNaN};
    const std::uint64_t n = bar_count;
    bar_count = n + 1;
    const std::uint64_t m = short_period;
    const std::uint64_t big_m = long_period;
    const std::uint64_t seed_bar = big_m - 1;  // wraps to the largest value for M = 0

    if (n <= seed_bar) {
        // The price list: every input up to bar M; the fast seed covers the
        // last m of them (bars M - m .. M - 1).
        price_sum += x;
        if (n >= big_m - m) fast_seed_sum += x;
        if (n < seed_bar) return kNaNTriple;
        slow_avg = price_sum / static_cast<double>(big_m);
        fast_avg = fast_seed_sum / static_cast<double>(m);
        const double macd = fast_avg - slow_avg;
        record_macd(macd);
        if (signal == 1) {
            signal_avg = macd;
            return {macd, macd, 0.0};
        }
        return kNaNTriple;
    }

    slow_avg = std::fma(alpha_slow, x - slow_avg, slow_avg);
    fast_avg = std::fma(alpha_fast, x - fast_avg, fast_avg);
    const double macd = fast_avg - slow_avg;
    record_macd(macd);
    if (n < signal_start) return kNaNTriple;
    if (n == signal_start) {
        signal_avg = macd_seed_sum / static_cast<double>(signal);
        return {macd, signal_avg, macd - signal_avg};
    }
    signal_avg = std::fma(alpha_signal, macd - signal_avg, signal_avg);
    return {macd, signal_avg, macd - signal_avg};
}


// ---- sar


// Parabolic SAR with one acceleration step and one cap. Bar 1 returns NaN;
// from bar 2 on the stop level of the current run (always a positive level).
struct Sar {
    Sar(double acceleration, double maximum);
    double next(double high, double low);

    double acceleration;
    double maximum;
    std::uint64_t count = 0;  // bars seen (saturating)
    double sar = 0.0;
    double ep = 0.0;
    double af;
    double prev_low = 0.0;
    double prev_high = 0.0;
    double first_low = 0.0;
    double first_high = 0.0;
    bool is_long = false;
};

// Extended parabolic SAR: separate long and short acceleration settings, an
// optional forced start level (positive: long, negative: short, 0: as `Sar`),
// an offset applied to the level on reversals, and negative output while the
// run is short.
struct SarExt {
    SarExt(double startvalue, double offsetonreverse, double accelerationinitlong,
           double accelerationlong, double accelerationmaxlong, double accelerationinitshort,
           double accelerationshort, double accelerationmaxshort);
    double next(double high, double low);

    double startvalue;
    double offsetonreverse;
    double accelerationinitlong;
    double accelerationlong;
    double accelerationmaxlong;
    double accelerationinitshort;
    double accelerationshort;
    double accelerationmaxshort;
    std::uint64_t count = 0;  // bars seen (saturating)
    double sar = 0.0;
    double ep = 0.0;
    double prev_low = 0.0;
    double prev_high = 0.0;
    double first_low = 0.0;
    double first_high = 0.0;
    bool is_long = false;
    double af_long;
    double af_short;
};




inline Sar::Sar(double acc, double max) : acceleration(acc), maximum(max), af(acc) {}

inline double Sar::next(double high, double low) {
    if (count == 0) {
        first_high = high;
        first_low = low;
        count = 1;
        return kNaN;
    }
    double p_low = prev_low;
    double p_high = prev_high;
    if (count == 1) {
        count = 2;
        const double up = high - first_high;
        const double down = first_low - low;
        af = acceleration;
        if (down > up && down > 0.0) {
            is_long = false;
            sar = first_high;
            ep = low;
        } else {
            is_long = true;
            sar = first_low;
            ep = high;
        }
        p_low = low;
        p_high = high;
    } else {
        count_bar(count);
    }

    double result;
    if (is_long) {
        if (low <= sar) {
            const double s = max_of(max_of(ep, p_high), high);
            is_long = false;
            af = acceleration;
            ep = low;
            sar = (low - s) * af + s;
            sar = max_of(max_of(sar, p_high), high);
            result = s;
        } else {
            result = sar;
            if (high > ep) {
                ep = high;
                af = min_of(af + acceleration, maximum);
            }
            sar = (ep - sar) * af + sar;
            sar = min_of(min_of(sar, p_low), low);
        }
    } else {
        if (high >= sar) {
            const double s = min_of(min_of(ep, p_low), low);
            is_long = true;
            af = acceleration;
            ep = high;
            sar = (high - s) * af + s;
            sar = min_of(min_of(sar, p_low), low);
            result = s;
        } else {
            result = sar;
            if (low < ep) {
                ep = low;
                af = min_of(af + acceleration, maximum);
            }
            sar = (ep - sar) * af + sar;
            sar = max_of(max_of(sar, p_high), high);
        }
    }
    prev_low = low;
    prev_high = high;
    return result;
}

inline SarExt::SarExt(double sv, double off, double ail, double al, double aml, double ais, double as,
               double ams)
    : startvalue(sv),
      offsetonreverse(off),
      accelerationinitlong(ail),
      accelerationlong(al),
      accelerationmaxlong(aml),
      accelerationinitshort(ais),
      accelerationshort(as),
      accelerationmaxshort(ams),
      af_long(ail),
      af_short(ais) {}

inline double SarExt::next(double high, double low) {
    if (count == 0) {
        first_high = high;
        first_low = low;
        count = 1;
        return kNaN;
    }
    double p_low = prev_low;
    double p_high = prev_high;
    if (count == 1) {
        count = 2;
        if (startvalue == 0.0) {
            const double up = high - first_high;
            const double down = first_low - low;
            if (down > up && down > 0.0) {
                is_long = false;
                sar = first_high;
                ep = low;
            } else {
                is_long = true;
                sar = first_low;
                ep = high;
            }
        } else if (startvalue > 0.0) {
            is_long = true;
            sar = startvalue;
            ep = high;
        } else {
            // Negative or NaN start value.
            is_long = false;
            sar = std::fabs(startvalue);
            ep = low;
        }
        af_long = accelerationinitlong;
        af_short = accelerationinitshort;
        p_low = low;
        p_high = high;
    } else {
        count_bar(count);
    }

    double result;
    if (is_long) {
        if (low <= sar) {
            double s = max_of(max_of(ep, p_high), high);
            if (offsetonreverse != 0.0) s = s * offsetonreverse + s;
            is_long = false;
            af_short = accelerationinitshort;
            ep = low;
            sar = (low - s) * af_short + s;
            sar = max_of(max_of(sar, p_high), high);
            result = -s;
        } else {
            result = sar;
            if (high > ep) {
                ep = high;
                af_long = min_of(af_long + accelerationlong, accelerationmaxlong);
            }
            sar = (ep - sar) * af_long + sar;
            sar = min_of(min_of(sar, p_low), low);
        }
    } else {
        if (high >= sar) {
            double s = min_of(min_of(ep, p_low), low);
            if (offsetonreverse != 0.0) s = s - s * offsetonreverse;
            is_long = true;
            af_long = accelerationinitlong;
            ep = high;
            sar = (high - s) * af_long + s;
            sar = min_of(min_of(sar, p_low), low);
            result = s;
        } else {
            result = -sar;
            if (low < ep) {
                ep = low;
                af_short = min_of(af_short + accelerationshort, accelerationmaxshort);
            }
            sar = (ep - sar) * af_short + sar;
            sar = max_of(max_of(sar, p_high), high);
        }
    }
    prev_low = low;
    prev_high = high;
    return result;
}


// ---- ta_atr


// Wilder average true range: NaN until `period` true ranges have been seen
// (the first bar has none), then their plain mean, then
// ((period - 1) * atr + tr) / period. Period 0 gives NaN for ever.
struct Atr {
    explicit Atr(std::uint64_t period);
    double next(double high, double low, double close);

    std::optional<double> prev_close;
    std::uint64_t period;
    double period_f;
    std::uint64_t count = 0;
    std::uint64_t seed_count = 0;
    double tr_sum = 0.0;
    double atr = 0.0;
};

// Average true range as a percentage of the close (0.0 for a zero close).
struct Natr {
    explicit Natr(std::uint64_t period);
    double next(double high, double low, double close);

    Atr inner;
};

// Exponentially smoothed average true range, alpha = 2 / (period + 1); no
// warm-up: the first bar returns its high - low.
struct EmaAtr {
    explicit EmaAtr(std::uint64_t period);
    double next(double high, double low, double close);

    std::optional<double> prev_close;
    std::optional<double> atr;
    std::uint64_t period;
    double alpha;
};




inline Atr::Atr(std::uint64_t p) : period(p), period_f(static_cast<double>(p)) {}

inline double Atr::next(double high, double low, double close) {
    if (period == 0) return kNaN;
    if (count == 0) {
        prev_close = close;
        count = 1;
        return kNaN;
    }
    double tr = true_range(high, low, *prev_close);
    prev_close = close;
    count += 1;
    if (seed_count < period) {
        seed_count += 1;
        tr_sum += tr;
        if (seed_count < period) return kNaN;
        atr = tr_sum / period_f;
        return atr;
    }
    atr = ((period_f - 1.0) * atr + tr) / period_f;
    return atr;
}

inline Natr::Natr(std::uint64_t p) : inner(p) {}

inline double Natr::next(double high, double low, double close) {
    double a = inner.next(high, low, close);
    if (std::isnan(a)) return kNaN;
    if (close == 0.0) return 0.0;
    return (a / close) * 100.0;
}

inline EmaAtr::EmaAtr(std::uint64_t p)
    : period(p), alpha(2.0 / (static_cast<double>(p) + 1.0)) {}

inline double EmaAtr::next(double high, double low, double close) {
    double tr = prev_close ? true_range(high, low, *prev_close) : high - low;
    prev_close = close;
    if (!atr) {
        atr = tr;
    } else {
        atr = tr * alpha + (1.0 - alpha) * *atr;
    }
    return *atr;
}


// ---- dmi


struct DmiValues {
    double plus_di;
    double minus_di;
    double dx;
};

// Shared directional state: true range and both directional movements summed
// over the first period - 1 bars with a previous bar, then Wilder-smoothed.
// Yields nothing for period 0, during the warm-up and while the smoothed true
// range is not above 0.
struct Dmi {
    explicit Dmi(std::uint64_t period);
    std::optional<DmiValues> next(double high, double low, double close);

    std::optional<double> prev_high;
    std::optional<double> prev_low;
    std::optional<double> prev_close;
    std::uint64_t period;
    double period_f;
    std::uint64_t count = 0;
    double tr_sum = 0.0;
    double plus_dm_sum = 0.0;
    double minus_dm_sum = 0.0;
    bool warmed = false;
};

// One line of the directional state (plus DI, minus DI or DX), NaN when the
// state yields nothing.
template <double DmiValues::*Field>
struct DmiLine {
    explicit DmiLine(std::uint64_t period) : dmi(period) {}
    double next(double high, double low, double close);

    Dmi dmi;
};

using PlusDi = DmiLine<&DmiValues::plus_di>;
using MinusDi = DmiLine<&DmiValues::minus_di>;
using Dx = DmiLine<&DmiValues::dx>;


// Average directional index: the mean of the first `period` DX values
// (first value on bar 2 * period), then (dx + (period - 1) * adx) / period.
// Periods 0 and 1 give NaN for ever.
struct Adx {
    explicit Adx(std::uint64_t period);
    double next(double high, double low, double close);

    Dmi dmi;
    // The warm-up DX values are only ever summed first to last; their running
    // sum and count stand for the list.
    double dx_sum = 0.0;
    std::uint64_t dx_count = 0;
    std::uint64_t period;
    double adx = 0.0;
    bool seeded = false;
};

// Average directional index rating: the mean of this bar's ADX and the ADX of
// period - 1 bars earlier; first value on bar 3 * period - 1.
struct Adxr {
    explicit Adxr(std::uint64_t period);
    double next(double high, double low, double close);

    Adx adx;
    // Every bar's ADX (NaN included); only the part still to be read is kept.
    TailList adx_history;
    std::uint64_t period;
};




inline Dmi::Dmi(std::uint64_t p) : period(p), period_f(static_cast<double>(p)) {}

inline std::optional<DmiValues> Dmi::next(double high, double low, double close) {
    if (period == 0) return std::nullopt;
    if (!prev_high) {
        prev_high = high;
        prev_low = low;
        prev_close = close;
        count = 1;
        return std::nullopt;
    }
    double tr = true_range(high, low, *prev_close);
    double pdm = plus_dm(high, low, *prev_high, *prev_low);
    double mdm = minus_dm(high, low, *prev_high, *prev_low);
    prev_high = high;
    prev_low = low;
    prev_close = close;
    std::uint64_t k = count;
    count += 1;
    if (!warmed) {
        if (k < period) {
            tr_sum += tr;
            plus_dm_sum += pdm;
            minus_dm_sum += mdm;
            return std::nullopt;
        }
        warmed = true;
    }
    tr_sum = tr_sum - tr_sum / period_f + tr;
    plus_dm_sum = plus_dm_sum - plus_dm_sum / period_f + pdm;
    minus_dm_sum = minus_dm_sum - minus_dm_sum / period_f + mdm;
    if (tr_sum <= 0.0) return std::nullopt;
    double pdi = (100.0 * plus_dm_sum) / tr_sum;
    double mdi = (100.0 * minus_dm_sum) / tr_sum;
    double s = pdi + mdi;
    double dx = s > 0.0 ? (std::fabs(pdi - mdi) * 100.0) / s : 0.0;
    return DmiValues{pdi, mdi, dx};
}

template <double DmiValues::*Field>
double DmiLine<Field>::next(double high, double low, double close) {
    auto v = dmi.next(high, low, close);
    return v ? (*v).*Field : kNaN;
}


inline Adx::Adx(std::uint64_t p) : dmi(p), period(p) {}

inline double Adx::next(double high, double low, double close) {
    if (period < 2) return kNaN;
    auto v = dmi.next(high, low, close);
    if (!v) return kNaN;
    std::uint64_t b = dmi.count - 1;
    if (b < period) return kNaN;
    std::uint64_t seed_bar = saturating_mul_sub(2, period, 1);
    if (b < seed_bar) {
        dx_sum += v->dx;
        dx_count += 1;
        return kNaN;
    }
    if (b == seed_bar) {
        dx_sum += v->dx;
        dx_count += 1;
        adx = dx_sum / static_cast<double>(period);
        seeded = true;
        return adx;
    }
    if (!seeded) return kNaN;
    adx = (v->dx + static_cast<double>(period - 1) * adx) / static_cast<double>(period);
    return adx;
}

inline Adxr::Adxr(std::uint64_t p) : adx(p), period(p) {}

inline double Adxr::next(double high, double low, double close) {
    double a = adx.next(high, low, close);
    adx_history.push(a);
    std::uint64_t i = adx_history.size() - 1;
    double result = kNaN;
    if (!std::isnan(a) && i >= saturating_mul_sub(3, period, 2)) {
        double e = adx_history.at(i - period + 1);  // the ADX of period - 1 bars earlier
        if (!std::isnan(e)) result = (a + e) * 0.5;
    }
    // The next bar reads position i + 2 - period at the earliest; with a
    // period below 2 no ADX is ever formed and nothing is read.
    if (period < 2) adx_history.drop_before(i + 1);
    else if (i + 2 > period) adx_history.drop_before(i + 2 - period);
    return result;
}


// ---- atr_stops


struct SuperTrendResult {
    double value;
    std::int8_t direction;
};

// SuperTrend: bands at hl2 +/- multiplier * ATR that only tighten while the
// close stays inside them; the direction flips on a strict break of the
// opposite band. Starts long (direction 1).
struct SuperTrend {
    SuperTrend(std::uint64_t period, double multiplier);
    SuperTrendResult next(double high, double low, double close);

    EmaAtr atr_state;
    std::optional<double> prev_close;
    std::optional<double> upper;
    std::optional<double> lower;
    double multiplier;
    std::int8_t direction = 1;
};

struct AtrTsResult {
    double stop;
    std::int8_t direction;
};

// ATR trailing stop: close -/+ multiplier * ATR; a long stop only rises and a
// short stop only falls until a strict break of the stop flips the side.
struct AtrTs {
    AtrTs(std::uint64_t period, double multiplier);
    AtrTsResult next(double high, double low, double close);

    EmaAtr atr_state;
    std::optional<double> stop;
    double multiplier;
    std::int8_t direction = 1;
};



inline SuperTrend::SuperTrend(std::uint64_t period, double mult) : atr_state(period), multiplier(mult) {}

inline SuperTrendResult SuperTrend::next(double high, double low, double close) {
    double a = atr_state.next(high, low, close);
    double hl2 = (high + low) * 0.5;
    double m = a * multiplier;
    double basic_upper = hl2 + m;
    double basic_lower = hl2 - m;

    double final_upper;
    if (!upper || *upper > basic_upper || (prev_close && *prev_close > *upper)) {
        final_upper = basic_upper;
    } else {
        final_upper = *upper;
    }
    double final_lower;
    if (!lower || basic_lower > *lower || (prev_close && *prev_close < *lower)) {
        final_lower = basic_lower;
    } else {
        final_lower = *lower;
    }

    double value;
    if (direction == -1 && close > final_upper) {
        direction = 1;
        value = final_lower;
    } else if (direction == 1 && close < final_lower) {
        direction = -1;
        value = final_upper;
    } else {
        value = direction == 1 ? final_lower : final_upper;
    }

    prev_close = close;
    upper = final_upper;
    lower = final_lower;
    return {value, direction};
}

inline AtrTs::AtrTs(std::uint64_t period, double mult) : atr_state(period), multiplier(mult) {}

inline AtrTsResult AtrTs::next(double high, double low, double close) {
    double a = atr_state.next(high, low, close);
    double m = a * multiplier;
    double long_stop = close - m;
    double short_stop = close + m;
    if (!stop) {
        stop = long_stop;
        direction = 1;
        return {*stop, 1};
    }
    if (direction == 1) {
        if (close < *stop) {
            direction = -1;
            stop = short_stop;
            return {*stop, -1};
        }
        stop = std::fmax(*stop, long_stop);
        return {*stop, 1};
    }
    if (close > *stop) {
        direction = 1;
        stop = long_stop;
        return {*stop, 1};
    }
    stop = std::fmin(*stop, short_stop);
    return {*stop, -1};
}


// ---- ultosc


// Weighted buying-pressure / true-range ratios over three periods (weights 4,
// 2 and 1 by parameter position); the first value comes on bar P + 1, P the
// longest period. A period whose true ranges are all 0 adds 0, whatever
// residue its running sums carry.
struct Ultosc {
    Ultosc(std::uint64_t timeperiod1, std::uint64_t timeperiod2, std::uint64_t timeperiod3);
    double next(double high, double low, double close);

    std::optional<double> prev_close;
    // Both lists start with one 0.0; only the newest P + 1 entries are kept.
    TailList bp_list;
    TailList tr_list;
    std::uint64_t timeperiod1;
    std::uint64_t timeperiod2;
    std::uint64_t timeperiod3;
    std::uint64_t longest;
    double bp_sum1 = 0.0, tr_sum1 = 0.0;
    double bp_sum2 = 0.0, tr_sum2 = 0.0;
    double bp_sum3 = 0.0, tr_sum3 = 0.0;
    // True ranges in each period's window that are not 0 (a NaN counts).
    std::uint64_t tr_nonzero1 = 0, tr_nonzero2 = 0, tr_nonzero3 = 0;
    bool primed = false;
};



namespace ultosc_detail {
// Sum of the entries at positions j - n + 1 .. j, oldest first, from -0.0.
inline double tail_sum(const TailList& list, std::uint64_t j, std::uint64_t n) {
    double s = -0.0;
    if (n == 0) return s;
    for (std::uint64_t m = j - n + 1; m <= j; ++m) s += list.at(m);
    return s;
}

inline std::uint64_t nonzero(double v) { return v != 0.0 ? 1 : 0; }

// Entries at positions j - n + 1 .. j that are not 0.
inline std::uint64_t tail_nonzero(const TailList& list, std::uint64_t j, std::uint64_t n) {
    std::uint64_t c = 0;
    if (n == 0) return c;
    for (std::uint64_t m = j - n + 1; m <= j; ++m) c += nonzero(list.at(m));
    return c;
}
}  // namespace ultosc_detail
using namespace ultosc_detail;

inline Ultosc::Ultosc(std::uint64_t p1, std::uint64_t p2, std::uint64_t p3)
    : timeperiod1(p1), timeperiod2(p2), timeperiod3(p3) {
    longest = p1;
    if (p2 > longest) longest = p2;
    if (p3 > longest) longest = p3;
    bp_list.push(0.0);
    tr_list.push(0.0);
}

inline double Ultosc::next(double high, double low, double close) {
    if (!prev_close) {
        prev_close = close;
        return std::numeric_limits<double>::quiet_NaN();
    }
    double true_high = std::fmax(high, *prev_close);
    double true_low = std::fmin(low, *prev_close);
    double bp = close - true_low;
    double tr = true_high - true_low;
    std::uint64_t j = bp_list.size();
    bp_list.push(bp);
    tr_list.push(tr);
    prev_close = close;
    if (j < longest) return std::numeric_limits<double>::quiet_NaN();

    if (!primed) {
        bp_sum1 = tail_sum(bp_list, j, timeperiod1);
        tr_sum1 = tail_sum(tr_list, j, timeperiod1);
        bp_sum2 = tail_sum(bp_list, j, timeperiod2);
        tr_sum2 = tail_sum(tr_list, j, timeperiod2);
        bp_sum3 = tail_sum(bp_list, j, timeperiod3);
        tr_sum3 = tail_sum(tr_list, j, timeperiod3);
        tr_nonzero1 = tail_nonzero(tr_list, j, timeperiod1);
        tr_nonzero2 = tail_nonzero(tr_list, j, timeperiod2);
        tr_nonzero3 = tail_nonzero(tr_list, j, timeperiod3);
        primed = true;
    } else {
        bp_sum1 += bp - bp_list.at(j - timeperiod1);
        tr_sum1 += tr - tr_list.at(j - timeperiod1);
        bp_sum2 += bp - bp_list.at(j - timeperiod2);
        tr_sum2 += tr - tr_list.at(j - timeperiod2);
        bp_sum3 += bp - bp_list.at(j - timeperiod3);
        tr_sum3 += tr - tr_list.at(j - timeperiod3);
        tr_nonzero1 = tr_nonzero1 + nonzero(tr) - nonzero(tr_list.at(j - timeperiod1));
        tr_nonzero2 = tr_nonzero2 + nonzero(tr) - nonzero(tr_list.at(j - timeperiod2));
        tr_nonzero3 = tr_nonzero3 + nonzero(tr) - nonzero(tr_list.at(j - timeperiod3));
    }
    // The next bar reads back at most `longest` entries from j + 1.
    bp_list.drop_before(j + 1 - longest);
    tr_list.drop_before(j + 1 - longest);

    double a1 = tr_nonzero1 != 0 && tr_sum1 > 0.0 ? bp_sum1 / tr_sum1 * 4.0 : 0.0;
    double a2 = tr_nonzero2 != 0 && tr_sum2 > 0.0 ? bp_sum2 / tr_sum2 * 2.0 : 0.0;
    double a3 = tr_nonzero3 != 0 && tr_sum3 > 0.0 ? bp_sum3 / tr_sum3 : 0.0;
    return ((a2 + a1) + a3) * 100.0 / 7.0;
}


// ---- cci (one full-window step shared with the block step)

struct Cci {
    explicit Cci(std::uint64_t p) : period(p) {}
    double next(double high, double low, double close) {
        if (period < 2) return kNaN;
        double tp = ((high + low) + close) / 3.0;
        std::uint64_t t = count;
        count += 1;
        const double period_f = static_cast<double>(period);
        double mean;
        if (t < period) {
            if (!typical.empty()) changes.join(typical.back(), tp);
            typical.push_back(tp);
            total += tp;
            if (t < period - 1) return kNaN;
            mean = total / period_f;
        } else {
            const std::size_t w = static_cast<std::size_t>(write_pos);
            const std::size_t n = typical.size();
            double& slot = typical[w];
            changes.leave(slot, typical[w + 1 == n ? 0 : w + 1]);
            changes.join(typical[w == 0 ? n - 1 : w - 1], tp);
            total = (tp - slot) + total;
            slot = tp;
            mean = total / period_f;
            write_pos += 1;
            if (write_pos == period) write_pos = 0;
        }
        if (changes.flat()) return 0.0;
        double dev = 0.0;
        for (double v : typical) dev += std::fabs(v - mean);
        double md = dev / period_f;
        if (md > 0.0) return (tp - mean) / (md * 0.015);
        return 0.0;
    }

    std::vector<double> typical;
    std::uint64_t period;
    std::uint64_t write_pos = 0;
    double total = 0.0;
    std::uint64_t count = 0;
    ChangeCount changes;
};


// ---- statistics_ta (Var and Stddev, one `next` per bar)
// Population variance of the last `period` values from running sums, 0.0
// where it is not above 0 and on a flat window after values have left it
// (finite sums only); Deviation: its square root times nbdev.
template <bool Deviation>
struct Dispersion {
    Dispersion(std::uint64_t p, double dev) : window(p), period(p), nbdev(dev) {}
    double next(double x) {
        if (window.len() >= period && window.len() != 0) {
            const double d = *window.pop();
            departed = true;
            if (!window.is_empty()) changes.leave(d, window.front());
            sum -= d;
            sum_sq -= d * d;
        }
        if (!window.is_empty()) changes.join(window.back(), x);
        window.push(x);
        sum += x;
        sum_sq += x * x;
        if (window.len() < period) return kNaN;
        const double p = static_cast<double>(period);
        const double mean = sum / p;
        const double mean_sq = sum_sq / p;
        const double variance = mean_sq - mean * mean;
        const bool residue_flat = departed && changes.flat_over(sum, sum_sq);
        const double floored = !residue_flat && variance > 0.0 ? variance : 0.0;
        if constexpr (Deviation) return std::sqrt(floored) * nbdev;
        else return floored;
    }

    RingBuffer window;
    std::uint64_t period;
    double nbdev;
    double sum = 0.0;
    double sum_sq = 0.0;
    ChangeCount changes;
    bool departed = false;
};
using Var = Dispersion<false>;
using Stddev = Dispersion<true>;

// ---- volume (Mfi, one `next` per bar, flows chosen by branches)
struct Mfi {
    explicit Mfi(std::uint64_t p) : pos_flows(p), neg_flows(p), period(p) {}
    double next(double high, double low, double close, double volume) {
        if (period < 2) return kNaN;
        const double tp = (high + low + close) / 3.0;
        if (!prev_tp) {
            prev_tp = tp;
            return kNaN;
        }
        const double mf = volume * tp;
        const double pos = tp > *prev_tp ? mf : 0.0;
        const double neg = tp < *prev_tp ? mf : 0.0;
        prev_tp = tp;
        ++count;
        if (pos_flows.len() == period) {
            const double old_pos = *pos_flows.pop();
            const double old_neg = *neg_flows.pop();
            pos_sum -= old_pos;
            neg_sum -= old_neg;
            pos_nonzero -= old_pos != 0.0 ? 1 : 0;
            neg_nonzero -= old_neg != 0.0 ? 1 : 0;
        }
        pos_flows.push(pos);
        neg_flows.push(neg);
        pos_sum += pos;
        neg_sum += neg;
        pos_nonzero += pos != 0.0 ? 1 : 0;
        neg_nonzero += neg != 0.0 ? 1 : 0;
        if (count < period) return kNaN;
        if (neg_nonzero == 0 && finite_sums(neg_sum)) return 100.0;
        const double pos_total = pos_nonzero == 0 && finite_sums(pos_sum) ? 0.0 : pos_sum;
        if (neg_sum > 0.0) return 100.0 - 100.0 / (pos_total / neg_sum + 1.0);
        return 100.0;
    }

    std::optional<double> prev_tp;
    RingBuffer pos_flows;
    RingBuffer neg_flows;
    std::uint64_t period;
    double pos_sum = 0.0;
    double neg_sum = 0.0;
    std::uint64_t count = 0;
    std::uint64_t pos_nonzero = 0;
    std::uint64_t neg_nonzero = 0;
};

}  // namespace trelvan::reference_states
