// The generic record readers: one decoded value into a keyword-argument
// record, by field name from a dict or by position from a list, tuple, set or
// frozenset. Every record is read by these same steps, driven by its
// RecordSpec (name and fields in declaration order).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/src/kwargs/kwargs.hpp"
#include "plugins/src/kwargs/reader.hpp"

namespace trelvan::kwargs {

inline constexpr std::size_t kMaxRecordFields = 8;

// The value read for one field, of the field's type.
struct FieldValue {
    std::uint64_t usize = 0;
    double f64 = 0.0;
    std::uint8_t u8 = 0;
    bool boolean = false;
    std::vector<double> f64_list;
};

// "struct <Name>" of the record.
std::string record_expecting(const RecordSpec& spec);
// "struct <Name> with N elements" ("element" when N is 1).
std::string positional_expecting(const RecordSpec& spec);

// The position of the field whose name equals `key` byte for byte, or the
// record's field count (the skip position) when no field has that name.
std::size_t match_field(const RecordSpec& spec, std::string_view key) noexcept;

// Field-key reader: a text or bytes key gives its field position or the skip
// position; every other kind fails ("field identifier" expected).
std::size_t read_field_key(PickleReader& reader, const RecordSpec& spec, const PickleValue& key);

// Reads one field value of the given type into `out`.
void read_field(PickleReader& reader, FieldType type, const PickleValue& v, FieldValue& out);

// Positional reader: elements fill the fields in declaration order; surplus
// elements are dropped unread.
void read_seq(PickleReader& reader, const RecordSpec& spec, const ItemsView& elements,
              FieldValue* out);

// Dictionary form: entries in stored order; duplicate check before the value
// is read; the first missing field in declaration order is reported.
void read_dict(PickleReader& reader, const RecordSpec& spec, const ItemsView& entries,
               FieldValue* out);

// Record reader on a given value (dispatch by kind).
void read_record_value(PickleReader& reader, const RecordSpec& spec, const PickleValue& v, FieldValue* out);

// Record reader: takes the pending value (or parses one) and reads it.
void read_record(PickleReader& reader, const RecordSpec& spec, FieldValue* out);

// Builds record R from its field values (one definition per record, from the
// record table).
template <class R>
R build_record(FieldValue* values);

// Record reader of R (`<Record>::read_map`).
template <class R>
R read_map(PickleReader& reader) {
    FieldValue values[kMaxRecordFields];
    read_record(reader, R::record_spec(), values);
    return build_record<R>(values);
}

// The decoding entry: one value from the bytes, then the trailing-bytes check;
// failures are thrown as KwargsError with the error's text.
template <class R>
R decode_record(const std::uint8_t* data, std::size_t len) {
    try {
        PickleReader reader(data, len);
        R record = read_map<R>(reader);
        reader.expect_end();
        return record;
    } catch (const PickleException& e) {
        throw KwargsError(e.message);
    }
}

}  // namespace trelvan::kwargs
