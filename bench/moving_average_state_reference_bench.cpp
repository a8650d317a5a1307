// The streaming moving-average states beside minimal reference loops (see
// reference_pair_support.hpp): `next` once per bar (Stream) and the block
// step over the whole series (Run).
#include <cmath>
#include <cstdlib>
#include <vector>

#include "bench/moving_average_reference_loops.hpp"
#include "bench/reference_pair_support.hpp"
#include "core/src/indicators/incremental/overlap_ta.hpp"
#include "core/src/indicators/incremental/bands.hpp"
#include "core/src/indicators/incremental/sma.hpp"
#include "core/src/indicators/triple_ema.hpp"

namespace {

using namespace trelvan::reference_bench;

// Running mean from the first bar: the new value added, then the leaving one
// subtracted.
void ref_sma(const Vec& x, u64 n, Lines& out) {
    const u64 len = x.size();
    double* o = out.a.data();
    const double* p = x.data();
    const double nd = static_cast<double>(n);
    double s = 0.0;
    u64 i = 0;
    // Until n bars have arrived, the mean is over the i + 1 bars seen. So o[0] = p[0] and o[1] =
    // (p[0] + p[1]) / 2, with no NaN lead-in.
    for (; i < n; ++i) {
        s = s + p[i];
        o[i] = s / static_cast<double>(i + 1);
    }
    for (; i < len; ++i) {
        // The add comes before the subtract. Swapping them changes the rounding of the running
        // sum, and that error carries into every later bar.
        s = s + p[i];
        s = s - p[i - n];
        o[i] = s / nd;
    }
}

// Weighted mean from the first bar: running sums while the window fills,
// then a rescan of the window with weights 1 .. n per bar.
void ref_wma(const Vec& x, u64 n, Lines& out) {
    const u64 len = x.size();
    double* o = out.a.data();
    const double* p = x.data();
    double fill_weighted = 0.0, fill_total = 0.0;
    u64 i = 0;
    // While the window fills, bar i gets weight i + 1 and the divisor is the weights so far; for
    // example, o[1] = (p[0] + 2 p[1]) / 3.
    for (; i < n; ++i) {
        const double w = static_cast<double>(i + 1);
        fill_weighted += w * p[i];
        fill_total += w;
        o[i] = fill_weighted / fill_total;
    }
    for (; i < len; ++i) {
        double weighted = 0.0, total = 0.0;
        // Weight k falls on p[i - n + k], so the newest bar weighs n and the oldest weighs 1. The
        // total (210 for n = 20) is recomputed every bar, so each bar costs O(n).
        for (u64 k = 1; k <= n; ++k) {
            const double w = static_cast<double>(k);
            weighted += w * p[i - n + k];
            total += w;
        }
        o[i] = weighted / total;
    }
}

// Kaufman's average with the volatility rescanned per bar.
void ref_kama(const Vec& x, u64 n, Lines& out) {
    const u64 len = x.size();
    double* o = out.a.data();
    const double* p = x.data();
    const double fast = 2.0 / 3.0, slow = 2.0 / 31.0;
    for (u64 i = 0; i < n; ++i) o[i] = kNaN;
    double last = p[n - 1];
    for (u64 i = n; i < len; ++i) {
        const double direction = std::fabs(p[i] - p[i - n]);
        double volatility = 0.0;
        // The n absolute steps in the window sum to at least the direction, so er stays within 0
        // .. 1. A flat window, which would give 0 / 0, maps to er = 0, the slowest smoothing.
        for (u64 j = i - n + 1; j <= i; ++j) volatility += std::fabs(p[j] - p[j - 1]);
        const double er = volatility == 0.0 ? 0.0 : direction / volatility;
        double sc = (fast - slow) * er + slow;
        // After squaring, sc lies between slow squared and fast squared, about 0.0042 .. 0.444.
        // Before index n, output is NaN, and the average is seeded with p[n - 1].
        sc = sc * sc;
        last = (p[i] - last) * sc + last;
        o[i] = last;
    }
}

// Two chained simple stages (the leaving value subtracted first); the first
// stage's values wait in a ring of a power-of-two size.
void ref_trima(const Vec& x, u64 n, Lines& out) {
    const u64 len = x.size();
    double* o = out.a.data();
    const double* p = x.data();
    // For n = 20 the stages are 10 and 11 long; for n = 21 both are 11. In each case m1 + m2 - 1 =
    // n, so the first output lands at index n - 1.
    const u64 m1 = n % 2 == 1 ? n / 2 + 1 : n / 2;
    const u64 m2 = n / 2 + 1;
    const double m1d = static_cast<double>(m1), m2d = static_cast<double>(m2);
    u64 size = 1;
    while (size < m2 + 1) size *= 2;
    // The ring is the smallest power of two above m2 (16 for m2 = 11). Then i & mask replaces a
    // modulo, and the value from m2 bars back is still held when it leaves.
    std::vector<double> ring(size);
    const u64 mask = size - 1;
    double s1 = 0.0, s2 = 0.0;
    u64 i = 0;
    for (; i + 1 < m1; ++i) {
        s1 = s1 + p[i];
        o[i] = kNaN;
    }
    // From i = m1 - 1 the first stage is full. This phase stores and sums n - m1 = m2 - 1 of its
    // averages, so the second stage fills on the next bar.
    for (; i + 1 < n; ++i) {
        if (i >= m1) s1 = s1 - p[i - m1];
        s1 = s1 + p[i];
        const double a = s1 / m1d;
        ring[i & mask] = a;
        s2 = s2 + a;
        o[i] = kNaN;
    }
    for (; i < len; ++i) {
        s1 = s1 - p[i - m1];
        s1 = s1 + p[i];
        const double a = s1 / m1d;
        // At i = n - 1, s2 holds exactly m2 values and nothing is subtracted. From i = n on, the
        // value written at i - m2 leaves, starting with the one from index m1 - 1.
        if (i >= n) s2 = s2 - ring[(i - m2) & mask];
        ring[i & mask] = a;
        s2 = s2 + a;
        o[i] = s2 / m2d;
    }
}

void ref_dema(const Vec& x, u64 n, Lines& out) {
    // The output is 2 e0 - e1. Because ref_cascade seeds each stage with a mean of n values, n =
    // 20 leaves NaN before index 38.
    out.a = ref_cascade<2>(x, n, ordered_sum, [](const double* e) REF_BODY { return e[0] + e[0] - e[1]; });
}

void ref_t3(const Vec& x, u64 n, double v, Lines& out) {
    // For v = 0.7: v3 = 0.343, c3 = 4.913, c4 = -6.069, c5 = 2.499. With -v3 these weights sum to
    // 1, so a constant series comes out unchanged.
    const double v3 = (v * v) * v;
    const double three_v = 3.0 * v;
    const double three_v2 = v * three_v;
    const double three_v3 = 3.0 * v3;
    const double c3 = three_v + 1.0 + v3 + three_v2;
    const double c4 = -6.0 * v * v - three_v - three_v3;
    const double c5 = three_v2 + three_v3;
    // Only stages 2 .. 5 enter the output, and the nesting fixes the rounding. With n = 5, the six
    // seeded stages put the first value at index 24.
    out.a = ref_cascade<6>(x, n, ordered_sum, [=](const double* e) REF_BODY {
        return e[2] * c3 + (e[3] * c4 + (e[4] * c5 - e[5] * v3));
    });
}

// Three chained exponential stages seeded with the first value, then
// (a * 3 - b * 3) + c.
void ref_tema_state(const Vec& x, u64 n, Lines& out) {
    const u64 len = x.size();
    double* o = out.a.data();
    const double* p = x.data();
    const double alpha = 2.0 / (static_cast<double>(n) + 1.0);
    const double keep = 1.0 - alpha;
    // All three stages start at p[0], so o[0] = p[0] and there is no NaN warm-up. For n = 20,
    // alpha is 2 / 21.
    double a = p[0], b = a, c = b;
    o[0] = (a * 3.0 - b * 3.0) + c;
    for (u64 i = 1; i < len; ++i) {
        a = p[i] * alpha + keep * a;
        b = a * alpha + keep * b;
        c = b * alpha + keep * c;
        o[i] = (a * 3.0 - b * 3.0) + c;
    }
}

// Bollinger code 0: running sum and sum of squares over n prices (NaN until
// the window is full), the population deviation, exactly 0 on a window of
// equal prices once a price has left (a count of unequal neighbours).
void ref_bbands_state(const Vec& x, u64 n, double up, double dn, Lines& out) {
    const u64 len = x.size();
    const double* p = x.data();
    double* hi = out.a.data();
    double* mid = out.b.data();
    double* lo = out.c.data();
    const double r = 1.0 / static_cast<double>(n);
    double s = 0.0, sq = 0.0;
    u64 changes = 0;
    auto bands = [&](u64 i, bool flat) REF_BODY {
        const double mean = r * s;
        const double var = sq * r - mean * mean;
        // Var is E[x squared] minus mean squared with 1 / n weighting, and cancellation can leave
        // it slightly negative. The clamp maps that to 0, as it does a flat window.
        const double sd = std::sqrt(!flat && var > 0.0 ? var : 0.0);
        hi[i] = up * sd + mean;
        mid[i] = mean;
        lo[i] = mean - sd * dn;
    };
    u64 i = 0;
    for (; i < n; ++i) {
        // The count covers the n - 1 adjacent pairs inside the window, starting with those of p[0
        // .. n).
        if (i > 0 && p[i] != p[i - 1]) ++changes;
        s += p[i];
        sq += p[i] * p[i];
        hi[i] = mid[i] = lo[i] = kNaN;
    }
    // The first full window still gets flat = false even when every price matches, and the bars
    // before it stay NaN.
    bands(n - 1, false);
    for (; i < len; ++i) {
        const double o = p[i - n];
        // The pair (p[i - n], p[i - n + 1]) leaves the window. The guard keeps the unsigned count
        // from wrapping below zero.
        if (o != p[i - n + 1] && changes > 0) --changes;
        s -= o;
        sq -= o * o;
        if (p[i] != p[i - 1]) ++changes;
        s += p[i];
        sq += p[i] * p[i];
        bands(i, changes == 0);
    }
}

// `next` once per bar.
template <class State>
void per_bar_next(State st, Lines& out) {
    const Vec& x = closes();
    // The state arrives by value, so each call starts from a freshly made state.
    for (std::size_t i = 0; i < kBars; ++i) out.a[i] = st.next(x[i]);
}

// Each row holds a name, an expression making the library state, and a reference call. The
// reference text names out, so the wrapping lambdas must call their parameter out.
#define TRELVAN_MA_STATE_PAIRS(X)                                                  \
    X(Sma, trelvan::Sma(20), ref_sma(closes(), 20, out))                            \
    X(Wma, trelvan::Wma(20), ref_wma(closes(), 20, out))                            \
    X(Kama, trelvan::Kama(10), ref_kama(closes(), 10, out))                         \
    X(Trima, trelvan::Trima(20), ref_trima(closes(), 20, out))                      \
    X(Dema, trelvan::Dema(20), ref_dema(closes(), 20, out))                         \
    X(T3, trelvan::T3(5, 0.7), ref_t3(closes(), 5, 0.7, out))                       \
    X(Tema, trelvan::Tema(20), ref_tema_state(closes(), 20, out))

#define TRELVAN_MA_STREAM(NAME, MAKE, REF)                                                     \
    void BM_##NAME##StateStream(benchmark::State& s) {                                         \
        stream_pair(s, [](Lines& out) { per_bar_next(MAKE, out); }, [](Lines& out) { REF; }); \
    }                                                                                          \
    REFERENCE_PAIR(BM_##NAME##StateStream);
TRELVAN_MA_STATE_PAIRS(TRELVAN_MA_STREAM)

#define TRELVAN_MA_RUN(NAME, MAKE, REF)                                                     \
    void BM_##NAME##StateRun(benchmark::State& s) {                                         \
        auto lib = [](Lines& out) {                                                         \
            auto st = MAKE;                                                                 \
            if (!st.next_run(closes().data(), out.a.data(), kBars)) std::abort();           \
        };                                                                                  \
        stream_pair(s, lib, [](Lines& out) { REF; });                                       \
    }                                                                                       \
    REFERENCE_PAIR(BM_##NAME##StateRun);
TRELVAN_MA_STATE_PAIRS(TRELVAN_MA_RUN)

void BM_BbandsStateStream(benchmark::State& s) {
    auto lib = [](Lines& out) {
        // Uses the same 20, 2.0, 1.5 as the reference below, which applies 2.0 to the upper band
        // and 1.5 to the lower.
        trelvan::Bbands st(20, 2.0, 1.5, 0);
        const Vec& x = closes();
        for (std::size_t i = 0; i < kBars; ++i) {
            const trelvan::BandsValue b = st.next(x[i]);
            // Upper, middle and lower go to lines a, b and c, matching the reference's hi, mid and
            // lo.
            out.a[i] = b.upper;
            out.b[i] = b.middle;
            out.c[i] = b.lower;
        }
    };
    stream_pair(s, lib, [](Lines& out) { ref_bbands_state(closes(), 20, 2.0, 1.5, out); });
}
REFERENCE_PAIR(BM_BbandsStateStream);

void BM_BbandsStateRun(benchmark::State& s) {
    auto lib = [](Lines& out) {
        trelvan::Bbands st(20, 2.0, 1.5, 0);
        // A false return from the block step aborts the program instead of timing a partial
        // result.
        if (!st.next_run(closes().data(), out.a.data(), out.b.data(), out.c.data(), kBars)) std::abort();
    };
    stream_pair(s, lib, [](Lines& out) { ref_bbands_state(closes(), 20, 2.0, 1.5, out); });
}
REFERENCE_PAIR(BM_BbandsStateRun);

}  // namespace
