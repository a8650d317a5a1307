/*
 * Implements the storage behind PickleValue. A text lives in one block from operator new: a 64-bit
 * length followed by its bytes, and a global's block holds its module text and then its name text
 * in the same layout. A container's block is an ItemsBlock header (size, capacity) followed by
 * elements built in place. Copies are deep, move assignment takes over the other value's block,
 * and release destroys any elements before freeing the block. The file also holds the value
 * builders, the signed 64-bit range check and a length-bounded debug rendering.
 */
#include "plugins/src/kwargs/value.hpp"

#include <cstring>
#include <limits>
#include <new>

#include "plugins/src/kwargs/error.hpp"

namespace trelvan::kwargs {

namespace {

// Blocks of texts and elements: plain memory from operator new (which throws
// std::bad_alloc when the memory cannot be had).
void* text_block(std::string_view first, std::string_view second, bool with_second) {
    // Each part takes an 8-byte length prefix plus its bytes, so module "os" with name "path"
    // needs 8 + 2 + 8 + 4 = 22 bytes.
    std::size_t n = sizeof(std::uint64_t) + first.size();
    if (with_second) n += sizeof(std::uint64_t) + second.size();
    auto* p = static_cast<char*>(::operator new(n));
    // The lengths are written with memcpy because the second prefix sits at p + 8 + first.size(),
    // which need not be aligned for a uint64_t.
    const std::uint64_t a = first.size();
    std::memcpy(p, &a, sizeof a);
    if (!first.empty()) std::memcpy(p + sizeof a, first.data(), first.size());
    if (with_second) {
        char* q = p + sizeof a + first.size();
        const std::uint64_t b = second.size();
        std::memcpy(q, &b, sizeof b);
        if (!second.empty()) std::memcpy(q + sizeof b, second.data(), second.size());
    }
    return p;
}

// A null block reads as an empty text, so the builders below give empty texts no block at all.
std::string_view text_at(const void* block) noexcept {
    if (block == nullptr) return {};
    const auto* p = static_cast<const char*>(block);
    std::uint64_t n;
    std::memcpy(&n, p, sizeof n);
    return std::string_view(p + sizeof n, static_cast<std::size_t>(n));
}

ItemsBlock* items_block(std::size_t capacity) {
    // Every element takes at least one input byte: a container of more than
    // 2^32 elements would need more than 64 GiB.
    if (capacity > std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
    // The element slots follow the header directly (the code elsewhere reaches them as block + 1),
    // and the size starts at 0 with no element constructed.
    auto* b = static_cast<ItemsBlock*>(::operator new(sizeof(ItemsBlock) + capacity * sizeof(PickleValue)));
    b->size = 0;
    b->capacity = static_cast<std::uint32_t>(capacity);
    return b;
}

}  // namespace

std::string_view TextView::view() const noexcept { return text_at(block); }

// The name's length prefix begins right after the module's last byte; a global with no block reads
// as an empty module and an empty name.
std::string_view NameView::view() const noexcept {
    if (block == nullptr) return {};
    const std::string_view module = text_at(block);
    return text_at(module.data() + module.size());
}

// Elements are destroyed first because each may own a block of its own; values without an owned
// block return at once.
void PickleValue::release() noexcept {
    if (!owns_block() || text.block == nullptr) return;
    if (is_container()) {
        for (PickleValue& item : items) item.~PickleValue();
    }
    ::operator delete(text.block);
    text.block = nullptr;
}

// Values without an owned block copy the raw bits. For a container, size is counted up after each
// element is built, so that if a copy throws, release destroys only the elements already made.
PickleValue::PickleValue(const PickleValue& other)
    : kind(other.kind), flag(other.flag), huge(other.huge), depth(other.depth), bits(0) {
    if (!other.owns_block() || other.text.block == nullptr) {
        bits = other.bits;
    } else if (other.is_container()) {
        const std::size_t n = other.items.size();
        items.block = items_block(n);
        try {
            for (const PickleValue& item : other.items) {
                new (end_of_items()) PickleValue(item);
                ++static_cast<ItemsBlock*>(items.block)->size;
            }
        } catch (...) {
            release();
            throw;
        }
    } else if (other.kind == ValueKind::Global) {
        text.block = text_block(other.text.view(), other.name.view(), true);
    } else {
        text.block = text_block(other.text.view(), {}, false);
    }
}

// The copy is built as a temporary first and then moved in, so a copy that throws leaves this
// value as it was.
PickleValue& PickleValue::operator=(const PickleValue& other) {
    if (this != &other) *this = PickleValue(other);
    return *this;
}

PickleValue& PickleValue::operator=(PickleValue&& other) noexcept {
    if (this != &other) {
        // `other` may be an element of this value: take it over before
        // releasing what this value holds.
        PickleValue taken(std::move(other));
        release();
        kind = taken.kind;
        flag = taken.flag;
        huge = taken.huge;
        depth = taken.depth;
        bits = taken.bits;
        // `taken` is reset to None with zero bits, so that it no longer refers to the block that
        // this value now holds.
        taken.kind = ValueKind::None;
        taken.bits = 0;
    }
    return *this;
}

PickleValue* PickleValue::end_of_items() noexcept { return items.end(); }

// Needs at least one element: the last one is moved out, its moved-from slot destroyed and the
// size reduced by one.
PickleValue PickleValue::take_last() noexcept {
    auto* b = static_cast<ItemsBlock*>(items.block);
    PickleValue last = std::move(items[b->size - 1]);
    items[b->size - 1].~PickleValue();
    --b->size;
    return last;
}

// Destroys elements from the back until `size` remain; with no block, or at most `size` elements
// already, it does nothing.
void PickleValue::truncate_items(std::size_t size) noexcept {
    auto* b = static_cast<ItemsBlock*>(items.block);
    if (b == nullptr) return;
    while (b->size > size) {
        items[b->size - 1].~PickleValue();
        --b->size;
    }
}

void PickleValue::settle_items() {
    // The depth becomes one more than the deepest element, so an empty container has depth 1 and a
    // list of lists of scalars has depth 2.
    std::uint32_t d = 0;
    for (const PickleValue& item : items) {
        if (item.depth > d) d = item.depth;
    }
    depth = d + 1;
    const std::size_t size = items.size();
    // The block is kept while its capacity is at most 1.5 times the size: with size 10, capacity
    // 15 stays, while capacity 16 is replaced by a block of exactly 10.
    if (items.capacity() <= size + size / 2) return;
    // With no elements the block is freed outright, since a null block already reads as an empty
    // container.
    if (size == 0) {
        ::operator delete(items.block);
        items.block = nullptr;
        return;
    }
    ItemsBlock* fit = items_block(size);
    auto* to = reinterpret_cast<PickleValue*>(fit + 1);
    for (PickleValue& item : items) {
        new (to++) PickleValue(std::move(item));
        item.~PickleValue();
    }
    fit->size = static_cast<std::uint32_t>(size);
    ::operator delete(items.block);
    items.block = fit;
}

PickleValue PickleValue::boolean(bool b) {
    PickleValue v;
    v.kind = ValueKind::Bool;
    v.flag = b;
    return v;
}

PickleValue PickleValue::i64(std::int64_t x) {
    PickleValue v;
    v.kind = ValueKind::I64;
    v.bits = static_cast<std::uint64_t>(x);
    return v;
}

// A huge magnitude is not stored (bits 0); only the sign flag and `huge` describe it, so bits hold
// the magnitude only when `huge` is false.
PickleValue PickleValue::big_int(bool negative, std::uint64_t magnitude, bool huge) {
    PickleValue v;
    v.kind = ValueKind::Int;
    v.flag = negative;
    v.huge = huge;
    v.bits = huge ? 0 : magnitude;
    return v;
}

// Stores the double's bit pattern unchanged; as_f64 copies it back the same way.
PickleValue PickleValue::f64(double x) {
    PickleValue v;
    v.kind = ValueKind::F64;
    std::memcpy(&v.bits, &x, sizeof x);
    return v;
}

double PickleValue::as_f64() const noexcept {
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

PickleValue PickleValue::bytes(std::string_view b) {
    PickleValue v;
    v.kind = ValueKind::Bytes;
    if (!b.empty()) v.text.block = text_block(b, {}, false);
    return v;
}

PickleValue PickleValue::string(std::string_view s) {
    PickleValue v;
    v.kind = ValueKind::String;
    if (!s.empty()) v.text.block = text_block(s, {}, false);
    return v;
}

// A global whose module and name are both empty gets no block, and NameView reads it back as two
// empty texts.
PickleValue PickleValue::global(std::string_view module, std::string_view name) {
    PickleValue v;
    v.kind = ValueKind::Global;
    if (!module.empty() || !name.empty()) v.text.block = text_block(module, name, true);
    return v;
}

PickleValue PickleValue::memo_ref(std::uint64_t index) {
    PickleValue v;
    v.kind = ValueKind::MemoRef;
    v.bits = index;
    return v;
}

// The depth starts at 1 because even an empty container counts as one level of nesting; a capacity
// of 0 allocates nothing.
PickleValue PickleValue::empty_container(ValueKind kind, std::size_t capacity) {
    PickleValue v;
    v.kind = kind;
    v.depth = 1;
    if (capacity > 0) v.items.block = items_block(capacity);
    return v;
}

PickleValue PickleValue::container(ValueKind kind, std::vector<PickleValue> items) {
    PickleValue v = empty_container(kind, items.size());
    for (PickleValue& item : items) v.append_reserved(std::move(item));
    return v;
}

// Does no bounds check: the caller must have reserved room for the element first. The depth is
// raised so that it stays above the item's depth.
void PickleValue::append_reserved(PickleValue&& item) noexcept {
    if (item.depth + 1 > depth) depth = item.depth + 1;
    new (end_of_items()) PickleValue(std::move(item));
    ++static_cast<ItemsBlock*>(items.block)->size;
}

// Only grows, to exactly `capacity`, moving each element into the new block and destroying the old
// copy; the caller chooses how much to grow.
void PickleValue::reserve_items(std::size_t capacity) {
    if (capacity <= items.capacity()) return;
    ItemsBlock* grown = items_block(capacity);
    auto* to = reinterpret_cast<PickleValue*>(grown + 1);
    for (PickleValue& item : items) {
        new (to++) PickleValue(std::move(item));
        item.~PickleValue();
    }
    grown->size = static_cast<std::uint32_t>(items.size());
    ::operator delete(items.block);
    items.block = grown;
}

// For integer values: an Int marked huge is always out of range, and a magnitude of 0 gives 0
// whatever the sign flag says.
std::optional<std::int64_t> integer_in_i64_range(const PickleValue& v) noexcept {
    if (v.kind == ValueKind::I64) return v.as_i64();
    if (v.huge) return std::nullopt;
    if (v.bits == 0) return 0;
    if (!v.flag) {
        // Positive magnitudes fit up to 2^63 - 1; negative ones go one further, so magnitude 2^63
        // with the sign flag becomes INT64_MIN.
        if (v.bits > 0x7FFFFFFFFFFFFFFFull) return std::nullopt;
        return static_cast<std::int64_t>(v.bits);
    }
    if (v.bits > 0x8000000000000000ull) return std::nullopt;
    // -magnitude without overflow: 0 - magnitude in unsigned arithmetic.
    return static_cast<std::int64_t>(0 - v.bits);
}

const char* kind_name(ValueKind kind) noexcept {
    switch (kind) {
        case ValueKind::MemoRef: return "MemoRef";
        case ValueKind::Global: return "Global";
        case ValueKind::None: return "None";
        case ValueKind::Bool: return "Bool";
        case ValueKind::I64: return "I64";
        case ValueKind::Int: return "Int";
        case ValueKind::F64: return "F64";
        case ValueKind::Bytes: return "Bytes";
        case ValueKind::String: return "String";
        case ValueKind::List: return "List";
        case ValueKind::Tuple: return "Tuple";
        case ValueKind::Set: return "Set";
        case ValueKind::FrozenSet: return "FrozenSet";
        case ValueKind::Dict: return "Dict";
    }
    return "None";
}

namespace {

// Output is checked against this length before each piece is added, so the final text can run past
// it by the last piece and its closing brackets.
constexpr std::size_t kDebugBudget = 200;

// Escapes quotes and backslashes, keeps printable ASCII, and writes every other byte as \x with
// two lowercase hex digits; the closing quote is added even when the budget cuts the bytes short.
void append_bytes_debug(std::string& out, std::string_view b) {
    static const char hex[] = "0123456789abcdef";
    out += "b\"";
    for (unsigned char c : b) {
        if (out.size() > kDebugBudget) break;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    out += '"';
}

// Iterative in effect: the recursion is bounded by the nesting depth that the
// parser allows, and output stops growing at the budget.
void append_debug(std::string& out, const PickleValue& v) {
    if (out.size() > kDebugBudget) return;
    out += kind_name(v.kind);
    switch (v.kind) {
        case ValueKind::None: return;
        case ValueKind::MemoRef: out += "(" + std::to_string(v.bits) + ")"; return;
        case ValueKind::Global: out += "(" + utf8_lossy(v.text) + "." + utf8_lossy(v.name) + ")"; return;
        case ValueKind::Bool: out += v.flag ? "(true)" : "(false)"; return;
        case ValueKind::I64: out += "(" + std::to_string(v.as_i64()) + ")"; return;
        case ValueKind::Int:
            // Huge integers show only their bound, and a negative zero prints without a minus
            // sign.
            if (v.huge) out += v.flag ? "(-2^64 or less)" : "(2^64 or more)";
            else out += std::string("(") + (v.flag && v.bits != 0 ? "-" : "") + std::to_string(v.bits) + ")";
            return;
        case ValueKind::F64: out += "(" + format_double(v.as_f64()) + ")"; return;
        case ValueKind::Bytes:
            out += '(';
            append_bytes_debug(out, v.text);
            out += ')';
            return;
        case ValueKind::String: {
            out += '(';
            // Texts longer than the budget are cut to their first 200 bytes, and the cut text goes
            // through utf8_lossy before it is quoted.
            std::string q = quote_text(v.text.size() > kDebugBudget ? utf8_lossy(v.text.substr(0, kDebugBudget)) : v.text.str());
            out += q;
            out += ')';
            return;
        }
        case ValueKind::List:
        case ValueKind::Tuple:
        case ValueKind::Set:
        case ValueKind::FrozenSet:
        case ValueKind::Dict: {
            out += "([";
            const bool dict = v.kind == ValueKind::Dict;
            for (std::size_t i = 0; i < v.items.size(); ++i) {
                // "..." marks the elements left out once the budget is passed.
                if (out.size() > kDebugBudget) {
                    out += "...";
                    break;
                }
                // Dict items are stored flat as key, value, key, value, so items [a, 1, b, 2]
                // render as "a: 1, b: 2".
                if (i > 0) out += (dict && i % 2 == 1) ? ": " : ", ";
                append_debug(out, v.items[i]);
            }
            out += "])";
            return;
        }
    }
}

}  // namespace

std::string debug_string(const PickleValue& v) {
    std::string out;
    append_debug(out, v);
    return out;
}

}  // namespace trelvan::kwargs
