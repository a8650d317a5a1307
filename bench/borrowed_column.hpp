// Input records for the plug-in benchmarks: one Float64 column over a
// borrowed buffer, handed over as a host hands it (the chunk's release does
// nothing to the values, the record's release frees only what it allocated).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "plugins/src/lib/arrow.hpp"

namespace bench {

struct BorrowedHolder {
    trelvan::ArrowSchema schema{};
    trelvan::ArrowArray array{};
    trelvan::ArrowArray* arrays[1]{};
    const void* buffers[2]{};
};

// The first `rows` values of `values`.
inline trelvan::ColumnExport borrowed_column(const double* values, std::size_t rows) {
    auto* h = new BorrowedHolder;
    h->schema.format = "g";
    h->schema.name = "x";
    h->schema.flags = 2;
    h->schema.release = [](trelvan::ArrowSchema* s) { s->release = nullptr; };
    h->buffers[0] = nullptr;
    h->buffers[1] = values;
    h->array.length = static_cast<std::int64_t>(rows);
    h->array.n_buffers = 2;
    h->array.buffers = h->buffers;
    h->array.release = [](trelvan::ArrowArray* a) { a->release = nullptr; };
    h->arrays[0] = &h->array;
    trelvan::ColumnExport r{};
    r.schema = &h->schema;
    r.arrays = h->arrays;
    r.count = 1;
    r.private_data = h;
    r.release = [](trelvan::ColumnExport* e) {
        delete static_cast<BorrowedHolder*>(e->private_data);
        e->release = nullptr;
    };
    return r;
}

inline trelvan::ColumnExport borrowed_column(const std::vector<double>& values) {
    return borrowed_column(values.data(), values.size());
}

}  // namespace bench
