// The states that take window extremes from a sliding extreme (the Ehlers
// and MESA stochastics, Stc, the choppiness index, SDO) beside their earlier
// forms that scanned the whole window on every bar (the test references):
// one fresh state stepped over 100,000 bars of a random walk per iteration,
// with a window of range(0) bars (20 or 100,000). <name> is the state,
// <name>Scan the earlier form; at 100,000 the earlier form takes seconds, so
// it runs one iteration.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bench/per_bar_support.hpp"
#include "core/src/indicators/bounded_oscillators.hpp"
#include "core/src/indicators/sdo.hpp"
#include "core/tests/reference_states/window_scan_states.hpp"

namespace {
using namespace trelvan;

constexpr std::size_t kBars = 100000;

const std::vector<double>& walk() {
    static const std::vector<double> xs = bench_support::random_walk_values(71, kBars);
    return xs;
}

template <class Make, class Step>
void whole_run(benchmark::State& st, Make make, Step step) {
    const std::vector<double>& xs = walk();
    const auto w = static_cast<std::uint64_t>(st.range(0));
    for (auto _ : st) {
        auto s = make(w);
        double acc = 0.0;
        for (double x : xs) acc += step(s, x);
        benchmark::DoNotOptimize(acc);
    }
    st.SetItemsProcessed(st.iterations() * static_cast<std::int64_t>(xs.size()));
}

const auto one = [](auto& s, double x) { return s.next(x); };
const auto hlc = [](auto& s, double x) { return s.next(x + 1.0, x - 1.0, x); };

#define TRELVAN_WINDOW_PAIR(name, type, args, step)                                                        \
    void BM_##name(benchmark::State& st) {                                                                 \
        whole_run(st, [](std::uint64_t w) { return type args; }, step);                                    \
    }                                                                                                      \
    BENCHMARK(BM_##name)->Arg(20)->Arg(100000)->Unit(benchmark::kMillisecond);                             \
    void BM_##name##Scan(benchmark::State& st) {                                                           \
        whole_run(st, [](std::uint64_t w) { return reference_states::type args; }, step);                  \
    }                                                                                                      \
    BENCHMARK(BM_##name##Scan)->Arg(20)->Unit(benchmark::kMillisecond);                                    \
    BENCHMARK(BM_##name##Scan)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

TRELVAN_WINDOW_PAIR(EhlersStochasticWindow, EhlersStochastic, (48, 10, w), one)
TRELVAN_WINDOW_PAIR(MesaStochasticWindow, MesaStochastic, (w, 48, 10), one)
TRELVAN_WINDOW_PAIR(StcWindow, Stc, (w, 23, 50), one)
TRELVAN_WINDOW_PAIR(ChoppinessIndexWindow, ChoppinessIndex, (w), hlc)
TRELVAN_WINDOW_PAIR(SdoWindow, Sdo, (w, 10, 3), one)

}  // namespace
