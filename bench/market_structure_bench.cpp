// Nanoseconds per bar of the swing structure and the chart-pattern scanner
// over whole series of 10^4 to 10^6 bars: the per-bar cost must stay flat.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "core/src/indicators/geometric_patterns.hpp"
#include "core/src/indicators/market_structure.hpp"

namespace {
using namespace trelvan;

struct Bars {
    std::vector<double> high;
    std::vector<double> low;
};

// kind 0: random walk; 1: walk drifting 0.05 per bar; 2: ramp of 1 per bar.
const Bars& bars(int kind, std::size_t n) {
    static std::map<std::pair<int, std::size_t>, Bars> cache;
    auto it = cache.find({kind, n});
    if (it != cache.end()) return it->second;
    std::mt19937_64 rng(7);
    std::normal_distribution<double> d(0.0, 1.0);
    Bars b;
    double p = 100.0;
    for (std::size_t i = 0; i < n; ++i) {
        if (kind == 2) {
            p += 1.0;
            b.high.push_back(p + 0.5);
            b.low.push_back(p - 0.5);
            continue;
        }
        p += (kind == 1 ? 0.05 : 0.0) + d(rng);
        const double r = std::abs(d(rng)) * 0.5;
        b.high.push_back(p + r);
        b.low.push_back(p - r);
    }
    return cache.emplace(std::make_pair(kind, n), std::move(b)).first->second;
}

void BM_MarketStructure(benchmark::State& st) {
    const std::uint64_t strength = static_cast<std::uint64_t>(st.range(0));
    const Bars& b = bars(0, static_cast<std::size_t>(st.range(1)));
    for (auto _ : st) {
        MarketStructure ms(strength);
        for (std::size_t i = 0; i < b.high.size(); ++i) benchmark::DoNotOptimize(ms.next(b.high[i], b.low[i]));
    }
    st.SetItemsProcessed(st.iterations() * st.range(1));
}

void BM_GeometricPatternScanner(benchmark::State& st) {
    const Bars& b = bars(static_cast<int>(st.range(0)), static_cast<std::size_t>(st.range(1)));
    for (auto _ : st) {
        GeometricPatternScanner s(5);
        for (std::size_t i = 0; i < b.high.size(); ++i) benchmark::DoNotOptimize(s.next(b.high[i], b.low[i]));
    }
    st.SetItemsProcessed(st.iterations() * st.range(1));
}

}  // namespace

// Arguments: swing strength, bars.
BENCHMARK(BM_MarketStructure)
    ->ArgsProduct({{5, 100000}, {10000, 100000, 1000000}})
    ->Unit(benchmark::kMillisecond);
// Arguments: series kind (0 walk, 1 drifting walk, 2 ramp), bars.
BENCHMARK(BM_GeometricPatternScanner)
    ->ArgsProduct({{0, 1, 2}, {10000, 100000, 1000000}})
    ->Unit(benchmark::kMillisecond);
