// Nanoseconds per bar of the cycle-period estimators, cycle and trend
// indicators, predictors and Griffiths estimators. The Fourier dominant
// cycle and the Griffiths spectrum and dominant cycle also run with their
// sine and cosine tables switched off (every sine and cosine per bar).
#include <benchmark/benchmark.h>

#include <cstddef>
#include <random>
#include <vector>

#include "bench/per_bar_support.hpp"
#include "core/src/indicators/correlation_cycle.hpp"
#include "core/src/indicators/ehlers_autocorrelation.hpp"
#include "core/src/indicators/fourier_transform.hpp"
#include "core/src/indicators/griffiths_dominant_cycle.hpp"
#include "core/src/indicators/griffiths_predictor.hpp"
#include "core/src/indicators/griffiths_spectrum.hpp"
#include "core/src/indicators/homodyne_discriminator.hpp"
#include "core/src/indicators/phasor.hpp"
#include "core/src/indicators/predictors.hpp"
#include "core/src/indicators/reflex.hpp"
#include "core/src/indicators/sine_wave.hpp"
#include "core/src/indicators/trendflex.hpp"
#include "core/src/indicators/voss_predictor.hpp"

namespace {
using namespace trelvan;

// The walk is built once, on the first call, and shared by every benchmark in this file.
const std::vector<double>& walk() {
    static const std::vector<double> xs = bench_support::random_walk_values(32);
    return xs;
}

// Forwards to the shared per-bar driver with this file's walk.
template <class Make, class Step>
void per_bar(benchmark::State& st, Make make, Step step) {
    bench_support::per_bar(st, walk(), make, step);
}

// The step adapters turn each state's next into one double: one returns it as it is, first takes
// the front element of the returned sequence, and pair_first takes the in_phase field.
const auto one = [](auto& s, double x) { return s.next(x); };
const auto first = [](auto& s, double x) { return s.next(x).front(); };
const auto pair_first = [](auto& s, double x) {
    const auto o = s.next(x);
    return o.in_phase;
};

// Defines BM_NAME, which builds the state from MAKE inside a lambda and steps it with STEP, and
// registers it in the same expansion.
#define TRELVAN_ESTIMATOR_BENCH(NAME, MAKE, STEP) \
    void BM_##NAME(benchmark::State& st) { per_bar(st, [] { return MAKE; }, STEP); } \
    BENCHMARK(BM_##NAME);

TRELVAN_ESTIMATOR_BENCH(HomodyneDiscriminator, HomodyneDiscriminator(), one)
TRELVAN_ESTIMATOR_BENCH(FourierDominantCycle50, FourierDominantCycle(50), one)
TRELVAN_ESTIMATOR_BENCH(FourierSeries20, FourierSeries(20), one)
TRELVAN_ESTIMATOR_BENCH(EhlersAutocorrelation48x48, EhlersAutocorrelation(48, 48), first)
TRELVAN_ESTIMATOR_BENCH(Reflex20, Reflex(20), one)
TRELVAN_ESTIMATOR_BENCH(Trendflex20, Trendflex(20), one)
TRELVAN_ESTIMATOR_BENCH(Phasor, Phasor(), pair_first)
TRELVAN_ESTIMATOR_BENCH(SineWave, SineWave(), [](auto& s, double x) { return s.next(x).sine; })
TRELVAN_ESTIMATOR_BENCH(CorrelationCycle20, CorrelationCycle(20), [](auto& s, double x) { return s.next(x).angle; })
TRELVAN_ESTIMATOR_BENCH(MarketState20, MarketState(20, 9.0), one)
TRELVAN_ESTIMATOR_BENCH(VossPredictor20x3, VossPredictor(20, 3), [](auto& s, double x) { return s.next(x).voss; })
TRELVAN_ESTIMATOR_BENCH(SimplePredictor, SimplePredictor(40, 10, 0.5), one)
TRELVAN_ESTIMATOR_BENCH(Emd20, Emd(20, 0.5, 0.1), [](auto& s, double x) { return s.next(x).upper; })
TRELVAN_ESTIMATOR_BENCH(HurstExponent100, HurstExponent(100), one)
TRELVAN_ESTIMATOR_BENCH(GriffithsSpectrum10x40x40, GriffithsSpectrum(10, 40, 40), first)
TRELVAN_ESTIMATOR_BENCH(GriffithsPredictor10x40x40x5, GriffithsPredictor(10, 40, 40, 5), one)
TRELVAN_ESTIMATOR_BENCH(GriffithsDominantCycle10x40x40, GriffithsDominantCycle(10, 40, 40), one)

// The same states with their tables switched off.
FourierDominantCycle fourier_without_tables(std::uint64_t n) {
    FourierDominantCycle f(n);
    // Marking the tables as already checked before any bar is stepped switches them off, so every
    // bar computes its own sines and cosines.
    f.tables_checked = true;
    return f;
}
template <class S>
S griffiths_without_tables(S s) {
    // The state is taken by value, and the copy comes back with its front stage marked in the same
    // way. One template serves both Griffiths states.
    s.front.table_checked = true;
    return s;
}

// These use the same parameters as the table versions above, so the difference in time per bar is
// the cost of computing the sines and cosines each bar.
TRELVAN_ESTIMATOR_BENCH(FourierDominantCycle50NoTables, fourier_without_tables(50), one)
TRELVAN_ESTIMATOR_BENCH(GriffithsSpectrum10x40x40NoTables, griffiths_without_tables(GriffithsSpectrum(10, 40, 40)), first)
TRELVAN_ESTIMATOR_BENCH(GriffithsDominantCycle10x40x40NoTables,
                        griffiths_without_tables(GriffithsDominantCycle(10, 40, 40)), one)

}  // namespace
