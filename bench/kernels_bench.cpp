// Moving-average and Bollinger kernels: nanoseconds per element over a
// million values, and the streaming Bollinger bands' cost per bar as the
// history grows from a thousand to a million bars (flat for every code).
// The ns_per_element and ns_per_bar counters hold nanoseconds (the library
// prints them with its seconds suffix).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/src/indicators/incremental/bands.hpp"
#include "ta_kernels/src/overlap/bbands.hpp"
#include "ta_kernels/src/overlap/dema.hpp"
#include "ta_kernels/src/overlap/ema.hpp"
#include "ta_kernels/src/overlap/kama.hpp"
#include "ta_kernels/src/overlap/mama.hpp"
#include "ta_kernels/src/overlap/simd.hpp"
#include "ta_kernels/src/overlap/sma.hpp"
#include "ta_kernels/src/overlap/t3.hpp"
#include "ta_kernels/src/overlap/tema.hpp"
#include "ta_kernels/src/overlap/trima.hpp"
#include "ta_kernels/src/overlap/wma.hpp"

namespace {

using trelvan::MaType;

const std::vector<double>& series(std::size_t len) {
    static std::vector<double> v;
    if (v.size() < len) {
        v.resize(len);
        for (std::size_t i = 0; i < len; ++i)
            v[i] = 100.0 + 10.0 * std::sin(0.001 * i) + 2.0 * std::sin(0.37 * i) + 0.5 * std::cos(1.3 * i);
    }
    return v;
}

// Every whole-series kernel runs over one million values.
constexpr std::size_t kElements = 1000000;
constexpr std::uint64_t kPeriod = 20;

void per_element(benchmark::State& state, std::size_t n) {
    // Items per iteration equal n, so the item rate is elements per second.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
    // With the iteration-invariant rate the counter is n*1e-9*iterations/time, and inverting gives
    // time/(iterations*n*1e-9), nanoseconds per element. Example: 2 ms per iteration over 1e6
    // elements gives 2.
    state.counters["ns_per_element"] =
        benchmark::Counter(static_cast<double>(n) * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                                              benchmark::Counter::kInvert);
}

template <class Run>
void kernel_bench(benchmark::State& state, Run run) {
    const auto& v = series(kElements);
    // View over the first kElements values of the shared series.
    std::span<const double> in(v.data(), kElements);
    for (auto _ : state) {
        auto r = run(in);
        benchmark::DoNotOptimize(r);
    }
    per_element(state, kElements);
}

void BM_LaneSum(benchmark::State& state) {
    const auto& v = series(kElements);
    for (auto _ : state) benchmark::DoNotOptimize(trelvan::lane_sum(v.data(), kElements));
    per_element(state, kElements);
}
BENCHMARK(BM_LaneSum);

// Every kernel below uses period 20 (kPeriod); the EMA alpha 2/21 matches that period.
void BM_KernelSma(benchmark::State& s) { kernel_bench(s, [](auto in) { return trelvan::sma(in, kPeriod); }); }
void BM_KernelEma(benchmark::State& s) {
    kernel_bench(s, [](auto in) { return trelvan::ema(in, kPeriod, 2.0 / 21.0); });
}
void BM_KernelWma(benchmark::State& s) { kernel_bench(s, [](auto in) { return trelvan::wma(in, kPeriod); }); }
void BM_KernelDema(benchmark::State& s) { kernel_bench(s, [](auto in) { return trelvan::dema(in, kPeriod); }); }
void BM_KernelTema(benchmark::State& s) { kernel_bench(s, [](auto in) { return trelvan::tema(in, kPeriod); }); }
void BM_KernelTrima(benchmark::State& s) {
    kernel_bench(s, [](auto in) { return trelvan::trima(in, kPeriod); });
}
void BM_KernelKama(benchmark::State& s) { kernel_bench(s, [](auto in) { return trelvan::kama(in, kPeriod); }); }
void BM_KernelMama(benchmark::State& s) {
    kernel_bench(s, [](auto in) { return trelvan::mama(in, 0.5, 0.05); });
}
void BM_KernelT3(benchmark::State& s) { kernel_bench(s, [](auto in) { return trelvan::t3(in, kPeriod, 0.7); }); }
BENCHMARK(BM_KernelSma)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KernelEma)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KernelWma)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KernelDema)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KernelTema)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KernelTrima)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KernelKama)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KernelMama)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KernelT3)->Unit(benchmark::kMillisecond);

// Whole-series Bollinger kernel, argument = type code.
void BM_KernelBbands(benchmark::State& state) {
    // The benchmark argument, 0 to 8, is cast straight to the moving-average type.
    const auto code = static_cast<MaType>(state.range(0));
    kernel_bench(state, [code](auto in) { return trelvan::bbands(in, kPeriod, 2.0, 2.0, code); });
}
BENCHMARK(BM_KernelBbands)->DenseRange(0, 8)->Unit(benchmark::kMillisecond);

// Streaming Bollinger bands: arguments = type code, bars fed per iteration.
// The ns_per_bar counter stays flat as the bar count grows.
void BM_BbandsPerBar(benchmark::State& state) {
    // The streaming state takes the code as a plain unsigned integer rather than as MaType.
    const auto code = static_cast<std::uint32_t>(state.range(0));
    const auto bars = static_cast<std::size_t>(state.range(1));
    const auto& v = series(bars);
    for (auto _ : state) {
        // A fresh state per iteration, so its construction and warm-up are spread over the bars
        // fed in that iteration.
        trelvan::Bbands bb(kPeriod, 2.0, 2.0, code);
        for (std::size_t i = 0; i < bars; ++i) benchmark::DoNotOptimize(bb.next(v[i]));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * bars));
    // Same counter construction as per_element, giving nanoseconds per bar.
    state.counters["ns_per_bar"] =
        benchmark::Counter(static_cast<double>(bars) * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                                                 benchmark::Counter::kInvert);
}
// Nine type codes times four history lengths give 36 runs.
BENCHMARK(BM_BbandsPerBar)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 8, 1), {1000, 10000, 100000, 1000000}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
