/*
 * Moves columns across the Arrow C data interface in both directions. Import takes a foreign
 * column record (a schema plus chunk arrays), moves every chunk's release callback into an
 * OwnedArray, and reads the schema into an InputField with a display type name and a kind. Only
 * for plain Float64, UInt32 and Boolean columns does it also check each chunk into a ChunkView.
 * Export builds ArrowSchema and ArrowArray trees recursively, and each node's private_data holds a
 * heap holder that keeps names, buffer pointer arrays and children alive until its release
 * callback runs. On any failure, whatever was taken over is still released before an ImportError
 * or the original exception propagates.
 */
#include "plugins/src/lib/arrow.hpp"

#include <cstring>
#include <utility>

namespace trelvan {

namespace {

// Stands in for the data of an empty buffer: exported buffers other than the
// validity bitmap are never null.
alignas(64) const std::uint64_t kEmptyBuffer[8] = {};

// ---------------------------------------------------------------------------
// Type names of input schemas.

std::string time_unit_name(char unit) {
    // An unknown unit letter is shown as itself rather than rejected, so building a display name
    // never fails here.
    switch (unit) {
        case 's': return "s";
        case 'm': return "ms";
        case 'u': return "\xCE\xBCs";  // μs
        case 'n': return "ns";
        default: return std::string(1, unit);
    }
}

// The child of a list or fixed-size list schema.
const ArrowSchema& only_child(const ArrowSchema& schema) {
    // Throwing here ends the walk in type_display_name on a nested schema that lacks its child.
    if (schema.n_children < 1 || schema.children == nullptr || schema.children[0] == nullptr) {
        throw ImportError("nested schema without its child");
    }
    return *schema.children[0];
}

// Whether one of the schema's metadata keys marks an enumeration. The
// metadata is a count, then per entry a key and a value, each a 32-bit length
// and its bytes.
bool has_enum_key(const char* metadata) {
    if (metadata == nullptr) return false;
    auto read_i32 = [](const char* p) {
        std::int32_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    };
    // Only the first 64 entries are looked at, and a negative key or value length ends the search
    // with false; the match is by substring in one of two cases, so a key like "x-enum-values"
    // counts but "Enum" does not.
    const char* p = metadata;
    const std::int32_t count = read_i32(p);
    p += 4;
    for (std::int32_t i = 0; i < count && i < 64; ++i) {
        const std::int32_t key_len = read_i32(p);
        if (key_len < 0) return false;
        p += 4;
        const std::string key(p, static_cast<std::size_t>(key_len));
        p += key_len;
        if (key.find("ENUM") != std::string::npos || key.find("enum") != std::string::npos) return true;
        const std::int32_t value_len = read_i32(p);
        if (value_len < 0) return false;
        p += 4 + value_len;
    }
    return false;
}

// The display name of a schema that is not a list or fixed-size list.
std::string leaf_type_name(const ArrowSchema& schema) {
    // The dictionary check comes first, so a dictionary-encoded schema shows as enum or cat
    // whatever its format.
    if (schema.dictionary != nullptr) return has_enum_key(schema.metadata) ? "enum" : "cat";
    const std::string f = schema.format;
    if (f.size() == 1) {
        switch (f[0]) {
            case 'n': return "null";
            case 'b': return "bool";
            case 'c': return "i8";
            case 'C': return "u8";
            case 's': return "i16";
            case 'S': return "u16";
            case 'i': return "i32";
            case 'I': return "u32";
            case 'l': return "i64";
            case 'L': return "u64";
            case 'e': return "f16";
            case 'f': return "f32";
            case 'g': return "f64";
            case 'z': case 'Z': return "binary";
            case 'u': case 'U': return "str";
            default: break;
        }
    }
    if (f == "vu") return "str";
    if (f == "_pli128") return "i128";
    if (f == "vz") return "binary";
    if (f == "tdD" || f == "tdm") return "date";
    if (f.size() == 3 && f.compare(0, 2, "tt") == 0) return "time";
    // Example: "tsu:UTC" gives f[2] = 'u', so "datetime[μs"; the size 7 is above 4 and f[3] is
    // ':', so ", UTC" is added, giving "datetime[μs, UTC]". "tsn:" has size 4 and gives
    // "datetime[ns]".
    if (f.size() >= 3 && f.compare(0, 2, "ts") == 0) {
        std::string name = "datetime[" + time_unit_name(f[2]);
        if (f.size() > 4 && f[3] == ':') name += ", " + f.substr(4);
        return name + "]";
    }
    if (f.size() == 3 && f.compare(0, 2, "tD") == 0) return "duration[" + time_unit_name(f[2]) + "]";
    // Example: "d:38,10" becomes "decimal[38,10]". A format shorter than two characters simply
    // compares unequal here.
    if (f.compare(0, 2, "d:") == 0) return "decimal[" + f.substr(2) + "]";
    if (f == "+s") return "struct[" + std::to_string(schema.n_children) + "]";
    if (f.compare(0, 2, "w:") == 0) return "binary";
    // Any format not recognised above is shown raw instead of failing.
    return f;
}

// Large lists and list views count as lists as well; fixed-size lists ("+w:") are handled
// separately by the caller.
bool is_list_format(const char* f) {
    return std::strcmp(f, "+l") == 0 || std::strcmp(f, "+L") == 0 || std::strcmp(f, "+vl") == 0 ||
           std::strcmp(f, "+vL") == 0;
}

}  // namespace

// A walk down the children of a foreign schema, one level per step, with no
// recursion: nesting of any depth (or a cycle) cannot exhaust the stack, and
// levels past kMaxSchemaDepth are not looked at.
std::string type_display_name(const ArrowSchema& schema) {
    std::string name;
    // Each wrapping level pushes its closing text, and the texts are appended in reverse after the
    // walk so the brackets nest properly.
    std::vector<std::string> closers;  // innermost last
    const ArrowSchema* level = &schema;
    // Example: "+l" whose child is "+w:3" whose child is "g" gives "list[", then "array[", then
    // "f64", and the closers ", 3]" and "]" finish it as "list[array[f64, 3]]".
    for (std::size_t depth = 0;; ++depth) {
        // At the cap the brackets already opened are still closed, e.g. "list[list[...]]".
        if (depth == kMaxSchemaDepth) {
            name += "...";
            break;
        }
        if (level->format == nullptr) throw ImportError("schema without a format");
        const char* f = level->format;
        // A dictionary-encoded list is treated as a leaf and so shows as enum or cat.
        if (level->dictionary == nullptr && is_list_format(f)) {
            name += "list[";
            closers.emplace_back("]");
        } else if (level->dictionary == nullptr && std::strncmp(f, "+w:", 3) == 0) {
            name += "array[";
            closers.push_back(std::string(", ") + (f + 3) + "]");
        } else {
            name += leaf_type_name(*level);
            break;
        }
        level = &only_child(*level);
    }
    for (auto it = closers.rbegin(); it != closers.rend(); ++it) name += *it;
    return name;
}

// Only non-dictionary schemas with the exact formats "g", "I" and "b" get a specific kind; any
// other keeps the kind an InputField starts with.
InputField read_field(const ArrowSchema* schema) {
    if (schema == nullptr) throw ImportError("null schema");
    if (schema->format == nullptr) throw ImportError("schema without a format");
    InputField field;
    field.name = schema->name != nullptr ? schema->name : "";
    field.type_name = type_display_name(*schema);
    if (schema->dictionary == nullptr) {
        if (std::strcmp(schema->format, "g") == 0) field.kind = InputKind::Float64;
        else if (std::strcmp(schema->format, "I") == 0) field.kind = InputKind::UInt32;
        else if (std::strcmp(schema->format, "b") == 0) field.kind = InputKind::Boolean;
    }
    return field;
}

// ---------------------------------------------------------------------------
// Owned input arrays.

OwnedArray::OwnedArray(ArrowArray* source) {
    // Follows the C data interface's move: copying the struct and nulling the source's release
    // leaves ownership here alone.
    if (source == nullptr) throw ImportError("null array record");
    array = *source;
    source->release = nullptr;  // moved: the producer's holder no longer owns it
    // The source is marked released before this check, so it reads as released even when it
    // already was.
    if (array.release == nullptr) throw ImportError("array record already released");
}

OwnedArray& OwnedArray::operator=(OwnedArray&& other) noexcept {
    if (this != &other) {
        reset();
        array = other.array;
        other.array.release = nullptr;
    }
    return *this;
}

// Nulling release after the call makes a second reset do nothing.
void OwnedArray::reset() noexcept {
    if (array.release != nullptr) {
        array.release(&array);
        array.release = nullptr;
    }
}

namespace {

// Checks the layout of a chunk of a primitive or Boolean column and returns
// its view.
ChunkView view_chunk(const ArrowArray& a) {
    if (a.length < 0 || a.offset < 0) throw ImportError("negative length or offset");
    std::int64_t end = 0;
    // Only the overflow of offset plus length matters; the sum itself is not used.
    if (__builtin_add_overflow(a.length, a.offset, &end)) throw ImportError("chunk too long");
    // A primitive or Boolean chunk has exactly two buffers, validity then values.
    if (a.n_buffers != 2 || a.buffers == nullptr) throw ImportError("unexpected buffers");
    ChunkView v;
    v.values = a.buffers[1];
    v.offset = a.offset;
    v.length = a.length;
    // A null count of zero drops the bitmap even when one is supplied; any other count, including
    // -1 for unknown, keeps buffers[0], which may itself be null.
    v.validity = a.null_count == 0 ? nullptr : static_cast<const std::uint8_t*>(a.buffers[0]);
    // An empty chunk may have no values buffer.
    if (v.values == nullptr && a.length > 0) throw ImportError("missing values buffer");
    return v;
}

}  // namespace

Column import_column(ColumnExport* record) {
    if (record == nullptr) throw ImportError("null column record");
    Column column;
    bool readable = true;
    // Take over every chunk first, so that none is lost when the record goes.
    if (record->count > 0 && record->arrays == nullptr) {
        readable = false;
    } else {
        try {
            // Reserving up front keeps the emplace_back below from throwing after a chunk has
            // already been moved.
            column.chunks.reserve(record->count);
        } catch (...) {
            readable = false;
        }
        // Taking over stops at the first null or already released chunk; the loop below frees
        // those after it.
        for (std::size_t i = 0; readable && i < record->count; ++i) {
            ArrowArray* source = record->arrays[i];
            if (source == nullptr || source->release == nullptr) {
                readable = false;
                break;
            }
            column.chunks.emplace_back(source);  // reserved: cannot throw
        }
        // After a failure, the remaining chunks are still taken over and freed.
        if (!readable && record->arrays != nullptr) {
            for (std::size_t i = column.chunks.size(); i < record->count; ++i) {
                ArrowArray* source = record->arrays[i];
                if (source == nullptr || source->release == nullptr) continue;
                ArrowArray moved = *source;
                source->release = nullptr;
                moved.release(&moved);
            }
        }
    }
    bool ok = readable;
    if (ok) {
        try {
            column.field = read_field(record->schema);
            // For other kinds, only the lengths are summed, and negative lengths count as zero.
            if (column.field.kind != InputKind::Other) {
                column.views.reserve(column.chunks.size());
                std::uint64_t total = 0;
                for (const OwnedArray& chunk : column.chunks) {
                    ChunkView v = view_chunk(chunk.array);
                    if (__builtin_add_overflow(total, static_cast<std::uint64_t>(v.length), &total)) {
                        throw ImportError("column too long");
                    }
                    column.views.push_back(v);
                }
                column.len = total;
            } else {
                std::uint64_t total = 0;
                for (const OwnedArray& chunk : column.chunks) {
                    if (chunk.array.length > 0) total += static_cast<std::uint64_t>(chunk.array.length);
                }
                column.len = total;
            }
        } catch (...) {
            ok = false;
        }
    }
    // The record is released whether or not the import succeeded, and only after every chunk has
    // been moved out of it.
    if (record->release != nullptr) record->release(record);
    // Failures in the schema or in any chunk are all reported with this one message.
    if (!ok) throw ImportError("input column cannot be imported");
    return column;
}

std::vector<Column> import_input_columns(ColumnExport* records, std::size_t count) {
    std::vector<Column> columns;
    bool failed = false;
    try {
        columns.reserve(count);
    } catch (...) {
        failed = true;
    }
    for (std::size_t i = 0; i < count; ++i) {
        // A null record list makes the final check throw whenever count is above zero.
        if (records == nullptr) break;
        // After a failure, the remaining records still go through import_column so that each is
        // released; the results are discarded.
        if (failed) {
            // Consume the record without keeping it.
            try {
                (void)import_column(&records[i]);
            } catch (...) {
            }
            continue;
        }
        try {
            columns.push_back(import_column(&records[i]));
        } catch (...) {
            failed = true;
        }
    }
    if (failed || (records == nullptr && count > 0)) throw ImportError("input columns cannot be imported");
    return columns;
}

// ---------------------------------------------------------------------------
// Export of schemas.

OutputField OutputField::list_f64(std::string name) {
    // A large-list field whose single float64 child is named "item".
    OutputField f{std::move(name), DtypeTag::List, {}};
    f.children.push_back(OutputField::float64("item"));
    return f;
}

namespace {

const char* format_of(DtypeTag tag) {
    switch (tag) {
        case DtypeTag::Boolean: return "b";
        case DtypeTag::UInt32: return "I";
        case DtypeTag::UInt64: return "L";
        case DtypeTag::Int32: return "i";
        case DtypeTag::Float64: return "g";
        // "+L" is the Arrow large list, with 64-bit offsets.
        case DtypeTag::List: return "+L";
        case DtypeTag::Struct: return "+s";
    }
    // Reached only for a tag value outside the enumeration.
    throw std::logic_error("unknown data type");
}

// child_ptrs points into children, so children must not be resized once those pointers are taken.
struct SchemaHolder {
    std::string name;
    std::vector<ArrowSchema> children;
    std::vector<ArrowSchema*> child_ptrs;
};

// Children are released before their holder is deleted, and nulling release marks the schema as
// released.
void release_schema(ArrowSchema* schema) {
    if (schema == nullptr || schema->release == nullptr) return;
    auto* holder = static_cast<SchemaHolder*>(schema->private_data);
    for (ArrowSchema& child : holder->children) {
        if (child.release != nullptr) child.release(&child);
    }
    delete holder;
    schema->release = nullptr;
    schema->private_data = nullptr;
}

}  // namespace

// Each child is exported recursively; if one throws, those already exported are released and the
// holder is freed by its unique_ptr, so *out is written only on success.
void export_schema(const OutputField& field, ArrowSchema* out) {
    auto holder = std::make_unique<SchemaHolder>();
    holder->name = field.name;
    holder->children.resize(field.children.size());
    holder->child_ptrs.resize(field.children.size());
    std::size_t done = 0;
    try {
        for (; done < field.children.size(); ++done) {
            export_schema(field.children[done], &holder->children[done]);
            holder->child_ptrs[done] = &holder->children[done];
        }
    } catch (...) {
        for (std::size_t i = 0; i < done; ++i) release_schema(&holder->children[i]);
        throw;
    }
    ArrowSchema s{};
    s.format = format_of(field.dtype);
    s.name = holder->name.c_str();
    s.metadata = nullptr;
    // Every exported field is marked nullable.
    s.flags = kArrowFlagNullable;
    s.n_children = static_cast<std::int64_t>(field.children.size());
    s.children = holder->child_ptrs.empty() ? nullptr : holder->child_ptrs.data();
    s.dictionary = nullptr;
    s.release = &release_schema;
    // Ownership of the holder passes to the schema's release callback here.
    s.private_data = holder.release();
    *out = s;
}

// ---------------------------------------------------------------------------
// Export of arrays.

namespace {

// data keeps the exported buffers alive for as long as the consumer holds the array.
struct ArrayHolder {
    ArrayData data;
    std::vector<const void*> buffer_ptrs;
    std::vector<ArrowArray> children;
    std::vector<ArrowArray*> child_ptrs;
};

void release_array(ArrowArray* array) {
    if (array == nullptr || array->release == nullptr) return;
    auto* holder = static_cast<ArrayHolder*>(array->private_data);
    for (ArrowArray& child : holder->children) {
        if (child.release != nullptr) child.release(&child);
    }
    delete holder;
    array->release = nullptr;
    array->private_data = nullptr;
}

}  // namespace

void export_array(ArrayData&& data, const OutputField& field, ArrowArray* out) {
    if (data.children.size() != field.children.size()) throw std::logic_error("array children do not match the field");
    auto holder = std::make_unique<ArrayHolder>();
    holder->buffer_ptrs.resize(data.buffers.size());
    for (std::size_t i = 0; i < data.buffers.size(); ++i) {
        const void* p = data.buffers[i].data;
        // Example: an empty values buffer with null data is exported as kEmptyBuffer, while a null
        // validity bitmap (index 0) stays null.
        if (p == nullptr && i > 0) p = kEmptyBuffer;  // only the validity may be null
        holder->buffer_ptrs[i] = p;
    }
    holder->children.resize(data.children.size());
    holder->child_ptrs.resize(data.children.size());
    std::size_t done = 0;
    try {
        for (; done < data.children.size(); ++done) {
            // Each child's data is moved into its own exported array, which from then on owns it.
            export_array(std::move(data.children[done]), field.children[done], &holder->children[done]);
            holder->child_ptrs[done] = &holder->children[done];
        }
    } catch (...) {
        // Children exported before the failure are released; data's remaining children stay with
        // the caller's moved-from object.
        for (std::size_t i = 0; i < done; ++i) release_array(&holder->children[i]);
        throw;
    }
    ArrowArray a{};
    a.length = data.length;
    a.null_count = data.null_count;
    a.offset = 0;
    a.n_buffers = static_cast<std::int64_t>(data.buffers.size());
    a.n_children = static_cast<std::int64_t>(data.children.size());
    a.buffers = holder->buffer_ptrs.empty() ? nullptr : holder->buffer_ptrs.data();
    a.children = holder->child_ptrs.empty() ? nullptr : holder->child_ptrs.data();
    a.dictionary = nullptr;
    a.release = &release_array;
    // The children's data has already moved into their own arrays, so only the top-level data goes
    // to this holder.
    data.children.clear();
    holder->data = std::move(data);
    a.private_data = holder.release();
    *out = a;
}

namespace {

struct ColumnHolder {
    // The ArrowArray structs are heap-allocated so their addresses stay fixed after arrays.data()
    // is handed out.
    std::vector<ArrowArray*> arrays;  // holders of the chunk records
    ArrowSchema* schema = nullptr;
};

// Frees the holders of the chunk records (whose contents the consumer has
// taken over), the schema and the bookkeeping.
void release_column(ColumnExport* record) {
    if (record == nullptr || record->release == nullptr) return;
    auto* holder = static_cast<ColumnHolder*>(record->private_data);
    for (ArrowArray* array : holder->arrays) delete array;
    // Release is nulled before the schema is freed, marking the record released.
    record->release = nullptr;
    if (holder->schema != nullptr) {
        if (holder->schema->release != nullptr) holder->schema->release(holder->schema);
        delete holder->schema;
    }
    delete holder;
    record->private_data = nullptr;
}

}  // namespace

ColumnExport export_column(Series&& series) {
    auto holder = std::make_unique<ColumnHolder>();
    auto schema = std::make_unique<ArrowSchema>();
    auto array = std::make_unique<ArrowArray>();
    // Reserving first keeps the push_back below from throwing after the array's ownership has left
    // its unique_ptr.
    holder->arrays.reserve(1);
    export_schema(series.field, schema.get());
    try {
        export_array(std::move(series.data), series.field, array.get());
    } catch (...) {
        // If the array export fails, the schema already exported is released, and the unique_ptrs
        // free the structs and the holder.
        schema->release(schema.get());
        throw;
    }
    holder->schema = schema.release();
    holder->arrays.push_back(array.release());  // reserved: cannot throw
    ColumnExport record{};
    record.schema = holder->schema;
    // arrays points into the holder's vector, which stays in place until release_column runs.
    record.arrays = holder->arrays.data();
    record.count = holder->arrays.size();
    record.release = &release_column;
    record.private_data = holder.release();
    return record;
}

}  // namespace trelvan
