// Frame overhead of the struct-output plug-ins: each compute entry on 10M
// in-memory rows beside its state driven directly over plain arrays into the
// same struct column and export (Float64 fields, a Struct named by the
// plug-in), released as a host releases it.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "bench/plugin_bench_support.hpp"
#include "core/src/indicators/incremental/aroon.hpp"
#include "core/src/indicators/incremental/macd_ext.hpp"
#include "core/src/indicators/incremental/stoch.hpp"
#include "plugins/src/lib/arrow.hpp"
#include "plugins/src/lib/shapes.hpp"

using trelvan::ColumnExport;

namespace {
// The keyword arguments, pickled as Python writes them (protocol 5):
// aroon {"timeperiod": 14}; stoch (14, 3, 0, 3, 0); stochf (14, 3, 0);
// stochrsi (14, 14, 3, 0); macdext (12, 0, 26, 0, 9, 0); macdfix (9).
const std::vector<std::uint8_t> kAroon{128, 5, 149, 19, 0, 0, 0, 0, 0, 0, 0, 125, 148, 140, 10, 116, 105, 109, 101, 112, 101, 114, 105, 111, 100, 148, 75, 14, 115, 46};
const std::vector<std::uint8_t> kStoch{128, 5, 149, 90, 0, 0, 0, 0, 0, 0, 0, 125, 148, 40, 140, 12, 102, 97, 115, 116, 107, 95, 112, 101, 114, 105, 111, 100, 148, 75, 14, 140, 12, 115, 108, 111, 119, 107, 95, 112, 101, 114, 105, 111, 100, 148, 75, 3, 140, 12, 115, 108, 111, 119, 107, 95, 109, 97, 116, 121, 112, 101, 148, 75, 0, 140, 12, 115, 108, 111, 119, 100, 95, 112, 101, 114, 105, 111, 100, 148, 75, 3, 140, 12, 115, 108, 111, 119, 100, 95, 109, 97, 116, 121, 112, 101, 148, 75, 0, 117, 46};
const std::vector<std::uint8_t> kStochf{128, 5, 149, 56, 0, 0, 0, 0, 0, 0, 0, 125, 148, 40, 140, 12, 102, 97, 115, 116, 107, 95, 112, 101, 114, 105, 111, 100, 148, 75, 14, 140, 12, 102, 97, 115, 116, 100, 95, 112, 101, 114, 105, 111, 100, 148, 75, 3, 140, 12, 102, 97, 115, 116, 100, 95, 109, 97, 116, 121, 112, 101, 148, 75, 0, 117, 46};
const std::vector<std::uint8_t> kStochrsi{128, 5, 149, 71, 0, 0, 0, 0, 0, 0, 0, 125, 148, 40, 140, 10, 116, 105, 109, 101, 112, 101, 114, 105, 111, 100, 148, 75, 14, 140, 12, 102, 97, 115, 116, 107, 95, 112, 101, 114, 105, 111, 100, 148, 75, 14, 140, 12, 102, 97, 115, 116, 100, 95, 112, 101, 114, 105, 111, 100, 148, 75, 3, 140, 12, 102, 97, 115, 116, 100, 95, 109, 97, 116, 121, 112, 101, 148, 75, 0, 117, 46};
const std::vector<std::uint8_t> kMacdext{128, 5, 149, 99, 0, 0, 0, 0, 0, 0, 0, 125, 148, 40, 140, 10, 102, 97, 115, 116, 112, 101, 114, 105, 111, 100, 148, 75, 12, 140, 10, 102, 97, 115, 116, 109, 97, 116, 121, 112, 101, 148, 75, 0, 140, 10, 115, 108, 111, 119, 112, 101, 114, 105, 111, 100, 148, 75, 26, 140, 10, 115, 108, 111, 119, 109, 97, 116, 121, 112, 101, 148, 75, 0, 140, 12, 115, 105, 103, 110, 97, 108, 112, 101, 114, 105, 111, 100, 148, 75, 9, 140, 12, 115, 105, 103, 110, 97, 108, 109, 97, 116, 121, 112, 101, 148, 75, 0, 117, 46};
const std::vector<std::uint8_t> kMacdfix{128, 5, 149, 21, 0, 0, 0, 0, 0, 0, 0, 125, 148, 140, 12, 115, 105, 103, 110, 97, 108, 112, 101, 114, 105, 111, 100, 148, 75, 9, 115, 46};

// Each adaptor turns a state's result into a fixed-order array, and that order must match the
// field names in the table row. For example, stoch_out is shared by stoch, stochf and stochrsi, so
// k always lands in the first field (slowk or fastk) and d in the second.
const auto aroon_out = [](trelvan::AroonValues v) { return std::array<double, 2>{v.down, v.up}; };
const auto stoch_out = [](trelvan::StochValues v) { return std::array<double, 2>{v.k, v.d}; };
const auto macd_out = [](trelvan::MacdOutput v) { return std::array<double, 3>{v.macd, v.signal, v.histogram}; };
}  // namespace

// name, inputs (high, low, close; one input reads the close), keyword bytes,
// state, adaptor, number of fields, fields
#define TRELVAN_STRUCT_OUTPUT_BENCH(X)                                                       \
    X(aroon, 2, kAroon, Aroon(14), aroon_out, 2, ({"down", "up"}))                              \
    X(stoch, 3, kStoch, Stoch(14, 3, 0, 3, 0), stoch_out, 2, ({"slowk", "slowd"}))              \
    X(stochf, 3, kStochf, Stochf(14, 3, 0), stoch_out, 2, ({"fastk", "fastd"}))                 \
    X(stochrsi, 1, kStochrsi, Stochrsi(14, 14, 3, 0), stoch_out, 2, ({"fastk", "fastd"}))       \
    X(macdext, 1, kMacdext, MacdExt(12, 0, 26, 0, 9, 0), macd_out, 3, ({"macd", "signal", "hist"})) \
    X(macdfix, 1, kMacdfix, MacdFix(9), macd_out, 3, ({"macd", "signal", "hist"}))

extern "C" {
// Only NAME is used: each row declares its plug-in's C entry (input exports, their count, keyword
// bytes, their length, output export). extern "C" keeps the names unmangled, so they link to the
// plug-ins' exported symbols.
#define TRELVAN_BENCH_ENTRY(NAME, K, KWARGS, STATE, ADAPT, M, FIELDS) \
    void _polars_plugin_##NAME(ColumnExport*, std::size_t, const std::uint8_t*, std::size_t, ColumnExport*);
TRELVAN_STRUCT_OUTPUT_BENCH(TRELVAN_BENCH_ENTRY)
#undef TRELVAN_BENCH_ENTRY
}

namespace {

// The keyword table comes in by pointer, and its bytes are what run_entry receives. The last
// argument is true exactly when the plug-in reads one column (stochrsi, macdext, macdfix).
void plugin(benchmark::State& st, plugin_bench::Entry entry, std::size_t inputs, const std::vector<std::uint8_t>* kw) {
    plugin_bench::run_entry(st, entry, inputs, *kw, inputs == 1);
}

// The state stepped over the columns into M Float64 fields, made into the
// struct column and exported, the export released.
template <std::size_t K, std::size_t M, class Make, class Adapt>
void state(benchmark::State& st, std::integral_constant<std::size_t, K>, const char* name,
           std::array<const char*, M> fields, Make make, Adapt adapt) {
    // The same input columns are read by every call. Fields index into them: 0 is high, 1 is low,
    // 2 is close.
    const auto& cols = plugin_bench::columns();
    auto call = [&] {
        // A fresh state is built on every call, so no warm-up history from an earlier run carries
        // into the next.
        auto s = make();
        std::array<trelvan::Float64Builder, M> outs;
        // Reserving all kRows up front keeps reallocation out of the timed stepping loop.
        for (auto& o : outs) o.reserve(plugin_bench::kRows);
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            for (std::size_t i = 0; i < plugin_bench::kRows; ++i) {
                const std::array<double, M> r = adapt(s.next(cols[K == 1 ? 2 : I][i]...));
                for (std::size_t j = 0; j < M; ++j) outs[j].push(r[j]);
            }
        }(std::make_index_sequence<K>{});
        std::vector<trelvan::Series> series;
        // finish names each series from fields, so the struct's field order follows the adaptor's
        // array order.
        for (std::size_t j = 0; j < M; ++j) series.push_back(outs[j].finish(fields[j]));
        ColumnExport out = trelvan::export_column(trelvan::struct_column(name, plugin_bench::kRows, std::move(series)));
        // The first chunk's ArrowArray is copied out, and the exported copy's release is cleared
        // so out.release leaves that chunk alone. The chunk's own release then runs last, as a
        // host does.
        trelvan::ArrowArray chunk = *out.arrays[0];
        out.arrays[0]->release = nullptr;
        out.release(&out);
        chunk.release(&chunk);
    };
    // One untimed call comes first so one-time costs fall outside the three timed iterations.
    call();
    for (auto _ : st) call();
    // Items equal iterations times kRows, so the reported rate is per row. With Iterations(3) that
    // is 3 × kRows.
    st.SetItemsProcessed(st.iterations() * static_cast<std::int64_t>(plugin_bench::kRows));
}

// This strips the parentheses around a FIELDS argument. For example, TRELVAN_UNPAREN ({"down",
// "up"}) becomes {"down", "up"}. The parentheses exist only so the inner commas don't split the
// macro's arguments.
#define TRELVAN_UNPAREN(...) __VA_ARGS__
using namespace trelvan;
// Each row makes two benchmarks, plugin/NAME and state/NAME, both run three times in milliseconds.
// K is passed as an integral_constant so state can build its index sequence at compile time. The
// state expression sits inside a lambda and is built fresh on each call, and it resolves through
// the trelvan namespace.
#define TRELVAN_PAIR(NAME, K, KWARGS, STATE, ADAPT, M, FIELDS)                                                      \
    BENCHMARK_CAPTURE(plugin, NAME, _polars_plugin_##NAME, K, &KWARGS)->Unit(benchmark::kMillisecond)->Iterations(3); \
    BENCHMARK_CAPTURE(state, NAME, std::integral_constant<std::size_t, K>{}, #NAME,                                \
                      std::array<const char*, M>{TRELVAN_UNPAREN FIELDS}, [] { return STATE; }, ADAPT)             \
        ->Unit(benchmark::kMillisecond)                                                                             \
        ->Iterations(3);
// Each row of the table expands into its plug-in benchmark and its state benchmark.
TRELVAN_STRUCT_OUTPUT_BENCH(TRELVAN_PAIR)

}  // namespace
