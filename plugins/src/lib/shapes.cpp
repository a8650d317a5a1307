/*
 * Random row access over chunked columns, the validity and column builders, the struct assembler
 * and the whole-column collectors. F64Index and RowLocator store each chunk's first row and
 * remember the chunk of the previous read, so reads in row order skip the binary search. Builders
 * gather values and a word-packed validity bitmap and place both in a Series as buffers, validity
 * first and values second, with an empty validity buffer when no row is null. struct_column checks
 * field names and lengths, repeating one-row fields, before moving every field's type and data
 * into one Struct series.
 */
#include "plugins/src/lib/shapes.hpp"

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace trelvan {

// ---------------------------------------------------------------------------
// Random access.

F64Index::F64Index(const Column& c) : column(&c), len(c.len) {
    // starts holds the running sums of the chunk lengths; chunks of 3, 0 and 4 rows give {0, 3,
    // 3}.
    starts.reserve(c.views.size());
    std::uint64_t at = 0;
    for (const ChunkView& v : c.views) {
        starts.push_back(at);
        at += static_cast<std::uint64_t>(v.length);
    }
}

std::optional<double> F64Index::get(std::uint64_t i) const {
    if (i >= len) {
        throw PanicError("index: " + std::to_string(i) + " out of bounds for len: " + std::to_string(len));
    }
    const auto& views = column->views;
    std::size_t k = last;
    // Fast path: the remembered chunk still holds row i. Otherwise, with starts {0, 3, 3}, row 3
    // gives upper_bound index 3 and then k = 2, past the empty chunk 1; row 2 gives k = 0.
    if (!(k < views.size() && starts[k] <= i && i - starts[k] < static_cast<std::uint64_t>(views[k].length))) {
        // The last chunk whose first row is at or before i, skipping empty chunks.
        k = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), i) - starts.begin()) - 1;
        while (views[k].length == 0) --k;
        last = k;
    }
    const ChunkView& v = views[k];
    // The chunk may begin at an offset into its buffers; validity bit p is bit p & 7 of byte p >>
    // 3, least significant bit first.
    const std::int64_t p = v.offset + static_cast<std::int64_t>(i - starts[k]);
    if (v.validity != nullptr && ((v.validity[p >> 3] >> (p & 7)) & 1) == 0) return std::nullopt;
    return static_cast<const double*>(v.values)[p];
}

RowLocator::RowLocator(const Column& c) : column(&c), len(c.len) {
    starts.reserve(c.views.size());
    std::uint64_t at = 0;
    for (const ChunkView& v : c.views) {
        starts.push_back(at);
        at += static_cast<std::uint64_t>(v.length);
    }
}

// Same chunk search as F64Index::get, returning the chunk and the buffer position instead of a
// value.
const ChunkView& RowLocator::locate(std::uint64_t i, std::int64_t& position) const {
    if (i >= len) {
        throw PanicError("index: " + std::to_string(i) + " out of bounds for len: " + std::to_string(len));
    }
    const auto& views = column->views;
    std::size_t k = last;
    if (!(k < views.size() && starts[k] <= i && i - starts[k] < static_cast<std::uint64_t>(views[k].length))) {
        k = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), i) - starts.begin()) - 1;
        while (views[k].length == 0) --k;
        last = k;
    }
    position = views[k].offset + static_cast<std::int64_t>(i - starts[k]);
    return views[k];
}

// ---------------------------------------------------------------------------
// Builders.

Buffer ValidityBuilder::finish(std::int64_t& null_count) {
    // Flushes the partial last word; its unused high bits are still 0, so the popcount counts only
    // pushed rows.
    if (bit_ > 0) {
        words_.push_back(word_);
        set_bits_ += static_cast<std::uint64_t>(std::popcount(word_));
        word_ = 0;
        bit_ = 0;
    }
    // Rows pushed minus set bits; 70 pushes with two false give 68 set bits and a null_count of 2.
    null_count = static_cast<std::int64_t>(len_ - set_bits_);
    // With no null row the bitmap is dropped; bit_at below reads an empty buffer as every row
    // valid.
    if (null_count == 0) return Buffer{};
    return Buffer::from_vector(std::move(words_));
}

namespace {

// Buffer 0 is an empty validity buffer and buffer 1 the values; the null count is 0 because no row
// is null.
template <class T>
Series plain_column(std::string name, DtypeTag tag, std::vector<T>&& values) {
    Series s;
    s.field = OutputField{std::move(name), tag, {}};
    s.data.length = static_cast<std::int64_t>(values.size());
    s.data.null_count = 0;
    s.data.buffers.push_back(Buffer{});
    s.data.buffers.push_back(Buffer::from_vector(std::move(values)));
    return s;
}

}  // namespace

Series float64_column(std::string name, std::vector<double> values) {
    return plain_column(std::move(name), DtypeTag::Float64, std::move(values));
}

Series uint32_column(std::string name, std::vector<std::uint32_t> values) {
    return plain_column(std::move(name), DtypeTag::UInt32, std::move(values));
}

Series boolean_column(std::string name, const std::vector<bool>& values) {
    // (n + 63) / 64 words: 65 values take 2 words, value i at bit i & 63 of word i >> 6.
    std::vector<std::uint64_t> words((values.size() + 63) / 64, 0);
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i]) words[i >> 6] |= std::uint64_t{1} << (i & 63);
    }
    Series s;
    s.field = OutputField{std::move(name), DtypeTag::Boolean, {}};
    s.data.length = static_cast<std::int64_t>(values.size());
    s.data.buffers.push_back(Buffer{});
    s.data.buffers.push_back(Buffer::from_vector(std::move(words)));
    return s;
}

Series float64_from_optional(std::string name, const std::vector<std::optional<double>>& values) {
    Float64Builder b(values.size());
    for (const auto& v : values) b.push_opt(v);
    return b.finish(std::move(name));
}

ListF64Builder::ListF64Builder(std::string n, std::uint64_t rows, std::uint64_t values_capacity)
    : name(std::move(n)) {
    // offsets holds rows + 1 entries starting at 0; row r spans values[offsets[r], offsets[r +
    // 1]).
    offsets.reserve(static_cast<std::size_t>(rows) + 1);
    offsets.push_back(0);
    values.reserve(static_cast<std::size_t>(values_capacity));
    validity.reserve(rows);
}

void ListF64Builder::append(std::span<const double> row) {
    values.insert(values.end(), row.begin(), row.end());
    offsets.push_back(static_cast<std::int64_t>(values.size()));
    validity.push(true);
}

void ListF64Builder::append_null() {
    // A null row repeats the previous offset, so its span is empty.
    offsets.push_back(static_cast<std::int64_t>(values.size()));
    validity.push(false);
}

Series ListF64Builder::finish() {
    Series s;
    s.field = OutputField::list_f64(std::move(name));
    // One fewer than the offsets because of the leading 0.
    s.data.length = static_cast<std::int64_t>(offsets.size() - 1);
    Buffer bits = validity.finish(s.data.null_count);
    s.data.buffers.push_back(std::move(bits));
    s.data.buffers.push_back(Buffer::from_vector(std::move(offsets)));
    ArrayData child;
    child.length = static_cast<std::int64_t>(values.size());
    child.buffers.push_back(Buffer{});
    child.buffers.push_back(Buffer::from_vector(std::move(values)));
    s.data.children.push_back(std::move(child));
    return s;
}

FixedWidthListF64::FixedWidthListF64(std::string n, std::uint64_t r, std::uint64_t w)
    : name(std::move(n)), rows(r), width(w) {
    std::uint64_t cells = 0;
    // rows * width must fit in uint64, in a size_t byte count and in the int64 child length.
    if (mul_overflows(rows, width, &cells) || cells > std::numeric_limits<std::size_t>::max() / sizeof(double) ||
        cells > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        throw std::bad_alloc();
    }
    storage = pooled_storage(static_cast<std::size_t>(cells) * sizeof(double));
    // The pooled storage is uninitialised; the caller writes every row through row(i) before
    // finish.
    values = static_cast<double*>(const_cast<void*>(storage.data));
}

Series FixedWidthListF64::finish() {
    std::vector<std::int64_t> offsets(static_cast<std::size_t>(rows) + 1);
    // Offsets are multiples of width: rows 2 and width 3 give {0, 3, 6}.
    for (std::uint64_t i = 0; i <= rows; ++i) offsets[i] = static_cast<std::int64_t>(i * width);
    Series s;
    s.field = OutputField::list_f64(std::move(name));
    s.data.length = static_cast<std::int64_t>(rows);
    s.data.buffers.push_back(Buffer{});
    s.data.buffers.push_back(Buffer::from_vector(std::move(offsets)));
    ArrayData child;
    child.length = static_cast<std::int64_t>(rows * width);
    child.buffers.push_back(Buffer{});
    child.buffers.push_back(std::move(storage));
    s.data.children.push_back(std::move(child));
    return s;
}

namespace {

bool bit_at(const Buffer& b, std::int64_t i) {
    // An empty validity buffer means every row is valid.
    if (b.data == nullptr) return true;
    return ((static_cast<const std::uint8_t*>(b.data)[i >> 3] >> (i & 7)) & 1) != 0;
}

template <class T, DtypeTag Tag>
Series repeat_primitive(Series&& one, std::uint64_t length) {
    // The single row is valid when the series has no null or its validity bit 0 is set; memcpy
    // reads the first value slot whatever the buffer's pointer type.
    const bool valid = one.data.null_count == 0 || bit_at(one.data.buffers[0], 0);
    T value{};
    std::memcpy(&value, one.data.buffers[1].data, sizeof(T));
    PrimitiveBuilder<T, Tag> b(length);
    for (std::uint64_t i = 0; i < length; ++i) {
        if (valid) b.push(value);
        else b.push_null();
    }
    return b.finish(std::move(one.field.name));
}

// A one-row field repeated to `length` rows.
Series repeat_row(Series&& one, std::uint64_t length) {
    switch (one.field.dtype) {
        case DtypeTag::Float64: return repeat_primitive<double, DtypeTag::Float64>(std::move(one), length);
        case DtypeTag::Int32: return repeat_primitive<std::int32_t, DtypeTag::Int32>(std::move(one), length);
        case DtypeTag::UInt32: return repeat_primitive<std::uint32_t, DtypeTag::UInt32>(std::move(one), length);
        case DtypeTag::UInt64: return repeat_primitive<std::uint64_t, DtypeTag::UInt64>(std::move(one), length);
        case DtypeTag::Boolean: {
            // The repeated value is bit 0 of the values buffer.
            const bool value = bit_at(one.data.buffers[1], 0);
            return boolean_column(std::move(one.field.name), std::vector<bool>(length, value));
        }
        default: throw PanicError("a nested struct field cannot be repeated");
    }
}

}  // namespace

Series struct_column(std::string name, std::uint64_t length, std::vector<Series> fields) {
    std::unordered_set<std::string> names;
    for (const Series& f : fields) {
        // Every name is checked before any field is repeated, so a duplicate fails first.
        if (!names.insert(f.field.name).second) {
            raise_error(ErrorKind::Duplicate, "multiple fields with name '" + f.field.name + "' found");
        }
    }
    for (Series& f : fields) {
        // With length 5, a 5-row field is kept, a 1-row field is repeated to 5 rows and a 3-row
        // field raises the shape-mismatch error.
        if (f.len() == length) continue;
        if (f.len() == 1) {
            f = repeat_row(std::move(f), length);
            continue;
        }
        raise_error(ErrorKind::ShapeMismatch, "expected struct fields to have given length. given = " +
                                                  std::to_string(length) +
                                                  ", field length = " + std::to_string(f.len()) + ".");
    }
    Series s;
    s.field.name = std::move(name);
    s.field.dtype = DtypeTag::Struct;
    s.data.length = static_cast<std::int64_t>(length);
    s.data.null_count = 0;
    // The struct itself has no null row, so its validity buffer is empty.
    s.data.buffers.push_back(Buffer{});
    s.field.children.reserve(fields.size());
    s.data.children.reserve(fields.size());
    for (Series& f : fields) {
        s.field.children.push_back(std::move(f.field));
        s.data.children.push_back(std::move(f.data));
    }
    return s;
}

// ---------------------------------------------------------------------------
// Collectors.

namespace {

template <class T, class Walk>
std::vector<T> collect(Walk walk, T null_value) {
    std::vector<T> out;
    T value{};
    bool valid = false;
    // A walk with no row returns an empty vector without reserving.
    if (!walk.next(value, valid)) return out;
    const std::uint64_t rest = walk.len > 0 ? walk.len - 1 : 0;
    // Reserves the column's row count, at least 4 slots.
    out.reserve(static_cast<std::size_t>(std::max<std::uint64_t>(4, rest + 1)));
    do {
        out.push_back(valid ? value : null_value);
    } while (walk.next(value, valid));
    return out;
}

}  // namespace

std::vector<double> collect_f64_column(F64Walk walk) {
    // Null rows become quiet NaN, so a null and a NaN row look alike in the result.
    return collect<double>(walk, std::numeric_limits<double>::quiet_NaN());
}

std::vector<std::uint32_t> collect_u32_column(U32Walk walk) {
    // Null rows become 0, like a stored 0.
    return collect<std::uint32_t>(walk, 0u);
}

}  // namespace trelvan
