// Shared pieces of the frame-overhead benchmarks: 10M in-memory rows of a
// random walk (high, low, close), input records borrowing them as a host
// hands columns over, one compute-entry call per iteration taken over and
// released as a host does, and the same state driven over plain arrays into
// result storage of the same kind (the result pool). Each side runs once
// before the timed iterations, so that both measure a warm pool.
#pragma once

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <type_traits>
#include <utility>
#include <vector>

#include "plugins/src/lib/arrow.hpp"
#include "plugins/src/lib/buffer_pool.hpp"

namespace plugin_bench {

using trelvan::ArrowArray;
using trelvan::ArrowSchema;
using trelvan::ColumnExport;

inline constexpr std::size_t kRows = 10'000'000;

// Columns 0, 1, 2: high, low, close of one seeded random walk; column 3 a
// volume (whole numbers from 1 to 10000, from a generator of its own).
inline const std::vector<std::vector<double>>& columns() {
    static const std::vector<std::vector<double>> cols = [] {
        std::mt19937_64 rng(7);
        std::normal_distribution<double> d(0.0, 1.0);
        std::vector<std::vector<double>> c(4, std::vector<double>(kRows));
        double p = 100.0;
        for (std::size_t i = 0; i < kRows; ++i) {
            p += d(rng);
            c[2][i] = p;
            c[0][i] = p + 1.0 + std::abs(d(rng));
            c[1][i] = p - 1.0 - std::abs(d(rng));
        }
        std::mt19937_64 vrng(11);
        std::uniform_int_distribution<int> v(1, 10000);
        for (std::size_t i = 0; i < kRows; ++i) c[3][i] = static_cast<double>(v(vrng));
        return c;
    }();
    return cols;
}

// One input record over a borrowed buffer: the chunk's release does nothing
// to the values, the record's release frees only what it allocated.
struct Holder {
    ArrowSchema schema{};
    ArrowArray array{};
    ArrowArray* arrays[1]{};
    const void* buffers[2]{};
};

// The first `rows` values of `values`.
inline ColumnExport borrowed_column(const double* values, std::size_t rows) {
    auto* h = new Holder;
    h->schema.format = "g";
    h->schema.name = "x";
    h->schema.flags = 2;
    h->schema.release = [](ArrowSchema* s) { s->release = nullptr; };
    h->buffers[0] = nullptr;
    h->buffers[1] = values;
    h->array.length = static_cast<std::int64_t>(rows);
    h->array.n_buffers = 2;
    h->array.buffers = h->buffers;
    h->array.release = [](ArrowArray* a) { a->release = nullptr; };
    h->arrays[0] = &h->array;
    ColumnExport r{};
    r.schema = &h->schema;
    r.arrays = h->arrays;
    r.count = 1;
    r.private_data = h;
    r.release = [](ColumnExport* e) {
        delete static_cast<Holder*>(e->private_data);
        e->release = nullptr;
    };
    return r;
}

inline ColumnExport borrowed_column(const std::vector<double>& values) {
    return borrowed_column(values.data(), values.size());
}

using Entry = void (*)(ColumnExport*, std::size_t, const std::uint8_t*, std::size_t, ColumnExport*);

// One compute-entry call per iteration over `inputs` of the columns (in
// order, or close alone for one input when `close_first`), the result taken
// over as a host does: the chunk moved out, the record released, then the chunk.
inline void run_entry(benchmark::State& st, Entry entry, std::size_t inputs, const std::vector<std::uint8_t>& kwargs,
                      bool close_first = false) {
    const auto& cols = columns();
    auto call = [&] {
        std::vector<ColumnExport> in;
        for (std::size_t k = 0; k < inputs; ++k) in.push_back(borrowed_column(cols[close_first ? 2 : k]));
        ColumnExport out{};
        entry(in.data(), in.size(), kwargs.data(), kwargs.size(), &out);
        if (out.release == nullptr) return false;
        ArrowArray chunk = *out.arrays[0];
        out.arrays[0]->release = nullptr;
        out.release(&out);
        chunk.release(&chunk);
        return true;
    };
    if (!call()) {
        st.SkipWithError("the compute entry failed");
        return;
    }
    for (auto _ : st) call();
    st.SetItemsProcessed(st.iterations() * static_cast<std::int64_t>(kRows));
}

// A state with a block step steps whole arrays with it (the columns hold no NaN).
template <class S, std::size_t K>
constexpr bool has_next_run = []<std::size_t... I>(std::index_sequence<I...>) {
    return requires(S& s, const double* x, double* out, std::uint64_t n) { s.next_run(((void)I, x)..., out, n); };
}(std::make_index_sequence<K>{});

// The state of `make()` stepped over the same columns into a warm array.
template <std::size_t K, class Make>
void run_state(benchmark::State& st, Make make, bool close_first = false) {
    const auto& cols = columns();
    auto call = [&] {
        auto s = make();
        trelvan::Buffer storage = trelvan::pooled_storage(kRows * sizeof(double));
        double* out = static_cast<double*>(const_cast<void*>(storage.data));
        if constexpr (has_next_run<decltype(s), K>) {
            [&]<std::size_t... I>(std::index_sequence<I...>) {
                s.next_run(cols[close_first ? 2 : I].data()..., out, kRows);
            }(std::make_index_sequence<K>{});
        } else {
            [&]<std::size_t... I>(std::index_sequence<I...>) {
                for (std::size_t i = 0; i < kRows; ++i) out[i] = s.next(cols[close_first ? 2 : I][i]...);
            }(std::make_index_sequence<K>{});
        }
        benchmark::DoNotOptimize(out);
    };
    call();
    for (auto _ : st) call();
    st.SetItemsProcessed(st.iterations() * static_cast<std::int64_t>(kRows));
}

}  // namespace plugin_bench
