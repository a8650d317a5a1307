// Whole-series regime functions: PELT change points and the label analytics.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "core/src/regimes/analytics.hpp"
#include "core/src/regimes/pelt.hpp"

namespace {
using namespace trelvan;

// Noise around levels that shift every 100 to 400 rows.
std::vector<double> level_shifts(std::size_t n) {
    // A fixed seed makes every run build the same series. Draws come in the same order whatever n
    // is, so a shorter series is the first part of a longer one.
    std::mt19937_64 rng(11);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::uniform_int_distribution<int> length(100, 400);
    std::uniform_real_distribution<double> level(-10.0, 10.0);
    std::vector<double> v;
    v.reserve(n);
    // Each pass draws a level, then a segment length from 100 to 400, and appends level plus unit
    // noise until that length runs out or n values exist. The last segment is cut short at n.
    while (v.size() < n) {
        const double mu = level(rng);
        for (int i = length(rng); i > 0 && v.size() < n; --i) v.push_back(mu + noise(rng));
    }
    return v;
}

// A unit-step Gaussian random walk from 100, with its own seed. The first value is already 100
// plus one step.
std::vector<double> random_walk(std::size_t n) {
    std::mt19937_64 rng(12);
    std::normal_distribution<double> step(0.0, 1.0);
    std::vector<double> v(n);
    double p = 100.0;
    for (double& x : v) x = (p += step(rng));
    return v;
}

// The result goes to DoNotOptimize so the call is not dropped. Items are rows, so the reported
// rate is rows per second for each series length.
void run_pelt(benchmark::State& st, const std::vector<double>& v, double penalty) {
    for (auto _ : st) benchmark::DoNotOptimize(pelt(v, penalty, 5));
    st.SetItemsProcessed(st.iterations() * static_cast<std::int64_t>(v.size()));
}

void BM_PeltLevelShifts(benchmark::State& st) {
    // The series is built while the arguments are evaluated, before run_pelt enters its timed
    // loop, so generation is not timed.
    run_pelt(st, level_shifts(static_cast<std::size_t>(st.range(0))), 50.0);
}
void BM_PeltRandomWalk(benchmark::State& st) {
    run_pelt(st, random_walk(static_cast<std::size_t>(st.range(0))), 50.0);
}
// Every total ties, so no candidate is ever pruned: quadratic.
void BM_PeltConstant(benchmark::State& st) {
    // Every value is 3.0, with a smaller penalty than the other two cases.
    run_pelt(st, std::vector<double>(static_cast<std::size_t>(st.range(0)), 3.0), 1.0);
}

// A sticky chain over 8 states, as regime labels are.
const std::vector<std::uint32_t>& labels() {
    // Built once on first use and shared by every label benchmark. It holds 1,000,000 labels.
    static const std::vector<std::uint32_t> ls = [] {
        std::mt19937_64 rng(13);
        std::vector<std::uint32_t> v(1000000);
        std::uint32_t s = 0;
        for (auto& l : v) {
            // On a 1-in-20 draw a fresh state is picked from 0 to 7, and it may equal the old one.
            // A real switch has odds 1/20 × 7/8 = 7/160, so runs average about 23 labels.
            if (rng() % 20 == 0) s = static_cast<std::uint32_t>(rng() % 8);
            l = s;
        }
        return v;
    }();
    return ls;
}

// Items are the 1,000,000 labels per iteration, so the rate is labels per second.
void per_label(benchmark::State& st) {
    st.SetItemsProcessed(st.iterations() * static_cast<std::int64_t>(labels().size()));
}

void BM_TransitionMatrix(benchmark::State& st) {
    for (auto _ : st) benchmark::DoNotOptimize(transition_matrix(labels(), 8));
    per_label(st);
}
// The per-row pattern of the next-state plug-in, through the cache.
void BM_NextStateCacheRows(benchmark::State& st) {
    // The matrix is built outside the timed loop. The cache is built inside it, so its
    // construction is timed in every iteration along with the lookups.
    const auto t = transition_matrix(labels(), 8);
    for (auto _ : st) {
        NextStateCache cache(t, static_cast<std::uint32_t>(st.range(0)));
        double sum = 0.0;
        // Summing the first entry of each row keeps the lookups live.
        for (std::uint32_t l : labels()) sum += cache.row(l)[0];
        benchmark::DoNotOptimize(sum);
    }
    per_label(st);
}
// The same rows by one call each (power recomputed per row), on 10^5 labels.
void BM_NextStatePerRowCalls(benchmark::State& st) {
    const auto t = transition_matrix(labels(), 8);
    // Only the first 100,000 labels are used, and the items count uses that figure rather than
    // per_label.
    const std::size_t rows = 100000;
    for (auto _ : st) {
        double sum = 0.0;
        for (std::size_t i = 0; i < rows; ++i)
            sum += next_state_probabilities(t, labels()[i], static_cast<std::uint32_t>(st.range(0)))[0];
        benchmark::DoNotOptimize(sum);
    }
    st.SetItemsProcessed(st.iterations() * static_cast<std::int64_t>(rows));
}
void BM_StabilityScore(benchmark::State& st) {
    for (auto _ : st) benchmark::DoNotOptimize(compute_stability_score(labels()));
    per_label(st);
}
void BM_DurationStats(benchmark::State& st) {
    // The argument is either 8 or the largest uint32 value, passed unchanged.
    const auto num_states = static_cast<std::uint32_t>(st.range(0));
    for (auto _ : st) benchmark::DoNotOptimize(compute_duration_stats(labels(), num_states));
    per_label(st);
}
}  // namespace

BENCHMARK(BM_PeltLevelShifts)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeltRandomWalk)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
// Only one iteration at each of two sizes, since this case grows quadratically.
BENCHMARK(BM_PeltConstant)->Arg(10000)->Arg(30000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransitionMatrix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NextStateCacheRows)->Arg(5)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NextStatePerRowCalls)->Arg(5)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StabilityScore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DurationStats)->Arg(8)->Arg(std::numeric_limits<std::uint32_t>::max())->Unit(benchmark::kMillisecond);
