// Whole-series moving-average and Bollinger kernels beside minimal
// reference loops (see reference_pair_support.hpp).
#include "bench/moving_average_reference_loops.hpp"
#include "bench/reference_pair_support.hpp"
#include "ta_kernels/src/overlap/bbands.hpp"
#include "ta_kernels/src/overlap/dema.hpp"
#include "ta_kernels/src/overlap/ema.hpp"
#include "ta_kernels/src/overlap/kama.hpp"
#include "ta_kernels/src/overlap/sma.hpp"
#include "ta_kernels/src/overlap/t3.hpp"
#include "ta_kernels/src/overlap/tema.hpp"
#include "ta_kernels/src/overlap/trima.hpp"
#include "ta_kernels/src/overlap/wma.hpp"

namespace {

using namespace trelvan::reference_bench;

// The first n-1 outputs are NaN, then a running sum adds the entering price and drops the leaving
// one; n must be at least 1 and at most the length, since o[n-1] is written unconditionally.
// Example n=3, prices 1,2,3,4: o[2]=6/3=2, o[3]=(6+(4-1))/3=3.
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
    // Smoothing constant 2/(n+1); for n=20 this is 2/21, the same value BM_Ema passes to the
    // library.
    const double k = 2.0 / (static_cast<double>(n) + 1.0);
    run_reference([&]() REF_BODY {
        for (u64 i = 0; i + 1 < n; ++i) o[i] = kNaN;
        // Seeded with the simple mean of the first n prices, which is also the output at index
        // n-1.
        double e = four_lane_sum(p, n) / static_cast<double>(n);
        o[n - 1] = e;
        for (u64 i = n; i < len; ++i) {
            // fma gives e + k*(p[i]-e) with a single rounding.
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
    // The divisor is the weight total 1+2+...+n = n(n+1)/2; for n=20 it is 210.
    const double divisor = ((1.0 + nd) * nd) * 0.5;
    double weighted = 0.0, total = 0.0;
    for (u64 i = 0; i < n; ++i) {
        // Inside the window the newest price gets weight n and the oldest weight 1.
        weighted = static_cast<double>(i + 1) * p[i] + weighted;
        total = total + p[i];
        o[i] = kNaN;
    }
    o[n - 1] = weighted / divisor;
    for (u64 i = n; i < len; ++i) {
        // Adding n*p[i] and subtracting the previous window's plain total lowers every older
        // weight by one and removes the price that had weight 1. Example n=2, prices 1,2,3:
        // weighted=1+4=5 and total=3, then 5+3*2-3=8=1*2+2*3.
        weighted = (weighted + p[i] * nd) - total;
        o[i] = weighted / divisor;
        // Updated only after the output because the step above needs the total of the previous
        // window.
        total = (p[i] + total) - p[i - n];
    }
    return out;
}

Vec ref_kama(const Vec& x, u64 n) {
    const u64 len = x.size();
    Vec out(len);
    double* o = out.data();
    const double* p = x.data();
    // The efficiency ratio move/noise is scaled by kKamaSpan, offset by kKamaSlow and squared;
    // when noise is not positive (a flat window) the code returns kKamaFloor instead of dividing.
    auto sc_of = [](double move, double noise) {
        if (noise > 0.0) {
            const double t = (move / noise) * trelvan::kKamaSpan + trelvan::kKamaSlow;
            return t * t;
        }
        return trelvan::kKamaFloor;
    };
    double noise = 0.0;
    // Outputs 0..n-1 are NaN; the first value needs n one-step changes, so n+1 prices, and len
    // must exceed n.
    for (u64 i = 0; i < n; ++i) o[i] = kNaN;
    // Noise starts as the sum of the n absolute one-step changes over p[0..n].
    for (u64 i = 1; i <= n; ++i) noise = noise + std::fabs(p[i] - p[i - 1]);
    // The first value starts from p[n-1] and moves toward p[n] by the smoothing constant.
    double value = (p[n] - p[n - 1]) * sc_of(std::fabs(p[n] - p[0]), noise) + p[n - 1];
    o[n] = value;
    for (u64 i = n + 1; i < len; ++i) {
        // Slides the noise window: adds the newest change and drops the change from p[i-n-1] to
        // p[i-n].
        noise = noise + (std::fabs(p[i] - p[i - 1]) - std::fabs(p[i - n] - p[i - n - 1]));
        const double sc = sc_of(std::fabs(p[i] - p[i - n]), noise);
        value = value + (p[i] - value) * sc;
        o[i] = value;
    }
    return out;
}

Vec ref_dema(const Vec& x, u64 n) {
    // Combines the first two cascade values as 2*e[0] - e[1].
    return ref_cascade<2>(x, n, four_lane_sum, [](const double* e) REF_BODY { return (e[0] + e[0]) - e[1]; });
}
Vec ref_tema(const Vec& x, u64 n) {
    return ref_cascade<3>(x, n, four_lane_sum, [](const double* e) REF_BODY { return (3.0 * e[0] - 3.0 * e[1]) + e[2]; });
}
Vec ref_t3(const Vec& x, u64 n, double v) {
    // Coefficients from the volume factor v; for v=0.7: v2=0.49, v3=0.343, c2=2.499, c3=-6.069,
    // c4=4.913. Together with -v3 they sum to 1, so a constant series comes out unchanged.
    const double v2 = v * v, v3 = v * v2;
    const double c2 = 3.0 * v2 + 3.0 * v3;
    const double c3 = ((-6.0 * v2) - 3.0 * v) - 3.0 * v3;
    const double c4 = ((1.0 + 3.0 * v) + v3) + 3.0 * v2;
    return ref_cascade<6>(x, n, four_lane_sum, [=](const double* e) REF_BODY {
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
    // Two window lengths whose sum minus one is n: n=20 gives m1=11, m2=10; n=21 gives m1=11,
    // m2=11. So the first output lands at index n-1.
    const u64 m1 = n / 2 + 1, m2 = n % 2 == 1 ? n / 2 + 1 : n / 2;
    const double m1d = static_cast<double>(m1), m2d = static_cast<double>(m2);
    // Smallest power of two of at least m2+1, so index & mask replaces a modulo (m2=10 gives 16).
    // Because the new value is written before the value from m2 steps back is read, a ring of
    // exactly m2 slots would overwrite it.
    u64 size = 1;
    while (size < m2 + 1) size *= 2;
    std::vector<double> ring(size);
    const u64 mask = size - 1;
    double sum1 = 0.0, sum2 = 0.0;
    for (u64 i = 0; i < m1; ++i) sum1 = sum1 + p[i];
    // Together with the NaNs written inside the next loop, this covers indices 0..n-2.
    for (u64 i = 0; i + 1 < m1; ++i) o[i] = kNaN;
    double q = sum1 / m1d;
    // The first full first-pass average, at index m1-1, starts the second sum.
    ring[(m1 - 1) & mask] = q;
    sum2 = sum2 + q;
    for (u64 i = m1; i < n; ++i) {
        sum1 = sum1 + (p[i] - p[i - m1]);
        q = sum1 / m1d;
        ring[i & mask] = q;
        sum2 = sum2 + q;
        // Each step stores the first-pass average at index i and marks output i-1, filling NaNs up
        // to index n-2.
        o[i - 1] = kNaN;
    }
    o[n - 1] = sum2 / m2d;
    for (u64 i = n; i < len; ++i) {
        sum1 = sum1 + (p[i] - p[i - m1]);
        q = sum1 / m1d;
        ring[i & mask] = q;
        // At i=n the value dropped is the one at index n-m2 = m1-1, the first one stored (n=20:
        // index 10).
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
        // Running sum and sum of squares over the first window; all three bands are NaN until
        // index n-1.
        sumsq = p[i] * p[i] + sumsq;
        sum = p[i] + sum;
        u[i] = mid[i] = lo[i] = kNaN;
    }
    // Starts at n-1 so the first full window is output without sliding; sliding begins at i=n.
    for (u64 i = n - 1; i < len; ++i) {
        if (i >= n) {
            const double o = p[i - n];
            sumsq = sumsq + (p[i] * p[i] - o * o);
            sum = sum + (p[i] - o);
        }
        const double mean = inv * sum;
        // The variance is E[x^2] minus the squared mean, which rounding can push slightly below
        // zero; the negated test also catches NaN, and both are clamped to 0 before the square
        // root.
        double var = inv * sumsq - mean * mean;
        if (!(var > 0.0)) var = 0.0;
        const double sd = std::sqrt(var);
        // Upper band is mean + up*sd and lower band mean - dn*sd.
        u[i] = up * sd + mean;
        mid[i] = mean;
        lo[i] = mean - sd * dn;
    }
    return out;
}

void BM_Sma(benchmark::State& s) {
    // The library kernel and the reference loop run over the same closes with period 20; .value()
    // takes the library's result.
    kernel_pair(s, [] { return trelvan::sma(closes(), 20).value(); }, [] { return ref_sma(closes(), 20); });
}
void BM_Ema(benchmark::State& s) {
    // Alpha 2/21 equals the reference's 2/(n+1) for n=20.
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
    // Only the upper band of each side is returned for the pair.
    kernel_pair(s, [] { return trelvan::bbands(closes(), 20, 2.0, 2.0, trelvan::MaType::Sma).value().upper; },
                [] { return ref_bbands_sma(closes(), 20, 2.0, 2.0).upper; });
}

REFERENCE_PAIR(BM_Sma);
REFERENCE_PAIR(BM_Ema);
REFERENCE_PAIR(BM_Wma);
REFERENCE_PAIR(BM_Kama);
REFERENCE_PAIR(BM_T3);
REFERENCE_PAIR(BM_Dema);
REFERENCE_PAIR(BM_Tema);
REFERENCE_PAIR(BM_Trima);
REFERENCE_PAIR(BM_BbandsSma);

}  // namespace
