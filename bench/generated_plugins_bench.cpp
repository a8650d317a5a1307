// Frame overhead of the generated plug-ins with a state: each compute entry
// on 10M in-memory rows (input columns that share one buffer, as a host hands
// them over) beside the same state driven over a plain array.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/src/indicators/incremental/rolling.hpp"
#include "core/src/indicators/incremental/simple.hpp"
#include "core/src/indicators/incremental/sma.hpp"
#include "core/src/indicators/incremental/statistics_ta.hpp"
#include "core/src/indicators/incremental/ta_atr.hpp"
#include "core/src/indicators/incremental/trange.hpp"
#include "bench/plugin_bench_support.hpp"
#include "plugins/src/lib/arrow.hpp"

using trelvan::ArrowArray;
using trelvan::ArrowSchema;
using trelvan::ColumnExport;

extern "C" {
// Declares each plug-in entry with C linkage, so the name matches the exported symbol. Arguments:
// an input ColumnExport array and its count, a byte buffer and its length, and an output
// ColumnExport.
#define TRELVAN_BENCH_ENTRY(NAME) \
    void _polars_plugin_##NAME(ColumnExport*, std::size_t, const std::uint8_t*, std::size_t, ColumnExport*);
// Every name listed here needs a defined entry in the linked plug-in library, or the benchmark
// fails to link.
TRELVAN_BENCH_ENTRY(maxindex)
TRELVAN_BENCH_ENTRY(minindex)
TRELVAN_BENCH_ENTRY(wma)
TRELVAN_BENCH_ENTRY(obv)
TRELVAN_BENCH_ENTRY(ta_linearreg)
TRELVAN_BENCH_ENTRY(ta_linearreg_angle)
TRELVAN_BENCH_ENTRY(ta_linearreg_intercept)
TRELVAN_BENCH_ENTRY(ta_linearreg_slope)
TRELVAN_BENCH_ENTRY(ta_tsf)
TRELVAN_BENCH_ENTRY(ta_beta)
TRELVAN_BENCH_ENTRY(ta_correl)
TRELVAN_BENCH_ENTRY(ta_trange)
TRELVAN_BENCH_ENTRY(ta_atr)
TRELVAN_BENCH_ENTRY(ta_natr)
#undef TRELVAN_BENCH_ENTRY
}

namespace {

using plugin_bench::kRows;
// The state side builds its window from this constant, while the plug-in side reads the timeperiod
// packed into kKwargs. The two must be changed together, or the pair compares different windows.
constexpr std::uint64_t kPeriod = 20;

// {"timeperiod": 20}, pickled.
const std::vector<std::uint8_t> kKwargs{0x80, 0x05, '}', 0x94, 0x8c, 10,  't', 'i', 'm', 'e', 'p',
                                        'e',  'r',  'i', 'o',  'd', 0x94, 'K', 20,  's', '.'};

// Times one plug-in entry over inputs columns with the pickled kwargs. inputs must equal the
// number of columns that entry reads.
void plugin(benchmark::State& st, plugin_bench::Entry entry, std::size_t inputs) {
    plugin_bench::run_entry(st, entry, inputs, kKwargs);
}

// K is carried as a type, so run_state is instantiated at compile time for each input count. make
// returns the state to drive over the plain array.
template <std::size_t K, class Make>
void state(benchmark::State& st, std::integral_constant<std::size_t, K>, Make make) {
    plugin_bench::run_state<K>(st, make);
}

// Registers the plug-in run and the state run under the same NAME, so the two show up side by
// side. Each is fixed at three iterations and reported in milliseconds, because one iteration
// covers all kRows rows.
#define TRELVAN_PAIR(NAME, ENTRY, K, MAKE)                                                                  \
    BENCHMARK_CAPTURE(plugin, NAME, ENTRY, K)->Unit(benchmark::kMillisecond)->Iterations(3);                 \
    BENCHMARK_CAPTURE(state, NAME, std::integral_constant<std::size_t, K>{}, [] { return MAKE; })->Unit(benchmark::kMillisecond)->Iterations(3);

using namespace trelvan;
// The input count per entry: 1 for single-column indicators, 2 for obv, beta and correl, 3 for
// trange, atr and natr. It must match both the entry's column count and the state's next arity.
TRELVAN_PAIR(maxindex, _polars_plugin_maxindex, 1, Maxindex(kPeriod))
TRELVAN_PAIR(minindex, _polars_plugin_minindex, 1, Minindex(kPeriod))
TRELVAN_PAIR(wma, _polars_plugin_wma, 1, Wma(kPeriod))
TRELVAN_PAIR(obv, _polars_plugin_obv, 2, Obv())
TRELVAN_PAIR(ta_linearreg, _polars_plugin_ta_linearreg, 1, Linearreg(kPeriod))
TRELVAN_PAIR(ta_linearreg_angle, _polars_plugin_ta_linearreg_angle, 1, LinearregAngle(kPeriod))
TRELVAN_PAIR(ta_linearreg_intercept, _polars_plugin_ta_linearreg_intercept, 1, LinearregIntercept(kPeriod))
TRELVAN_PAIR(ta_linearreg_slope, _polars_plugin_ta_linearreg_slope, 1, LinearregSlope(kPeriod))
TRELVAN_PAIR(ta_tsf, _polars_plugin_ta_tsf, 1, Tsf(kPeriod))
TRELVAN_PAIR(ta_beta, _polars_plugin_ta_beta, 2, Beta(kPeriod))
TRELVAN_PAIR(ta_correl, _polars_plugin_ta_correl, 2, Correl(kPeriod))
TRELVAN_PAIR(ta_trange, _polars_plugin_ta_trange, 3, Trange())
TRELVAN_PAIR(ta_atr, _polars_plugin_ta_atr, 3, Atr(kPeriod))
TRELVAN_PAIR(ta_natr, _polars_plugin_ta_natr, 3, Natr(kPeriod))

}  // namespace
