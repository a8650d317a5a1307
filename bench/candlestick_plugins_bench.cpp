// Candlestick-pattern plug-ins: frame overhead of cdl_engulfing, cdl_hammer,
// cdl_hikkake and cdl_mathold on 1M in-memory rows and cdl_doji on 10M, each
// beside the same step driven directly over plain arrays; and the cost per
// row of all 60 candle-stream steps.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "bench/plugin_bench_support.hpp"
#include "core/src/indicators/fractals.hpp"
#include "plugins/src/lib/arrow.hpp"
#include "ta_kernels/src/pattern/mod.hpp"

using trelvan::ArrowArray;
using trelvan::ColumnExport;

extern "C" {
#define TRELVAN_BENCH_ENTRY(NAME) \
    void _polars_plugin_##NAME(ColumnExport*, std::size_t, const std::uint8_t*, std::size_t, ColumnExport*);
TRELVAN_BENCH_ENTRY(cdl_engulfing)
TRELVAN_BENCH_ENTRY(cdl_hammer)
TRELVAN_BENCH_ENTRY(cdl_hikkake)
TRELVAN_BENCH_ENTRY(cdl_mathold)
TRELVAN_BENCH_ENTRY(cdl_doji)
#undef TRELVAN_BENCH_ENTRY
}

namespace {

using Entry = void (*)(ColumnExport*, std::size_t, const std::uint8_t*, std::size_t, ColumnExport*);
using StreamStep = double (trelvan::CandleStream::*)(double, double, double, double);

// Open, high, low and close of a random walk with long, short and doji
// bodies, gaps and shadows of every length.
struct Bars {
    std::vector<double> o, h, l, c;
};

const Bars& bars() {
    static Bars b = [] {
        constexpr std::size_t kMaxRows = 10'000'000;
        std::mt19937_64 rng(11);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        Bars x;
        for (auto* v : {&x.o, &x.h, &x.l, &x.c}) v->resize(kMaxRows);
        double prev = 100.0;
        for (std::size_t i = 0; i < kMaxRows; ++i) {
            const double open = u(rng) < 0.3 ? prev + (u(rng) - 0.5) * 4.0 : prev;
            const double k = u(rng);
            const double body = k < 0.3 ? 2.0 + 3.0 * u(rng) : k < 0.6 ? 0.5 * u(rng) : k < 0.7 ? 0.0 : 1.5 * u(rng);
            const double close = open + (u(rng) < 0.5 ? body : -body);
            x.o[i] = open;
            x.c[i] = close;
            x.h[i] = std::fmax(open, close) + (u(rng) < 0.3 ? 0.0 : 2.0 * u(rng));
            x.l[i] = std::fmin(open, close) - (u(rng) < 0.3 ? 0.0 : 2.0 * u(rng));
            prev = close;
        }
        return x;
    }();
    return b;
}

void plugin(benchmark::State& st, Entry entry, std::size_t rows) {
    const Bars& b = bars();
    // One call as a host makes it: take the chunk over, release the record,
    // then the chunk.
    auto call = [&] {
        std::vector<ColumnExport> in;
        for (const auto* col : {&b.o, &b.h, &b.l, &b.c}) in.push_back(plugin_bench::borrowed_column(col->data(), rows));
        ColumnExport out{};
        entry(in.data(), in.size(), nullptr, 0, &out);
        if (out.release == nullptr) return false;
        ArrowArray chunk = *out.arrays[0];
        out.arrays[0]->release = nullptr;
        out.release(&out);
        chunk.release(&chunk);
        return true;
    };
    // The steady state of repeated calls: the first call's result memory is
    // then kept by the result pool (as the direct loop reuses its array).
    if (!call()) st.SkipWithError("the compute entry failed");
    for (auto _ : st) {
        if (!call()) {
            st.SkipWithError("the compute entry failed");
            break;
        }
    }
    st.SetItemsProcessed(st.iterations() * static_cast<std::int64_t>(rows));
}

void stream_step(benchmark::State& st, StreamStep step, std::size_t rows) {
    const Bars& b = bars();
    std::vector<double> out(rows);
    for (auto _ : st) {
        trelvan::CandleStream s;
        for (std::size_t i = 0; i < rows; ++i) out[i] = (s.*step)(b.o[i], b.h[i], b.l[i], b.c[i]);
        benchmark::DoNotOptimize(out.data());
    }
    st.SetItemsProcessed(st.iterations() * static_cast<std::int64_t>(rows));
}

void doji_step(benchmark::State& st, std::size_t rows) {
    const Bars& b = bars();
    std::vector<double> out(rows);
    for (auto _ : st) {
        trelvan::CdlDoji d;
        for (std::size_t i = 0; i < rows; ++i) out[i] = d.next(b.o[i], b.h[i], b.l[i], b.c[i]);
        benchmark::DoNotOptimize(out.data());
    }
    st.SetItemsProcessed(st.iterations() * static_cast<std::int64_t>(rows));
}

// Every candle-stream step over the same 1M rows; items are rows x 60, so
// the reported time per item is the average step's cost per row.
void all_stream_steps(benchmark::State& st) {
    constexpr std::size_t rows = 1'000'000;
    const Bars& b = bars();
    static constexpr StreamStep steps[] = {
#define TRELVAN_CDL(name) &trelvan::CandleStream::next_cdl_##name,
#include "ta_kernels/src/pattern/patterns.def"
#undef TRELVAN_CDL
    };
    std::vector<double> out(rows);
    for (auto _ : st) {
        for (StreamStep step : steps) {
            trelvan::CandleStream s;
            for (std::size_t i = 0; i < rows; ++i) out[i] = (s.*step)(b.o[i], b.h[i], b.l[i], b.c[i]);
            benchmark::DoNotOptimize(out.data());
        }
    }
    st.SetItemsProcessed(st.iterations() * static_cast<std::int64_t>(rows * std::size(steps)));
}

constexpr std::size_t k1M = 1'000'000;
constexpr std::size_t k10M = 10'000'000;

#define TRELVAN_CANDLE_PAIR(NAME)                                                                                 \
    BENCHMARK_CAPTURE(plugin, NAME, _polars_plugin_##NAME, k1M)->Unit(benchmark::kMillisecond)->Iterations(3);      \
    BENCHMARK_CAPTURE(stream_step, NAME, &trelvan::CandleStream::next_##NAME, k1M)                                  \
        ->Unit(benchmark::kMillisecond)                                                                             \
        ->Iterations(3);

TRELVAN_CANDLE_PAIR(cdl_engulfing)
TRELVAN_CANDLE_PAIR(cdl_hammer)
TRELVAN_CANDLE_PAIR(cdl_hikkake)
TRELVAN_CANDLE_PAIR(cdl_mathold)
BENCHMARK_CAPTURE(plugin, cdl_doji, _polars_plugin_cdl_doji, k10M)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(doji_step, cdl_doji, k10M)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(all_stream_steps)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
