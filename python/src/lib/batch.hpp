// Batch functions and result lowering shared by the generated entries.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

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

// The batch rule: build the state once, step it over every row up to the
// shortest list and write each result straight into the one result buffer.
// The lists are read in place (their bytes were checked on conversion); the
// views are taken by value so that the row loop keeps them in registers.
// An adapter may bring its own row loop (`batch_rows`).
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
// result. Nothing is allocated.
template <class Adapter, std::size_t N, class Make>
LumenBuffer run_batch_in_place(ArgBuffers<N>& args, std::size_t index, Make&& make, ListView<double> series) {
    auto state = make();
    auto* items = const_cast<std::uint8_t*>(series.items);
    SpanWriter out{items};
    for (std::uint64_t i = 0; i < series.count; ++i) {
        const auto result = finish_result<Adapter>(Adapter::next(state, load_f64(items + i * 8)));
        static_assert(fixed_record_size<std::remove_cvref_t<decltype(result)>>() == 8, "one f64 per result");
        write(out, result);
    }
    return args.hand_back(index);
}

}  // namespace trelvan::binding
