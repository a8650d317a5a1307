// Batch functions and result lowering shared by the generated entries.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/src/utils/block_driver.hpp"
#include "python/src/lib/codec.hpp"
#include "python/src/lib/frame.hpp"

namespace trelvan::binding {

// Result forms of the entries: numbers by value, everything else lowered.
inline double lower_result(double v) { return v; }
inline std::int32_t lower_result(std::int32_t v) { return v; }
template <class T>
LumenBuffer lower_result(const T& v) {
    return lower(v);
}

// What a method returns from its step's output: the output itself, unless
// the adapter converts it (after the lock is released).
template <class Adapter, class Out>
decltype(auto) finish_result(Out&& out) {
    if constexpr (requires { Adapter::finish(std::forward<Out>(out)); }) {
        return Adapter::finish(std::forward<Out>(out));
    } else {
        return std::forward<Out>(out);
    }
}

// The adapter's `next_shortcut` answer for these inputs, if it has one.
template <class Adapter, class R, class... A>
std::optional<R> next_shortcut(const A&... inputs) {
    if constexpr (requires { Adapter::next_shortcut(inputs...); }) {
        return Adapter::next_shortcut(inputs...);
    } else {
        return std::nullopt;
    }
}

// A text result is its UTF-8 bytes alone.
inline LumenBuffer lower_result(std::string_view text) {
    ByteWriter w(text.size());
    if (!text.empty()) std::memcpy(w.room(text.size()), text.data(), text.size());
    return w.finish();
}
inline LumenBuffer lower_result(const std::string& text) { return lower_result(std::string_view(text)); }

// The encoded size of a record of fixed size, else 0.
template <class T>
constexpr std::uint64_t fixed_record_size() {
    if constexpr (requires { T::kEncodedSize; }) {
        return T::kEncodedSize;
    } else {
        return 0;
    }
}

// Room reserved per result row: a record's fixed size, else a guess.
template <class T>
constexpr std::uint64_t encoded_item_size() {
    if constexpr (std::is_same_v<T, double>) {
        return 8;
    } else if constexpr (requires { T::kEncodedSize; }) {
        return T::kEncodedSize != 0 ? T::kEncodedSize : 16;
    } else {
        return 16;
    }
}

namespace batch_detail {

// Rows of a batch handed to a state's block step at a time; each block's
// inputs and outputs are held in arrays of doubles of this length.
inline constexpr std::uint64_t kBlockRows = 2048;

// The doubles a result item is made of: 1 for a double, one per field for a
// record of f64 fields alone (8 bytes a field, encoded and in memory), else 0.
template <class Item>
constexpr std::size_t item_doubles() {
    if constexpr (std::is_same_v<Item, double>) {
        return 1;
    } else if constexpr (requires { Item::kEncodedSize; }) {
        constexpr std::uint64_t size = Item::kEncodedSize;
        const bool f64_fields = size != 0 && size % 8 == 0 && sizeof(Item) == size &&
                                std::is_trivially_copyable_v<Item> && std::is_aggregate_v<Item>;
        return f64_fields ? static_cast<std::size_t>(size / 8) : 0;
    } else {
        return 0;
    }
}

// Whether a record filled from a step's output by field name holds the
// output's M members in their order (each slot j gets member j), so that a
// record built by position from the block step's arrays, which come in the
// order of the output's members, is the one `next` gives.
template <class Record, class Output, std::size_t M>
constexpr bool fields_follow_output() {
    if constexpr (sizeof(Output) != M * 8 || !std::is_trivially_copyable_v<Output>) {
        return false;
    } else {
        std::array<double, M> slots{};
        for (std::size_t j = 0; j < M; ++j) slots[j] = static_cast<double>(j) + 0.5;
        const Record r = Record::from_fields(std::bit_cast<Output>(slots));
        return std::bit_cast<std::array<double, M>>(r) == slots;
    }
}

// An adapter that steps its state with a row's inputs unchanged: `Direct` as
// it stands (it names itself `DirectStep`), without a `next`, batch loop,
// shortcut or result conversion of its own (its own `make` is allowed).
template <class Adapter, class... In>
concept plain_direct =
    requires { typename Adapter::DirectStep; } && std::is_base_of_v<typename Adapter::DirectStep, Adapter> &&
    std::is_same_v<typename Adapter::State, typename Adapter::DirectStep::State> &&
    requires(typename Adapter::State& s, In... x) { s.next(x...); } &&
    requires { &Adapter::template next<In...>; } &&
    (&Adapter::template next<In...> == &Adapter::DirectStep::template next<In...>) &&
    !requires(ByteWriter& w, typename Adapter::State& s, std::uint64_t rows, ListView<In>... lists) {
        Adapter::batch_rows(w, s, rows, lists...);
    } && !requires(In... x) { Adapter::next_shortcut(x...); } &&
    !requires(typename Adapter::State& s, In... x) { Adapter::finish(Adapter::next(s, x...)); };

// Whether the batch rule steps Adapter's state in blocks for results of type
// Item: a plain `Direct` adapter over lists of f64 whose state has the block
// step with one output per double of Item, the record's fields in the order
// of the state's output members.
template <class Adapter, class Item, class... Lists>
constexpr bool block_steppable() {
    if constexpr (sizeof...(Lists) == 0 || !(std::is_same_v<Lists, ListView<double>> && ...)) {
        return false;
    } else if constexpr (!plain_direct<Adapter, decltype(std::declval<Lists>()[0])...>) {
        return false;
    } else {
        using State = typename Adapter::State;
        using Output = decltype(std::declval<State&>().next(std::declval<Lists>()[0]...));
        constexpr std::size_t m = item_doubles<Item>();
        if constexpr (m == 0 || !has_next_run<State, sizeof...(Lists), m>) {
            return false;
        } else if constexpr (std::is_same_v<Item, double>) {
            return std::is_same_v<Output, double>;
        } else {
            return std::is_same_v<decltype(Adapter::next(std::declval<State&>(), std::declval<Lists>()[0]...)),
                                  Item> &&
                   fields_follow_output<Item, Output, m>();
        }
    }
}

// Big-endian f64 items (possibly unaligned) into an array of doubles.
inline void load_f64_run(double* to, const std::uint8_t* from, std::uint64_t n) noexcept {
    for (std::uint64_t i = 0; i < n; ++i) to[i] = load_f64(from + i * 8);
}

// Steps `rows` rows in blocks and writes their results from `out` on. Each
// block's inputs are copied into local arrays and handed to the state's
// block step; a block it refuses (a NaN among its inputs, the state left
// untouched) is stepped row by row through the adapter's `next`, as every
// row is without a block step, so NaN rows reach the state as before. `out`
// may be the items of the first list: a block is read whole before its
// results are written over it.
template <class Adapter, class Item, class... Lists>
void step_in_blocks(std::uint8_t* out, typename Adapter::State& state, std::uint64_t rows, const Lists&... lists) {
    constexpr std::size_t n_in = sizeof...(Lists);
    constexpr std::size_t n_out = item_doubles<Item>();
    const std::uint64_t block = rows < kBlockRows ? rows : kBlockRows;
    if (block == 0) return;
    const std::unique_ptr<double[]> room(new double[(n_in + n_out) * block]);
    const auto at = [&](std::size_t k) { return room.get() + k * block; };
    [&]<std::size_t... K, std::size_t... J>(std::index_sequence<K...>, std::index_sequence<J...>) {
        const std::array<double*, n_in> in{at(K)...};
        const std::array<double*, n_out> res{at(n_in + J)...};
        for (std::uint64_t b = 0; b < rows; b += block) {
            const std::uint64_t m = rows - b < block ? rows - b : block;
            std::uint8_t* const to = out + b * (n_out * 8);
            (load_f64_run(in[K], lists.items + b * 8, m), ...);
            if constexpr (n_out > 1) {
                // Records: the results outweigh the inputs; their lines are
                // fetched while the block step runs (1M MACD rows: about
                // 5.4 -> 4.6 ms; one f64 a row gains nothing from it).
                for (std::uint64_t off = 0; off < m * n_out * 8; off += 64) __builtin_prefetch(to + off, 1, 1);
            }
            if (state.next_run(static_cast<const double*>(in[K])..., res[J]..., m)) {
                // A record of f64 fields is encoded as its fields in order.
                for (std::uint64_t i = 0; i < m; ++i)
                    (store_u64(to + (i * n_out + J) * 8, std::bit_cast<std::uint64_t>(res[J][i])), ...);
            } else {
                SpanWriter w{to};
                for (std::uint64_t i = 0; i < m; ++i) write(w, Adapter::next(state, in[K][i]...));
            }
        }
    }(std::make_index_sequence<n_in>{}, std::make_index_sequence<n_out>{});
}

}  // namespace batch_detail

// The batch rule: build the state once, step it over every row up to the
// shortest list and write each result straight into the one result buffer.
// The lists are read in place (their bytes were checked on conversion); the
// views are taken by value so that the row loop keeps them in registers.
// An adapter may bring its own row loop (`batch_rows`). The state of a plain
// `Direct` adapter that has a block step is stepped in blocks (same results).
template <class Adapter, class Item, class Make, class... Lists>
LumenBuffer run_batch(Make&& make, Lists... lists) {
    auto state = make();
    std::uint64_t rows = UINT64_MAX;
    ((rows = lists.count < rows ? lists.count : rows), ...);
    if constexpr (sizeof...(Lists) == 0) rows = 0;
    std::uint64_t size;
    if (__builtin_mul_overflow(rows, encoded_item_size<Item>(), &size) || __builtin_add_overflow(size, 4, &size))
        throw BindingError(kCapacityOverflow);
    ByteWriter w(size);
    w.count(rows);
    if constexpr (requires { Adapter::batch_rows(w, state, rows, lists...); }) {
        Adapter::batch_rows(w, state, rows, lists...);
    } else if constexpr (batch_detail::block_steppable<Adapter, Item, Lists...>()) {
        batch_detail::step_in_blocks<Adapter, Item>(w.room(rows * encoded_item_size<Item>()), state, rows, lists...);
    } else if constexpr (std::is_same_v<Item, double>) {
        std::uint8_t* out = w.room(rows * 8);
        for (std::uint64_t i = 0; i < rows; ++i) {
            const double v = Adapter::next(state, lists[i]...);
            store_u64(out + i * 8, std::bit_cast<std::uint64_t>(v));
        }
    } else if constexpr (fixed_record_size<Item>() != 0) {
        // Fixed-size records: written straight into the reserved room.
        SpanWriter out{w.room(rows * fixed_record_size<Item>())};
        for (std::uint64_t i = 0; i < rows; ++i) write(out, finish_result<Adapter>(Adapter::next(state, lists[i]...)));
    } else {
        for (std::uint64_t i = 0; i < rows; ++i) write(w, finish_result<Adapter>(Adapter::next(state, lists[i]...)));
    }
    return w.finish();
}

// The batch rule over one list whose results are one f64 each: every result
// is written over the input it came from (read first), and the argument
// buffer, whose layout is that of the result list, is handed back as the
// result. No result buffer is allocated (a state with a block step is
// stepped in blocks through arrays of its own).
template <class Adapter, std::size_t N, class Make>
LumenBuffer run_batch_in_place(ArgBuffers<N>& args, std::size_t index, Make&& make, ListView<double> series) {
    auto state = make();
    auto* items = const_cast<std::uint8_t*>(series.items);
    using Item = std::remove_cvref_t<decltype(Adapter::next(state, 0.0))>;
    if constexpr (batch_detail::block_steppable<Adapter, Item, ListView<double>>()) {
        batch_detail::step_in_blocks<Adapter, Item>(items, state, series.count, series);
        return args.hand_back(index);
    }
    SpanWriter out{items};
    for (std::uint64_t i = 0; i < series.count; ++i) {
        const auto result = finish_result<Adapter>(Adapter::next(state, load_f64(items + i * 8)));
        static_assert(fixed_record_size<std::remove_cvref_t<decltype(result)>>() == 8, "one f64 per result");
        write(out, result);
    }
    return args.hand_back(index);
}

}  // namespace trelvan::binding
