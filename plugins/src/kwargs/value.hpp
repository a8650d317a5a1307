// One decoded pickle value: a 16-byte tagged value whose texts and elements
// are kept out of line, so that a pickle of many one-byte values stays a few
// tens of bytes per input byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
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

struct PickleValue;

// The out-of-line parts of a value. Each view is one pointer to a block owned
// by its value (null for an empty text or container); all of them share the
// value's payload, so each is read only for the kinds it belongs to.

// Text of Bytes and String, module of Global. Block: 64-bit length, bytes.
struct TextView {
    void* block;

    std::string_view view() const noexcept;
    operator std::string_view() const noexcept { return view(); }
    std::size_t size() const noexcept { return view().size(); }
    bool empty() const noexcept { return size() == 0; }
    const char* data() const noexcept { return view().data(); }
    std::string str() const { return std::string(view()); }
    std::string substr(std::size_t pos, std::size_t n = std::string_view::npos) const {
        return std::string(view().substr(pos, n));
    }
};

// Name of Global. Block: the module's length and bytes, then the name's
// 64-bit length and bytes.
struct NameView {
    void* block;

    std::string_view view() const noexcept;
    operator std::string_view() const noexcept { return view(); }
    std::size_t size() const noexcept { return view().size(); }
    std::string str() const { return std::string(view()); }
};

// Header of a container's element block; the elements follow it.
struct ItemsBlock {
    std::uint32_t size;
    std::uint32_t capacity;
};

// Elements of List, Tuple, Set and FrozenSet; of Dict: key, value, key, value, ...
struct ItemsView {
    void* block;

    std::size_t size() const noexcept { return block == nullptr ? 0 : static_cast<ItemsBlock*>(block)->size; }
    std::size_t capacity() const noexcept {
        return block == nullptr ? 0 : static_cast<ItemsBlock*>(block)->capacity;
    }
    bool empty() const noexcept { return size() == 0; }
    PickleValue* begin() noexcept;
    PickleValue* end() noexcept;
    const PickleValue* begin() const noexcept;
    const PickleValue* end() const noexcept;
    PickleValue& operator[](std::size_t i) noexcept;
    const PickleValue& operator[](std::size_t i) const noexcept;
};

// Texts compare and join like std::string.
#define TRELVAN_KWARGS_TEXT_OPS(View)                                                                     \
    inline bool operator==(const View& a, std::string_view b) noexcept { return a.view() == b; }          \
    inline bool operator==(const View& a, const char* b) noexcept { return a.view() == b; }               \
    inline bool operator==(const View& a, const std::string& b) noexcept { return a.view() == b; }        \
    inline std::string operator+(const char* a, const View& b) { return std::string(a) += b.view(); }     \
    inline std::string operator+(std::string a, const View& b) { return a += b.view(); }                  \
    inline std::string operator+(const View& a, const char* b) { return a.str() += b; }                   \
    inline std::string operator+(const View& a, const std::string& b) { return a.str() += b; }            \
    inline std::ostream& operator<<(std::ostream& os, const View& v) { return os << v.view(); }
TRELVAN_KWARGS_TEXT_OPS(TextView)
TRELVAN_KWARGS_TEXT_OPS(NameView)
#undef TRELVAN_KWARGS_TEXT_OPS

struct PickleValue {
    ValueKind kind = ValueKind::None;
    // Bool: the value. Int: the sign (true for negative).
    bool flag = false;
    // Int: the magnitude is 2^64 or more (then `bits` is meaningless).
    bool huge = false;
    // Containers: nesting depth (1 + deepest element); 0 for every other kind.
    std::uint32_t depth = 0;
    union {
        // MemoRef: index of the shared value. I64: the value's bits. Int: the
        // magnitude. F64: the double's bits.
        std::uint64_t bits;
        // Bytes and String: the content. Global: the module.
        TextView text;
        // Global: the name.
        NameView name;
        // List, Tuple, Set, FrozenSet: the elements. Dict: key, value, ...
        ItemsView items;
    };

    PickleValue() noexcept : bits(0) {}
    PickleValue(const PickleValue& other);
    PickleValue(PickleValue&& other) noexcept : kind(other.kind), flag(other.flag), huge(other.huge),
                                                depth(other.depth), bits(other.bits) {
        other.kind = ValueKind::None;
        other.bits = 0;
    }
    PickleValue& operator=(const PickleValue& other);
    PickleValue& operator=(PickleValue&& other) noexcept;
    ~PickleValue() { release(); }

    static PickleValue none() { return PickleValue{}; }
    static PickleValue boolean(bool b);
    static PickleValue i64(std::int64_t v);
    // An integer by sign and magnitude; `huge` marks a magnitude of 2^64 or more.
    static PickleValue big_int(bool negative, std::uint64_t magnitude, bool huge);
    static PickleValue f64(double v);
    static PickleValue bytes(std::string_view b);
    static PickleValue string(std::string_view s);
    static PickleValue global(std::string_view module, std::string_view name);
    static PickleValue memo_ref(std::uint64_t index);
    // A container of the given kind; `depth` is derived from the elements.
    static PickleValue container(ValueKind kind, std::vector<PickleValue> items);
    // An empty container with room for `capacity` elements (depth 1).
    static PickleValue empty_container(ValueKind kind, std::size_t capacity);

    // Containers: appends `item` (room must have been reserved) and updates
    // the depth.
    void append_reserved(PickleValue&& item) noexcept;
    // Containers: makes room for `capacity` elements in all.
    void reserve_items(std::size_t capacity);
    // Containers: moves the last element out (there must be one).
    PickleValue take_last() noexcept;
    // Containers: drops the elements from position `size` on.
    void truncate_items(std::size_t size) noexcept;
    // Containers: gives back room beyond half the size again, and sets the
    // depth from the elements.
    void settle_items();

    std::int64_t as_i64() const noexcept { return static_cast<std::int64_t>(bits); }
    double as_f64() const noexcept;
    bool is_sequence() const noexcept {
        return kind == ValueKind::List || kind == ValueKind::Tuple || kind == ValueKind::Set ||
               kind == ValueKind::FrozenSet;
    }
    bool is_container() const noexcept { return is_sequence() || kind == ValueKind::Dict; }
    bool is_text() const noexcept { return kind == ValueKind::Bytes || kind == ValueKind::String; }
    std::size_t dict_size() const noexcept { return items.size() / 2; }

private:
    bool owns_block() const noexcept { return kind == ValueKind::Global || is_text() || is_container(); }
    void release() noexcept;
    PickleValue* end_of_items() noexcept;
};

static_assert(sizeof(PickleValue) == 16, "PickleValue stays compact");

inline PickleValue* ItemsView::begin() noexcept {
    return block == nullptr ? nullptr : reinterpret_cast<PickleValue*>(static_cast<ItemsBlock*>(block) + 1);
}
inline const PickleValue* ItemsView::begin() const noexcept {
    return block == nullptr ? nullptr : reinterpret_cast<const PickleValue*>(static_cast<ItemsBlock*>(block) + 1);
}
inline PickleValue* ItemsView::end() noexcept { return begin() + size(); }
inline const PickleValue* ItemsView::end() const noexcept { return begin() + size(); }
inline PickleValue& ItemsView::operator[](std::size_t i) noexcept { return begin()[i]; }
inline const PickleValue& ItemsView::operator[](std::size_t i) const noexcept { return begin()[i]; }

// The signed 64-bit value of an integer (I64, or Int from -2^63 to 2^63 - 1);
// nullopt for an Int outside that range.
std::optional<std::int64_t> integer_in_i64_range(const PickleValue& v) noexcept;

// The kind's name as used in diagnostics: "MemoRef", "Global", ..., "Dict".
const char* kind_name(ValueKind kind) noexcept;

// A diagnostic rendering of a value, its kind name followed (for every kind but
// None) by its contents in parentheses, shortened beyond about 200 characters.
std::string debug_string(const PickleValue& v);

}  // namespace trelvan::kwargs
