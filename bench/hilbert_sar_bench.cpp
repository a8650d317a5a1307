// Nanoseconds per bar of the Hilbert-transform family and the parabolic SAR.
// Each iteration runs a fresh state over a fixed series (the Hilbert states
// keep their whole price history, so a state is not reused for ever).
#include <benchmark/benchmark.h>

#include <cstddef>
#include <random>
#include <vector>

#include "core/src/indicators/incremental/hilbert_ta.hpp"
#include "core/src/indicators/incremental/sar.hpp"

namespace {
using namespace trelvan;

// Series length; the Hilbert loops feed all kBars closes per iteration, and the SAR loops wrap
// their index modulo kBars.
constexpr std::size_t kBars = 4096;

const std::vector<double>& closes() {
    // Built once, on the first call, as a function-local static and shared by every benchmark
    // here; the fixed seed 4242 gives the same series on every run.
    static const std::vector<double> xs = [] {
        std::mt19937_64 rng(4242);
        std::normal_distribution<double> d(0.0, 1.0);
        std::vector<double> v(kBars);
        double p = 100.0;
        // Random walk: each close is the previous one plus a standard normal step, starting from
        // 100, so the first close is 100 plus the first draw.
        for (double& x : v) x = (p += d(rng));
        return v;
    }();
    return xs;
}

template <class State>
void hilbert_run(benchmark::State& st) {
    const auto& xs = closes();
    for (auto _ : st) {
        // A fresh state each iteration keeps the stored history at no more than kBars prices; its
        // construction is inside the timed loop.
        State s;
        for (double x : xs) benchmark::DoNotOptimize(s.next(x));
    }
    // Each iteration processes kBars bars, so the reported item rate is bars per second.
    st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations()) * static_cast<std::int64_t>(kBars));
}

void BM_HtDcPeriod(benchmark::State& st) { hilbert_run<HtDcPeriod>(st); }
void BM_HtPhasor(benchmark::State& st) { hilbert_run<HtPhasor>(st); }
void BM_HtDcPhase(benchmark::State& st) { hilbert_run<HtDcPhase>(st); }
void BM_HtSine(benchmark::State& st) { hilbert_run<HtSine>(st); }
void BM_HtTrendline(benchmark::State& st) { hilbert_run<HtTrendline>(st); }
void BM_HtTrendMode(benchmark::State& st) { hilbert_run<HtTrendMode>(st); }
BENCHMARK(BM_HtDcPeriod);
BENCHMARK(BM_HtPhasor);
BENCHMARK(BM_HtDcPhase);
BENCHMARK(BM_HtSine);
BENCHMARK(BM_HtTrendline);
BENCHMARK(BM_HtTrendMode);

void BM_Sar(benchmark::State& st) {
    const auto& xs = closes();
    // One state runs across all iterations and each iteration feeds a single bar, so the timing is
    // per bar.
    Sar s(0.02, 0.2);
    std::size_t i = 0;
    for (auto _ : st) {
        const double x = xs[i];
        // High and low are the close plus and minus 0.5, a fixed range of 1 on every bar.
        benchmark::DoNotOptimize(s.next(x + 0.5, x - 0.5));
        // After kBars bars the index returns to the first close; the state is not reset, so the
        // jump at the wrap is fed as an ordinary bar.
        i = (i + 1) % kBars;
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_Sar);

void BM_SarExt(benchmark::State& st) {
    const auto& xs = closes();
    SarExt s(0.0, 0.0, 0.02, 0.02, 0.2, 0.02, 0.02, 0.2);
    std::size_t i = 0;
    for (auto _ : st) {
        const double x = xs[i];
        benchmark::DoNotOptimize(s.next(x + 0.5, x - 0.5));
        i = (i + 1) % kBars;
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_SarExt);

}  // namespace
