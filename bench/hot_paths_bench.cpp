// Hot kernels and streaming states beside minimal reference loops.
//
// Each indicator runs over the same million-bar series twice: through the
// library (the whole-series kernel, or the streaming object's `next` once per
// bar) and through a plain loop written here from the indicator's definition
// (the same operations in the same order, state in locals, no abstraction).
// Before timing, each pair is checked to give the same bits. The ns_per_bar
// counters of <name>/library and <name>/reference give the ratio;
// bench/hot_paths_ratio.py prints it from the JSON output.
//
// Reference loops take the fused multiply-add instruction where the processor
// has it (and TRELVAN_NO_FMA is not set), as the library does.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "core/src/indicators/incremental/dmi.hpp"
#include "core/src/indicators/incremental/macd.hpp"
#include "core/src/indicators/incremental/sar.hpp"
#include "core/src/indicators/incremental/stoch.hpp"
#include "core/src/indicators/incremental/ta_atr.hpp"
#include "ta_kernels/src/overlap/bbands.hpp"
#include "ta_kernels/src/overlap/dema.hpp"
#include "ta_kernels/src/overlap/ema.hpp"
#include "ta_kernels/src/overlap/kama.hpp"
#include "ta_kernels/src/overlap/simd.hpp"
#include "ta_kernels/src/overlap/sma.hpp"
#include "ta_kernels/src/overlap/t3.hpp"
#include "ta_kernels/src/overlap/tema.hpp"
#include "ta_kernels/src/overlap/trima.hpp"
#include "ta_kernels/src/overlap/wma.hpp"

namespace {

using u64 = std::uint64_t;
using Vec = std::vector<double>;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::size_t kBars = 1000000;

struct Bars {
    Vec high, low, close;
};

const Bars& bars() {
    static const Bars b = [] {
        Bars out;
        out.high.resize(kBars);
        out.low.resize(kBars);
        out.close.resize(kBars);
        for (std::size_t i = 0; i < kBars; ++i) {
            const double d = static_cast<double>(i);
            const double mid = 100.0 + 10.0 * std::sin(0.001 * d) + 2.0 * std::sin(0.37 * d);
            const double half = 0.5 + 0.4 * std::sin(1.3 * d);
            out.high[i] = mid + half;
            out.low[i] = mid - half;
            out.close[i] = mid + 0.8 * half * std::cos(0.7 * d);
        }
        return out;
    }();
    return b;
}

// ---- the reference loops' own dispatch

bool reference_fused() {
    static const bool on = [] {
        __builtin_cpu_init();
        const char* v = std::getenv("TRELVAN_NO_FMA");
        const bool off = v != nullptr && v[0] != '\0' && std::strcmp(v, "0") != 0;
        return __builtin_cpu_supports("fma") && !off;
    }();
    return on;
}
template <class F>
__attribute__((target("fma"))) void fused_call(F& f) {
    f();
}
template <class F>
void run_reference(F&& f) {
    if (reference_fused()) fused_call(f);
    else f();
}
#define REF_BODY __attribute__((always_inline))

inline double nan_passing_max(double a, double b) { return (a > b || b != b) ? a : b; }
inline double nan_passing_min(double a, double b) { return (a < b || b != b) ? a : b; }

// The first window's four-lane sum (term 4j + m in lane m, lanes combined
// as (s0 + s1) + (s2 + s3), the remainder added in order).
double four_lane_sum(const double* p, u64 n) { return trelvan::lane_sum(p, n); }

// ---- reference loops of the whole-series kernels

Vec ref_sma(const Vec& x, u64 n) {
    const u64 len = x.size();
    Vec out(len);
    double* o = out.data();
    const double* p = x.data();
    const double nd = static_cast<double>(n);
    for (u64 i = 0; i + 1 < n; ++i) o[i] = kNaN;
    double sum = four_lane_sum(p, n);
    o[n - 1] = sum / nd;
    for (u64 i = n; i < len; ++i) {
        sum = sum + (p[i] - p[i - n]);
        o[i] = sum / nd;
    }
    return out;
}

Vec ref_ema(const Vec& x, u64 n) {
    const u64 len = x.size();
    Vec out(len);
    double* o = out.data();
    const double* p = x.data();
    const double k = 2.0 / (static_cast<double>(n) + 1.0);
    run_reference([&]() REF_BODY {
        for (u64 i = 0; i + 1 < n; ++i) o[i] = kNaN;
        double e = four_lane_sum(p, n) / static_cast<double>(n);
        o[n - 1] = e;
        for (u64 i = n; i < len; ++i) {
            e = std::fma(k, p[i] - e, e);
            o[i] = e;
        }
    });
    return out;
}

Vec ref_wma(const Vec& x, u64 n) {
    const u64 len = x.size();
    Vec out(len);
    double* o = out.data();
    const double* p = x.data();
    const double nd = static_cast<double>(n);
    const double divisor = ((1.0 + nd) * nd) * 0.5;
    double weighted = 0.0, total = 0.0;
    for (u64 i = 0; i < n; ++i) {
        weighted = static_cast<double>(i + 1) * p[i] + weighted;
        total = total + p[i];
        o[i] = kNaN;
    }
    o[n - 1] = weighted / divisor;
    for (u64 i = n; i < len; ++i) {
        weighted = (weighted + p[i] * nd) - total;
        o[i] = weighted / divisor;
        total = (p[i] + total) - p[i - n];
    }
    return out;
}

Vec ref_kama(const Vec& x, u64 n) {
    const u64 len = x.size();
    Vec out(len);
    double* o = out.data();
    const double* p = x.data();
    auto sc_of = [](double move, double noise) {
        if (noise > 0.0) {
            const double t = (move / noise) * trelvan::kKamaSpan + trelvan::kKamaSlow;
            return t * t;
        }
        return trelvan::kKamaFloor;
    };
    double noise = 0.0;
    for (u64 i = 0; i < n; ++i) o[i] = kNaN;
    for (u64 i = 1; i <= n; ++i) noise = noise + std::fabs(p[i] - p[i - 1]);
    double value = (p[n] - p[n - 1]) * sc_of(std::fabs(p[n] - p[0]), noise) + p[n - 1];
    o[n] = value;
    for (u64 i = n + 1; i < len; ++i) {
        noise = noise + (std::fabs(p[i] - p[i - 1]) - std::fabs(p[i - n] - p[i - n - 1]));
        const double sc = sc_of(std::fabs(p[i] - p[i - n]), noise);
        value = value + (p[i] - value) * sc;
        o[i] = value;
    }
    return out;
}

// S exponential stages, each seeded with the mean of its first n inputs;
// `combine` turns the stage values into the output.
template <int S, class Combine>
Vec ref_cascade(const Vec& x, u64 n, Combine combine) {
    const u64 len = x.size();
    Vec out(len);
    double* o = out.data();
    const double* p = x.data();
    const double k = 2.0 / (1.0 + static_cast<double>(n));
    const double nd = static_cast<double>(n);
    run_reference([&]() REF_BODY {
        double e[S];
        double acc[S + 1];
        const u64 m = n - 1;
        for (u64 i = 0; i < m; ++i) o[i] = kNaN;
        e[0] = four_lane_sum(p, n) / nd;
        acc[1] = e[0];
        o[m] = kNaN;
        // Stage s (0-based) is seeded at (s + 1) m from its input's values at
        // s m .. (s + 1) m; the earlier stages step meanwhile.
        u64 i = m + 1;
        for (int s = 1; s < S; ++s) {
            const u64 seed = static_cast<u64>(s + 1) * m;
            for (; i <= seed; ++i) {
                e[0] = std::fma(k, p[i] - e[0], e[0]);
                for (int r = 1; r < s; ++r) e[r] = std::fma(k, e[r - 1] - e[r], e[r]);
                acc[s] = acc[s] + e[s - 1];
                o[i] = kNaN;
            }
            e[s] = acc[s] / nd;
            acc[s + 1] = e[s];
        }
        o[i - 1] = combine(e);
        for (; i < len; ++i) {
            e[0] = std::fma(k, p[i] - e[0], e[0]);
            for (int r = 1; r < S; ++r) e[r] = std::fma(k, e[r - 1] - e[r], e[r]);
            o[i] = combine(e);
        }
    });
    return out;
}

Vec ref_dema(const Vec& x, u64 n) {
    return ref_cascade<2>(x, n, [](const double* e) REF_BODY { return (e[0] + e[0]) - e[1]; });
}
Vec ref_tema(const Vec& x, u64 n) {
    return ref_cascade<3>(x, n, [](const double* e) REF_BODY { return (3.0 * e[0] - 3.0 * e[1]) + e[2]; });
}
Vec ref_t3(const Vec& x, u64 n, double v) {
    const double v2 = v * v, v3 = v * v2;
    const double c2 = 3.0 * v2 + 3.0 * v3;
    const double c3 = ((-6.0 * v2) - 3.0 * v) - 3.0 * v3;
    const double c4 = ((1.0 + 3.0 * v) + v3) + 3.0 * v2;
    return ref_cascade<6>(x, n, [=](const double* e) REF_BODY {
        return ((c3 * e[3]) + (c2 * e[4] - v3 * e[5])) + c4 * e[2];
    });
}

// Simple average (over m2) of simple averages (over m1); the first-pass
// values wait in a ring of a power-of-two size.
Vec ref_trima(const Vec& x, u64 n) {
    const u64 len = x.size();
    Vec out(len);
    double* o = out.data();
    const double* p = x.data();
    const u64 m1 = n / 2 + 1, m2 = n % 2 == 1 ? n / 2 + 1 : n / 2;
    const double m1d = static_cast<double>(m1), m2d = static_cast<double>(m2);
    u64 size = 1;
    while (size < m2 + 1) size *= 2;
    std::vector<double> ring(size);
    const u64 mask = size - 1;
    double sum1 = 0.0, sum2 = 0.0;
    for (u64 i = 0; i < m1; ++i) sum1 = sum1 + p[i];
    for (u64 i = 0; i + 1 < m1; ++i) o[i] = kNaN;
    double q = sum1 / m1d;
    ring[(m1 - 1) & mask] = q;
    sum2 = sum2 + q;
    for (u64 i = m1; i < n; ++i) {
        sum1 = sum1 + (p[i] - p[i - m1]);
        q = sum1 / m1d;
        ring[i & mask] = q;
        sum2 = sum2 + q;
        o[i - 1] = kNaN;
    }
    o[n - 1] = sum2 / m2d;
    for (u64 i = n; i < len; ++i) {
        sum1 = sum1 + (p[i] - p[i - m1]);
        q = sum1 / m1d;
        ring[i & mask] = q;
        sum2 = sum2 + (q - ring[(i - m2) & mask]);
        o[i] = sum2 / m2d;
    }
    return out;
}

// Simple-average Bollinger bands from running sums; the upper band is returned.
trelvan::BbandsLines ref_bbands_sma(const Vec& x, u64 n, double up, double dn) {
    const u64 len = x.size();
    trelvan::BbandsLines out{Vec(len), Vec(len), Vec(len)};
    double *u = out.upper.data(), *mid = out.middle.data(), *lo = out.lower.data();
    const double* p = x.data();
    const double inv = 1.0 / static_cast<double>(n);
    double sum = 0.0, sumsq = 0.0;
    for (u64 i = 0; i < n; ++i) {
        sumsq = p[i] * p[i] + sumsq;
        sum = p[i] + sum;
        u[i] = mid[i] = lo[i] = kNaN;
    }
    for (u64 i = n - 1; i < len; ++i) {
        if (i >= n) {
            const double o = p[i - n];
            sumsq = sumsq + (p[i] * p[i] - o * o);
            sum = sum + (p[i] - o);
        }
        const double mean = inv * sum;
        double var = inv * sumsq - mean * mean;
        if (!(var > 0.0)) var = 0.0;
        const double sd = std::sqrt(var);
        u[i] = up * sd + mean;
        mid[i] = mean;
        lo[i] = mean - sd * dn;
    }
    return out;
}

// ---- reference loops of the streaming states (all outputs of every bar)

struct Lines {
    Vec a, b, c;
    explicit Lines(std::size_t len) : a(len), b(len), c(len) {}
};

void ref_macd(const Vec& x, u64 fast, u64 slow, u64 signal, Lines& out) {
    const u64 len = x.size();
    const u64 m = fast < slow ? fast : slow;
    const u64 big_m = fast < slow ? slow : fast;
    const double af = 2.0 / (static_cast<double>(m) + 1.0);
    const double as = 2.0 / (static_cast<double>(big_m) + 1.0);
    const double ag = 2.0 / (static_cast<double>(signal) + 1.0);
    double *o1 = out.a.data(), *o2 = out.b.data(), *o3 = out.c.data();
    const double* p = x.data();
    run_reference([&]() REF_BODY {
        double price_sum = 0.0, fast_sum = 0.0;
        for (u64 i = 0; i < big_m; ++i) {
            price_sum += p[i];
            if (i >= big_m - m) fast_sum += p[i];
            o1[i] = o2[i] = o3[i] = kNaN;
        }
        double slow_avg = price_sum / static_cast<double>(big_m);
        double fast_avg = fast_sum / static_cast<double>(m);
        double macd_sum = fast_avg - slow_avg;
        const u64 signal_start = signal + big_m - 2;
        u64 i = big_m;
        for (; i < signal_start; ++i) {
            slow_avg = std::fma(as, p[i] - slow_avg, slow_avg);
            fast_avg = std::fma(af, p[i] - fast_avg, fast_avg);
            macd_sum += fast_avg - slow_avg;
            o1[i] = o2[i] = o3[i] = kNaN;
        }
        slow_avg = std::fma(as, p[i] - slow_avg, slow_avg);
        fast_avg = std::fma(af, p[i] - fast_avg, fast_avg);
        double macd = fast_avg - slow_avg;
        macd_sum += macd;
        double sig = macd_sum / static_cast<double>(signal);
        o1[i] = macd;
        o2[i] = sig;
        o3[i] = macd - sig;
        for (++i; i < len; ++i) {
            slow_avg = std::fma(as, p[i] - slow_avg, slow_avg);
            fast_avg = std::fma(af, p[i] - fast_avg, fast_avg);
            macd = fast_avg - slow_avg;
            sig = std::fma(ag, macd - sig, sig);
            o1[i] = macd;
            o2[i] = sig;
            o3[i] = macd - sig;
        }
    });
}

void ref_sar(const Vec& hi, const Vec& lo, double acc, double maximum, Vec& out) {
    const u64 len = hi.size();
    double* o = out.data();
    o[0] = kNaN;
    const double up = hi[1] - hi[0];
    const double down = lo[0] - lo[1];
    bool is_long = !(down > up && down > 0.0);
    double sar = is_long ? lo[0] : hi[0];
    double ep = is_long ? hi[1] : lo[1];
    double af = acc;
    double p_low = lo[1], p_high = hi[1];
    for (u64 i = 1; i < len; ++i) {
        const double high = hi[i], low = lo[i];
        if (is_long) {
            if (low <= sar) {
                const double s = nan_passing_max(nan_passing_max(ep, p_high), high);
                is_long = false;
                af = acc;
                ep = low;
                sar = (low - s) * af + s;
                sar = nan_passing_max(nan_passing_max(sar, p_high), high);
                o[i] = s;
            } else {
                o[i] = sar;
                if (high > ep) {
                    ep = high;
                    af = nan_passing_min(af + acc, maximum);
                }
                sar = (ep - sar) * af + sar;
                sar = nan_passing_min(nan_passing_min(sar, p_low), low);
            }
        } else {
            if (high >= sar) {
                const double s = nan_passing_min(nan_passing_min(ep, p_low), low);
                is_long = true;
                af = acc;
                ep = high;
                sar = (high - s) * af + s;
                sar = nan_passing_min(nan_passing_min(sar, p_low), low);
                o[i] = s;
            } else {
                o[i] = sar;
                if (low < ep) {
                    ep = low;
                    af = nan_passing_min(af + acc, maximum);
                }
                sar = (ep - sar) * af + sar;
                sar = nan_passing_max(nan_passing_max(sar, p_high), high);
            }
        }
        p_low = low;
        p_high = high;
    }
}

inline double true_range(double h, double l, double pc) {
    return nan_passing_max(nan_passing_max(h - l, std::fabs(h - pc)), std::fabs(l - pc));
}

void ref_atr(const Bars& b, u64 n, Vec& out) {
    const u64 len = b.high.size();
    double* o = out.data();
    const double nf = static_cast<double>(n);
    double sum = 0.0;
    o[0] = kNaN;
    for (u64 i = 1; i <= n; ++i) {
        sum += true_range(b.high[i], b.low[i], b.close[i - 1]);
        o[i] = kNaN;
    }
    double atr = sum / nf;
    o[n] = atr;
    for (u64 i = n + 1; i < len; ++i) {
        atr = ((nf - 1.0) * atr + true_range(b.high[i], b.low[i], b.close[i - 1])) / nf;
        o[i] = atr;
    }
}

void ref_adx(const Bars& b, u64 n, Vec& out) {
    const u64 len = b.high.size();
    double* o = out.data();
    const double nf = static_cast<double>(n);
    double tr_sum = 0.0, p_sum = 0.0, m_sum = 0.0, dx_sum = 0.0, adx = 0.0;
    o[0] = kNaN;
    for (u64 i = 1; i < len; ++i) {
        const double h = b.high[i], l = b.low[i], ph = b.high[i - 1], pl = b.low[i - 1];
        const double tr = true_range(h, l, b.close[i - 1]);
        const double upm = h - ph, downm = pl - l;
        const double pdm = (upm > downm && upm > 0.0) ? upm : 0.0;
        const double mdm = (downm > upm && downm > 0.0) ? downm : 0.0;
        if (i < n) {
            tr_sum += tr;
            p_sum += pdm;
            m_sum += mdm;
            o[i] = kNaN;
            continue;
        }
        tr_sum = tr_sum - tr_sum / nf + tr;
        p_sum = p_sum - p_sum / nf + pdm;
        m_sum = m_sum - m_sum / nf + mdm;
        const double pdi = (100.0 * p_sum) / tr_sum;
        const double mdi = (100.0 * m_sum) / tr_sum;
        const double s = pdi + mdi;
        const double dx = s > 0.0 ? (std::fabs(pdi - mdi) * 100.0) / s : 0.0;
        if (i < 2 * n - 1) {
            dx_sum += dx;
            o[i] = kNaN;
        } else if (i == 2 * n - 1) {
            dx_sum += dx;
            adx = dx_sum / nf;
            o[i] = adx;
        } else {
            adx = (dx + static_cast<double>(n - 1) * adx) / nf;
            o[i] = adx;
        }
    }
}

// Slow stochastic with simple slow-K and slow-D stages.
void ref_stoch(const Bars& b, u64 fastk, u64 slowk, u64 slowd, Lines& out) {
    const u64 len = b.high.size();
    double *ok = out.a.data(), *od = out.b.data();
    const double* hi = b.high.data();
    const double* lo = b.low.data();
    std::vector<double> kring(slowk), dring(slowd);
    double ksum = 0.0, dsum = 0.0;
    u64 kcount = 0, dcount = 0;
    const u64 start = slowd + fastk + slowk - 3;
    for (u64 t = 0; t < len; ++t) {
        ok[t] = od[t] = kNaN;
        if (t + 1 < fastk) continue;
        double highest = -std::numeric_limits<double>::infinity();
        double lowest = std::numeric_limits<double>::infinity();
        for (u64 j = t + 1 - fastk; j <= t; ++j)
            if (hi[j] > highest) highest = hi[j];
        for (u64 j = t + 1 - fastk; j <= t; ++j)
            if (lo[j] < lowest) lowest = lo[j];
        const double range = highest - lowest;
        const double raw = range > 0.0 ? (b.close[t] - lowest) * 100.0 / range : 50.0;
        // Slow-K: leaving value out before the new one goes in.
        const u64 ks = kcount % slowk;
        if (kcount >= slowk) ksum = ksum - kring[ks];
        kring[ks] = raw;
        ksum = ksum + raw;
        ++kcount;
        if (kcount < slowk) continue;
        const double k = ksum / static_cast<double>(slowk);
        const u64 ds = dcount % slowd;
        if (dcount >= slowd) dsum = dsum - dring[ds];
        dring[ds] = k;
        dsum = dsum + k;
        ++dcount;
        if (t < start) continue;
        ok[t] = k;
        od[t] = dsum / static_cast<double>(slowd);
    }
}

// ---- benchmark plumbing

void per_bar(benchmark::State& state) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBars));
    state.counters["ns_per_bar"] = benchmark::Counter(
        static_cast<double>(kBars) * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

bool same(const Vec& a, const Vec& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::isnan(a[i]) && std::isnan(b[i])) continue;
        if (std::memcmp(&a[i], &b[i], sizeof(double)) != 0) return false;
    }
    return true;
}

template <class Run>
void timed(benchmark::State& state, Run run) {
    for (auto _ : state) {
        auto r = run();
        benchmark::DoNotOptimize(r);
        benchmark::ClobberMemory();
    }
    per_bar(state);
}

// A kernel pair: library and reference results must agree before timing.
template <class Lib, class Ref>
void kernel_pair(benchmark::State& state, Lib lib, Ref ref) {
    if (!same(lib(), ref())) {
        state.SkipWithError("library and reference loop differ");
        return;
    }
    if (state.range(0) == 0) timed(state, lib);
    else timed(state, ref);
}

const Vec& closes() { return bars().close; }

void BM_Sma(benchmark::State& s) {
    kernel_pair(s, [] { return trelvan::sma(closes(), 20).value(); }, [] { return ref_sma(closes(), 20); });
}
void BM_Ema(benchmark::State& s) {
    kernel_pair(s, [] { return trelvan::ema(closes(), 20, 2.0 / 21.0).value(); },
                [] { return ref_ema(closes(), 20); });
}
void BM_Wma(benchmark::State& s) {
    kernel_pair(s, [] { return trelvan::wma(closes(), 20).value(); }, [] { return ref_wma(closes(), 20); });
}
void BM_Kama(benchmark::State& s) {
    kernel_pair(s, [] { return trelvan::kama(closes(), 10).value(); }, [] { return ref_kama(closes(), 10); });
}
void BM_T3(benchmark::State& s) {
    kernel_pair(s, [] { return trelvan::t3(closes(), 5, 0.7).value(); }, [] { return ref_t3(closes(), 5, 0.7); });
}
void BM_Dema(benchmark::State& s) {
    kernel_pair(s, [] { return trelvan::dema(closes(), 20).value(); }, [] { return ref_dema(closes(), 20); });
}
void BM_Tema(benchmark::State& s) {
    kernel_pair(s, [] { return trelvan::tema(closes(), 20).value(); }, [] { return ref_tema(closes(), 20); });
}
void BM_Trima(benchmark::State& s) {
    kernel_pair(s, [] { return trelvan::trima(closes(), 20).value(); }, [] { return ref_trima(closes(), 20); });
}
void BM_BbandsSma(benchmark::State& s) {
    kernel_pair(s, [] { return trelvan::bbands(closes(), 20, 2.0, 2.0, trelvan::MaType::Sma).value().upper; },
                [] { return ref_bbands_sma(closes(), 20, 2.0, 2.0).upper; });
}

// Streaming pairs: the object's next once per bar, every output stored per
// bar into lines allocated once (the reference loops write the same lines).
template <class Lib, class Ref>
void stream_pair(benchmark::State& state, Lib lib, Ref ref) {
    static Lines out(kBars);
    lib(out);
    const Lines got = out;
    ref(out);
    if (!same(got.a, out.a) || !same(got.b, out.b) || !same(got.c, out.c)) {
        state.SkipWithError("library and reference loop differ");
        return;
    }
    for (auto _ : state) {
        if (state.range(0) == 0) lib(out);
        else ref(out);
        benchmark::ClobberMemory();
    }
    per_bar(state);
}

void BM_MacdStream(benchmark::State& s) {
    auto lib = [](Lines& out) {
        trelvan::Macd m(12, 26, 9);
        const Vec& x = closes();
        for (std::size_t i = 0; i < kBars; ++i) {
            const trelvan::MacdOutput o = m.next(x[i]);
            out.a[i] = o.macd;
            out.b[i] = o.signal;
            out.c[i] = o.histogram;
        }
    };
    stream_pair(s, lib, [](Lines& out) { ref_macd(closes(), 12, 26, 9, out); });
}
void BM_SarStream(benchmark::State& s) {
    auto lib = [](Lines& out) {
        trelvan::Sar st(0.02, 0.2);
        const Bars& b = bars();
        for (std::size_t i = 0; i < kBars; ++i) out.a[i] = st.next(b.high[i], b.low[i]);
    };
    stream_pair(s, lib, [](Lines& out) { ref_sar(bars().high, bars().low, 0.02, 0.2, out.a); });
}
void BM_AtrStream(benchmark::State& s) {
    auto lib = [](Lines& out) {
        trelvan::Atr st(14);
        const Bars& b = bars();
        for (std::size_t i = 0; i < kBars; ++i) out.a[i] = st.next(b.high[i], b.low[i], b.close[i]);
    };
    stream_pair(s, lib, [](Lines& out) { ref_atr(bars(), 14, out.a); });
}
void BM_AdxStream(benchmark::State& s) {
    auto lib = [](Lines& out) {
        trelvan::Adx st(14);
        const Bars& b = bars();
        for (std::size_t i = 0; i < kBars; ++i) out.a[i] = st.next(b.high[i], b.low[i], b.close[i]);
    };
    stream_pair(s, lib, [](Lines& out) { ref_adx(bars(), 14, out.a); });
}
void BM_StochStream(benchmark::State& s) {
    auto lib = [](Lines& out) {
        trelvan::Stoch st(5, 3, 0, 3, 0);
        const Bars& b = bars();
        for (std::size_t i = 0; i < kBars; ++i) {
            const trelvan::StochValues v = st.next(b.high[i], b.low[i], b.close[i]);
            out.a[i] = v.k;
            out.b[i] = v.d;
        }
    };
    stream_pair(s, lib, [](Lines& out) { ref_stoch(bars(), 5, 3, 3, out); });
}

#define PAIR(name) BENCHMARK(name)->ArgName("reference")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)
PAIR(BM_Sma);
PAIR(BM_Ema);
PAIR(BM_Wma);
PAIR(BM_Kama);
PAIR(BM_T3);
PAIR(BM_Dema);
PAIR(BM_Tema);
PAIR(BM_Trima);
PAIR(BM_BbandsSma);
PAIR(BM_MacdStream);
PAIR(BM_SarStream);
PAIR(BM_AtrStream);
PAIR(BM_AdxStream);
PAIR(BM_StochStream);

}  // namespace
