// Per-bar benchmarks of indicator states: a seeded random-walk series that
// the benchmark cycles through, one state stepped once per iteration.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace bench_support {

// `n` values (2^16 unless named) of a Gaussian random walk starting at 100.
inline std::vector<double> random_walk_values(std::uint64_t seed, std::size_t n = std::size_t{1} << 16) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> d(0.0, 1.0);
    std::vector<double> v(n);
    double p = 100.0;
    for (double& x : v) x = (p += d(rng));
    return v;
}

// One state from `make()` stepped by `step(state, x)` once per iteration over
// the cycling series `xs` (its length a power of two).
template <class Make, class Step>
void per_bar(benchmark::State& st, const std::vector<double>& xs, Make make, Step step) {
    auto s = make();
    std::size_t i = 0;
    for (auto _ : st) {
        benchmark::DoNotOptimize(step(s, xs[i]));
        i = (i + 1) & (xs.size() - 1);
    }
    st.SetItemsProcessed(st.iterations());
}

}  // namespace bench_support
