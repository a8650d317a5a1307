// One decoded pickle value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace trelvan::kwargs {

// The 14 kinds, in the order every reader dispatches on them.
enum class ValueKind : std::uint8_t {
    MemoRef,    // a reference to a value stored in the reader's shared values (memo or duplicated)
    Global,     // a global named by module and name
    None,
    Bool,
    I64,
    Int,        // an integer of any size (sign and magnitude)
    F64,
    Bytes,
    String,     // UTF-8 text
    List,
    Tuple,
    Set,
    FrozenSet,
    Dict,       // key/value entries in the order of the pickle, repeated keys kept
};

struct PickleValue {
    ValueKind kind = ValueKind::None;
    // Bool: the value. Int: the sign (true for negative).
    bool flag = false;
    // Int: the magnitude is 2^64 or more (then `bits` is meaningless).
    bool huge = false;
    // Containers: nesting depth (1 + deepest element); 0 for every other kind.
    std::uint32_t depth = 0;
    // MemoRef: index of the shared value. I64: the value's bits. Int: the
    // magnitude. F64: the double's bits.
    std::uint64_t bits = 0;
    // Bytes and String: the content. Global: the module.
    std::string text;
    // Global: the name.
    std::string name;
    // List, Tuple, Set, FrozenSet: the elements. Dict: key, value, key, value, ...
    std::vector<PickleValue> items;

    static PickleValue none() { return PickleValue{}; }
    static PickleValue boolean(bool b);
    static PickleValue i64(std::int64_t v);
    // An integer by sign and magnitude; `huge` marks a magnitude of 2^64 or more.
    static PickleValue big_int(bool negative, std::uint64_t magnitude, bool huge);
    static PickleValue f64(double v);
    static PickleValue bytes(std::string b);
    static PickleValue string(std::string s);
    static PickleValue global(std::string module, std::string name);
    static PickleValue memo_ref(std::uint64_t index);
    // A container of the given kind; `depth` is derived from the elements.
    static PickleValue container(ValueKind kind, std::vector<PickleValue> items);

    std::int64_t as_i64() const noexcept { return static_cast<std::int64_t>(bits); }
    double as_f64() const noexcept;
    bool is_sequence() const noexcept {
        return kind == ValueKind::List || kind == ValueKind::Tuple || kind == ValueKind::Set ||
               kind == ValueKind::FrozenSet;
    }
    bool is_container() const noexcept { return is_sequence() || kind == ValueKind::Dict; }
    std::size_t dict_size() const noexcept { return items.size() / 2; }
};

// The signed 64-bit value of an integer (I64, or Int from -2^63 to 2^63 - 1);
// nullopt for an Int outside that range.
std::optional<std::int64_t> integer_in_i64_range(const PickleValue& v) noexcept;

// The kind's name as used in diagnostics: "MemoRef", "Global", ..., "Dict".
const char* kind_name(ValueKind kind) noexcept;

// A diagnostic rendering of a value, its kind name followed (for every kind but
// None) by its contents in parentheses, shortened beyond about 200 characters.
std::string debug_string(const PickleValue& v);

}  // namespace trelvan::kwargs
