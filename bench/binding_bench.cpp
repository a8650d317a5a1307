// Batch entries of the binding library against the same state stepped in C++
// into a fresh std::vector, on one million bars (argument buffers are built
// outside the timed region; the entry decodes, steps and encodes).
//
// Both sides run with the allocator keeping freed memory (no trimming, no
// mmap for large blocks), as in a warmed-up process: otherwise the entry's
// result buffer, freed and allocated beside the argument buffers, is handed
// back to the system each round and pays its page faults again, while the
// native vector reuses warm pages.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <random>
#include <vector>

#include "core/src/indicators/candle_levels.hpp"
#include "core/src/indicators/ehlers_autocorrelation.hpp"
#include "core/src/indicators/feature_extractors.hpp"
#include "core/src/indicators/incremental/bands.hpp"
#include "core/src/indicators/incremental/macd.hpp"
#include "core/src/indicators/incremental/momentum.hpp"
#include "core/src/indicators/incremental/sma.hpp"
#include "core/src/indicators/incremental/stoch.hpp"
#include "core/src/indicators/incremental/ta_atr.hpp"
#include "core/src/indicators/incremental/willr.hpp"
#include "core/src/indicators/relative_strength.hpp"
#include "python/src/lib/abi.hpp"
#include "python/src/lib/buffers.hpp"
#include "python/src/lib/codec.hpp"

extern "C" {
LumenBuffer crossbind_trelvan_python_fn_func_sma(std::uint64_t, LumenBuffer, LumenCallStatus*);
LumenBuffer crossbind_trelvan_python_fn_func_ema(std::uint64_t, LumenBuffer, LumenCallStatus*);
LumenBuffer crossbind_trelvan_python_fn_func_rsi(std::uint64_t, LumenBuffer, LumenCallStatus*);
LumenBuffer crossbind_trelvan_python_fn_func_atr(std::uint64_t, LumenBuffer, LumenBuffer, LumenBuffer, LumenCallStatus*);
LumenBuffer crossbind_trelvan_python_fn_func_macd(std::uint64_t, std::uint64_t, std::uint64_t, LumenBuffer,
                                                  LumenCallStatus*);
LumenBuffer crossbind_trelvan_python_fn_func_willr(std::uint64_t, LumenBuffer, LumenBuffer, LumenBuffer,
                                                   LumenCallStatus*);
LumenBuffer crossbind_trelvan_python_fn_func_mom(std::uint64_t, LumenBuffer, LumenCallStatus*);
LumenBuffer crossbind_trelvan_python_fn_func_stoch(LumenBuffer, LumenBuffer, LumenBuffer, std::uint64_t, std::uint64_t,
                                                   std::uint64_t, LumenCallStatus*);
LumenBuffer crossbind_trelvan_python_fn_func_ehlersautocorrelation(std::uint64_t, std::uint64_t, LumenBuffer,
                                                                  LumenCallStatus*);
LumenBuffer crossbind_trelvan_python_fn_func_cyber_cycle_features(std::uint64_t, LumenBuffer, LumenCallStatus*);
LumenBuffer crossbind_trelvan_python_fn_func_heikin_ashi(LumenBuffer, LumenBuffer, LumenBuffer, LumenBuffer,
                                                         LumenCallStatus*);
}

namespace {
using namespace trelvan;
constexpr std::size_t kBars = 1'000'000;

const bool kWarmAllocator = [] {
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    return true;
}();

const std::vector<double>& prices(int seed) {
    static std::vector<double> cache[4];
    std::vector<double>& v = cache[seed];
    if (v.empty()) {
        std::mt19937_64 rng(seed + 1);
        std::normal_distribution<double> d(0.0, 1.0);
        v.resize(kBars);
        double p = 100.0;
        for (double& x : v) x = (p += d(rng));
    }
    return v;
}

LumenBuffer list_arg(const std::vector<double>& values, std::size_t rows = kBars) {
    const std::vector<double> head(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(rows));
    binding::ByteWriter w(4 + head.size() * 8);
    binding::write(w, head);
    return w.finish();
}

template <class Step>
void native(benchmark::State& st, Step step) {
    for (auto _ : st) {
        auto out = step();
        benchmark::DoNotOptimize(out.data());
    }
}

// The entry over the first `rows` bars (all by default; a short series keeps
// the argument and result buffers in the caches, so the time is the
// entry's own work per row rather than memory traffic).
template <std::size_t N, class Call>
void entry(benchmark::State& st, Call call, std::size_t rows = kBars) {
    for (auto _ : st) {
        st.PauseTiming();
        std::array<LumenBuffer, N> args;
        for (std::size_t i = 0; i < N; ++i) args[i] = list_arg(prices(static_cast<int>(i)), rows);
        st.ResumeTiming();
        LumenCallStatus status{};
        LumenBuffer r = call(args, &status);
        benchmark::DoNotOptimize(r.data);
        st.PauseTiming();
        binding::release_buffer(r);
        st.ResumeTiming();
    }
}

void BM_sma_native(benchmark::State& st) {
    native(st, [] {
        Sma s(14);
        std::vector<double> out;
        out.reserve(kBars);
        for (double x : prices(0)) out.push_back(s.next(x));
        return out;
    });
}
void BM_sma_entry(benchmark::State& st) {
    entry<1>(st, [](auto& a, auto* s) { return crossbind_trelvan_python_fn_func_sma(14, a[0], s); });
}
void BM_ema_native(benchmark::State& st) {
    native(st, [] {
        Ema s(14);
        std::vector<double> out;
        out.reserve(kBars);
        for (double x : prices(0)) out.push_back(s.next(x));
        return out;
    });
}
void BM_ema_entry(benchmark::State& st) {
    entry<1>(st, [](auto& a, auto* s) { return crossbind_trelvan_python_fn_func_ema(14, a[0], s); });
}
void BM_rsi_native(benchmark::State& st) {
    native(st, [] {
        Rsi s(14);
        std::vector<double> out;
        out.reserve(kBars);
        for (double x : prices(0)) out.push_back(s.next(x));
        return out;
    });
}
void BM_rsi_entry(benchmark::State& st) {
    entry<1>(st, [](auto& a, auto* s) { return crossbind_trelvan_python_fn_func_rsi(14, a[0], s); });
}
void BM_atr_native(benchmark::State& st) {
    native(st, [] {
        EmaAtr s(14);
        std::vector<double> out;
        out.reserve(kBars);
        const auto &h = prices(0), &l = prices(1), &c = prices(2);
        for (std::size_t i = 0; i < kBars; ++i) out.push_back(s.next(h[i], l[i], c[i]));
        return out;
    });
}
void BM_atr_entry(benchmark::State& st) {
    entry<3>(st, [](auto& a, auto* s) { return crossbind_trelvan_python_fn_func_atr(14, a[0], a[1], a[2], s); });
}
void BM_heikin_ashi_native(benchmark::State& st) {
    native(st, [] {
        HeikinAshi s;
        std::vector<HeikinAshiCandle> out;
        out.reserve(kBars);
        const auto &o = prices(0), &h = prices(1), &l = prices(2), &c = prices(3);
        for (std::size_t i = 0; i < kBars; ++i) out.push_back(s.next(o[i], h[i], l[i], c[i]));
        return out;
    });
}
void BM_heikin_ashi_entry(benchmark::State& st) {
    entry<4>(st, [](auto& a, auto* s) {
        return crossbind_trelvan_python_fn_func_heikin_ashi(a[0], a[1], a[2], a[3], s);
    });
}

void BM_macd_native(benchmark::State& st) {
    native(st, [] {
        Macd s(12, 26, 9);
        std::vector<MacdOutput> out;
        out.reserve(kBars);
        for (double x : prices(0)) out.push_back(s.next(x));
        return out;
    });
}
void BM_macd_entry(benchmark::State& st) {
    entry<1>(st, [](auto& a, auto* s) { return crossbind_trelvan_python_fn_func_macd(12, 26, 9, a[0], s); });
}
void BM_willr_native(benchmark::State& st) {
    native(st, [] {
        Willr s(14);
        std::vector<double> out;
        out.reserve(kBars);
        const auto &h = prices(0), &l = prices(1), &c = prices(2);
        for (std::size_t i = 0; i < kBars; ++i) out.push_back(s.next(h[i], l[i], c[i]));
        return out;
    });
}
void BM_willr_entry(benchmark::State& st) {
    entry<3>(st,
             [](auto& a, auto* s) { return crossbind_trelvan_python_fn_func_willr(14, a[0], a[1], a[2], s); });
}
void BM_mom_native(benchmark::State& st) {
    native(st, [] {
        Mom s(10);
        std::vector<double> out;
        out.reserve(kBars);
        for (double x : prices(0)) out.push_back(s.next(x));
        return out;
    });
}
void BM_mom_entry(benchmark::State& st) {
    entry<1>(st, [](auto& a, auto* s) { return crossbind_trelvan_python_fn_func_mom(10, a[0], s); });
}
// The same three entries over 20,000 bars (the buffers stay in the caches).
constexpr std::size_t kCachedBars = 20'000;
void BM_macd_entry_cached(benchmark::State& st) {
    entry<1>(
        st, [](auto& a, auto* s) { return crossbind_trelvan_python_fn_func_macd(12, 26, 9, a[0], s); }, kCachedBars);
}
void BM_willr_entry_cached(benchmark::State& st) {
    entry<3>(
        st, [](auto& a, auto* s) { return crossbind_trelvan_python_fn_func_willr(14, a[0], a[1], a[2], s); },
        kCachedBars);
}
void BM_mom_entry_cached(benchmark::State& st) {
    entry<1>(st, [](auto& a, auto* s) { return crossbind_trelvan_python_fn_func_mom(10, a[0], s); }, kCachedBars);
}
void BM_stoch_native(benchmark::State& st) {
    native(st, [] {
        Stoch s(14, 3, 0, 3, 0);
        std::vector<StochValues> out;
        out.reserve(kBars);
        const auto &h = prices(0), &l = prices(1), &c = prices(2);
        for (std::size_t i = 0; i < kBars; ++i) out.push_back(s.next(h[i], l[i], c[i]));
        return out;
    });
}
void BM_stoch_entry(benchmark::State& st) {
    entry<3>(st, [](auto& a, auto* s) { return crossbind_trelvan_python_fn_func_stoch(a[0], a[1], a[2], 14, 3, 3, s); });
}

// A list of 10 lags per bar: the native side copies each bar's list into one
// flat vector, the entry writes it into the result once.
void BM_ehlersautocorrelation_native(benchmark::State& st) {
    native(st, [] {
        EhlersAutocorrelation s(20, 10);
        std::vector<double> out;
        out.reserve(kBars * 10);
        for (double x : prices(0)) {
            const std::vector<double>& lags = s.next(x);
            out.insert(out.end(), lags.begin(), lags.end());
        }
        return out;
    });
}
void BM_ehlersautocorrelation_entry(benchmark::State& st) {
    entry<1>(st, [](auto& a, auto* s) { return crossbind_trelvan_python_fn_func_ehlersautocorrelation(20, 10, a[0], s); });
}
void BM_cyber_cycle_features_native(benchmark::State& st) {
    native(st, [] {
        CyberCycleFeatureExtractor s(14);
        std::vector<CyberCycleFeatures> out;
        out.reserve(kBars);
        for (double x : prices(0)) out.push_back(s.next(x));
        return out;
    });
}
void BM_cyber_cycle_features_entry(benchmark::State& st) {
    entry<1>(st, [](auto& a, auto* s) { return crossbind_trelvan_python_fn_func_cyber_cycle_features(14, a[0], s); });
}

}  // namespace

BENCHMARK(BM_sma_native)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sma_entry)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ema_native)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ema_entry)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rsi_native)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rsi_entry)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_atr_native)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_atr_entry)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_heikin_ashi_native)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_heikin_ashi_entry)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_macd_native)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_macd_entry)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_willr_native)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_willr_entry)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_mom_native)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_mom_entry)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_macd_entry_cached)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_willr_entry_cached)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_mom_entry_cached)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_stoch_native)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_stoch_entry)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ehlersautocorrelation_native)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ehlersautocorrelation_entry)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cyber_cycle_features_native)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cyber_cycle_features_entry)->Unit(benchmark::kMillisecond);
