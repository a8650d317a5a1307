// Frame overhead of the overlap, price-transform, volume, volatility and
// statistics plug-ins: each compute entry on 10M in-memory rows beside the
// same state (or formula) driven over plain arrays.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <type_traits>
#include <vector>

#include "bench/plugin_bench_support.hpp"
#include "core/src/indicators/incremental/overlap_ta.hpp"
#include "core/src/indicators/incremental/rolling.hpp"
#include "core/src/indicators/incremental/statistics_ta.hpp"
#include "core/src/indicators/incremental/ta_atr.hpp"
#include "core/src/indicators/incremental/trange.hpp"
#include "core/src/indicators/incremental/volume.hpp"
#include "core/src/indicators/price_transform.hpp"

using trelvan::ColumnExport;

namespace {

// The formulas and the ad total as states.
struct AvgPrice {
    // These wrappers give the stateless price formulas a next method, so run_state can drive them
    // like the real states. They keep nothing between bars.
    double next(double o, double h, double l, double c) const { return trelvan::avgprice(o, h, l, c); }
};
struct MedPrice {
    double next(double h, double l) const { return trelvan::medprice(h, l); }
};
struct TypPrice {
    double next(double h, double l, double c) const { return trelvan::typprice(h, l, c); }
};
struct WclPrice {
    double next(double h, double l, double c) const { return trelvan::wclprice(h, l, c); }
};
struct AdTotal {
    double total = 0.0;
    // Each call feeds the previous total into ad_step and stores the result, so the output
    // accumulates from 0. A fresh AdTotal{} starts again at 0.
    double next(double h, double l, double c, double v) { return total = trelvan::ad_step(total, h, l, c, v); }
};

}  // namespace

// name, number of inputs, keyword bytes, state
#define TRELVAN_OVERLAP_STATISTICS_BENCH(X)                      \
    X(trima, 1, kPeriod, Trima(20))                              \
    X(midpoint, 1, kPeriod, Midpoint(20))                        \
    X(midprice, 2, kPeriod, Midprice(20))                        \
    X(kama, 1, kPeriod, Kama(20))                                \
    X(t3, 1, kT3, T3(5, 0.7))                                    \
    X(dema, 1, kPeriod, Dema(20))                                \
    X(avgprice, 4, kNone, AvgPrice{})                            \
    X(medprice, 2, kNone, MedPrice{})                            \
    X(typprice, 3, kNone, TypPrice{})                            \
    X(wclprice, 3, kNone, WclPrice{})                            \
    X(ad, 4, kNone, AdTotal{})                                   \
    X(adosc, 4, kAdosc, Adosc(3, 10))                            \
    X(trange, 3, kNone, Trange())                                \
    X(atr, 3, kPeriod, Atr(20))                                  \
    X(natr, 3, kPeriod, Natr(20))                                \
    X(stddev, 1, kDev, Stddev(20, 2.0))                          \
    X(var, 1, kDev, Var(20, 2.0))                                \
    X(linearreg, 1, kPeriod, Linearreg(20))                      \
    X(linearreg_slope, 1, kPeriod, LinearregSlope(20))           \
    X(tsf, 1, kPeriod, Tsf(20))                                  \
    X(correl, 2, kPeriod, Correl(20))                            \
    X(beta, 2, kPeriod, Beta(20))

extern "C" {
// Declares one C-linkage entry per row of this table in the exported five-parameter shape. Only
// NAME is used.
#define TRELVAN_BENCH_ENTRY(NAME, K, KWARGS, STATE) \
    void _polars_plugin_##NAME(ColumnExport*, std::size_t, const std::uint8_t*, std::size_t, ColumnExport*);
// Built from the same row list as the pairs below, so declarations and registrations cannot drift
// apart.
TRELVAN_OVERLAP_STATISTICS_BENCH(TRELVAN_BENCH_ENTRY)
#undef TRELVAN_BENCH_ENTRY
}

namespace {

// The keyword arguments, pickled as Python writes them (protocol 5):
// {"timeperiod": 20}; {"timeperiod": 5, "vfactor": 0.7};
// {"fastperiod": 3, "slowperiod": 10}; {"timeperiod": 20, "nbdev": 2.0}.
const std::vector<std::uint8_t> kNone{};
// Each buffer is handed to its entry unchanged, and nothing here reads the bytes. Any edit must
// still be a full pickle of the dict listed above.
const std::vector<std::uint8_t> kPeriod{128, 5, 149, 19, 0, 0, 0, 0, 0, 0, 0, 125, 148, 140, 10, 116, 105, 109, 101, 112,
                                        101, 114, 105, 111, 100, 148, 75, 20, 115, 46};
// The t3 row pairs this buffer with T3(5, 0.7).
const std::vector<std::uint8_t> kT3{128, 5,   149, 39,  0,   0,   0,   0,   0,   0,   0,   125, 148, 40,  140, 10, 116,
                                    105, 109, 101, 112, 101, 114, 105, 111, 100, 148, 75,  5,   140, 7,   118, 102, 97,
                                    99,  116, 111, 114, 148, 71,  63,  230, 102, 102, 102, 102, 102, 102, 117, 46};
const std::vector<std::uint8_t> kAdosc{128, 5,   149, 35,  0,   0,   0,   0,   0,   0,   0,   125, 148, 40,  140, 10,
                                       102, 97,  115, 116, 112, 101, 114, 105, 111, 100, 148, 75,  3,   140, 10,  115,
                                       108, 111, 119, 112, 101, 114, 105, 111, 100, 148, 75,  10,  117, 46};
// Both the stddev and var rows use this buffer, each alongside a state built with (20, 2.0).
const std::vector<std::uint8_t> kDev{128, 5,   149, 37,  0,   0,   0,   0,   0,   0,   0,   125, 148, 40,  140, 10,
                                     116, 105, 109, 101, 112, 101, 114, 105, 111, 100, 148, 75,  20,  140, 5,   110,
                                     98,  100, 101, 118, 148, 71,  64,  0,   0,   0,   0,   0,   0,   0,   117, 46};

// A one-input plug-in reads the close.
void plugin(benchmark::State& st, plugin_bench::Entry entry, std::size_t inputs, const std::vector<std::uint8_t>* kw) {
    // The flag is true for the ten one-input rows (trima, midpoint, kama, t3, dema, stddev, var,
    // linearreg, linearreg_slope and tsf) and false for the rest.
    plugin_bench::run_entry(st, entry, inputs, *kw, inputs == 1);
}

template <std::size_t K, class Make>
void state(benchmark::State& st, std::integral_constant<std::size_t, K>, Make make) {
    // The input count fixes run_state's arity at compile time, and the flag mirrors the plug-in
    // side.
    plugin_bench::run_state<K>(st, make, K == 1);
}

using namespace trelvan;
// Registers two benchmarks per row under one NAME, each with three iterations reported in
// milliseconds. STATE is evaluated inside the lambda when make runs, so parameterless wrappers
// such as AvgPrice{} are built the same way as Trima(20).
#define TRELVAN_PAIR(NAME, K, KWARGS, STATE)                                                                      \
    BENCHMARK_CAPTURE(plugin, NAME, _polars_plugin_##NAME, K, &KWARGS)->Unit(benchmark::kMillisecond)->Iterations(3); \
    BENCHMARK_CAPTURE(state, NAME, std::integral_constant<std::size_t, K>{}, [] { return STATE; })                  \
        ->Unit(benchmark::kMillisecond)                                                                            \
        ->Iterations(3);
// This must follow the wrapper structs, the keyword buffers and the using-directive, since the
// rows name all of them.
TRELVAN_OVERLAP_STATISTICS_BENCH(TRELVAN_PAIR)

}  // namespace
