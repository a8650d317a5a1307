// Nanoseconds per bar of the RSI-type, cycle and bounded oscillators, the
// trend projections, the feature extractors, the trade evaluators and the
// volume profile, at period 20; cycle-trend analytics also over lengths 2 to
// 100,000.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <random>
#include <vector>

#include "bench/per_bar_support.hpp"
#include "core/src/indicators/bounded_oscillators.hpp"
#include "core/src/indicators/cycle_oscillators.hpp"
#include "core/src/indicators/feature_extractors.hpp"
#include "core/src/indicators/instantaneous_trendline.hpp"
#include "core/src/indicators/pma.hpp"
#include "core/src/indicators/rocket_rsi.hpp"
#include "core/src/indicators/rsi_oscillators.hpp"
#include "core/src/indicators/rsih.hpp"
#include "core/src/indicators/trade_evaluators.hpp"
#include "core/src/indicators/volume_profile.hpp"

namespace {
using namespace trelvan;

// The walk is built once, on the first call, as a function-local static, and every benchmark here
// reuses it, so all indicators are timed on the same series made from the argument 47.
const std::vector<double>& walk() {
    static const std::vector<double> xs = bench_support::random_walk_values(47);
    return xs;
}

// Make is a callable that returns a fresh state. Step takes that state and one walk value and
// returns what gets timed; both go to bench_support::per_bar together with the shared walk.
template <class Make, class Step>
void per_bar(benchmark::State& st, Make make, Step step) {
    bench_support::per_bar(st, walk(), make, step);
}

// Step shapes: one passes the value alone. two adds x - 0.5 as a second input. hlc builds high x +
// 1 and low x - 1 around close x, so high > close > low on every bar. first keeps only the front
// element of a next that returns a container.
const auto one = [](auto& s, double x) { return s.next(x); };
const auto two = [](auto& s, double x) { return s.next(x, x - 0.5); };
const auto hlc = [](auto& s, double x) { return s.next(x + 1.0, x - 1.0, x); };
const auto first = [](auto& s, double x) { return s.next(x).front(); };

// Defines BM_<name>, whose make lambda evaluates the constructor expression, and registers it with
// the benchmark library.
#define TRELVAN_PER_BAR(name, make, step) \
    void BM_##name(benchmark::State& st) { per_bar(st, [] { return make; }, step); } \
    BENCHMARK(BM_##name);

// Constructor arguments are written exactly as each state takes them; a leading 20 is the period
// named in the header.
TRELVAN_PER_BAR(RocketRsi, RocketRsi(20, 10), one)
TRELVAN_PER_BAR(Rsih, Rsih(20), one)
TRELVAN_PER_BAR(Usi, Usi(20), one)
TRELVAN_PER_BAR(OcPriceRsi, OcPriceRsi(20), two)
TRELVAN_PER_BAR(ChannelCycle, ChannelCycle(20), one)
TRELVAN_PER_BAR(CyberCycle, CyberCycle(20), one)
TRELVAN_PER_BAR(CyberneticOscillator, CyberneticOscillator(20, 10, 20), one)
TRELVAN_PER_BAR(InstantaneousTrendline, InstantaneousTrendline(), one)
TRELVAN_PER_BAR(ProjectedMovingAverage, ProjectedMovingAverage(20), one)
TRELVAN_PER_BAR(EhlersStochastic, EhlersStochastic(48, 10, 20), one)
TRELVAN_PER_BAR(MesaStochastic, MesaStochastic(20, 48, 10), one)
TRELVAN_PER_BAR(Stc, Stc(20, 23, 50), one)
TRELVAN_PER_BAR(ChoppinessIndex, ChoppinessIndex(20), hlc)
TRELVAN_PER_BAR(EhlersUltimateOscillator, EhlersUltimateOscillator(20, 2.5), one)
TRELVAN_PER_BAR(CorrelationTrend, CorrelationTrend(20), one)
TRELVAN_PER_BAR(Cg, Cg(20), one)
TRELVAN_PER_BAR(CyberCycleFeatureExtractor, CyberCycleFeatureExtractor(20), one)
TRELVAN_PER_BAR(TrendflexFeatureExtractor, TrendflexFeatureExtractor(20), one)
TRELVAN_PER_BAR(InstantaneousTrendlineFeatureExtractor, InstantaneousTrendlineFeatureExtractor(), one)
TRELVAN_PER_BAR(GriffithsDominantCycleFeatureExtractor, GriffithsDominantCycleFeatureExtractor(10, 40, 20), one)
TRELVAN_PER_BAR(HurstFeatureExtractor, HurstFeatureExtractor(20), one)
TRELVAN_PER_BAR(CycleTrendAnalytics, CycleTrendAnalytics(20, 40), first)
TRELVAN_PER_BAR(CycleTrendAnalyticsWide, CycleTrendAnalytics(2, 100000), first)
TRELVAN_PER_BAR(SystemEvaluator, SystemEvaluator(), [](auto& s, double x) { return s.next(x - 100.0).profit_factor; })
TRELVAN_PER_BAR(VolumeProfile, VolumeProfile(20, 10), two)

void BM_RobustnessScore(benchmark::State& st) {
    // Fills results from the walk shifted down by 100, stopping once results holds range(0)
    // entries. Every timed call then scores the same fixed set; a shorter walk would leave fewer.
    RobustnessEvaluator r;
    for (double x : walk()) {
        r.add_test_result(x - 100.0);
        if (r.results.size() == static_cast<std::size_t>(st.range(0))) break;
    }
    for (auto _ : st) {
        // score is reset before each call, so every iteration runs calculate_score from the same
        // cleared starting point.
        r.score.reset();
        benchmark::DoNotOptimize(r.calculate_score());
    }
}
// Two result-set sizes, 20 and 1000, show how the score's cost grows with the number of results.
BENCHMARK(BM_RobustnessScore)->Arg(20)->Arg(1000);

}  // namespace
