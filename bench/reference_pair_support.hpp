// Shared plumbing of the reference-loop benchmarks.
//
// Each indicator runs over the same million-bar series twice: through the
// library (a whole-series kernel, a streaming object's `next` once per bar,
// or its block step `next_run`) and through a plain loop written in the
// benchmark from the indicator's definition (the same operations in the same
// order, state in locals, no abstraction). Before timing, each pair is
// checked to give the same bits. A pair is registered with REFERENCE_PAIR;
// the ns_per_bar counters of <name>/reference:0 (library) and
// <name>/reference:1 (reference loop) give the ratio, printed by
// bench/hot_paths_ratio.py from the JSON output.
//
// Reference loops take the fused multiply-add instruction where the processor
// has it (and TRELVAN_NO_FMA is not set), as the library does.
#pragma once

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "ta_kernels/src/overlap/simd.hpp"

namespace trelvan::reference_bench {


using u64 = std::uint64_t;
using Vec = std::vector<double>;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::size_t kBars = 1000000;

struct Bars {
    Vec high, low, close;
};

inline const Bars& bars() {
    static const Bars b = [] {
        Bars out;
        out.high.resize(kBars);
        out.low.resize(kBars);
        out.close.resize(kBars);
        for (std::size_t i = 0; i < kBars; ++i) {
            const double d = static_cast<double>(i);
            const double mid = 100.0 + 10.0 * std::sin(0.001 * d) + 2.0 * std::sin(0.37 * d);
            const double half = 0.5 + 0.4 * std::sin(1.3 * d);
            out.high[i] = mid + half;
            out.low[i] = mid - half;
            out.close[i] = mid + 0.8 * half * std::cos(0.7 * d);
        }
        return out;
    }();
    return b;
}

// ---- the reference loops' own dispatch

inline bool reference_fused() {
    static const bool on = [] {
        __builtin_cpu_init();
        const char* v = std::getenv("TRELVAN_NO_FMA");
        const bool off = v != nullptr && v[0] != '\0' && std::strcmp(v, "0") != 0;
        return __builtin_cpu_supports("fma") && !off;
    }();
    return on;
}
template <class F>
__attribute__((target("fma"))) void fused_call(F& f) {
    f();
}
template <class F>
void run_reference(F&& f) {
    if (reference_fused()) fused_call(f);
    else f();
}
#define REF_BODY __attribute__((always_inline))

inline double nan_passing_max(double a, double b) { return (a > b || b != b) ? a : b; }
inline double nan_passing_min(double a, double b) { return (a < b || b != b) ? a : b; }

// The first window's four-lane sum (term 4j + m in lane m, lanes combined
// as (s0 + s1) + (s2 + s3), the remainder added in order).
inline double four_lane_sum(const double* p, u64 n) { return trelvan::lane_sum(p, n); }

// Up to three output lines of a streaming state, allocated once.
struct Lines {
    Vec a, b, c;
    explicit Lines(std::size_t len) : a(len), b(len), c(len) {}
};

// ---- benchmark plumbing

inline void per_bar(benchmark::State& state) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBars));
    state.counters["ns_per_bar"] = benchmark::Counter(
        static_cast<double>(kBars) * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

inline bool same(const Vec& a, const Vec& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::isnan(a[i]) && std::isnan(b[i])) continue;
        if (std::memcmp(&a[i], &b[i], sizeof(double)) != 0) return false;
    }
    return true;
}

// Integer results (the candlestick-pattern kernels) compare exactly.
inline bool same(const std::vector<std::int32_t>& a, const std::vector<std::int32_t>& b) { return a == b; }

template <class Run>
void timed(benchmark::State& state, Run run) {
    for (auto _ : state) {
        auto r = run();
        benchmark::DoNotOptimize(r);
        benchmark::ClobberMemory();
    }
    per_bar(state);
}

// A kernel pair: library and reference results must agree before timing.
template <class Lib, class Ref>
void kernel_pair(benchmark::State& state, Lib lib, Ref ref) {
    if (!same(lib(), ref())) {
        state.SkipWithError("library and reference loop differ");
        return;
    }
    if (state.range(0) == 0) timed(state, lib);
    else timed(state, ref);
}

inline const Vec& closes() { return bars().close; }

// Streaming pairs: the object's next once per bar, every output stored per
// bar into lines allocated once (the reference loops write the same lines).
template <class Lib, class Ref>
void stream_pair(benchmark::State& state, Lib lib, Ref ref) {
    static Lines out(kBars);
    lib(out);
    const Lines got = out;
    ref(out);
    if (!same(got.a, out.a) || !same(got.b, out.b) || !same(got.c, out.c)) {
        state.SkipWithError("library and reference loop differ");
        return;
    }
    for (auto _ : state) {
        if (state.range(0) == 0) lib(out);
        else ref(out);
        benchmark::ClobberMemory();
    }
    per_bar(state);
}

}  // namespace trelvan::reference_bench

// Registers a pair: reference:0 times the library, reference:1 the loop.
#define REFERENCE_PAIR(name) \
    BENCHMARK(name)->ArgName("reference")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)
