// Nanoseconds per bar of the windowed, Laguerre, adaptive and median filters,
// the deviation bands and the transform oscillators. The distance-weighted
// filter and the noise eliminator run beside a literal form (every weight and
// every pair recomputed each bar) at three lengths.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <random>
#include <vector>

#include "bench/per_bar_support.hpp"
#include "core/src/indicators/adaptive_filters.hpp"
#include "core/src/indicators/deviation_bands.hpp"
#include "core/src/indicators/dmh.hpp"
#include "core/src/indicators/dsma.hpp"
#include "core/src/indicators/ehlers_filter.hpp"
#include "core/src/indicators/frac_diff.hpp"
#include "core/src/indicators/frama.hpp"
#include "core/src/indicators/gaussian.hpp"
#include "core/src/indicators/generalized_laguerre.hpp"
#include "core/src/indicators/hamming.hpp"
#include "core/src/indicators/hann.hpp"
#include "core/src/indicators/hilbert_transform.hpp"
#include "core/src/indicators/laguerre.hpp"
#include "core/src/indicators/noise_elimination.hpp"
#include "core/src/indicators/recursive_median.hpp"
#include "core/src/indicators/swiss_army_knife.hpp"
#include "core/src/indicators/transform_oscillators.hpp"
#include "core/src/indicators/triangle.hpp"

namespace {
using namespace trelvan;

// The walk is built once, on the first call, and shared by every benchmark in this file.
const std::vector<double>& walk() {
    static const std::vector<double> xs = bench_support::random_walk_values(31);
    return xs;
}

// One state stepped once per iteration over a cycling series.
template <class Make, class Step>
void per_bar(benchmark::State& st, Make make, Step step) {
    bench_support::per_bar(st, walk(), make, step);
}

const auto one = [](auto& s, double x) { return s.next(x); };
// hlc builds a bar from the walk value with high x + 1, low x - 1 and close x. two passes x and x
// - 0.5 as the two inputs.
const auto hlc = [](auto& s, double x) { return s.next(x + 1.0, x - 1.0, x); };
const auto two = [](auto& s, double x) { return s.next(x, x - 0.5); };

// Literal forms: every weight and every pair each bar.
struct LiteralEhlersFilter {
    // The ring is created with room for 2n values.
    explicit LiteralEhlersFilter(std::uint64_t n_) : window(2 * n_), n(n_) {}
    double next(double x) {
        // The newest value goes to the front, so at(0) is the current bar. The window never holds
        // more than 2n values.
        window.push_front(x);
        if (window.len() > 2 * n) window.pop_back();
        // Index i + k reaches at most 2n - 2, so 2n - 1 values are needed; with n = 16 the first
        // weighted output comes at the 31st bar. Until then, and for n of 0 or 1, the input is
        // returned unchanged.
        if (n <= 1 || window.len() < 2 * n - 1) return x;
        double num = 0.0, den = 0.0;
        // Each bar's weight is the sum of its squared distances to the n - 1 bars after it, all
        // recomputed every bar. That is O(n²): about a million differences per bar at n = 1024.
        for (std::uint64_t i = 0; i < n; ++i) {
            double c = 0.0;
            for (std::uint64_t k = 1; k < n; ++k) {
                const double d = window.at(i) - window.at(i + k);
                c += d * d;
            }
            num += c * window.at(i);
            den += c;
        }
        // A flat window makes every weight zero, and the input is returned instead of dividing by
        // zero.
        return den == 0.0 ? x : num / den;
    }
    RingBuffer window;
    std::uint64_t n;
};

struct LiteralNoiseElimination {
    explicit LiteralNoiseElimination(std::uint64_t n_) : window(n_), n(n_) {}
    double next(double x) {
        window.push_front(x);
        if (window.len() > n) window.pop_back();
        // Before n values have arrived, the output is 0.
        if (window.len() < n) return 0.0;
        double num = 0.0;
        // Every pair of an older bar i and a newer bar j is visited once. A rise from older to
        // newer adds 1 and a fall subtracts 1, and equal values count nothing.
        for (std::uint64_t i = 1; i < n; ++i)
            for (std::uint64_t j = 0; j < i; ++j) {
                const double d = window.at(i) - window.at(j);
                if (d > 0.0) num -= 1.0;
                else if (d < 0.0) num += 1.0;
            }
        // (n - 1) * n / 2 is the number of pairs, so the result lies in [-1, 1]. With n = 3 and
        // strictly rising values, all 3 pairs add 1 and the result is 3 / 3 = 1.
        return num / ((static_cast<double>(n) - 1.0) * (0.5 * static_cast<double>(n)));
    }
    RingBuffer window;
    std::uint64_t n;
};

// The benchmark argument is the filter length.
std::uint64_t arg(const benchmark::State& st) { return static_cast<std::uint64_t>(st.range(0)); }

void BM_EhlersFilter(benchmark::State& st) { per_bar(st, [&] { return EhlersFilter(arg(st)); }, one); }
void BM_EhlersFilterLiteral(benchmark::State& st) { per_bar(st, [&] { return LiteralEhlersFilter(arg(st)); }, one); }
void BM_NoiseElimination(benchmark::State& st) { per_bar(st, [&] { return NoiseElimination(arg(st)); }, one); }
void BM_NoiseEliminationLiteral(benchmark::State& st) {
    per_bar(st, [&] { return LiteralNoiseElimination(arg(st)); }, one);
}
// Each form runs at lengths 16, 128 and 1024, so the growth of the literal forms' O(n²) cost can
// be seen beside the library states.
BENCHMARK(BM_EhlersFilter)->Arg(16)->Arg(128)->Arg(1024);
BENCHMARK(BM_EhlersFilterLiteral)->Arg(16)->Arg(128)->Arg(1024);
BENCHMARK(BM_NoiseElimination)->Arg(16)->Arg(128)->Arg(1024);
BENCHMARK(BM_NoiseEliminationLiteral)->Arg(16)->Arg(128)->Arg(1024);

void BM_ZeroLag(benchmark::State& st) {
    // The step returns a structure, and only its value field is kept per bar.
    per_bar(st, [] { return ZeroLag(20, 1e9); }, [](auto& s, double x) { return s.next(x).value; });
}
BENCHMARK(BM_ZeroLag);

// The same pattern as in the estimator benchmarks: MAKE builds the state inside a lambda, and STEP
// reduces each step to one double.
#define TRELVAN_CYCLE_BENCH(NAME, MAKE, STEP) \
    void BM_##NAME(benchmark::State& st) { per_bar(st, [] { return MAKE; }, STEP); } \
    BENCHMARK(BM_##NAME);

TRELVAN_CYCLE_BENCH(Hann, Hann(20), one)
TRELVAN_CYCLE_BENCH(Hamming, Hamming(20, 10.0), one)
TRELVAN_CYCLE_BENCH(TriangleFilter, TriangleFilter(20), one)
TRELVAN_CYCLE_BENCH(Gaussian, Gaussian(20, 4), one)
TRELVAN_CYCLE_BENCH(SwissArmyKnifeSma, SwissArmyKnife(SwissMode::SMA, 20, 0.1), one)
TRELVAN_CYCLE_BENCH(SwissArmyKnifeBandPass, SwissArmyKnife(SwissMode::BandPass, 20, 0.1), one)
TRELVAN_CYCLE_BENCH(EhlersWma4, EhlersWma4(), one)
TRELVAN_CYCLE_BENCH(Dsma, Dsma(20), one)
TRELVAN_CYCLE_BENCH(ClassicLaguerre, ClassicLaguerre(0.8), one)
TRELVAN_CYCLE_BENCH(LaguerreRsi, LaguerreRsi(0.8), one)
TRELVAN_CYCLE_BENCH(LaguerreFilter, LaguerreFilter(20, 0.8), one)
TRELVAN_CYCLE_BENCH(LaguerreOscillator, LaguerreOscillator(20, 0.8, 20), one)
TRELVAN_CYCLE_BENCH(GeneralizedLaguerre, GeneralizedLaguerre(20, 0.8, 4), one)
TRELVAN_CYCLE_BENCH(Frama, Frama(20), hlc)
TRELVAN_CYCLE_BENCH(FracDiff, FracDiff(0.4, 1e-3), one)
TRELVAN_CYCLE_BENCH(RecursiveMedian, RecursiveMedian(20), one)
TRELVAN_CYCLE_BENCH(RecursiveMedianOscillator, RecursiveMedianOscillator(20, 40), one)
TRELVAN_CYCLE_BENCH(KalmanFilter, KalmanFilter(0.01, 1.0), one)
TRELVAN_CYCLE_BENCH(OneEuroFilter, OneEuroFilter(20, 0.5), one)
TRELVAN_CYCLE_BENCH(Mad, Mad(10, 20), one)
TRELVAN_CYCLE_BENCH(Madh, Madh(8, 20), one)
TRELVAN_CYCLE_BENCH(Dmh, Dmh(20), [](auto& s, double x) { return s.next(x + 1.0, x - 1.0); })
TRELVAN_CYCLE_BENCH(UltimateBands, UltimateBands(20, 2.0), [](auto& s, double x) { return s.next(x).upper; })
TRELVAN_CYCLE_BENCH(UltimateChannel, UltimateChannel(20, 20, 1.0), [](auto& s, double x) {
    return s.next(x + 1.0, x - 1.0, x).upper;
})
TRELVAN_CYCLE_BENCH(UndersampledDoubleMa, UndersampledDoubleMa(10, 20, 5), [](auto& s, double x) {
    return s.next(x).fast;
})
TRELVAN_CYCLE_BENCH(Alligator, Alligator(), [](auto& s, double x) { return s.next(x).jaw; })
TRELVAN_CYCLE_BENCH(Fisher, Fisher(), [](auto& s, double x) { return s.next(x * 0.005); })
TRELVAN_CYCLE_BENCH(InverseFisher, InverseFisher(), one)
TRELVAN_CYCLE_BENCH(FisherHighPass, FisherHighPass(20, 20), one)
TRELVAN_CYCLE_BENCH(AmDetector, AmDetector(20, 20), two)
TRELVAN_CYCLE_BENCH(FmDemodulator, FmDemodulator(20), two)
TRELVAN_CYCLE_BENCH(EhlersLoops, EhlersLoops(20, 40), [](auto& s, double x) { return s.next(x, 1000.0 + x).price_rms; })
TRELVAN_CYCLE_BENCH(PairsRotation, PairsRotation(40, 20), [](auto& s, double x) { return s.next(x, x - 0.5).ratio; })
TRELVAN_CYCLE_BENCH(SyntheticOscillator, SyntheticOscillator(10, 40), one)
TRELVAN_CYCLE_BENCH(ContinuationIndex, ContinuationIndex(0.8, 4, 20), one)
TRELVAN_CYCLE_BENCH(ReversionIndex, ReversionIndex(20), [](auto& s, double x) { return s.next(x).trend; })
TRELVAN_CYCLE_BENCH(PrecisionTrend, PrecisionTrend(20, 40), [](auto& s, double x) { return s.next(x).trend; })

}  // namespace
