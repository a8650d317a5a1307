/*
 * Decodes one pickled value into a keyword-argument record. read_record takes the value and
 * read_record_value dispatches on its kind, following memo references: sequences fill the fields
 * by position through read_seq, dicts fill them by name through read_dict and match_field, and
 * read_field writes each result into the FieldValue slot whose index matches spec.fields. The
 * record table is then expanded twice: once into build_record specializations that move the slots
 * into struct members, and once into each record's record_spec and from_pickle, which hands off to
 * decode_record.
 */
#include "plugins/src/kwargs/kwargs.hpp"

#include <cstring>
#include <type_traits>

#include "plugins/src/kwargs/record_reader.hpp"

namespace trelvan {
namespace kwargs {

std::string record_expecting(const RecordSpec& spec) {
    std::string s = "struct ";
    s += spec.name;
    return s;
}

// Adds the field count to the record text, e.g. one field gives "struct EmaKwargs with 1 element"
// and three give "... with 3 elements".
std::string positional_expecting(const RecordSpec& spec) {
    std::string s = record_expecting(spec);
    s += " with ";
    s += std::to_string(spec.field_count);
    s += spec.field_count == 1 ? " element" : " elements";
    return s;
}

// Linear scan with an exact byte comparison, so names are case-sensitive. No match returns
// field_count, which read_dict treats as an unknown key.
std::size_t match_field(const RecordSpec& spec, std::string_view key) noexcept {
    for (std::size_t i = 0; i < spec.field_count; ++i) {
        const std::string_view name = spec.fields[i].name;
        if (name.size() == key.size() && std::memcmp(name.data(), key.data(), key.size()) == 0) return i;
    }
    return spec.field_count;
}

// Memo references are resolved recursively. Bytes and strings are both matched by their text, and
// any other kind is rejected as a field identifier.
std::size_t read_field_key(PickleReader& reader, const RecordSpec& spec, const PickleValue& key) {
    switch (key.kind) {
        case ValueKind::MemoRef:
            return reader.resolve_memo(key, [&](const PickleValue& x) { return read_field_key(reader, spec, x); });
        case ValueKind::Bytes:
        case ValueKind::String: return match_field(spec, key.text);
        default: PickleReader::reject(key, kExpectFieldIdentifier);
    }
}

// Each type writes only its own member of out, leaving the others untouched.
void read_field(PickleReader& reader, FieldType type, const PickleValue& v, FieldValue& out) {
    switch (type) {
        case FieldType::Usize: out.usize = reader.read_usize(v); return;
        case FieldType::F64: out.f64 = reader.read_f64(v); return;
        case FieldType::U8: out.u8 = reader.read_u8(v); return;
        case FieldType::Bool: out.boolean = reader.read_bool(v); return;
        case FieldType::F64List: out.f64_list = reader.read_f64_list(v); return;
    }
}

// Fields are read in declaration order. A sequence shorter than the record fails at the first
// missing index, e.g. 1 element for 2 fields gives invalid_length(1, "struct X with 2 elements").
// Elements beyond field_count are never read.
void read_seq(PickleReader& reader, const RecordSpec& spec, const ItemsView& elements,
              FieldValue* out) {
    for (std::size_t i = 0; i < spec.field_count; ++i) {
        if (i >= elements.size()) {
            fail(PickleError::invalid_length(elements.size(), positional_expecting(spec)));
        }
        read_field(reader, spec.fields[i].type, elements[i], out[i]);
    }
}

void read_dict(PickleReader& reader, const RecordSpec& spec, const ItemsView& entries,
               FieldValue* out) {
    // Indexed by field index. TK_SPEC_END's static_assert keeps field_count within
    // kMaxRecordFields, so this array always fits.
    bool present[kMaxRecordFields] = {};
    // Entries alternate key and value. The k + 1 bound drops a final key that has no value.
    for (std::size_t k = 0; k + 1 < entries.size(); k += 2) {
        const std::size_t index = read_field_key(reader, spec, entries[k]);
        if (index >= spec.field_count) {
            // An unknown key is not an error; its value is skipped so the walk stays in step.
            reader.skip_value(entries[k + 1]);
            continue;
        }
        // The repeated key fails before its second value is read.
        if (present[index]) fail(PickleError::duplicate_field(spec.fields[index].name));
        read_field(reader, spec.fields[index].type, entries[k + 1], out[index]);
        present[index] = true;
    }
    // After all entries, the first absent field in declaration order is the one named in
    // missing_field.
    for (std::size_t i = 0; i < spec.field_count; ++i) {
        if (!present[i]) fail(PickleError::missing_field(spec.fields[i].name));
    }
}

void read_record_value(PickleReader& reader, const RecordSpec& spec, const PickleValue& v, FieldValue* out) {
    switch (v.kind) {
        case ValueKind::MemoRef:
            reader.resolve_memo(v, [&](const PickleValue& x) { read_record_value(reader, spec, x, out); });
            return;
        // Bytes get their own invalid_type as a "byte array", naming the record as expected.
        case ValueKind::Bytes: fail(PickleError::invalid_type(UnexpectedValue::byte_array(), record_expecting(spec)));
        case ValueKind::List:
        case ValueKind::Tuple:
        case ValueKind::Set:
        case ValueKind::FrozenSet: read_seq(reader, spec, v.items, out); return;
        case ValueKind::Dict: read_dict(reader, spec, v.items, out); return;
        default: PickleReader::reject(v, record_expecting(spec));
    }
}

// out must hold at least spec.field_count slots.
void read_record(PickleReader& reader, const RecordSpec& spec, FieldValue* out) {
    const PickleValue v = reader.take_value();
    read_record_value(reader, spec, v, out);
}

namespace {

// Any type not matched earlier maps to F64List.
template <class T>
constexpr FieldType field_type_of() {
    if constexpr (std::is_same_v<T, field_usize>) return FieldType::Usize;
    else if constexpr (std::is_same_v<T, field_f64>) return FieldType::F64;
    else if constexpr (std::is_same_v<T, field_u8>) return FieldType::U8;
    else if constexpr (std::is_same_v<T, field_bool>) return FieldType::Bool;
    else return FieldType::F64List;
}

field_usize take_usize(FieldValue& v) { return v.usize; }
field_f64 take_f64(FieldValue& v) { return v.f64; }
field_u8 take_u8(FieldValue& v) { return v.u8; }
field_bool take_bool(FieldValue& v) { return v.boolean; }
// Moves the vector out, so each slot can be taken only once.
field_f64_list take_f64_list(FieldValue& v) { return std::move(v.f64_list); }

}  // namespace

// Per record, from the table: the field list and the builder.
#define TK_BUILD_BEGIN(Type)                          \
    template <>                                       \
    Type build_record<Type>(FieldValue * values) {    \
        Type r{};                                     \
        std::size_t i = 0;
// i advances in table order, matching the slot order used by record_spec.
#define TK_BUILD_FIELD(name, type) r.name = take_##type(values[i++]);
#define TK_BUILD_END(Type) \
        (void)i;           \
        return r;          \
    }

TRELVAN_KWARGS_RECORDS(TK_BUILD_BEGIN, TK_BUILD_FIELD, TK_BUILD_END)

}  // namespace kwargs

#define TK_SPEC_BEGIN(Type)                                                  \
    const kwargs::RecordSpec& Type::record_spec() noexcept {                 \
        static constexpr kwargs::FieldSpec fields[] = {
#define TK_SPEC_FIELD(name, type) {#name, kwargs::field_type_of<kwargs::field_##type>()},
// record_spec returns a function-local constant, so the returned reference stays valid for every
// caller.
#define TK_SPEC_END(Type)                                                    \
        };                                                                   \
        static_assert(sizeof(fields) / sizeof(fields[0]) <= kwargs::kMaxRecordFields); \
        static constexpr kwargs::RecordSpec spec{                            \
            #Type, fields, sizeof(fields) / sizeof(fields[0])};              \
        return spec;                                                         \
    }                                                                        \
    Type Type::from_pickle(const std::uint8_t* data, std::size_t len) {      \
        return kwargs::decode_record<Type>(data, len);                       \
    }

TRELVAN_KWARGS_RECORDS(TK_SPEC_BEGIN, TK_SPEC_FIELD, TK_SPEC_END)

}  // namespace trelvan
