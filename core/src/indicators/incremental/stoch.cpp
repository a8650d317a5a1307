#include "core/src/indicators/incremental/stoch.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace trelvan {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr StochValues kNaNPair{kNaN, kNaN};
}  // namespace

void NewestEntryList::out_of_range() { throw std::out_of_range("list position out of range"); }

StochWindow::StochWindow(std::uint64_t p) : highs(p), lows(p), fastk_period(p), highest(p), lowest(p) {}

Stoch::Stoch(std::uint64_t fastk, std::uint64_t slowk, std::uint8_t slowk_type, std::uint64_t slowd,
             std::uint8_t slowd_type)
    : window(fastk),
      slowk_stage(slowk, slowk_type),
      slowd_stage(slowd, slowd_type),
      fastk_period(fastk),
      slowk_period(slowk),
      slowk_matype(slowk_type),
      slowd_period(slowd),
      slowd_matype(slowd_type),
      output_start(slowd + fastk + slowk - 3) {}

Stochf::Stochf(std::uint64_t fastk, std::uint64_t fastd, std::uint8_t fastd_type)
    : window(fastk),
      fastd_stage(fastd, fastd_type),
      fastk_period(fastk),
      fastd_period(fastd),
      output_start(fastk + fastd - 2),
      fastd_matype(fastd_type) {}

Stochrsi::Stochrsi(std::uint64_t tp, std::uint64_t fastk, std::uint64_t fastd, std::uint8_t fastd_type)
    : timeperiod(tp),
      timeperiod_f(static_cast<double>(tp)),
      rsi_highest(fastk),
      rsi_lowest(fastk),
      fastd_stage(fastd, fastd_type),
      fastk_period(fastk),
      fastd_period(fastd),
      output_start(fastd + tp + fastk - 2),
      fastd_matype(fastd_type) {}

namespace {

// The steps of one bar, compiled into `next` (once per path) and into the
// block steps. The average stages are passed in: `next` passes the MaState,
// which picks its kind on every bar; the block steps pick the kind once per
// block and pass the stage itself.

TRELVAN_INLINE StochValues stoch_step(Stoch& s, auto& slowk, auto& slowd, double high, double low, double close) {
    const std::uint64_t t = s.bar_count;
    s.bar_count = t + 1;
    StochRange w;
    if (!s.window.step(high, low, w)) return kNaNPair;
    const double k = slowk.step(raw_k(close, w));
    double d = kNaN;
    if (!std::isnan(k)) {
        s.k_list.push(k);
        d = slowd.step(k);
    }
    if (t < s.output_start) return kNaNPair;
    return {s.k_list.output(t, s.output_start, s.slowd_period), d};
}

TRELVAN_INLINE StochValues stochf_step(Stochf& s, auto& fastd, double high, double low, double close) {
    const std::uint64_t t = s.bar_count;
    s.bar_count = t + 1;
    StochRange w;
    if (!s.window.step(high, low, w)) return kNaNPair;
    const double k = raw_k(close, w);
    s.k_list.push(k);
    const double d = fastd.step(k);
    if (t < s.output_start) return kNaNPair;
    return {s.k_list.output(t, s.output_start, s.fastd_period), d};
}

TRELVAN_INLINE StochValues stochrsi_step(Stochrsi& s, auto& fastd, double x) {
    const std::uint64_t t = s.bar_count;
    s.bar_count = t + 1;
    if (s.timeperiod > 1) {
        if (!s.prev) {
            s.prev = x;
        } else {
            const double change = x - *s.prev;
            s.prev = x;
            double gain = 0.0;
            double loss = 0.0;
            if (change > 0.0) gain = change;
            else loss = -change;
            bool have_rsi = true;
            if (s.seed_count < s.timeperiod) {
                s.seed_count += 1;
                s.seed_gain_sum += gain;
                s.seed_loss_sum += loss;
                if (s.seed_count == s.timeperiod) {
                    s.avg_gain = s.seed_gain_sum / s.timeperiod_f;
                    s.avg_loss = s.seed_loss_sum / s.timeperiod_f;
                } else {
                    have_rsi = false;
                }
            } else {
                s.avg_gain = (gain + (s.timeperiod_f - 1.0) * s.avg_gain) / s.timeperiod_f;
                s.avg_loss = (loss + (s.timeperiod_f - 1.0) * s.avg_loss) / s.timeperiod_f;
            }
            if (have_rsi) {
                const double rsi = s.avg_loss != 0.0 ? 100.0 - 100.0 / (s.avg_gain / s.avg_loss + 1.0) : 100.0;
                if (!std::isnan(rsi)) {
                    s.rsi_list.push(rsi);
                    // The window of the newest fastk_period entries (all of
                    // them while fewer), as the blocks expect it.
                    const std::uint64_t n = s.rsi_list.size();
                    const TailWindow w{&s.rsi_list, n < s.rsi_highest.block ? n : s.rsi_highest.block};
                    s.rsi_highest.update(w, rsi);
                    s.rsi_lowest.update(w, rsi);
                }
            }
        }
    }
    const std::uint64_t n = s.rsi_list.size();
    if (n < s.fastk_period) return kNaNPair;
    if (n == 0) throw std::out_of_range("Stochrsi needs fastk_period >= 1");
    const double highest = s.rsi_highest.best_value();
    const double lowest = s.rsi_lowest.best_value();
    const double newest = s.rsi_list.back();
    const double range = highest - lowest;
    const double k = range > 0.0 ? (newest - lowest) * 100.0 / range : 50.0;
    s.rsi_list.drop_before(n - s.fastk_period);
    s.k_list.push(k);
    const double d = fastd.step(k);
    if (t < s.output_start) return kNaNPair;
    return {s.k_list.output(t, s.output_start, s.fastd_period), d};
}

// `body(stage)` with the stage of `m` in its own type.
template <class Body>
TRELVAN_INLINE void with_stage(MaState& m, Body&& body) {
    if (auto* e = std::get_if<EmaStage>(&m.stage)) body(*e);
    else body(*std::get_if<SmaStage>(&m.stage));
}

// Whether any of the inputs x[0..n) is NaN.
template <class... X>
TRELVAN_INLINE bool any_nan(std::uint64_t n, const X*... x) {
    bool nan = false;
    for (std::uint64_t i = 0; i < n; ++i) nan |= ((x[i] != x[i]) | ...);
    return nan;
}

// The block steps: the inputs are scanned for NaN first (a NaN refuses the
// block before anything changes); then the same step runs per bar on the
// state in place, its rings and lists included.

TRELVAN_INLINE bool stoch_run(Stoch& s, const double* high, const double* low, const double* close, double* k,
                              double* d, std::uint64_t n) {
    if (any_nan(n, high, low, close)) return false;
    with_stage(s.slowk_stage, [&](auto& slowk) TRELVAN_INLINE_LAMBDA {
        with_stage(s.slowd_stage, [&](auto& slowd) TRELVAN_INLINE_LAMBDA {
            for (std::uint64_t i = 0; i < n; ++i) {
                const StochValues v = stoch_step(s, slowk, slowd, high[i], low[i], close[i]);
                k[i] = v.k;
                d[i] = v.d;
            }
        });
    });
    return true;
}

TRELVAN_INLINE bool stochf_run(Stochf& s, const double* high, const double* low, const double* close, double* k,
                               double* d, std::uint64_t n) {
    if (any_nan(n, high, low, close)) return false;
    with_stage(s.fastd_stage, [&](auto& fastd) TRELVAN_INLINE_LAMBDA {
        for (std::uint64_t i = 0; i < n; ++i) {
            const StochValues v = stochf_step(s, fastd, high[i], low[i], close[i]);
            k[i] = v.k;
            d[i] = v.d;
        }
    });
    return true;
}

TRELVAN_INLINE bool stochrsi_run(Stochrsi& s, const double* x, double* k, double* d, std::uint64_t n) {
    if (any_nan(n, x)) return false;
    with_stage(s.fastd_stage, [&](auto& fastd) TRELVAN_INLINE_LAMBDA {
        for (std::uint64_t i = 0; i < n; ++i) {
            const StochValues v = stochrsi_step(s, fastd, x[i]);
            k[i] = v.k;
            d[i] = v.d;
        }
    });
    return true;
}

}  // namespace

TRELVAN_FMA_TARGET StochValues Stoch::next_fused(double high, double low, double close) {
    return stoch_step(*this, slowk_stage, slowd_stage, high, low, close);
}
StochValues Stoch::next_plain(double high, double low, double close) {
    return stoch_step(*this, slowk_stage, slowd_stage, high, low, close);
}
TRELVAN_FMA_TARGET bool Stoch::next_run_fused(const double* high, const double* low, const double* close, double* k,
                                              double* d, std::uint64_t n) {
    return stoch_run(*this, high, low, close, k, d, n);
}
bool Stoch::next_run_plain(const double* high, const double* low, const double* close, double* k, double* d,
                           std::uint64_t n) {
    return stoch_run(*this, high, low, close, k, d, n);
}

TRELVAN_FMA_TARGET StochValues Stochf::next_fused(double high, double low, double close) {
    return stochf_step(*this, fastd_stage, high, low, close);
}
StochValues Stochf::next_plain(double high, double low, double close) {
    return stochf_step(*this, fastd_stage, high, low, close);
}
TRELVAN_FMA_TARGET bool Stochf::next_run_fused(const double* high, const double* low, const double* close, double* k,
                                               double* d, std::uint64_t n) {
    return stochf_run(*this, high, low, close, k, d, n);
}
bool Stochf::next_run_plain(const double* high, const double* low, const double* close, double* k, double* d,
                            std::uint64_t n) {
    return stochf_run(*this, high, low, close, k, d, n);
}

TRELVAN_FMA_TARGET StochValues Stochrsi::next_fused(double x) { return stochrsi_step(*this, fastd_stage, x); }
StochValues Stochrsi::next_plain(double x) { return stochrsi_step(*this, fastd_stage, x); }
TRELVAN_FMA_TARGET bool Stochrsi::next_run_fused(const double* x, double* k, double* d, std::uint64_t n) {
    return stochrsi_run(*this, x, k, d, n);
}
bool Stochrsi::next_run_plain(const double* x, double* k, double* d, std::uint64_t n) {
    return stochrsi_run(*this, x, k, d, n);
}

}  // namespace trelvan
