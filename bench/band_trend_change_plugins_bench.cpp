// Frame overhead of the macd, bbands, supertrend, gap-momentum, candle,
// zlema, direction-change, ADX, Kalman, filter and band plug-ins: each
// compute entry on 10M in-memory rows beside its state (or its own loop)
// driven over plain arrays into pooled storage, one array per output; and
// bbands' per-row cost for the moving-average codes 1 to 8 at 10^4, 10^5 and
// 10^6 rows (flat when each row costs the same).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "bench/plugin_bench_support.hpp"
#include "core/src/indicators/adaptive_filters.hpp"
#include "core/src/indicators/autotune.hpp"
#include "core/src/indicators/candle_levels.hpp"
#include "core/src/indicators/incremental/atr_stops.hpp"
#include "core/src/indicators/incremental/bands.hpp"
#include "core/src/indicators/incremental/harrington_adx.hpp"
#include "core/src/indicators/incremental/macd.hpp"
#include "core/src/indicators/rodc.hpp"
#include "core/src/indicators/trend_indicators.hpp"
#include "core/src/indicators/triple_ema.hpp"

using trelvan::ColumnExport;

namespace {

// The keyword arguments, pickled as Python writes them (protocol 5).
const std::vector<std::uint8_t> k_macd{128, 5, 149, 34, 0, 0, 0, 0, 0, 0, 0, 125, 148, 40, 140, 4, 102, 97, 115, 116, 148, 75, 12, 140, 4, 115, 108, 111, 119, 148, 75, 26, 140, 6, 115, 105, 103, 110, 97, 108, 148, 75, 9, 117, 46};
const std::vector<std::uint8_t> k_bbands{128, 5, 149, 69, 0, 0, 0, 0, 0, 0, 0, 125, 148, 40, 140, 10, 116, 105, 109, 101, 112, 101, 114, 105, 111, 100, 148, 75, 20, 140, 7, 110, 98, 100, 101, 118, 117, 112, 148, 71, 64, 0, 0, 0, 0, 0, 0, 0, 140, 7, 110, 98, 100, 101, 118, 100, 110, 148, 71, 64, 0, 0, 0, 0, 0, 0, 0, 140, 6, 109, 97, 116, 121, 112, 101, 148, 75, 0, 117, 46};
const std::vector<std::uint8_t> k_supertrend{128, 5, 149, 38, 0, 0, 0, 0, 0, 0, 0, 125, 148, 40, 140, 6, 112, 101, 114, 105, 111, 100, 148, 75, 10, 140, 10, 109, 117, 108, 116, 105, 112, 108, 105, 101, 114, 148, 71, 64, 8, 0, 0, 0, 0, 0, 0, 117, 46};
const std::vector<std::uint8_t> k_gap_momentum{128, 5, 149, 34, 0, 0, 0, 0, 0, 0, 0, 125, 148, 40, 140, 6, 112, 101, 114, 105, 111, 100, 148, 75, 20, 140, 13, 115, 105, 103, 110, 97, 108, 95, 112, 101, 114, 105, 111, 100, 148, 75, 9, 117, 46};
const std::vector<std::uint8_t> k_heikin_ashi{128, 5, 125, 148, 46};
const std::vector<std::uint8_t> k_zlema{128, 5, 149, 15, 0, 0, 0, 0, 0, 0, 0, 125, 148, 140, 6, 112, 101, 114, 105, 111, 100, 148, 75, 20, 115, 46};
const std::vector<std::uint8_t> k_rodc{128, 5, 149, 60, 0, 0, 0, 0, 0, 0, 0, 125, 148, 40, 140, 11, 119, 105, 110, 100, 111, 119, 95, 115, 105, 122, 101, 148, 75, 20, 140, 9, 116, 104, 114, 101, 115, 104, 111, 108, 100, 148, 71, 63, 224, 0, 0, 0, 0, 0, 0, 140, 13, 115, 109, 111, 111, 116, 104, 95, 112, 101, 114, 105, 111, 100, 148, 75, 5, 117, 46};
const std::vector<std::uint8_t> k_harrington_adx{128, 5, 149, 42, 0, 0, 0, 0, 0, 0, 0, 125, 148, 40, 140, 10, 97, 100, 120, 95, 108, 101, 110, 103, 116, 104, 148, 75, 14, 140, 17, 97, 100, 120, 95, 115, 109, 111, 111, 116, 104, 95, 108, 101, 110, 103, 116, 104, 148, 75, 5, 117, 46};
const std::vector<std::uint8_t> k_kalman{128, 5, 149, 31, 0, 0, 0, 0, 0, 0, 0, 125, 148, 40, 140, 1, 113, 148, 71, 63, 132, 122, 225, 71, 174, 20, 123, 140, 1, 114, 148, 71, 63, 224, 0, 0, 0, 0, 0, 0, 117, 46};
const std::vector<std::uint8_t> k_autotune_filter{128, 5, 149, 37, 0, 0, 0, 0, 0, 0, 0, 125, 148, 40, 140, 6, 119, 105, 110, 100, 111, 119, 148, 75, 10, 140, 9, 98, 97, 110, 100, 119, 105, 100, 116, 104, 148, 71, 63, 211, 51, 51, 51, 51, 51, 51, 117, 46};
const std::vector<std::uint8_t> k_tradj_ema{128, 5, 149, 40, 0, 0, 0, 0, 0, 0, 0, 125, 148, 40, 140, 6, 112, 101, 114, 105, 111, 100, 148, 75, 20, 140, 3, 112, 100, 115, 148, 75, 40, 140, 4, 109, 108, 116, 112, 148, 71, 64, 0, 0, 0, 0, 0, 0, 0, 117, 46};
const std::vector<std::uint8_t> k_rsmk{128, 5, 149, 31, 0, 0, 0, 0, 0, 0, 0, 125, 148, 40, 140, 6, 108, 101, 110, 103, 116, 104, 148, 75, 20, 140, 10, 101, 109, 97, 95, 108, 101, 110, 103, 116, 104, 148, 75, 9, 117, 46};
const std::vector<std::uint8_t> k_tema{128, 5, 149, 15, 0, 0, 0, 0, 0, 0, 0, 125, 148, 140, 6, 112, 101, 114, 105, 111, 100, 148, 75, 20, 115, 46};
const std::vector<std::uint8_t> k_exp_dev_bands{128, 5, 149, 49, 0, 0, 0, 0, 0, 0, 0, 125, 148, 40, 140, 6, 112, 101, 114, 105, 111, 100, 148, 75, 20, 140, 10, 109, 117, 108, 116, 105, 112, 108, 105, 101, 114, 148, 71, 64, 0, 0, 0, 0, 0, 0, 0, 140, 7, 117, 115, 101, 95, 115, 109, 97, 148, 136, 117, 46};

// Zlema's own loop as the plug-in runs it: two chained averages.
struct ZlemaLoop {
    // Both averages use period 20. The second one is fed the first one's output, not the raw
    // input, so each row steps the two states in sequence.
    trelvan::Ema e1{20}, e2{20};
    double next(double x) {
        const double a = e1.next(x);
        const double b = e2.next(a);
        // This returns 2a − b. For example, a = 10 and b = 9 give 11, so the result moves past the
        // first average by the gap between the two averages.
        return (a + a) - b;
    }
};

// Turns each state's row result into a fixed-size array with one double per output column, so
// state() can write any indicator into its arrays the same way. The array size is the column
// count: 1 for a plain number, 3 for Macd and bands, 2 for SuperTrend and GapMomentum, and 4 for
// any other type with open, high, low and close members.
template <class T>
auto as_array(const T& r) {
    // The branches are chosen at compile time, so a result type matching none of the earlier
    // branches must have open, high, low and close members or the template fails to compile.
    if constexpr (std::is_arithmetic_v<T>) return std::array<double, 1>{r};
    else if constexpr (std::is_same_v<T, trelvan::MacdOutput>) return std::array<double, 3>{r.macd, r.signal, r.histogram};
    else if constexpr (std::is_same_v<T, trelvan::BandsValue>) return std::array<double, 3>{r.upper, r.middle, r.lower};
    else if constexpr (std::is_same_v<T, trelvan::SuperTrendResult>) return std::array<double, 2>{r.value, double(r.direction)};
    else if constexpr (std::is_same_v<T, trelvan::GapMomentumOutput>) return std::array<double, 2>{r.gap_ratio, r.gap_signal};
    else return std::array<double, 4>{r.open, r.high, r.low, r.close};
}

// Columns of the inputs by position: 0 high, 1 low, 2 close (a fourth input
// reads the close again); one input reads the close.
std::size_t column_of(std::size_t k, std::size_t inputs) { return inputs == 1 ? 2 : (k < 3 ? k : 2); }

// Each timed call builds borrowed views of the first `rows` shared columns, runs the entry, and
// tears the result down. Building the inputs and releasing the result are therefore inside the
// timing. `kw` must stay alive for the whole run; the tables above are namespace-scope, and
// bbands_code uses a static array, so both do.
void run_plugin(benchmark::State& st, plugin_bench::Entry entry, std::size_t inputs, const std::vector<std::uint8_t>* kw,
                std::size_t rows) {
    const auto& cols = plugin_bench::columns();
    auto call = [&] {
        std::vector<ColumnExport> in;
        // The column for input k comes from column_of. One input reads column 2. Two inputs read 0
        // and 1. Three read 0, 1, 2. Four read 0, 1, 2, 2, so the close is read twice.
        for (std::size_t k = 0; k < inputs; ++k) in.push_back(plugin_bench::borrowed_column(cols[column_of(k, inputs)].data(), rows));
        ColumnExport out{};
        entry(in.data(), in.size(), kw->data(), kw->size(), &out);
        // A null release means the entry produced no export, which the warm-up run turns into a
        // skipped benchmark.
        if (out.release == nullptr) return false;
        // The first array is copied out and its release pointer is cleared in the export before
        // out.release runs. That leaves the callback reachable only through `chunk`, which calls
        // it once below.
        trelvan::ArrowArray chunk = *out.arrays[0];
        out.arrays[0]->release = nullptr;
        out.release(&out);
        chunk.release(&chunk);
        return true;
    };
    // The first call runs untimed as a warm-up. It also stops a failing entry before any timing
    // begins, so a broken plug-in gives an error instead of a time.
    if (!call()) {
        st.SkipWithError("the compute entry failed");
        return;
    }
    // Later calls ignore the result flag. Only the first call decides whether the run is valid.
    for (auto _ : st) call();
    st.SetItemsProcessed(st.iterations() * static_cast<std::int64_t>(rows));
}

// Uses the shared row count plugin_bench::kRows, so each plug-in sees the same rows as its state()
// partner.
void plugin(benchmark::State& st, plugin_bench::Entry entry, std::size_t inputs, const std::vector<std::uint8_t>* kw) {
    run_plugin(st, entry, inputs, kw, plugin_bench::kRows);
}

// The state stepped over the same columns, each output into pooled storage.
template <std::size_t K, class Make>
void state(benchmark::State& st, std::integral_constant<std::size_t, K>, Make make) {
    // Reads the same shared columns as run_plugin, so both sides of a pair consume identical data.
    const auto& cols = plugin_bench::columns();
    const std::size_t rows = plugin_bench::kRows;
    auto call = [&] {
        // make() builds a new state on each call, so every timed pass starts from the initial
        // state, as the plug-in's compute entry does.
        auto s = make();
        using R = decltype(as_array([&]<std::size_t... I>(std::index_sequence<I...>) {
            // This is the lambda inside decltype that passes K zeros to s.next to get the row
            // result type. Nothing inside decltype is evaluated, so s is not stepped by it.
            return s.next(((void)I, 0.0)...);
        }(std::make_index_sequence<K>{})));
        // M is the number of output arrays. For example, Macd's three-field result gives M = 3,
        // and HeikinAshi's gives M = 4.
        constexpr std::size_t M = std::tuple_size_v<R>;
        std::array<trelvan::Buffer, M> storage;
        std::array<double*, M> out;
        for (std::size_t j = 0; j < M; ++j) {
            // Each output gets its own pooled buffer of rows × 8 bytes. The buffers live in
            // `storage`, so they last only for one call.
            storage[j] = trelvan::pooled_storage(rows * sizeof(double));
            out[j] = static_cast<double*>(const_cast<void*>(storage[j].data));
        }
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            for (std::size_t i = 0; i < rows; ++i) {
                // The pack expands to one column per input in the same order as run_plugin. For
                // example, K = 3 passes high, low and close, and K = 2 passes high and low.
                const R r = as_array(s.next(cols[column_of(I, K)][i]...));
                for (std::size_t j = 0; j < M; ++j) out[j][i] = r[j];
            }
        }(std::make_index_sequence<K>{});
        // Marks the output pointers as used, so the per-row stores are not removed as dead writes.
        benchmark::DoNotOptimize(out);
    };
    // Runs one untimed warm-up pass before the timed passes.
    call();
    for (auto _ : st) call();
    st.SetItemsProcessed(st.iterations() * static_cast<std::int64_t>(rows));
}

using namespace trelvan;

// name, inputs, keyword bytes, state
#define TRELVAN_BAND_TREND_CHANGE_BENCH(X)                          \
    X(macd, 1, k_macd, Macd(12, 26, 9))                             \
    X(bbands, 1, k_bbands, Bbands(20, 2.0, 2.0, 0))                 \
    X(supertrend, 3, k_supertrend, SuperTrend(10, 3.0))             \
    X(gap_momentum, 2, k_gap_momentum, GapMomentum(20, 9))          \
    X(heikin_ashi, 4, k_heikin_ashi, HeikinAshi{})                  \
    X(zlema, 1, k_zlema, ZlemaLoop{})                               \
    X(rodc, 1, k_rodc, Rodc(20, 0.5, 5))                            \
    X(harrington_adx, 3, k_harrington_adx, HarringtonAdx(14, 5))    \
    X(kalman, 1, k_kalman, KalmanFilter(0.01, 0.5))                 \
    X(autotune_filter, 1, k_autotune_filter, AutoTuneFilter(10, 0.3)) \
    X(tradj_ema, 3, k_tradj_ema, TradjEma(20, 40, 2.0))             \
    X(rsmk, 2, k_rsmk, Rsmk(20, 9))                                 \
    X(tema, 1, k_tema, Tema(20))                                    \
    X(exp_dev_bands, 1, k_exp_dev_bands, ExpDevBands(20, 2.0, true))

}  // namespace

extern "C" {
// Declares each plug-in's C compute entry from the same X-macro list, so adding an indicator to
// the list both declares and benchmarks it.
#define TRELVAN_BENCH_ENTRY(NAME, K, KWARGS, STATE) \
    void _polars_plugin_##NAME(ColumnExport*, std::size_t, const std::uint8_t*, std::size_t, ColumnExport*);
TRELVAN_BAND_TREND_CHANGE_BENCH(TRELVAN_BENCH_ENTRY)
#undef TRELVAN_BENCH_ENTRY
}

namespace {

// Registers two benchmarks under one name: the plug-in entry with its pickled keywords, and the
// state loop built by a lambda that returns a new STATE. Both run a fixed three iterations and are
// reported in milliseconds.
#define TRELVAN_PAIR(NAME, K, KWARGS, STATE)                                                                        \
    BENCHMARK_CAPTURE(plugin, NAME, _polars_plugin_##NAME, K, &KWARGS)->Unit(benchmark::kMillisecond)->Iterations(3); \
    BENCHMARK_CAPTURE(state, NAME, std::integral_constant<std::size_t, K>{}, [] { return STATE; })                  \
        ->Unit(benchmark::kMillisecond)                                                                            \
        ->Iterations(3);
TRELVAN_BAND_TREND_CHANGE_BENCH(TRELVAN_PAIR)
#undef TRELVAN_PAIR

// bbands, codes 1 to 8, at 10^4 .. 10^6 rows (the matype byte is index 77).
void bbands_code(benchmark::State& st) {
    // Built once on the first call. Entry c is k_bbands with byte 77 replaced by c, so the code
    // taken from st.range(0) indexes its own keyword buffer directly.
    static std::array<std::vector<std::uint8_t>, 9> kw = [] {
        std::array<std::vector<std::uint8_t>, 9> k;
        for (std::size_t c = 0; c < 9; ++c) {
            k[c] = k_bbands;
            k[c][77] = static_cast<std::uint8_t>(c);
        }
        return k;
    }();
    // st.range(0) picks the moving-average code and st.range(1) the row count, which run_plugin
    // uses in place of kRows.
    run_plugin(st, _polars_plugin_bbands, 1, &kw[static_cast<std::size_t>(st.range(0))],
               static_cast<std::size_t>(st.range(1)));
}
// The product gives 8 codes × 3 sizes = 24 runs of two iterations each. Dividing each time by its
// row count shows whether the per-row cost stays flat.
BENCHMARK(bbands_code)
    ->ArgsProduct({{1, 2, 3, 4, 5, 6, 7, 8}, {10'000, 100'000, 1'000'000}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace
