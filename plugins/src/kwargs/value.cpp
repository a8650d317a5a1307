#include "plugins/src/kwargs/value.hpp"

#include <cstring>

#include "plugins/src/kwargs/error.hpp"

namespace trelvan::kwargs {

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

PickleValue PickleValue::big_int(bool negative, std::uint64_t magnitude, bool huge) {
    PickleValue v;
    v.kind = ValueKind::Int;
    v.flag = negative;
    v.huge = huge;
    v.bits = huge ? 0 : magnitude;
    return v;
}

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

PickleValue PickleValue::bytes(std::string b) {
    PickleValue v;
    v.kind = ValueKind::Bytes;
    v.text = std::move(b);
    return v;
}

PickleValue PickleValue::string(std::string s) {
    PickleValue v;
    v.kind = ValueKind::String;
    v.text = std::move(s);
    return v;
}

PickleValue PickleValue::global(std::string module, std::string name) {
    PickleValue v;
    v.kind = ValueKind::Global;
    v.text = std::move(module);
    v.name = std::move(name);
    return v;
}

PickleValue PickleValue::memo_ref(std::uint64_t index) {
    PickleValue v;
    v.kind = ValueKind::MemoRef;
    v.bits = index;
    return v;
}

PickleValue PickleValue::container(ValueKind kind, std::vector<PickleValue> items) {
    PickleValue v;
    v.kind = kind;
    std::uint32_t depth = 0;
    for (const PickleValue& item : items) {
        if (item.depth > depth) depth = item.depth;
    }
    v.depth = depth + 1;
    v.items = std::move(items);
    return v;
}

std::optional<std::int64_t> integer_in_i64_range(const PickleValue& v) noexcept {
    if (v.kind == ValueKind::I64) return v.as_i64();
    if (v.huge) return std::nullopt;
    if (v.bits == 0) return 0;
    if (!v.flag) {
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

constexpr std::size_t kDebugBudget = 200;

void append_bytes_debug(std::string& out, const std::string& b) {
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
            std::string q = quote_text(v.text.size() > kDebugBudget ? utf8_lossy(v.text.substr(0, kDebugBudget)) : v.text);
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
                if (out.size() > kDebugBudget) {
                    out += "...";
                    break;
                }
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
