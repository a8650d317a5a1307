// Column shapes of the compute entries (row, zip, get, whole-column), their
// row walks, the collectors and the result builders.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/src/utils/convert.hpp"
#include "plugins/src/lib/arrow.hpp"
#include "plugins/src/lib/block_step.hpp"
#include "plugins/src/lib/buffer_pool.hpp"
#include "plugins/src/lib/frame.hpp"

namespace trelvan {

// ---------------------------------------------------------------------------
// Row walks: a cursor over one input column yielding each row's value and
// validity, chunk after chunk, each chunk read in place from its offset.

template <class T>
struct PrimitiveWalk {
    explicit PrimitiveWalk(const Column& column) noexcept
        : next_chunk_(column.views.data()), end_chunk_(column.views.data() + column.views.size()), len(column.len) {}

    // Advances one row; false once the rows are exhausted (the end mark).
    bool next(T& value, bool& valid) noexcept {
        while (i_ == n_) {
            if (next_chunk_ == end_chunk_) return false;
            load(*next_chunk_++);
        }
        const std::int64_t p = offset_ + i_++;
        value = values_[p];
        valid = validity_ == nullptr || ((validity_[p >> 3] >> (p & 7)) & 1) != 0;
        return true;
    }

private:
    void load(const ChunkView& v) noexcept {
        values_ = static_cast<const T*>(v.values);
        validity_ = v.validity;
        offset_ = v.offset;
        n_ = v.length;
        i_ = 0;
    }

    const ChunkView* next_chunk_;
    const ChunkView* end_chunk_;
    const T* values_ = nullptr;
    const std::uint8_t* validity_ = nullptr;
    std::int64_t offset_ = 0;
    std::int64_t n_ = 0;
    std::int64_t i_ = 0;

public:
    std::uint64_t len;  // the column's row count
};

using F64Walk = PrimitiveWalk<double>;
using U32Walk = PrimitiveWalk<std::uint32_t>;

// Row walk over a Boolean column (bit-packed values).
struct BoolWalk {
    explicit BoolWalk(const Column& column) noexcept
        : next_chunk_(column.views.data()), end_chunk_(column.views.data() + column.views.size()), len(column.len) {}

    bool next(bool& value, bool& valid) noexcept {
        while (i_ == n_) {
            if (next_chunk_ == end_chunk_) return false;
            const ChunkView& v = *next_chunk_++;
            values_ = static_cast<const std::uint8_t*>(v.values);
            validity_ = v.validity;
            offset_ = v.offset;
            n_ = v.length;
            i_ = 0;
        }
        const std::int64_t p = offset_ + i_++;
        value = ((values_[p >> 3] >> (p & 7)) & 1) != 0;
        valid = validity_ == nullptr || ((validity_[p >> 3] >> (p & 7)) & 1) != 0;
        return true;
    }

private:
    const ChunkView* next_chunk_;
    const ChunkView* end_chunk_;
    const std::uint8_t* values_ = nullptr;
    const std::uint8_t* validity_ = nullptr;
    std::int64_t offset_ = 0;
    std::int64_t n_ = 0;
    std::int64_t i_ = 0;

public:
    std::uint64_t len;
};

// Random access by row index (get shape). A row beyond the column is an
// unexpected failure ("index: {} out of bounds for len: {}").
struct F64Index {
    explicit F64Index(const Column& column);
    std::optional<double> get(std::uint64_t i) const;
    // Row i, a null row read as `null_value`.
    double get_or(std::uint64_t i, double null_value) const {
        std::optional<double> v = get(i);
        return v ? *v : null_value;
    }

    const Column* column;
    std::vector<std::uint64_t> starts;  // first row of each chunk
    std::uint64_t len;
    mutable std::size_t last = 0;       // chunk of the previous read
};

// The chunk and in-chunk position of a row index, for the random-access
// readers of the other column types; remembers the chunk of the previous read.
struct RowLocator {
    explicit RowLocator(const Column& column);
    // The chunk view holding row i and the row's position in its buffers; a
    // row beyond the column is an unexpected failure, as F64Index reports it.
    const ChunkView& locate(std::uint64_t i, std::int64_t& position) const;

    const Column* column;
    std::vector<std::uint64_t> starts;  // first row of each chunk
    std::uint64_t len;
    mutable std::size_t last = 0;
};

// Random access to a UInt32 column by row index (none for a null row).
struct U32Index {
    explicit U32Index(const Column& column) : rows(column), len(column.len) {}
    std::optional<std::uint32_t> get(std::uint64_t i) const {
        std::int64_t p = 0;
        const ChunkView& v = rows.locate(i, p);
        if (v.validity != nullptr && ((v.validity[p >> 3] >> (p & 7)) & 1) == 0) return std::nullopt;
        return static_cast<const std::uint32_t*>(v.values)[p];
    }

    RowLocator rows;
    std::uint64_t len;
};

// Random access to a Boolean column by row index (bit-packed values; none
// for a null row).
struct BoolIndex {
    explicit BoolIndex(const Column& column) : rows(column), len(column.len) {}
    std::optional<bool> get(std::uint64_t i) const {
        std::int64_t p = 0;
        const ChunkView& v = rows.locate(i, p);
        if (v.validity != nullptr && ((v.validity[p >> 3] >> (p & 7)) & 1) == 0) return std::nullopt;
        return ((static_cast<const std::uint8_t*>(v.values)[p >> 3] >> (p & 7)) & 1) != 0;
    }

    RowLocator rows;
    std::uint64_t len;
};

// ---------------------------------------------------------------------------
// Builders.

// Validity bitmap filled a 64-bit word at a time, counting set bits per word.
struct ValidityBuilder {
    void reserve(std::uint64_t rows) { words_.reserve(static_cast<std::size_t>(rows / 64 + 1)); }
    void push(bool valid) {
        word_ |= static_cast<std::uint64_t>(valid) << bit_;
        if (++bit_ == 64) {
            words_.push_back(word_);
            set_bits_ += static_cast<std::uint64_t>(std::popcount(word_));
            word_ = 0;
            bit_ = 0;
        }
        ++len_;
    }
    // Appends `n` valid rows, a word at a time.
    void push_valid(std::uint64_t n) {
        len_ += n;
        while (n > 0) {
            const unsigned room = 64 - bit_;
            const unsigned take = n < room ? static_cast<unsigned>(n) : room;
            const std::uint64_t ones = take == 64 ? ~std::uint64_t{0} : ((std::uint64_t{1} << take) - 1);
            word_ |= ones << bit_;
            bit_ += take;
            n -= take;
            if (bit_ == 64) {
                words_.push_back(word_);
                set_bits_ += static_cast<std::uint64_t>(std::popcount(word_));
                word_ = 0;
                bit_ = 0;
            }
        }
    }
    std::uint64_t len() const { return len_; }
    // The bitmap, or an empty buffer when no row is null; sets null_count.
    Buffer finish(std::int64_t& null_count);

private:
    std::vector<std::uint64_t> words_;
    std::uint64_t word_ = 0;
    unsigned bit_ = 0;
    std::uint64_t set_bits_ = 0;
    std::uint64_t len_ = 0;
};

// A primitive column built row by row; a null row's value slot holds 0.
template <class T, DtypeTag Tag>
struct PrimitiveBuilder {
    PrimitiveBuilder() = default;
    explicit PrimitiveBuilder(std::uint64_t rows) { reserve(rows); }
    void reserve(std::uint64_t rows) {
        values.reserve(static_cast<std::size_t>(rows));
        validity.reserve(rows);
    }
    void push(T value) {
        values.push_back(value);
        validity.push(true);
    }
    void push_null() {
        values.push_back(T{});
        validity.push(false);
    }
    void push_opt(std::optional<T> value) {
        if (value) push(*value);
        else push_null();
    }
    std::uint64_t len() const { return values.size(); }

    Series finish(std::string name) {
        Series s;
        s.field = OutputField{std::move(name), Tag, {}};
        s.data.length = static_cast<std::int64_t>(values.size());
        Buffer bits = validity.finish(s.data.null_count);
        s.data.buffers.push_back(std::move(bits));
        s.data.buffers.push_back(Buffer::from_vector(std::move(values)));
        return s;
    }

    std::vector<T> values;
    ValidityBuilder validity;
};

using Float64Builder = PrimitiveBuilder<double, DtypeTag::Float64>;
using Int32Builder = PrimitiveBuilder<std::int32_t, DtypeTag::Int32>;
using UInt32Builder = PrimitiveBuilder<std::uint32_t, DtypeTag::UInt32>;
using UInt64Builder = PrimitiveBuilder<std::uint64_t, DtypeTag::UInt64>;

// Columns from plain values (no null rows).
Series float64_column(std::string name, std::vector<double> values);
Series uint32_column(std::string name, std::vector<std::uint32_t> values);
Series boolean_column(std::string name, const std::vector<bool>& values);

// Named Float64 column from optional values (an absent value is null).
Series float64_from_optional(std::string name, const std::vector<std::optional<double>>& values);

// List of Float64 built row by row.
struct ListF64Builder {
    ListF64Builder(std::string name, std::uint64_t rows, std::uint64_t values_capacity);
    void append(std::span<const double> row);
    void append_null();
    Series finish();

    std::string name;
    std::vector<std::int64_t> offsets;
    std::vector<double> values;
    ValidityBuilder validity;
};

// List of Float64 of `rows` lists of `width` values each (no null row),
// written in place: row i is the `width` values at row(i), which the caller
// fills (the storage is uninitialised). rows * width values that cannot be
// counted or had throw std::bad_alloc.
struct FixedWidthListF64 {
    FixedWidthListF64(std::string name, std::uint64_t rows, std::uint64_t width);
    double* row(std::uint64_t i) { return values + i * width; }
    Series finish();

    std::string name;
    std::uint64_t rows;
    std::uint64_t width;
    Buffer storage;
    double* values = nullptr;
};

// Struct column of `length` rows with `fields` in order. A field of exactly
// one row is repeated to the length; another length fails with the
// shape-mismatch error; two fields of one name fail with the duplicate error.
Series struct_column(std::string name, std::uint64_t length, std::vector<Series> fields);

// ---------------------------------------------------------------------------
// Whole-column shape: collectors.

// Every row of a Float64 column, a null row as NaN.
std::vector<double> collect_f64_column(F64Walk walk);
// Every row of a UInt32 column, a null row as 0.
std::vector<std::uint32_t> collect_u32_column(U32Walk walk);

// ---------------------------------------------------------------------------
// Row shape.

template <std::size_t N>
using ColumnRefs = std::array<const Column*, N>;

namespace shape_detail {

template <std::size_t N>
std::array<F64Walk, N> open_walks(const ColumnRefs<N>& inputs, std::uint64_t& shortest) {
    shortest = std::numeric_limits<std::uint64_t>::max();
    for (const Column* c : inputs) {
        if (c->len < shortest) shortest = c->len;
    }
    if (N == 0) shortest = 0;
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<F64Walk, N>{F64Walk(*inputs[I])...};
    }(std::make_index_sequence<N>{});
}

// Reads the next row of every input in order; false at the first end mark.
template <std::size_t N>
bool next_row(std::array<F64Walk, N>& walks, std::array<double, N>& x, bool& any_null) {
    any_null = false;
    for (std::size_t k = 0; k < N; ++k) {
        bool valid;
        if (!walks[k].next(x[k], valid)) return false;
        any_null |= !valid;
    }
    return true;
}

template <std::size_t N>
bool any_nan(const std::array<double, N>& x) {
    for (std::size_t k = 0; k < N; ++k) {
        if (std::isnan(x[k])) return true;
    }
    return false;
}

}  // namespace shape_detail

namespace shape_detail {

// Sets `count` bits from bit `from` in a zeroed bitmap of 64-bit words.
inline void set_bits(std::uint64_t* words, std::uint64_t from, std::uint64_t count) noexcept {
    while (count > 0) {
        const unsigned bit = static_cast<unsigned>(from & 63);
        const unsigned room = 64 - bit;
        const unsigned take = count < room ? static_cast<unsigned>(count) : room;
        const std::uint64_t ones = take == 64 ? ~std::uint64_t{0} : ((std::uint64_t{1} << take) - 1);
        words[from >> 6] |= ones << bit;
        from += take;
        count -= take;
    }
}

inline bool bit_set(const std::uint8_t* bits, std::int64_t p) noexcept {
    return ((bits[p >> 3] >> (p & 7)) & 1) != 0;
}

// Cursor of one input over its chunks: the current chunk and the next row in it.
struct ChunkCursor {
    const ChunkView* chunk;
    const ChunkView* end;
    std::int64_t at = 0;

    // Moves past finished and empty chunks; false when none is left.
    bool ready() noexcept {
        while (chunk != end && at == chunk->length) {
            ++chunk;
            at = 0;
        }
        return chunk != end;
    }
    std::int64_t left() const noexcept { return chunk->length - at; }
    const double* values() const noexcept { return static_cast<const double*>(chunk->values) + chunk->offset + at; }
};

// One cursor per column, at its first row.
template <std::size_t N>
std::array<ChunkCursor, N> open_cursors(const std::array<const Column*, N>& columns) {
    std::array<ChunkCursor, N> cur;
    for (std::size_t k = 0; k < N; ++k) {
        cur[k] = ChunkCursor{columns[k]->views.data(), columns[k]->views.data() + columns[k]->views.size(), 0};
    }
    return cur;
}

// The length of the next run of rows that stays inside the current chunk of
// every cursor, at most `left` rows; a cursor with no chunk left is an
// unexpected failure. The caller advances every cursor by the run.
template <std::size_t N>
std::int64_t common_run(std::array<ChunkCursor, N>& cur, std::uint64_t left) {
    std::int64_t run = std::numeric_limits<std::int64_t>::max();
    for (auto& c : cur) {
        if (!c.ready()) throw PanicError("row walk ended before its length");
        run = c.left() < run ? c.left() : run;
    }
    if (static_cast<std::uint64_t>(run) > left) run = static_cast<std::int64_t>(left);
    return run;
}

// Whether a step is a pure function of its row (tagged `pure`): it may then
// be evaluated on NaN rows too and its result replaced, which lets the
// null-free loop run without a branch.
template <class Step>
constexpr bool is_pure_step = requires { requires std::remove_cvref_t<Step>::pure; };

// A pure step may bring its own loop over a null-free run (values in, the
// NaN rule applied, results out), e.g. one compiled for the processor found
// at run time; it must give what `next` and the NaN rule give.
template <class Step>
constexpr bool has_plain_run = requires(const double* x, double* out, std::int64_t n) {
    std::remove_cvref_t<Step>::plain_run(x, out, n);
};

// The row engine of every row-shape plug-in. The inputs are cut into runs
// where each input stays inside one chunk (the whole column when the chunks
// line up); a run whose chunks have no validity bitmap is one plain loop over
// the values, with the NaN rule as a select; a run with a bitmap goes row by
// row. Validity words are only written once a null row has been seen, and
// then a run of valid rows at a time. The value storage is uninitialised
// pooled memory: every row is written exactly once (0.0 for a null row).
template <std::size_t N, bool Pure, class Step>
Series run_rows(const ColumnRefs<N>& inputs, Step& step) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    std::uint64_t rows = std::numeric_limits<std::uint64_t>::max();
    for (const Column* c : inputs) rows = c->len < rows ? c->len : rows;
    std::array<ChunkCursor, N> cur = open_cursors(inputs);
    if (rows > std::numeric_limits<std::size_t>::max() / sizeof(double)) throw std::bad_alloc();
    Buffer storage = pooled_storage(static_cast<std::size_t>(rows) * sizeof(double));
    double* const out = static_cast<double*>(const_cast<void*>(storage.data));
    std::vector<std::uint64_t> words;  // empty until the first null row
    std::uint64_t done = 0;
    while (done < rows) {
        const std::int64_t run = common_run(cur, rows - done);
        bool has_bitmap = false;
        std::array<const double*, N> x;
        for (std::size_t k = 0; k < N; ++k) {
            has_bitmap |= cur[k].chunk->validity != nullptr;
            x[k] = cur[k].values();
        }
        if (!has_bitmap) {
            // The pointers and the count are the loop's own locals, so that it
            // reads them once and the compiler can vectorise it.
            std::apply(
                [&step, run, out_run = out + done](const auto*... p) {
                    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
                    // The results alias nothing else (not the step's state either).
                    double* __restrict dst = out_run;
                    if constexpr (Pure && has_plain_run<Step>) {
                        Step::plain_run(p..., dst, run);
                    } else if constexpr (Pure) {
                        // One select per input (a form the compiler vectorises).
                        for (std::int64_t i = 0; i < run; ++i) {
                            double r = step.next(p[i]...);
                            ((r = std::isunordered(p[i], p[i]) ? nan : r), ...);
                            dst[i] = r;
                        }
                    } else if constexpr (has_next_run<Step, N>) {
                        step_blocks(step, dst, run, p...);
                    } else {
                        for (std::int64_t i = 0; i < run; ++i) {
                            const bool any = ((p[i] != p[i]) | ...);
                            dst[i] = any ? nan : step.next(p[i]...);
                        }
                    }
                },
                x);
            if (!words.empty()) set_bits(words.data(), done, static_cast<std::uint64_t>(run));
        } else {
            for (std::int64_t i = 0; i < run; ++i) {
                bool valid = true;
                for (std::size_t k = 0; k < N; ++k) {
                    const ChunkView& v = *cur[k].chunk;
                    if (v.validity != nullptr) valid &= bit_set(v.validity, v.offset + cur[k].at + i);
                }
                const std::uint64_t row = done + static_cast<std::uint64_t>(i);
                if (!valid) {
                    if (words.empty()) {
                        words.assign(static_cast<std::size_t>(rows / 64 + 1), 0);
                        set_bits(words.data(), 0, row);
                    }
                    out[row] = 0.0;
                    continue;
                }
                if (!words.empty()) words[row >> 6] |= std::uint64_t{1} << (row & 63);
                bool any = false;
                for (std::size_t k = 0; k < N; ++k) any |= x[k][i] != x[k][i];
                out[row] = any ? nan : [&]<std::size_t... K>(std::index_sequence<K...>) {
                    return step.next(x[K][i]...);
                }(std::make_index_sequence<N>{});
            }
        }
        for (std::size_t k = 0; k < N; ++k) cur[k].at += run;
        done += static_cast<std::uint64_t>(run);
    }
    Series s;
    s.field = OutputField{"", DtypeTag::Float64, {}};
    s.data.length = static_cast<std::int64_t>(rows);
    s.data.null_count = 0;
    if (!words.empty()) {
        std::uint64_t set = 0;
        for (std::uint64_t w : words) set += static_cast<std::uint64_t>(std::popcount(w));
        s.data.null_count = static_cast<std::int64_t>(rows - set);
        s.data.buffers.push_back(Buffer::from_vector(std::move(words)));
    } else {
        s.data.buffers.push_back(Buffer{});
    }
    s.data.buffers.push_back(std::move(storage));
    return s;
}

// A step given as a callable, seen as a state with `next`.
template <class F>
struct CallStep {
    F& f;
    template <class... X>
    double next(X... x) {
        return f(x...);
    }
};

}  // namespace shape_detail

// Row shape: walks the Float64 inputs in lock-step up to the shortest; a
// null row gives null (0.0 in its value slot) and a NaN row the quiet NaN
// 0x7FF8000000000000 (the step is not called); otherwise the row's result is
// step(x0, x1, ...). One Float64 column named "", with a validity bitmap only
// when a row is null.
template <std::size_t N, class Step>
Series row_shape(const ColumnRefs<N>& inputs, Step&& step) {
    static_assert(N >= 1, "the row shape needs an input");
    shape_detail::CallStep<std::remove_reference_t<Step>> s{step};
    return shape_detail::run_rows<N, false>(inputs, s);
}

// The row shape driven by a state's `next`; a state tagged `pure` (a plain
// function of the row) is evaluated branch-free over null-free runs.
template <std::size_t N, class State>
Series row_shape_of(const ColumnRefs<N>& inputs, State& state) {
    static_assert(N >= 1, "the row shape needs an input");
    return shape_detail::run_rows<N, shape_detail::is_pure_step<State>>(inputs, state);
}

// A pure per-row operation as a state: `next` applies it, nothing is kept.
template <class Op>
struct PureStep {
    static constexpr bool pure = true;
    Op op;
    template <class... X>
    double next(X... x) const {
        return op(x...);
    }
};

// State maker of a pure operation (the keyword record and inputs unused).
template <class Op>
constexpr auto pure_op(Op op) {
    return [op](const auto&, const auto&) { return PureStep<Op>{op}; };
}

// Declares the row mapper MAPPER_rows over N Float64 inputs: the row shape
// stepping the state it is given (borrowed for writing).
#define TRELVAN_DEFINE_ROW_MAPPER(MAPPER, N)                                                     \
    template <class State>                                                                      \
    ::trelvan::Series MAPPER##_rows(const ::trelvan::ColumnRefs<N>& inputs, State& state) {     \
        return ::trelvan::row_shape_of<N>(inputs, state);                                       \
    }

// Int32 variant: a NaN input row counts as null; the step's result is
// truncated toward zero with saturation (NaN gives 0). One Int32 column "".
template <std::size_t N, class Step>
Series row_shape_i32(const ColumnRefs<N>& inputs, Step&& step) {
    static_assert(N >= 1, "the row shape needs an input");
    std::uint64_t rows = 0;
    auto walks = shape_detail::open_walks(inputs, rows);
    Int32Builder out(rows);
    std::array<double, N> x{};
    bool any_null = false;
    while (shape_detail::next_row(walks, x, any_null)) {
        if (any_null || shape_detail::any_nan(x)) {
            out.push_null();
        } else {
            out.push(saturating_i32(std::apply(step, x)));
        }
    }
    return out.finish("");
}

// Compute body of a row-shape plug-in: inputs 0 .. N-1 taken as Float64 (in
// order), then a fresh state `make(record, inputs)`, whose `next` is the
// step. `make` receives the input columns so that it may size a window from
// the row count where that gives the same results.
template <std::size_t N, class Make>
auto row_plugin(Make make) {
    return [make](const auto& record, const Inputs& in) -> Series {
        const ColumnRefs<N> columns = in.template float64_inputs<N>();
        auto state = make(record, columns);
        return row_shape_of<N>(columns, state);
    };
}

// Compute body of a plug-in with a named row mapper: inputs 0 .. N-1 taken
// as Float64, a fresh state `make(record, inputs)`, then `mapper(inputs, state)`.
template <std::size_t N, class Make, class Mapper>
auto mapped_row_plugin(Make make, Mapper mapper) {
    return [make, mapper](const auto& record, const Inputs& in) -> Series {
        const ColumnRefs<N> columns = in.template float64_inputs<N>();
        auto state = make(record, columns);
        return mapper(columns, state);
    };
}

// The Int32 counterpart of row_plugin.
template <std::size_t N, class Make>
auto row_plugin_i32(Make make) {
    return [make](const auto& record, const Inputs& in) -> Series {
        const ColumnRefs<N> columns = in.template float64_inputs<N>();
        auto state = make(record, columns);
        return row_shape_i32<N>(columns, [&state](auto... x) { return state.next(x...); });
    };
}

}  // namespace trelvan

// Declares a row-shape plug-in: N Float64 inputs, a state made by MAKE
// (callable as MAKE(const KWARGS&, const ColumnRefs<N>&)), a Float64 column
// named "" and a derived Float64 output field.
#define TRELVAN_DEFINE_ROW_PLUGIN(NAME, KWARGS, N, MAKE) \
    TRELVAN_DEFINE_PLUGIN(NAME, KWARGS, ::trelvan::row_plugin<N>(MAKE), ::trelvan::derived_field(::trelvan::DtypeTag::Float64))

// ---------------------------------------------------------------------------
// Own-loop (get) shape: the plug-in's own loop over the row indices of input
// 0, every used input read at the same index, one null rule per plug-in,
// typed outputs into one column or a struct with a literal name.

namespace trelvan {

// What a null input row becomes.
enum class NullRule : std::uint8_t {
    NanFed,         // read as NaN and fed to the state
    ZeroFed,        // read as 0.0 and fed to the state
    SkipNullOrNan,  // a null or NaN in any input: the state is not stepped, every output NaN
    SkipNull,       // a null in any input: the state is not stepped, every output null; NaN is fed
};

// The data type of an output value type.
template <class T>
constexpr DtypeTag dtype_of() {
    if constexpr (std::is_same_v<T, double>) return DtypeTag::Float64;
    else if constexpr (std::is_same_v<T, std::uint32_t>) return DtypeTag::UInt32;
    else if constexpr (std::is_same_v<T, std::uint64_t>) return DtypeTag::UInt64;
    else {
        static_assert(std::is_same_v<T, bool>, "outputs are Float64, UInt32, UInt64 or Boolean");
        return DtypeTag::Boolean;
    }
}

// One output column of type T with a literal name.
template <class T>
struct ColumnOutput {
    using Types = std::tuple<T>;
    const char* name;
};

// A struct column with a literal name and one field per type, in order.
template <class... T>
struct StructOutput {
    using Types = std::tuple<T...>;
    const char* name;
    std::array<const char*, sizeof...(T)> fields;
};

// A struct column with a literal name whose fields are struct outputs, in
// order; the step's values are those of every part, part after part.
template <class... S>
struct NestedStructOutput {
    using Types = decltype(std::tuple_cat(std::declval<typename S::Types>()...));
    const char* name;
    std::tuple<S...> parts;
};

template <class T>
constexpr ColumnOutput<T> column_output(const char* name) {
    return {name};
}
template <class... T>
constexpr StructOutput<T...> struct_output(const char* name, std::array<const char*, sizeof...(T)> fields) {
    return {name, fields};
}
template <class... S>
constexpr NestedStructOutput<S...> nested_struct_output(const char* name, S... parts) {
    return {name, std::tuple<S...>{parts...}};
}

template <class T>
OutputField output_field_of(const ColumnOutput<T>& out) {
    return OutputField{out.name, dtype_of<T>(), {}};
}
template <class... T>
OutputField output_field_of(const StructOutput<T...>& out) {
    std::vector<OutputField> fields;
    std::size_t j = 0;
    ((fields.push_back(OutputField{out.fields[j++], dtype_of<T>(), {}})), ...);
    return OutputField::structure(out.name, std::move(fields));
}
template <class... S>
OutputField output_field_of(const NestedStructOutput<S...>& out) {
    std::vector<OutputField> fields;
    std::apply([&](const auto&... part) { (fields.push_back(output_field_of(part)), ...); }, out.parts);
    return OutputField::structure(out.name, std::move(fields));
}

// How the output-field entry answers: input field 0's name with the
// output's type, the compute entry's own field, or that field renamed.
struct FieldChoice {
    bool input_name = false;
    const char* literal = nullptr;  // a rename of the compute entry's field
};
inline constexpr FieldChoice same_field{false, nullptr};
inline constexpr FieldChoice input_name_field{true, nullptr};
constexpr FieldChoice renamed_field(const char* name) { return FieldChoice{false, name}; }

template <class Output>
OutputField planned_field(FieldChoice choice, const Output& output) {
    OutputField f = output_field_of(output);
    if (choice.literal != nullptr) f.name = choice.literal;
    return f;
}

template <class Output>
constexpr FieldRule get_field_rule(FieldChoice choice, const Output&, OutputField (*literal)()) {
    using Types = typename Output::Types;
    if (choice.input_name) {
        // Input field 0's name with the output's type (a struct output has no
        // derived form: its fields are only known to the literal answer).
        if constexpr (std::tuple_size_v<Types> == 1) return derived_field(dtype_of<std::tuple_element_t<0, Types>>());
        else return derived_field(DtypeTag::Struct);
    }
    return fixed_field(literal);
}

namespace shape_detail {

// An output column written row by row in row order; a null row's value slot
// holds 0 and the validity words exist only once a null row was written.
template <class T>
struct GetColumn {
    explicit GetColumn(std::uint64_t rows) {
        if (rows > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_alloc();
        storage = pooled_storage(static_cast<std::size_t>(rows) * sizeof(T));
        values = static_cast<T*>(const_cast<void*>(storage.data));
    }
    void set(std::uint64_t i, T v) {
        values[i] = v;
        if (!words.empty()) words[i >> 6] |= std::uint64_t{1} << (i & 63);
    }
    void set_null(std::uint64_t i, std::uint64_t rows) {
        values[i] = T{};
        if (words.empty()) {
            words.assign(static_cast<std::size_t>(rows / 64 + 1), 0);
            set_bits(words.data(), 0, i);
        }
    }
    Series finish(std::string name, std::uint64_t rows) {
        Series s;
        s.field = OutputField{std::move(name), dtype_of<T>(), {}};
        s.data.length = static_cast<std::int64_t>(rows);
        s.data.null_count = 0;
        if (!words.empty()) {
            std::uint64_t set = 0;
            for (std::uint64_t w : words) set += static_cast<std::uint64_t>(std::popcount(w));
            s.data.null_count = static_cast<std::int64_t>(rows - set);
            s.data.buffers.push_back(Buffer::from_vector(std::move(words)));
        } else {
            s.data.buffers.push_back(Buffer{});
        }
        s.data.buffers.push_back(std::move(storage));
        return s;
    }

    Buffer storage;
    T* values = nullptr;
    std::vector<std::uint64_t> words;
};

// Boolean outputs: bit-packed values.
template <>
struct GetColumn<bool> {
    explicit GetColumn(std::uint64_t rows) : bits(static_cast<std::size_t>(rows / 64 + 1), 0) {}
    void set(std::uint64_t i, bool v) {
        bits[i >> 6] |= static_cast<std::uint64_t>(v) << (i & 63);
        if (!words.empty()) words[i >> 6] |= std::uint64_t{1} << (i & 63);
    }
    void set_null(std::uint64_t i, std::uint64_t rows) {
        if (words.empty()) {
            words.assign(static_cast<std::size_t>(rows / 64 + 1), 0);
            set_bits(words.data(), 0, i);
        }
    }
    Series finish(std::string name, std::uint64_t rows) {
        Series s;
        s.field = OutputField{std::move(name), DtypeTag::Boolean, {}};
        s.data.length = static_cast<std::int64_t>(rows);
        s.data.null_count = 0;
        if (!words.empty()) {
            std::uint64_t set = 0;
            for (std::uint64_t w : words) set += static_cast<std::uint64_t>(std::popcount(w));
            s.data.null_count = static_cast<std::int64_t>(rows - set);
            s.data.buffers.push_back(Buffer::from_vector(std::move(words)));
        } else {
            s.data.buffers.push_back(Buffer{});
        }
        s.data.buffers.push_back(Buffer::from_vector(std::move(bits)));
        return s;
    }

    std::vector<std::uint64_t> bits;
    std::vector<std::uint64_t> words;
};

template <class Tuple>
struct GetColumns;
template <class... T>
struct GetColumns<std::tuple<T...>> {
    using type = std::tuple<GetColumn<T>...>;
};

// The value a skipped row holds under SkipNullOrNan: NaN for Float64, null
// for the other types (they have no NaN).
template <class T>
void write_skipped(GetColumn<T>& column, std::uint64_t i, std::uint64_t rows) {
    if constexpr (std::is_same_v<T, double>) column.set(i, std::numeric_limits<double>::quiet_NaN());
    else column.set_null(i, rows);
}

// The struct of `part`'s fields, made of the output columns from `Offset` on.
template <std::size_t Offset, class Columns, class... T>
Series finish_struct(Columns& columns, const StructOutput<T...>& part, std::uint64_t rows) {
    std::vector<Series> fields;
    fields.reserve(sizeof...(T));
    [&]<std::size_t... J>(std::index_sequence<J...>) {
        (fields.push_back(std::get<Offset + J>(columns).finish(part.fields[J], rows)), ...);
    }(std::index_sequence_for<T...>{});
    return struct_column(part.name, rows, std::move(fields));
}

// The first output column of each part of a nested struct.
template <class... S>
constexpr std::array<std::size_t, sizeof...(S)> part_offsets() {
    std::array<std::size_t, sizeof...(S)> out{};
    std::size_t at = 0;
    std::size_t k = 0;
    ((out[k++] = at, at += std::tuple_size_v<typename S::Types>), ...);
    return out;
}

// The struct of structs: each part from its own run of output columns.
template <class Columns, class... S>
Series finish_nested(Columns& columns, const NestedStructOutput<S...>& output, std::uint64_t rows) {
    constexpr std::array<std::size_t, sizeof...(S)> offsets = part_offsets<S...>();
    std::vector<Series> fields;
    fields.reserve(sizeof...(S));
    [&]<std::size_t... P>(std::index_sequence<P...>) {
        (fields.push_back(finish_struct<offsets[P]>(columns, std::get<P>(output.parts), rows)), ...);
    }(std::index_sequence_for<S...>{});
    return struct_column(output.name, rows, std::move(fields));
}

}  // namespace shape_detail

// The get shape: the row count is input 0's; for every row index i every
// input is read at i in position order (a shorter later input fails the
// read: an unexpected failure); the null rule turns the row into the values
// given to `step(x0, x1, ...)` or skips it. `step` returns the output value
// (a ColumnOutput) or a tuple-like of the field values (a StructOutput; for
// a NestedStructOutput every part's values, part after part), each converted
// to its declared type.
// `rows_input` names the input whose length is the row count (input 0 unless
// a plug-in says otherwise); every other input is read as a later one.
//
// `block` is nullptr or a state with the block step over N inputs and the M
// Float64 outputs (block_step.hpp) giving the same rows as `step`: runs
// without a validity bitmap then go through it in blocks, a refused block
// row by row under the null rule (so a NaN row reaches the state as before).
template <std::size_t N, NullRule Rule, class Output, class Step, class Block = std::nullptr_t>
Series get_shape(const ColumnRefs<N>& inputs, const Output& output, Step&& step, std::size_t rows_input = 0,
                 Block* block = nullptr) {
    static_assert(N >= 1, "the get shape needs an input");
    using Types = typename Output::Types;
    constexpr std::size_t M = std::tuple_size_v<Types>;
    constexpr double null_value = Rule == NullRule::ZeroFed ? 0.0 : std::numeric_limits<double>::quiet_NaN();
    if (rows_input >= N) throw PanicError("row-count input beyond the inputs");
    const std::uint64_t rows = inputs[rows_input]->len;
    auto columns = [&]<std::size_t... J>(std::index_sequence<J...>) {
        return typename shape_detail::GetColumns<Types>::type{
            shape_detail::GetColumn<std::tuple_element_t<J, Types>>(rows)...};
    }(std::make_index_sequence<M>{});
    // One row: the null rule, then the step and its outputs.
    auto row = [&](std::uint64_t i, const std::array<double, N>& x, bool any_null) {
        if constexpr (Rule == NullRule::SkipNullOrNan) {
            if (any_null || shape_detail::any_nan(x)) {
                std::apply([&](auto&... c) { (shape_detail::write_skipped(c, i, rows), ...); }, columns);
                return;
            }
        } else if constexpr (Rule == NullRule::SkipNull) {
            if (any_null) {
                std::apply([&](auto&... c) { (c.set_null(i, rows), ...); }, columns);
                return;
            }
        }
        const auto r = std::apply(step, x);
        if constexpr (M == 1 && !requires { std::tuple_size<std::remove_cvref_t<decltype(r)>>::value; }) {
            std::get<0>(columns).set(i, static_cast<std::tuple_element_t<0, Types>>(r));
        } else {
            [&]<std::size_t... J>(std::index_sequence<J...>) {
                (std::get<J>(columns).set(i, static_cast<std::tuple_element_t<J, Types>>(std::get<J>(r))), ...);
            }(std::make_index_sequence<M>{});
        }
    };
    // The rows every input has are read in runs where each input stays inside
    // one chunk (the values and validity the row index would find there).
    std::uint64_t limit = rows;
    for (const Column* c : inputs) limit = c->len < limit ? c->len : limit;
    std::array<shape_detail::ChunkCursor, N> cur = shape_detail::open_cursors(inputs);
    std::array<double, N> x{};
    std::uint64_t i = 0;
    while (i < limit) {
        const std::int64_t run = shape_detail::common_run(cur, limit - i);
        std::array<const double*, N> values;
        std::array<const std::uint8_t*, N> validity;
        std::array<std::int64_t, N> base;
        for (std::size_t k = 0; k < N; ++k) {
            values[k] = cur[k].values();
            validity[k] = cur[k].chunk->validity;
            base[k] = cur[k].chunk->offset + cur[k].at;
        }
        bool has_bitmap = false;
        for (std::size_t k = 0; k < N; ++k) has_bitmap |= validity[k] != nullptr;
        if (!has_bitmap) {
            if constexpr (!std::is_same_v<Block, std::nullptr_t>) {
                if (block != nullptr) {
                    const std::array<double*, M> to = [&]<std::size_t... J>(std::index_sequence<J...>) {
                        return std::array<double*, M>{(std::get<J>(columns).values + i)...};
                    }(std::make_index_sequence<M>{});
                    std::apply(
                        [&](const auto*... p) {
                            shape_detail::step_blocks(
                                *block, to, run,
                                [&](std::int64_t j) {
                                    for (std::size_t k = 0; k < N; ++k) x[k] = values[k][j];
                                    row(i + static_cast<std::uint64_t>(j), x, false);
                                },
                                p...);
                        },
                        values);
                    // Rows written by the block step are valid.
                    std::apply(
                        [&](auto&... c) {
                            ((c.words.empty() ? void()
                                              : shape_detail::set_bits(c.words.data(), i, static_cast<std::uint64_t>(run))),
                             ...);
                        },
                        columns);
                    for (std::size_t k = 0; k < N; ++k) cur[k].at += run;
                    i += static_cast<std::uint64_t>(run);
                    continue;
                }
            }
            // No null row in this run: the values as they are.
            for (std::int64_t j = 0; j < run; ++j) {
                for (std::size_t k = 0; k < N; ++k) x[k] = values[k][j];
                row(i + static_cast<std::uint64_t>(j), x, false);
            }
        } else {
            for (std::int64_t j = 0; j < run; ++j) {
                bool any_null = false;
                for (std::size_t k = 0; k < N; ++k) {
                    const bool valid = validity[k] == nullptr || shape_detail::bit_set(validity[k], base[k] + j);
                    any_null |= !valid;
                    x[k] = valid ? values[k][j] : null_value;
                }
                row(i + static_cast<std::uint64_t>(j), x, any_null);
            }
        }
        for (std::size_t k = 0; k < N; ++k) cur[k].at += run;
        i += static_cast<std::uint64_t>(run);
    }
    // Row `limit` of a shorter later input: its read by row index fails.
    if (limit < rows) {
        for (std::size_t k = 0; k < N; ++k) (void)F64Index(*inputs[k]).get(limit);
    }
    if constexpr (requires { output.parts; }) {
        return shape_detail::finish_nested(columns, output, rows);
    } else if constexpr (requires { output.fields; }) {
        return shape_detail::finish_struct<0>(columns, output, rows);
    } else {
        return std::get<0>(columns).finish(output.name, rows);
    }
}

// ---------------------------------------------------------------------------
// Zip shape.

// Walks the inputs in lock-step up to the shortest; the step returns M
// doubles, one per output. A null row gives null in every output, a NaN row
// NaN (the step is not called). The result is a Struct named `struct_name`
// of the length of input 0, with the outputs as Float64 fields named
// `field_names`. The inputs are read in runs where each stays inside one
// chunk: a run without a validity bitmap writes the values straight into
// the pooled result storage; validity words exist only once a null row has
// been seen.
//
// `block` is nullptr or a state with the block step over N inputs and M
// outputs (block_step.hpp) giving the same rows as `step`: runs without a
// validity bitmap then go through it in blocks.
template <std::size_t N, std::size_t M, class Step, class Block = std::nullptr_t>
Series zip_shape(std::string struct_name, const std::array<const char*, M>& field_names,
                 const ColumnRefs<N>& inputs, Step&& step, Block* block = nullptr) {
    static_assert(N >= 1, "the zip shape needs an input");
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    std::uint64_t rows = std::numeric_limits<std::uint64_t>::max();
    for (const Column* c : inputs) rows = c->len < rows ? c->len : rows;
    auto outs = [&]<std::size_t... J>(std::index_sequence<J...>) {
        return std::array<shape_detail::GetColumn<double>, M>{((void)J, shape_detail::GetColumn<double>(rows))...};
    }(std::make_index_sequence<M>{});
    std::array<double*, M> dst;
    for (std::size_t j = 0; j < M; ++j) dst[j] = outs[j].values;
    std::array<shape_detail::ChunkCursor, N> cur = shape_detail::open_cursors(inputs);
    bool null_seen = false;
    std::array<double, N> x{};
    // One row with every input valid: NaN in every output or the step's values.
    auto valid_row = [&](std::uint64_t i) {
        if (shape_detail::any_nan(x)) {
            for (std::size_t j = 0; j < M; ++j) dst[j][i] = nan;
        } else {
            const std::array<double, M> r = std::apply(step, x);
            for (std::size_t j = 0; j < M; ++j) dst[j][i] = r[j];
        }
        if (null_seen) {
            for (auto& o : outs) o.words[i >> 6] |= std::uint64_t{1} << (i & 63);
        }
    };
    std::uint64_t done = 0;
    while (done < rows) {
        const std::int64_t run = shape_detail::common_run(cur, rows - done);
        bool has_bitmap = false;
        std::array<const double*, N> values;
        for (std::size_t k = 0; k < N; ++k) {
            has_bitmap |= cur[k].chunk->validity != nullptr;
            values[k] = cur[k].values();
        }
        if constexpr (!std::is_same_v<Block, std::nullptr_t>) {
            if (!has_bitmap && block != nullptr) {
                std::array<double*, M> to;
                for (std::size_t j = 0; j < M; ++j) to[j] = dst[j] + done;
                std::apply(
                    [&](const auto*... p) {
                        shape_detail::step_blocks(
                            *block, to, run,
                            [&](std::int64_t i) {
                                for (std::size_t k = 0; k < N; ++k) x[k] = values[k][i];
                                valid_row(done + static_cast<std::uint64_t>(i));
                            },
                            p...);
                    },
                    values);
                if (null_seen) {
                    for (auto& o : outs) shape_detail::set_bits(o.words.data(), done, static_cast<std::uint64_t>(run));
                }
                for (std::size_t k = 0; k < N; ++k) cur[k].at += run;
                done += static_cast<std::uint64_t>(run);
                continue;
            }
        }
        for (std::int64_t i = 0; i < run; ++i) {
            const std::uint64_t row = done + static_cast<std::uint64_t>(i);
            bool valid = true;
            if (has_bitmap) {
                for (std::size_t k = 0; k < N; ++k) {
                    const ChunkView& v = *cur[k].chunk;
                    if (v.validity != nullptr) valid &= shape_detail::bit_set(v.validity, v.offset + cur[k].at + i);
                }
            }
            if (!valid) {
                for (auto& o : outs) o.set_null(row, rows);
                null_seen = true;
                continue;
            }
            for (std::size_t k = 0; k < N; ++k) x[k] = values[k][i];
            valid_row(row);
        }
        for (std::size_t k = 0; k < N; ++k) cur[k].at += run;
        done += static_cast<std::uint64_t>(run);
    }
    std::vector<Series> fields;
    fields.reserve(M);
    for (std::size_t j = 0; j < M; ++j) fields.push_back(outs[j].finish(field_names[j], rows));
    return struct_column(std::move(struct_name), inputs[0]->len, std::move(fields));
}

// Compute body of a zip-shape plug-in: inputs 0 .. N-1 taken as Float64, a
// fresh state `make(record, inputs)` whose `next` returns std::array<double, M>,
// and a Struct named `struct_name` with Float64 fields `field_names`.
template <std::size_t N, std::size_t M, class Make>
auto zip_plugin(const char* struct_name, std::array<const char*, M> field_names, Make make) {
    return [struct_name, field_names, make](const auto& record, const Inputs& in) -> Series {
        const ColumnRefs<N> columns = in.template float64_inputs<N>();
        auto state = make(record, columns);
        auto step = [&state](auto... x) { return state.next(x...); };
        if constexpr (has_next_run<decltype(state), N, M>) {
            return zip_shape<N, M>(struct_name, field_names, columns, step, &state);
        } else {
            return zip_shape<N, M>(struct_name, field_names, columns, step);
        }
    };
}

// The zip shape without the repetition of a one-row walk: a walk that ends
// before input 0 does fails with the shape-mismatch error, one row included.
// `make(record, inputs)` builds the state; `adapt(state.next(x...))` gives
// the row's M outputs as std::array<double, M>.
template <std::size_t N, std::size_t M, class Make, class Adapt>
auto strict_zip_plugin(const char* struct_name, std::array<const char*, M> field_names, Make make, Adapt adapt) {
    return [struct_name, field_names, make, adapt](const auto& record, const Inputs& in) -> Series {
        const ColumnRefs<N> columns = in.template float64_inputs<N>();
        auto state = make(record, columns);
        auto step = [&state, &adapt](auto... x) { return adapt(state.next(x...)); };
        Series s = [&] {
            if constexpr (has_next_run<decltype(state), N, M>) {
                return zip_shape<N, M>(struct_name, field_names, columns, step, &state);
            } else {
                return zip_shape<N, M>(struct_name, field_names, columns, step);
            }
        }();
        std::uint64_t walked = columns[0]->len;
        for (const Column* c : columns) walked = c->len < walked ? c->len : walked;
        if (walked != columns[0]->len) {
            raise_error(ErrorKind::ShapeMismatch, "expected struct fields to have given length. given = " +
                                                      std::to_string(columns[0]->len) +
                                                      ", field length = " + std::to_string(walked) + ".");
        }
        return s;
    };
}

// The literal output field of a struct of Float64 fields.
template <std::size_t M>
OutputField f64_struct_field(const char* name, const std::array<const char*, M>& field_names) {
    std::vector<OutputField> fields;
    fields.reserve(M);
    for (const char* f : field_names) fields.push_back(OutputField::float64(f));
    return OutputField::structure(name, std::move(fields));
}


// Compute body of a get-shape plug-in: inputs 0 .. N-1 taken as Float64 in
// position order (presence, then type), a fresh state `make(record, inputs)`,
// then the get shape with `step(state, x0, x1, ...)` as the row's step. A
// state stepped by `state_next` with Float64 outputs and a block step takes
// the runs without nulls in blocks (same rows).
// Where a get-shape plug-in takes its row count and result name from, and
// whether it counts its inputs before any type check.
struct GetLayout {
    std::size_t rows_input = 0;    // the input whose length is the row count
    bool count_first = false;      // every input must exist before input 0's type is checked
    bool name_from_input = false;  // the result column carries input 0's name
};
inline constexpr GetLayout plain_layout{};

// A step adaptor that returns the state's `next` as it is.
inline constexpr auto state_next = [](auto& state, auto... x) { return state.next(x...); };

namespace shape_detail {
// Whether a get-shape plug-in can hand its runs to the state's block step:
// the step adaptor is `state_next`, every output is Float64 and the state
// has the block step over its N inputs and M outputs.
template <class State, class Step, class Output, std::size_t N>
constexpr bool get_block_steppable() {
    using Types = typename Output::Types;
    constexpr std::size_t M = std::tuple_size_v<Types>;
    const bool all_f64 = []<std::size_t... J>(std::index_sequence<J...>) {
        return (std::is_same_v<std::tuple_element_t<J, Types>, double> && ...);
    }(std::make_index_sequence<M>{});
    return std::is_same_v<Step, std::remove_cvref_t<decltype(state_next)>> && all_f64 && has_next_run<State, N, M>;
}
}  // namespace shape_detail

template <std::size_t N, NullRule Rule, class Make, class Step, class Output, GetLayout Layout = plain_layout>
auto get_plugin(Make make, Step step, Output output) {
    static_assert(Layout.rows_input < N, "the row-count input is one of the inputs");
    return [make, step, output](const auto& record, const Inputs& in) -> Series {
        if constexpr (Layout.count_first) (void)in.at(N - 1);
        const ColumnRefs<N> columns = in.template float64_inputs<N>();
        auto state = make(record, columns);
        auto row_step = [&state, &step](auto... x) { return step(state, x...); };
        Series s = [&] {
            if constexpr (shape_detail::get_block_steppable<decltype(state), Step, Output, N>()) {
                return get_shape<N, Rule>(columns, output, row_step, Layout.rows_input, &state);
            } else {
                return get_shape<N, Rule>(columns, output, row_step, Layout.rows_input);
            }
        }();
        if constexpr (Layout.name_from_input) s.field.name = columns[0]->name();
        return s;
    };
}

}  // namespace trelvan

// Declares a get-shape plug-in from one table row: name, keyword record, number
// of Float64 inputs, null rule (a NullRule member), state maker (callable as
// MAKE(const KWARGS&, const ColumnRefs<N>&)), step adaptor (callable as
// STEP(state&, x0, ...)), output (column_output<T>(name),
// struct_output<T...>(name, {fields}) or nested_struct_output(name,
// struct_output..., ...)) and field choice (same_field, input_name_field or
// renamed_field(name)).
#define TRELVAN_DEFINE_GET_PLUGIN(NAME, KWARGS, N, RULE, MAKE, STEP, OUTPUT, FIELD)                        \
    TRELVAN_DEFINE_PLUGIN(NAME, KWARGS, (::trelvan::get_plugin<N, ::trelvan::NullRule::RULE>(MAKE, STEP, OUTPUT)), \
                          ::trelvan::get_field_rule(FIELD, OUTPUT,                                           \
                                                    +[] { return ::trelvan::planned_field(FIELD, OUTPUT); }))

// A get-shape plug-in with a layout (a GetLayout constant) placed after the
// null rule: its row-count input, input counting and result name.
#define TRELVAN_DEFINE_GET_PLUGIN_LAID_OUT(NAME, KWARGS, N, RULE, LAYOUT, MAKE, STEP, OUTPUT, FIELD)          \
    TRELVAN_DEFINE_PLUGIN(NAME, KWARGS,                                                                         \
                          (::trelvan::get_plugin<N, ::trelvan::NullRule::RULE, std::remove_cvref_t<decltype(MAKE)>,       \
                                                 std::remove_cvref_t<decltype(STEP)>,                     \
                                                 std::remove_cvref_t<decltype(OUTPUT)>, LAYOUT>(MAKE, STEP, OUTPUT)), \
                          ::trelvan::get_field_rule(FIELD, OUTPUT,                                              \
                                                    +[] { return ::trelvan::planned_field(FIELD, OUTPUT); }))
