// Frame overhead of the momentum plug-ins: each compute entry on 10M
// in-memory rows beside the same state driven over plain arrays (through its
// block step where it has one, as the plug-in does).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <type_traits>
#include <vector>

#include "bench/plugin_bench_support.hpp"
#include "core/src/indicators/incremental/aroon.hpp"
#include "core/src/indicators/incremental/cci.hpp"
#include "core/src/indicators/incremental/dm.hpp"
#include "core/src/indicators/incremental/dmi.hpp"
#include "core/src/indicators/incremental/momentum.hpp"
#include "core/src/indicators/incremental/price_oscillators.hpp"
#include "core/src/indicators/incremental/sar.hpp"
#include "core/src/indicators/incremental/ultosc.hpp"
#include "core/src/indicators/incremental/willr.hpp"
#include "plugins/src/momentum/cmo.hpp"

using trelvan::ColumnExport;

// name, number of inputs, keyword bytes, state
#define TRELVAN_MOMENTUM_BENCH(X)                                                  \
    X(mom, 1, kPeriod, Mom(20))                                                    \
    X(roc, 1, kPeriod, Roc(20))                                                    \
    X(rocp, 1, kPeriod, Rocp(20))                                                  \
    X(rocr, 1, kPeriod, Rocr(20))                                                  \
    X(rocr100, 1, kPeriod, Rocr100(20))                                            \
    X(trix, 1, kPeriod, Trix(20))                                                  \
    X(cmo, 1, kPeriod, momentum::Cmo(20))                                          \
    X(adx, 3, kPeriod, Adx(20))                                                    \
    X(adxr, 3, kPeriod, Adxr(20))                                                  \
    X(dx, 3, kPeriod, Dx(20))                                                      \
    X(plus_di, 3, kPeriod, PlusDi(20))                                             \
    X(minus_di, 3, kPeriod, MinusDi(20))                                           \
    X(plus_dm, 2, kPeriod, PlusDm(20))                                             \
    X(minus_dm, 2, kPeriod, MinusDm(20))                                           \
    X(apo, 1, kApoSma, Apo(12, 26, 0))                                             \
    X(ppo, 1, kApoEma, Ppo(12, 26, 1))                                             \
    X(aroonosc, 2, kPeriod, Aroonosc(20))                                          \
    X(sar, 2, kSar, Sar(0.02, 0.2))                                                \
    X(cci, 3, kPeriod, Cci(20))                                                    \
    X(willr, 3, kPeriod, Willr(20))                                                \
    X(ultosc, 3, kUltosc, Ultosc(7, 14, 28))

extern "C" {
// Declares one C-linkage entry per table row, in the five-parameter shape the plug-ins export, so
// each benchmark can take its address. Only NAME is used; the count, keyword and state columns are
// ignored here.
#define TRELVAN_BENCH_ENTRY(NAME, K, KWARGS, STATE) \
    void _polars_plugin_##NAME(ColumnExport*, std::size_t, const std::uint8_t*, std::size_t, ColumnExport*);
// Expanding the same row list that registers the pairs below keeps the declared entries and the
// benchmarks in step.
TRELVAN_MOMENTUM_BENCH(TRELVAN_BENCH_ENTRY)
#undef TRELVAN_BENCH_ENTRY
}

namespace {

// The keyword arguments, pickled as Python writes them (protocol 5):
// {"timeperiod": 20}; {"fastperiod": 12, "slowperiod": 26, "matype": 0 or 1};
// {"optinacceleration": 0.02, "optinmaximum": 0.2};
// {"timeperiod1": 7, "timeperiod2": 14, "timeperiod3": 28}.
const std::vector<std::uint8_t> kPeriod{128, 5, 149, 19, 0, 0, 0, 0, 0, 0, 0, 125, 148, 140, 10, 116, 105, 109, 101, 112,
                                        101, 114, 105, 111, 100, 148, 75, 20, 115, 46};
// Each buffer goes to its entry unchanged through run_entry, and nothing here reads these bytes.
// Any edit must still be a complete pickle of the dict listed above.
const std::vector<std::uint8_t> kApoSma{128, 5,   149, 46,  0,   0,   0,   0,   0,   0,   0,   125, 148, 40, 140,
                                        10,  102, 97,  115, 116, 112, 101, 114, 105, 111, 100, 148, 75,  12, 140,
                                        10,  115, 108, 111, 119, 112, 101, 114, 105, 111, 100, 148, 75,  26, 140,
                                        6,   109, 97,  116, 121, 112, 101, 148, 75,  0,   117, 46};
// This copy is made during static initialization. That works because kApoSma is defined earlier in
// this translation unit, and namespace-scope objects here are initialized in order of definition.
const std::vector<std::uint8_t> kApoEma = [] {
    std::vector<std::uint8_t> b = kApoSma;
    // Only offset 54 changes, so both buffers have the same length and differ in that one byte.
    // The ppo row pairs this buffer with Ppo(12, 26, 1), and the apo row pairs kApoSma with
    // Apo(12, 26, 0).
    b[54] = 1;
    return b;
}();
const std::vector<std::uint8_t> kSar{128, 5,   149, 58,  0,   0,   0,   0,   0,   0,   0,   125, 148, 40,  140,
                                     17,  111, 112, 116, 105, 110, 97,  99,  99,  101, 108, 101, 114, 97,  116,
                                     105, 111, 110, 148, 71,  63,  148, 122, 225, 71,  174, 20,  123, 140, 12,
                                     111, 112, 116, 105, 110, 109, 97,  120, 105, 109, 117, 109, 148, 71,  63,
                                     201, 153, 153, 153, 153, 153, 154, 117, 46};
const std::vector<std::uint8_t> kUltosc{128, 5,   149, 53,  0,   0,   0,   0,   0,   0,   0,   125, 148,
                                        40,  140, 11,  116, 105, 109, 101, 112, 101, 114, 105, 111, 100,
                                        49,  148, 75,  7,   140, 11,  116, 105, 109, 101, 112, 101, 114,
                                        105, 111, 100, 50,  148, 75,  14,  140, 11,  116, 105, 109, 101,
                                        112, 101, 114, 105, 111, 100, 51,  148, 75,  28,  117, 46};

// A one-input plug-in reads the close.
void plugin(benchmark::State& st, plugin_bench::Entry entry, std::size_t inputs, const std::vector<std::uint8_t>* kw) {
    // The last flag is true only for one-input entries. The keyword vector arrives through the
    // pointer captured at registration, so it must outlive the runs, which namespace-scope storage
    // guarantees.
    plugin_bench::run_entry(st, entry, inputs, *kw, inputs == 1);
}

// K travels as a std::integral_constant value because BENCHMARK_CAPTURE forwards plain arguments,
// while run_state needs the input count as a template argument.
template <std::size_t K, class Make>
void state(benchmark::State& st, std::integral_constant<std::size_t, K>, Make make) {
    // The flag comes from K in the same way as on the plug-in side, so both halves of a pair pass
    // the same value.
    plugin_bench::run_state<K>(st, make, K == 1);
}

using namespace trelvan;
// Registers two benchmarks per row under the same NAME, one driving the exported entry and one the
// state, each fixed at three iterations and reported in milliseconds. STATE sits inside a lambda,
// so it is evaluated only when make is called, not at registration.
#define TRELVAN_PAIR(NAME, K, KWARGS, STATE)                                                                      \
    BENCHMARK_CAPTURE(plugin, NAME, _polars_plugin_##NAME, K, &KWARGS)->Unit(benchmark::kMillisecond)->Iterations(3); \
    BENCHMARK_CAPTURE(state, NAME, std::integral_constant<std::size_t, K>{}, [] { return STATE; })                  \
        ->Unit(benchmark::kMillisecond)                                                                            \
        ->Iterations(3);
// This must follow the keyword buffers and the using-directive, because the rows name kPeriod,
// kApoSma and unqualified types such as Mom and Adx.
TRELVAN_MOMENTUM_BENCH(TRELVAN_PAIR)

}  // namespace
