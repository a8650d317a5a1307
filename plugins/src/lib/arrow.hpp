// Arrow C data interface records, the column record that crosses the plug-in
// boundary, and the import and export of columns (no Arrow library is used).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace trelvan {

// ---------------------------------------------------------------------------
// Arrow C data interface records (layout fixed by the interface).

struct ArrowSchema {
    const char* format;
    const char* name;
    const char* metadata;
    std::int64_t flags;
    std::int64_t n_children;
    ArrowSchema** children;
    ArrowSchema* dictionary;
    void (*release)(ArrowSchema*);
    void* private_data;
};

struct ArrowArray {
    std::int64_t length;
    std::int64_t null_count;
    std::int64_t offset;
    std::int64_t n_buffers;
    std::int64_t n_children;
    const void** buffers;
    ArrowArray** children;
    ArrowArray* dictionary;
    void (*release)(ArrowArray*);
    void* private_data;
};

static_assert(sizeof(ArrowSchema) == 72, "ArrowSchema layout");
static_assert(sizeof(ArrowArray) == 80, "ArrowArray layout");

inline constexpr std::int64_t kArrowFlagNullable = 2;

// One column crossing the boundary: its field schema and its chunks.
struct ColumnExport {
    ArrowSchema* schema;
    ArrowArray** arrays;
    std::size_t count;
    void (*release)(ColumnExport*);
    void* private_data;
};

static_assert(sizeof(ColumnExport) == 40, "ColumnExport stride");

// ---------------------------------------------------------------------------
// Failures of the column layer.

// A record that cannot be read or imported: an unexpected failure of the call.
struct ImportError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// ---------------------------------------------------------------------------
// Output fields (the data types that the plug-ins produce).

// The columnar library's data-type numbers used by the plug-ins.
enum class DtypeTag : std::uint8_t {
    Boolean = 0,
    UInt32 = 3,
    UInt64 = 4,
    Int32 = 7,
    Float64 = 11,
    List = 19,
    Struct = 21,
};

// A field: name and data type. A List carries its element field as its one
// child (always Float64 here); a Struct carries its fields in order.
struct OutputField {
    std::string name;
    DtypeTag dtype = DtypeTag::Float64;
    std::vector<OutputField> children;

    static OutputField float64(std::string name) { return {std::move(name), DtypeTag::Float64, {}}; }
    static OutputField list_f64(std::string name);
    static OutputField structure(std::string name, std::vector<OutputField> fields) {
        return {std::move(name), DtypeTag::Struct, std::move(fields)};
    }
};

// Writes `field` as a schema record with its own release callback.
void export_schema(const OutputField& field, ArrowSchema* out);

// ---------------------------------------------------------------------------
// Input fields and columns.

// The kinds of input that the plug-ins can read; every other type is known
// only by its display name.
enum class InputKind : std::uint8_t { Float64, UInt32, Boolean, Other };

// An input field read from a schema record (borrowed, never released).
struct InputField {
    std::string name;
    InputKind kind = InputKind::Other;
    std::string type_name;  // the type as the columnar library displays it ("f64", "i64", ...)
};

// Reads the field of a schema record; throws ImportError when it cannot be read.
InputField read_field(const ArrowSchema* schema);

// Nesting levels of a foreign schema that are walked; a type nested deeper
// (the columnar library builds none) shows "..." in place of the rest.
inline constexpr std::size_t kMaxSchemaDepth = 4096;

// The display name of a schema's data type ("i64", "str", "list[f64]", ...).
std::string type_display_name(const ArrowSchema& schema);

// An ArrowArray taken over from its producer; released once on destruction.
struct OwnedArray {
    ArrowArray array{};

    OwnedArray() = default;
    explicit OwnedArray(ArrowArray* source);  // moves the record out of `source`
    OwnedArray(const OwnedArray&) = delete;
    OwnedArray& operator=(const OwnedArray&) = delete;
    OwnedArray(OwnedArray&& other) noexcept : array(other.array) { other.array.release = nullptr; }
    OwnedArray& operator=(OwnedArray&& other) noexcept;
    ~OwnedArray() { reset(); }
    void reset() noexcept;
};

// A primitive chunk read in place: values, validity and the chunk's offset.
struct ChunkView {
    const void* values = nullptr;        // first element of the buffer (before the offset)
    const std::uint8_t* validity = nullptr;  // null: every row valid
    std::int64_t offset = 0;
    std::int64_t length = 0;
};

// An imported input column: its field and its chunks, in row order.
struct Column {
    InputField field;
    std::vector<OwnedArray> chunks;
    std::vector<ChunkView> views;  // one per chunk for Float64, UInt32 and Boolean columns
    std::uint64_t len = 0;

    const std::string& name() const { return field.name; }
};

// Takes over the chunks of one column record and releases the record. The
// chunks are taken over before the record is released, also on failure, in
// which case they are released at once and ImportError is thrown.
Column import_column(ColumnExport* record);

// Consumes every record of an input array: each record's chunks are taken
// over and the record released, on every path. Throws ImportError after the
// first record that cannot be imported (the later records are still released).
std::vector<Column> import_input_columns(ColumnExport* records, std::size_t count);

// ---------------------------------------------------------------------------
// Result columns.

// A block of memory owned by an exported array (kept alive by a shared owner).
struct Buffer {
    std::shared_ptr<const void> owner;
    const void* data = nullptr;

    template <class T>
    static Buffer from_vector(std::vector<T>&& values) {
        auto held = std::make_shared<std::vector<T>>(std::move(values));
        const void* p = held->empty() ? nullptr : static_cast<const void*>(held->data());
        return Buffer{std::move(held), p};
    }
};

// The data of a result array, in the Arrow layout of its field's type.
// buffers: [validity, values] for primitive types and Boolean, [validity,
// offsets] for a List (child 0 the values), [validity] for a Struct.
struct ArrayData {
    std::int64_t length = 0;
    std::int64_t null_count = 0;
    std::vector<Buffer> buffers;  // buffers[0] is the validity (data may be null)
    std::vector<ArrayData> children;
};

// A result column: one field and one chunk.
struct Series {
    OutputField field;
    ArrayData data;

    std::uint64_t len() const { return static_cast<std::uint64_t>(data.length); }
};

// Writes `data` (of type `field`) as an ArrowArray with its own release callback.
void export_array(ArrayData&& data, const OutputField& field, ArrowArray* out);

// Builds a new column record for `series` (one chunk) with this library's
// release callback.
ColumnExport export_column(Series&& series);

}  // namespace trelvan
