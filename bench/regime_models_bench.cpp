// Nanoseconds per bar of the per-bar regime models.
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <vector>

#include "core/src/regimes/hmm.hpp"
#include "core/src/regimes/hsmm.hpp"
#include "core/src/regimes/ms_garch.hpp"
#include "core/src/regimes/tar.hpp"
#include "core/src/regimes/volatility_clustering.hpp"

namespace {
using namespace trelvan;

// 65,536 returns (a power of two, which the index mask needs), Gaussian with mean 0 and deviation
// 0.012. Built once from a fixed seed.
const std::vector<double>& returns() {
    static const std::vector<double> xs = [] {
        std::mt19937_64 rng(7);
        std::normal_distribution<double> d(0.0, 0.012);
        std::vector<double> v(1 << 16);
        for (double& x : v) x = d(rng);
        return v;
    }();
    return xs;
}

// The model is taken by value, so each benchmark steps its own copy. With 65,536 values the mask
// sends index 65,535 back to 0.
template <class Model>
void per_bar(benchmark::State& st, Model model) {
    const auto& xs = returns();
    std::size_t i = 0;
    for (auto _ : st) {
        benchmark::DoNotOptimize(model.next(xs[i]));
        i = (i + 1) & (xs.size() - 1);
    }
    st.SetItemsProcessed(st.iterations());
}

void BM_BullBearHMM(benchmark::State& st) { per_bar(st, BullBearHMM::bull_bear()); }
void BM_MsGarch(benchmark::State& st) { per_bar(st, MsGarch()); }
void BM_Hsmm(benchmark::State& st) { per_bar(st, Hsmm()); }
void BM_HmmGas(benchmark::State& st) { per_bar(st, HmmGas()); }
// The list of five values is fixed in the code.
void BM_Tar(benchmark::State& st) { per_bar(st, Tar({-0.02, -0.01, 0.0, 0.01, 0.02})); }

// Weights and regimes are built outside the loop, so only the vote is timed.
void BM_EnsembleVote(benchmark::State& st) {
    const std::vector<double> weights = {1.0, 0.5, 2.0, 1.5};
    const std::vector<Regime> regimes = {Regime::High, Regime::Low, Regime::state(2), Regime::High, Regime::Bull};
    for (auto _ : st) benchmark::DoNotOptimize(ensemble_vote(weights, regimes));
    st.SetItemsProcessed(st.iterations());
}

void BM_VolatilityClusterer(benchmark::State& st) {
    const auto& xs = returns();
    // The third argument is the benchmark argument, 2 or 8.
    VolatilityClusterer vc(14, 100, static_cast<std::uint64_t>(st.range(0)));
    std::size_t i = 0;
    double close = 100.0;
    for (auto _ : st) {
        const double x = xs[i];
        // x times its own sign is |x|, so high sits 0.5 + 40|x| above close. For example, x =
        // −0.01 gives close + 0.9. Low stays at close − 0.5, and close walks by x.
        const double high = close + 0.5 + x * 40.0 * (x > 0.0 ? 1.0 : -1.0);
        benchmark::DoNotOptimize(vc.next(high, close - 0.5, close));
        close = close + x;
        i = (i + 1) & (xs.size() - 1);
    }
    st.SetItemsProcessed(st.iterations());
}

// window_size 100,000 over 200,000 bars whose first 150,000 have no range:
// the time per bar of the flat part and of the ranged part.
void BM_VolatilityClustererFlatStart(benchmark::State& st) {
    using Clock = std::chrono::steady_clock;
    const std::uint64_t k = static_cast<std::uint64_t>(st.range(0));
    const auto& xs = returns();
    double flat_ns = 0.0, ranged_ns = 0.0;
    for (auto _ : st) {
        // A fresh clusterer in each iteration makes every run start with the flat bars. The two
        // phases are timed by the steady clock, not by the benchmark's own timer.
        VolatilityClusterer vc(14, 100000, k);
        const auto t0 = Clock::now();
        // High, low and close are all 100, so these bars have no range.
        for (int i = 0; i < 150000; ++i) benchmark::DoNotOptimize(vc.next(100.0, 100.0, 100.0));
        const auto t1 = Clock::now();
        double close = 100.0;
        for (int i = 0; i < 50000; ++i) {
            const double x = xs[static_cast<std::size_t>(i)];
            benchmark::DoNotOptimize(vc.next(close + 1.0 + x, close - 1.0, close));
            close = close + x;
        }
        const auto t2 = Clock::now();
        flat_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
        ranged_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    const double runs = static_cast<double>(st.iterations());
    // The counters are total nanoseconds divided by iterations, then by that phase's bar count.
    st.counters["flat_ns_per_bar"] = flat_ns / runs / 150000.0;
    st.counters["ranged_ns_per_bar"] = ranged_ns / runs / 50000.0;
    // Items are all 200,000 bars of both phases per iteration.
    st.SetItemsProcessed(st.iterations() * 200000);
}
}  // namespace

BENCHMARK(BM_BullBearHMM);
BENCHMARK(BM_MsGarch);
BENCHMARK(BM_Hsmm);
BENCHMARK(BM_HmmGas);
BENCHMARK(BM_Tar);
BENCHMARK(BM_EnsembleVote);
BENCHMARK(BM_VolatilityClusterer)->Arg(2)->Arg(8);
BENCHMARK(BM_VolatilityClustererFlatStart)->Arg(2)->Arg(64)->Unit(benchmark::kMillisecond);
