// Test-side producer and consumer of column records: builds input columns the
// way a host hands them over (sliced, in chunks, with validity bitmaps) and
// reads result columns the way a host takes them over.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "plugins/src/lib/arrow.hpp"

namespace fixture {

using trelvan::ArrowArray;
using trelvan::ArrowSchema;
using trelvan::ColumnExport;

using Row = std::optional<double>;
// A plug-in's compute entry: inputs, input count, keyword bytes, result slot.
using Entry = void (*)(ColumnExport*, std::size_t, const std::uint8_t*, std::size_t, ColumnExport*);
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Release counters shared by every record a test produces.
struct Counters {
    int records = 0;
    int arrays = 0;
    int schemas = 0;
};

struct ChunkData {
    std::vector<std::uint8_t> values;
    std::vector<std::uint8_t> validity;
    std::vector<const void*> buffers;
    Counters* counters;
};

inline void release_chunk(ArrowArray* a) {
    auto* d = static_cast<ChunkData*>(a->private_data);
    d->counters->arrays += 1;
    delete d;
    a->release = nullptr;
}

struct SchemaData {
    std::string name;
    std::string format;
    Counters* counters;
};

inline void release_test_schema(ArrowSchema* s) {
    auto* d = static_cast<SchemaData*>(s->private_data);
    d->counters->schemas += 1;
    delete d;
    s->release = nullptr;
}

struct RecordData {
    std::vector<ArrowArray*> holders;
    ArrowSchema* schema;
    Counters* counters;
    bool owns_chunks = false;  // a record never taken over frees its chunks too
};

// Frees the chunk holders without their contents (taken over by the consumer).
inline void release_record(ColumnExport* r) {
    auto* d = static_cast<RecordData*>(r->private_data);
    d->counters->records += 1;
    for (ArrowArray* h : d->holders) {
        if (d->owns_chunks && h->release != nullptr) h->release(h);
        delete h;
    }
    if (d->schema->release != nullptr) d->schema->release(d->schema);
    delete d->schema;
    delete d;
    r->release = nullptr;
}

inline ArrowSchema* make_schema(const std::string& name, const std::string& format, Counters& c) {
    auto* d = new SchemaData{name, format, &c};
    auto* s = new ArrowSchema{};
    s->format = d->format.c_str();
    s->name = d->name.c_str();
    s->flags = trelvan::kArrowFlagNullable;
    s->release = &release_test_schema;
    s->private_data = d;
    return s;
}

// A chunk of `length` rows starting `offset` rows into its buffers. Values
// are element bytes; `valid` per buffer row (empty: no bitmap).
inline ArrowArray* make_chunk(std::vector<std::uint8_t> values, const std::vector<bool>& valid, std::int64_t offset,
                              std::int64_t length, std::int64_t null_count, Counters& c) {
    auto* d = new ChunkData{std::move(values), {}, {}, &c};
    if (!valid.empty()) {
        d->validity.assign((valid.size() + 7) / 8, 0);
        for (std::size_t i = 0; i < valid.size(); ++i) {
            if (valid[i]) d->validity[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
        }
    }
    d->buffers = {d->validity.empty() ? nullptr : d->validity.data(), d->values.data()};
    auto* a = new ArrowArray{};
    a->length = length;
    a->null_count = null_count;
    a->offset = offset;
    a->n_buffers = 2;
    a->buffers = d->buffers.data();
    a->release = &release_chunk;
    a->private_data = d;
    return a;
}

inline ColumnExport make_record(ArrowSchema* schema, std::vector<ArrowArray*> chunks, Counters& c) {
    auto* d = new RecordData{std::move(chunks), schema, &c};
    ColumnExport r{};
    r.schema = schema;
    r.arrays = d->holders.data();
    r.count = d->holders.size();
    r.release = &release_record;
    r.private_data = d;
    return r;
}

// A Float64 column of `rows` (nullopt: null) in chunks of the given sizes
// (one chunk when empty); every chunk is a slice `offset` rows into buffers
// that hold junk rows around it. `unknown_nulls` gives null_count -1.
inline ColumnExport f64_column(const std::string& name, const std::vector<Row>& rows, Counters& c,
                               std::vector<std::size_t> chunk_sizes = {}, std::int64_t offset = 0,
                               bool unknown_nulls = false) {
    if (chunk_sizes.empty()) chunk_sizes.push_back(rows.size());
    std::vector<ArrowArray*> chunks;
    std::size_t at = 0;
    for (std::size_t size : chunk_sizes) {
        const std::size_t total = static_cast<std::size_t>(offset) + size + 3;
        std::vector<double> values(total, -12345.0);
        std::vector<bool> valid(total, false);
        bool has_null = false;
        for (std::size_t i = 0; i < size; ++i) {
            const Row& r = rows[at + i];
            values[static_cast<std::size_t>(offset) + i] = r ? *r : 99.0;
            valid[static_cast<std::size_t>(offset) + i] = r.has_value();
            has_null |= !r.has_value();
        }
        std::int64_t nulls = 0;
        for (std::size_t i = 0; i < size; ++i) nulls += rows[at + i].has_value() ? 0 : 1;
        std::vector<std::uint8_t> bytes(total * sizeof(double));
        std::memcpy(bytes.data(), values.data(), bytes.size());
        if (!has_null && !unknown_nulls) valid.clear();
        chunks.push_back(make_chunk(std::move(bytes), valid, offset, static_cast<std::int64_t>(size),
                                    unknown_nulls ? -1 : nulls, c));
        at += size;
    }
    return make_record(make_schema(name, "g", c), std::move(chunks), c);
}

// A column of another type (its values are never read by the plug-ins).
inline ColumnExport other_column(const std::string& name, const std::string& format, std::size_t rows, Counters& c) {
    std::vector<std::uint8_t> bytes(rows * 8 + 8, 0);
    return make_record(make_schema(name, format, c),
                       {make_chunk(std::move(bytes), {}, 0, static_cast<std::int64_t>(rows), 0, c)}, c);
}

// A random walk of `n` rows around 100 with about 3% null and 2% NaN rows.
inline std::vector<Row> random_rows(std::mt19937_64& rng, std::size_t n) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<Row> rows;
    double p = 100.0;
    for (std::size_t i = 0; i < n; ++i) {
        p += u(rng) - 0.5;
        const double r = u(rng);
        if (r < 0.03) rows.push_back(std::nullopt);
        else if (r < 0.05) rows.push_back(kNaN);
        else rows.push_back(p + u(rng));
    }
    return rows;
}

// ---------------------------------------------------------------------------
// Consumer side.

struct Taken {
    std::string name;
    std::string format;
    std::vector<Row> rows;          // primitive columns, as doubles
    std::vector<Taken> children;    // struct fields
    std::int64_t null_count = 0;
    bool has_bitmap = false;
};

inline Taken read_array(const ArrowSchema& s, const ArrowArray& a) {
    Taken t;
    t.name = s.name;
    t.format = s.format;
    t.null_count = a.null_count;
    const auto* bits = static_cast<const std::uint8_t*>(a.buffers[0]);
    t.has_bitmap = bits != nullptr;
    auto valid = [&](std::int64_t i) {
        std::int64_t p = a.offset + i;
        return bits == nullptr || ((bits[p >> 3] >> (p & 7)) & 1) != 0;
    };
    if (t.format == "+s") {
        for (std::int64_t k = 0; k < s.n_children; ++k) t.children.push_back(read_array(*s.children[k], *a.children[k]));
        t.rows.resize(static_cast<std::size_t>(a.length), 0.0);
        return t;
    }
    for (std::int64_t i = 0; i < a.length; ++i) {
        const std::int64_t p = a.offset + i;
        if (!valid(i)) {
            t.rows.push_back(std::nullopt);
            continue;
        }
        if (t.format == "g") t.rows.push_back(static_cast<const double*>(a.buffers[1])[p]);
        else if (t.format == "i") t.rows.push_back(static_cast<const std::int32_t*>(a.buffers[1])[p]);
        else if (t.format == "I") t.rows.push_back(static_cast<const std::uint32_t*>(a.buffers[1])[p]);
        else if (t.format == "L") t.rows.push_back(static_cast<double>(static_cast<const std::uint64_t*>(a.buffers[1])[p]));
        else if (t.format == "b") t.rows.push_back(((static_cast<const std::uint8_t*>(a.buffers[1])[p >> 3] >> (p & 7)) & 1) ? 1.0 : 0.0);
        else t.rows.push_back(std::nullopt);
    }
    return t;
}

// Takes the result over as a host does: moves the chunk out, releases the
// record, reads the chunk and releases it.
inline Taken take(ColumnExport& slot) {
    ArrowArray a = *slot.arrays[0];
    slot.arrays[0]->release = nullptr;
    Taken t = read_array(*slot.schema, a);
    slot.release(&slot);
    a.release(&a);
    return t;
}

// Bitwise equality of rows (NaN equals NaN, nulls equal nulls).
inline bool same_rows(const std::vector<Row>& a, const std::vector<Row>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].has_value() != b[i].has_value()) return false;
        if (!a[i]) continue;
        if (std::isnan(*a[i]) && std::isnan(*b[i])) continue;
        if (std::memcmp(&*a[i], &*b[i], sizeof(double)) != 0) return false;
    }
    return true;
}

}  // namespace fixture

// Declares the compute entry a plug-in library exports under NAME.
#define FIXTURE_DECLARE_ENTRY(NAME)                                                                      \
    extern "C" void _polars_plugin_##NAME(trelvan::ColumnExport*, std::size_t, const std::uint8_t*,     \
                                          std::size_t, trelvan::ColumnExport*);
