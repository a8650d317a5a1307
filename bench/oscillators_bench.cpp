// Per-bar cost of the oscillator, directional-movement and true-range states.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "core/src/indicators/incremental/aroon.hpp"
#include "core/src/indicators/incremental/atr_stops.hpp"
#include "core/src/indicators/incremental/cci.hpp"
#include "core/src/indicators/incremental/dmi.hpp"
#include "core/src/indicators/incremental/harrington_adx.hpp"
#include "core/src/indicators/incremental/stoch.hpp"
#include "core/src/indicators/incremental/ta_atr.hpp"
#include "core/src/indicators/incremental/ultosc.hpp"
#include "core/src/indicators/incremental/wavetrend.hpp"
#include "core/src/indicators/incremental/willr.hpp"

namespace {
using namespace trelvan;

struct Bars {
    // The three series are parallel and the same length, indexed by bar.
    std::vector<double> high, low, close;
};

const Bars& bars() {
    // Built once, with no random source. The half-range cycles through 0.5 .. 2.0 with i % 7, and
    // the close stays between low and high because the sine is bounded by 1.
    static const Bars b = [] {
        Bars out;
        double mid = 100.0;
        for (int i = 0; i < 4096; ++i) {
            mid += std::sin(i * 0.37) * 0.9 + std::cos(i * 0.011) * 0.3;
            double half = 0.5 + 0.25 * (i % 7);
            out.high.push_back(mid + half);
            out.low.push_back(mid - half);
            out.close.push_back(mid + half * std::sin(i * 1.3));
        }
        return out;
    }();
    return b;
}

// Runs `make()` fresh states over the bar series; reports time per bar.
template <class Make, class Step>
void run(benchmark::State& state, Make make, Step step) {
    const Bars& b = bars();
    const std::size_t n = b.high.size();
    for (auto _ : state) {
        // A fresh state each iteration means warm-up bars are timed in every pass and nothing
        // carries over between iterations.
        auto s = make();
        // Passing each step result through DoNotOptimize keeps the compiler from dropping updates
        // whose results are otherwise unused.
        for (std::size_t i = 0; i < n; ++i) benchmark::DoNotOptimize(step(s, b, i));
    }
    // Items are bars, iterations times 4096, so the report gives throughput per bar.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

// Feeds bar i as high, low and close, in that order, to any state whose next takes those three
// inputs.
#define HLC(s, b, i) (s).next((b).high[i], (b).low[i], (b).close[i])

void BM_Atr(benchmark::State& st) {
    run(st, [] { return Atr(14); }, [](auto& s, const Bars& b, std::size_t i) { return HLC(s, b, i); });
}
void BM_SuperTrend(benchmark::State& st) {
    run(st, [] { return SuperTrend(10, 3.0); },
        [](auto& s, const Bars& b, std::size_t i) { return HLC(s, b, i).value; });
}
void BM_Adxr(benchmark::State& st) {
    run(st, [] { return Adxr(14); }, [](auto& s, const Bars& b, std::size_t i) { return HLC(s, b, i); });
}
void BM_HarringtonAdx(benchmark::State& st) {
    run(st, [] { return HarringtonAdx(14, 5); },
        [](auto& s, const Bars& b, std::size_t i) { return HLC(s, b, i); });
}
void BM_Stoch(benchmark::State& st) {
    // The window length comes from the registered argument, so one function covers both a short
    // and a long window.
    const auto p = static_cast<std::uint64_t>(st.range(0));
    run(st, [p] { return Stoch(p, 3, 0, 3, 0); },
        [](auto& s, const Bars& b, std::size_t i) { return HLC(s, b, i).k; });
}
void BM_Stochrsi(benchmark::State& st) {
    run(st, [] { return Stochrsi(14, 14, 3, 0); },
        [](auto& s, const Bars& b, std::size_t i) { return s.next(b.close[i]).k; });
}
void BM_Willr(benchmark::State& st) {
    const auto p = static_cast<std::uint64_t>(st.range(0));
    run(st, [p] { return Willr(p); }, [](auto& s, const Bars& b, std::size_t i) { return HLC(s, b, i); });
}
void BM_Cci(benchmark::State& st) {
    const auto p = static_cast<std::uint64_t>(st.range(0));
    run(st, [p] { return Cci(p); }, [](auto& s, const Bars& b, std::size_t i) { return HLC(s, b, i); });
}
void BM_Ultosc(benchmark::State& st) {
    run(st, [] { return Ultosc(7, 14, 28); }, [](auto& s, const Bars& b, std::size_t i) { return HLC(s, b, i); });
}
void BM_Aroon(benchmark::State& st) {
    const auto p = static_cast<std::uint64_t>(st.range(0));
    // Aroon's next takes only high and low, and only the up line is kept.
    run(st, [p] { return Aroon(p); },
        [](auto& s, const Bars& b, std::size_t i) { return s.next(b.high[i], b.low[i]).up; });
}
void BM_WaveTrend(benchmark::State& st) {
    run(st, [] { return WaveTrend(10, 21, 4); },
        [](auto& s, const Bars& b, std::size_t i) { return HLC(s, b, i).wt1; });
}
}  // namespace

BENCHMARK(BM_Atr);
BENCHMARK(BM_SuperTrend);
BENCHMARK(BM_Adxr);
BENCHMARK(BM_HarringtonAdx);
// Each Arg registers one more run with st.range(0) set to that value.
BENCHMARK(BM_Stoch)->Arg(5)->Arg(50);
BENCHMARK(BM_Stochrsi);
BENCHMARK(BM_Willr)->Arg(14)->Arg(200);
BENCHMARK(BM_Cci)->Arg(20)->Arg(200);
BENCHMARK(BM_Ultosc);
BENCHMARK(BM_Aroon)->Arg(25)->Arg(200);
BENCHMARK(BM_WaveTrend);
