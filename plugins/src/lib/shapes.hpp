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
#include <tuple>
#include <utility>
#include <vector>

#include "core/src/utils/convert.hpp"
#include "plugins/src/lib/arrow.hpp"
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

// Row shape: walks the Float64 inputs in lock-step up to the shortest; a
// null row gives null and a NaN row NaN (the step is not called); otherwise
// the row's result is step(x0, x1, ...). One Float64 column named "".
template <std::size_t N, class Step>
Series row_shape(const ColumnRefs<N>& inputs, Step&& step) {
    static_assert(N >= 1, "the row shape needs an input");
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    if constexpr (N == 1) {
        // One input: chunk by chunk, without a per-row bitmap test where a
        // chunk has no null row.
        const Column& column = *inputs[0];
        Float64Builder out(column.len);
        for (const ChunkView& v : column.views) {
            if (v.length == 0) continue;
            const double* x = static_cast<const double*>(v.values) + v.offset;
            if (v.validity == nullptr) {
                const std::size_t at = out.values.size();
                out.values.resize(at + static_cast<std::size_t>(v.length));
                double* dst = out.values.data() + at;
                for (std::int64_t i = 0; i < v.length; ++i) {
                    const double xi = x[i];
                    dst[i] = std::isnan(xi) ? nan : step(xi);
                }
                out.validity.push_valid(static_cast<std::uint64_t>(v.length));
            } else {
                for (std::int64_t i = 0; i < v.length; ++i) {
                    const std::int64_t p = v.offset + i;
                    if (((v.validity[p >> 3] >> (p & 7)) & 1) == 0) out.push_null();
                    else out.push(std::isnan(x[i]) ? nan : step(x[i]));
                }
            }
        }
        return out.finish("");
    } else {
        std::uint64_t rows = 0;
        auto walks = shape_detail::open_walks(inputs, rows);
        Float64Builder out(rows);
        std::array<double, N> x{};
        bool any_null = false;
        while (shape_detail::next_row(walks, x, any_null)) {
            if (any_null) {
                out.push_null();
            } else if (shape_detail::any_nan(x)) {
                out.push(nan);
            } else {
                out.push(std::apply(step, x));
            }
        }
        return out.finish("");
    }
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
        return row_shape<N>(columns, [&state](auto... x) { return state.next(x...); });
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

// ---------------------------------------------------------------------------
// Zip shape.

// Walks the inputs as the row shape does; the step returns M doubles, one per
// output. A null row gives null in every output, a NaN row NaN. The result is
// a Struct named `struct_name` of the length of input 0, with the outputs as
// Float64 fields named `field_names`.
template <std::size_t N, std::size_t M, class Step>
Series zip_shape(std::string struct_name, const std::array<const char*, M>& field_names,
                 const ColumnRefs<N>& inputs, Step&& step) {
    static_assert(N >= 1, "the zip shape needs an input");
    std::uint64_t shortest = 0;
    auto walks = shape_detail::open_walks(inputs, shortest);
    const std::uint64_t rows = inputs[0]->len;
    std::array<Float64Builder, M> outs;
    for (auto& o : outs) o.reserve(rows);
    std::array<double, N> x{};
    bool any_null = false;
    while (shape_detail::next_row(walks, x, any_null)) {
        if (any_null) {
            for (auto& o : outs) o.push_null();
        } else if (shape_detail::any_nan(x)) {
            for (auto& o : outs) o.push(std::numeric_limits<double>::quiet_NaN());
        } else {
            const std::array<double, M> r = std::apply(step, x);
            for (std::size_t j = 0; j < M; ++j) outs[j].push(r[j]);
        }
    }
    std::vector<Series> fields;
    fields.reserve(M);
    for (std::size_t j = 0; j < M; ++j) fields.push_back(outs[j].finish(field_names[j]));
    return struct_column(std::move(struct_name), rows, std::move(fields));
}

// Compute body of a zip-shape plug-in: inputs 0 .. N-1 taken as Float64, a
// fresh state `make(record, inputs)` whose `next` returns std::array<double, M>,
// and a Struct named `struct_name` with Float64 fields `field_names`.
template <std::size_t N, std::size_t M, class Make>
auto zip_plugin(const char* struct_name, std::array<const char*, M> field_names, Make make) {
    return [struct_name, field_names, make](const auto& record, const Inputs& in) -> Series {
        const ColumnRefs<N> columns = in.template float64_inputs<N>();
        auto state = make(record, columns);
        return zip_shape<N, M>(struct_name, field_names, columns, [&state](auto... x) { return state.next(x...); });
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

}  // namespace trelvan

// Declares a row-shape plug-in: N Float64 inputs, a state made by MAKE
// (callable as MAKE(const KWARGS&, const ColumnRefs<N>&)), a Float64 column
// named "" and a derived Float64 output field.
#define TRELVAN_DEFINE_ROW_PLUGIN(NAME, KWARGS, N, MAKE) \
    TRELVAN_DEFINE_PLUGIN(NAME, KWARGS, ::trelvan::row_plugin<N>(MAKE), ::trelvan::derived_field(::trelvan::DtypeTag::Float64))
