// Nanoseconds per bar of a few streaming states.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "core/src/indicators/incremental/ema_stage.hpp"
#include "core/src/indicators/incremental/macd.hpp"
#include "core/src/indicators/incremental/momentum.hpp"
#include "core/src/indicators/incremental/overlap_ta.hpp"
#include "core/src/indicators/incremental/rolling.hpp"
#include "core/src/indicators/incremental/statistics_ta.hpp"
#include "core/src/indicators/mama.hpp"

namespace {
using namespace trelvan;

// 65,536 values of a Gaussian random walk that starts at 100, with a fixed seed so every run sees
// the same bars. The walk is built once, on the first call.
const std::vector<double>& series() {
    static const std::vector<double> xs = [] {
        std::mt19937_64 rng(42);
        std::normal_distribution<double> d(0.0, 1.0);
        std::vector<double> v(1 << 16);
        double p = 100.0;
        for (double& x : v) x = (p += d(rng));
        return v;
    }();
    return xs;
}

// One state is made per benchmark and stepped once per iteration. Its index wraps with a mask,
// which requires the series length to be a power of two. The state is never reset, so after a wrap
// it keeps running across the jump from the last value back to the first.
template <class State, class Make>
void per_bar(benchmark::State& st, Make make) {
    const auto& xs = series();
    State s = make();
    std::size_t i = 0;
    for (auto _ : st) {
        benchmark::DoNotOptimize(s.next(xs[i]));
        i = (i + 1) & (xs.size() - 1);
    }
    // Each iteration is one bar, so items per second is bars per second.
    st.SetItemsProcessed(st.iterations());
}

void BM_EmaStage(benchmark::State& st) { per_bar<EmaStage>(st, [] { return EmaStage(14); }); }
void BM_T3(benchmark::State& st) { per_bar<T3>(st, [] { return T3(5, 0.7); }); }
void BM_Kama(benchmark::State& st) {
    per_bar<Kama>(st, [&] { return Kama(static_cast<std::uint64_t>(st.range(0))); });
}
void BM_Mama(benchmark::State& st) { per_bar<Mama>(st, [] { return Mama(0.5, 0.05); }); }
void BM_Macd(benchmark::State& st) { per_bar<Macd>(st, [] { return Macd(12, 26, 9); }); }
void BM_Mom(benchmark::State& st) { per_bar<Mom>(st, [] { return Mom(10); }); }
void BM_Max(benchmark::State& st) {
    per_bar<Max>(st, [&] { return Max(static_cast<std::uint64_t>(st.range(0))); });
}
void BM_Var(benchmark::State& st) { per_bar<Var>(st, [] { return Var(20, 1.0); }); }
void BM_Linearreg(benchmark::State& st) {
    per_bar<Linearreg>(st, [&] { return Linearreg(static_cast<std::uint64_t>(st.range(0))); });
}
void BM_Correl(benchmark::State& st) {
    const auto& xs = series();
    Correl s(static_cast<std::uint64_t>(st.range(0)));
    std::size_t i = 0;
    for (auto _ : st) {
        // The second input is the value seven bars ahead, wrapped by the same mask, so the two
        // series differ while coming from the same walk.
        benchmark::DoNotOptimize(s.next(xs[i], xs[(i + 7) & (xs.size() - 1)]));
        i = (i + 1) & (xs.size() - 1);
    }
    st.SetItemsProcessed(st.iterations());
}
}  // namespace

BENCHMARK(BM_EmaStage);
BENCHMARK(BM_T3);
// The argument is the period read through st.range(0). Two sizes show how the cost grows with the
// window.
BENCHMARK(BM_Kama)->Arg(10)->Arg(100);
BENCHMARK(BM_Mama);
BENCHMARK(BM_Macd);
BENCHMARK(BM_Mom);
BENCHMARK(BM_Max)->Arg(14)->Arg(200);
BENCHMARK(BM_Var);
BENCHMARK(BM_Linearreg)->Arg(14)->Arg(200);
BENCHMARK(BM_Correl)->Arg(30);
