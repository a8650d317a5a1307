/*
 * Decodes a Python pickle byte stream of protocols 0 to 5 into a tree of PickleValue nodes, then
 * reads typed values out of that tree. parse_value runs the opcode loop: values go onto level_,
 * which holds the stack above the innermost MARK, while marks_ keeps the enclosing levels, and
 * STOP pops the finished value. PUT, MEMOIZE and DUP move a value into shared_ and leave a MemoRef
 * index in its place, so one value can be reached from several places without being copied; memo
 * ids map to those indexes through memo_dense_ and memo_sparse_. REDUCE evaluates set, frozenset,
 * list, bytearray, int and _codecs.encode, while object-building opcodes leave an empty dict and
 * other callables leave the global itself. Copies out of shared values are charged against
 * copy_budget_ and nesting depth is capped, so the work stays bounded by the input size; the
 * read_* methods and skip_value then walk the result and follow MemoRefs.
 */
#include "plugins/src/kwargs/reader.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace trelvan::kwargs {

// Throws a PickleException carrying the error, so no caller continues past it; every error path
// below ends here.
void fail(PickleError error) { throw PickleException(std::move(error)); }

namespace {

// Opcodes of pickle protocols 0 to 5.
namespace op {
// Each constant is the single byte that starts an opcode; the first block are printable
// characters, so protocol-0 pickles read as text.
constexpr std::uint8_t MARK = '(';
constexpr std::uint8_t STOP = '.';
constexpr std::uint8_t POP = '0';
constexpr std::uint8_t POP_MARK = '1';
constexpr std::uint8_t DUP = '2';
constexpr std::uint8_t FLOAT = 'F';
constexpr std::uint8_t INT = 'I';
constexpr std::uint8_t BININT = 'J';
constexpr std::uint8_t BININT1 = 'K';
constexpr std::uint8_t LONG = 'L';
constexpr std::uint8_t BININT2 = 'M';
constexpr std::uint8_t NONE = 'N';
constexpr std::uint8_t PERSID = 'P';
constexpr std::uint8_t BINPERSID = 'Q';
constexpr std::uint8_t REDUCE = 'R';
constexpr std::uint8_t STRING = 'S';
constexpr std::uint8_t BINSTRING = 'T';
constexpr std::uint8_t SHORT_BINSTRING = 'U';
constexpr std::uint8_t UNICODE = 'V';
constexpr std::uint8_t BINUNICODE = 'X';
constexpr std::uint8_t APPEND = 'a';
constexpr std::uint8_t BUILD = 'b';
constexpr std::uint8_t GLOBAL = 'c';
constexpr std::uint8_t DICT = 'd';
constexpr std::uint8_t EMPTY_DICT = '}';
constexpr std::uint8_t APPENDS = 'e';
constexpr std::uint8_t GET = 'g';
constexpr std::uint8_t BINGET = 'h';
constexpr std::uint8_t INST = 'i';
constexpr std::uint8_t LONG_BINGET = 'j';
constexpr std::uint8_t LIST = 'l';
constexpr std::uint8_t EMPTY_LIST = ']';
constexpr std::uint8_t OBJ = 'o';
constexpr std::uint8_t PUT = 'p';
constexpr std::uint8_t BINPUT = 'q';
constexpr std::uint8_t LONG_BINPUT = 'r';
constexpr std::uint8_t SETITEM = 's';
constexpr std::uint8_t TUPLE = 't';
constexpr std::uint8_t EMPTY_TUPLE = ')';
constexpr std::uint8_t SETITEMS = 'u';
constexpr std::uint8_t BINFLOAT = 'G';
// Protocol 2.
constexpr std::uint8_t PROTO = 0x80;
constexpr std::uint8_t NEWOBJ = 0x81;
constexpr std::uint8_t EXT1 = 0x82;
constexpr std::uint8_t EXT2 = 0x83;
constexpr std::uint8_t EXT4 = 0x84;
constexpr std::uint8_t TUPLE1 = 0x85;
constexpr std::uint8_t TUPLE2 = 0x86;
constexpr std::uint8_t TUPLE3 = 0x87;
constexpr std::uint8_t NEWTRUE = 0x88;
constexpr std::uint8_t NEWFALSE = 0x89;
constexpr std::uint8_t LONG1 = 0x8a;
constexpr std::uint8_t LONG4 = 0x8b;
// Protocol 3.
constexpr std::uint8_t BINBYTES = 'B';
constexpr std::uint8_t SHORT_BINBYTES = 'C';
// Protocol 4.
constexpr std::uint8_t SHORT_BINUNICODE = 0x8c;
constexpr std::uint8_t BINUNICODE8 = 0x8d;
constexpr std::uint8_t BINBYTES8 = 0x8e;
constexpr std::uint8_t EMPTY_SET = 0x8f;
constexpr std::uint8_t ADDITEMS = 0x90;
constexpr std::uint8_t FROZENSET = 0x91;
constexpr std::uint8_t NEWOBJ_EX = 0x92;
constexpr std::uint8_t STACK_GLOBAL = 0x93;
constexpr std::uint8_t MEMOIZE = 0x94;
constexpr std::uint8_t FRAME = 0x95;
// Protocol 5.
constexpr std::uint8_t BYTEARRAY8 = 0x96;
constexpr std::uint8_t NEXT_BUFFER = 0x97;
constexpr std::uint8_t READONLY_BUFFER = 0x98;
}  // namespace op

// Only these six ASCII white-space characters count as space; every other byte, including
// non-ASCII bytes, is kept.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Returns a narrower view into the same buffer, so the result is valid only while the caller's
// storage lives; an all-space input becomes empty.
std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// ASCII-only lowering that does not depend on the locale; bytes outside A to Z, including
// non-ASCII ones, come back unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// ASCII case-insensitive comparison; texts of different lengths are unequal without looking at
// their bytes.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Maps 0-9, a-z and A-Z to 0 through 35.
int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    // 99 is larger than every base up to 36, so callers reject a non-digit through their `d >=
    // base` or `>= 16` test without a separate check.
    return 99;
}

// Sign and magnitude of a parsed integer literal, before the choice between i64 and big-int
// representation.
struct IntLiteral {
    bool negative = false;
    // Holds the value while it fits in 64 bits; after huge is set it stops changing and keeps the
    // last part that fitted, so huge must be checked first.
    std::uint64_t magnitude = 0;
    bool huge = false;
};

// Python's int(text, base) for base 0 or 2..36: surrounding white space, a
// sign, a base prefix, single underscores between digits.
std::optional<IntLiteral> parse_int_text(std::string_view s, int base) {
    // Trims, then takes one optional sign; a second sign such as "+-5" later fails as a non-digit.
    s = trim(s);
    IntLiteral out;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        out.negative = s[0] == '-';
        s.remove_prefix(1);
    }
    bool prefixed = false;
    // A 0x, 0o or 0b prefix, in either case, is stripped only when base is 0 or already equals the
    // prefix's base. For example, "0x1f" with base 16 becomes "1f", but with base 10 the 'x' stays
    // and fails as a digit of value 33.
    if (s.size() >= 2 && s[0] == '0') {
        const char p = lower(s[1]);
        const int pb = p == 'x' ? 16 : p == 'o' ? 8 : p == 'b' ? 2 : 0;
        if (pb != 0 && (base == 0 || base == pb)) {
            base = pb;
            prefixed = true;
            s.remove_prefix(2);
        }
    }
    // Records that base 0 found no prefix and fell back to decimal, which is the only case where
    // the leading-zero rule below applies.
    const bool decimal_base0 = base == 0;
    if (base == 0) base = 10;
    // Rejects a base of 1 or 37 and above, after base 0 has become 10.
    if (base < 2 || base > 36) return std::nullopt;
    bool any_digit = false;
    bool last_underscore = false;
    bool nonzero_after_leading_zero = false;
    bool leading_zero = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '_') {
            // An underscore must follow a digit or come right after a prefix ("0x_1f" passes), and
            // never two in a row; a trailing one is refused after the loop.
            if (last_underscore || (!any_digit && !prefixed)) return std::nullopt;
            last_underscore = true;
            continue;
        }
        const int d = digit_value(c);
        // Any digit at or above the base fails, for example '8' in base 8 or 'g' in base 16.
        if (d >= base) return std::nullopt;
        // Tracks literals such as "007": the first digit is zero and a non-zero digit follows.
        if (!any_digit && d == 0) leading_zero = true;
        else if (leading_zero && d != 0) nonzero_after_leading_zero = true;
        any_digit = true;
        last_underscore = false;
        // Accumulates magnitude * base + d with overflow checks; on the first overflow huge is set
        // and later digits are only validated. For example, "18446744073709551616" (2^64)
        // overflows on its last digit.
        if (!out.huge) {
            std::uint64_t m;
            if (__builtin_mul_overflow(out.magnitude, static_cast<std::uint64_t>(base), &m) ||
                __builtin_add_overflow(m, static_cast<std::uint64_t>(d), &m)) {
                out.huge = true;
            } else {
                out.magnitude = m;
            }
        }
    }
    // Text with no digits, such as "", "-" or "0x", fails here, and so does a trailing underscore
    // like "12_".
    if (!any_digit || last_underscore) return std::nullopt;
    // In base 0, a decimal number with a leading zero, such as "010", is invalid, but "0" and
    // "000" pass.
    if (decimal_base0 && leading_zero && nonzero_after_leading_zero) return std::nullopt;
    return out;
}

// Picks the representation: an i64 when the value fits and as_big is not set, otherwise a big_int.
PickleValue int_value(const IntLiteral& lit, bool as_big) {
    if (!as_big && !lit.huge) {
        // Positive values up to 2^63-1 fit as they are.
        if (!lit.negative && lit.magnitude <= 0x7FFFFFFFFFFFFFFFull) {
            return PickleValue::i64(static_cast<std::int64_t>(lit.magnitude));
        }
        // Negative magnitudes may reach 2^63, because -2^63 is the minimum int64.
        if (lit.negative && lit.magnitude <= 0x8000000000000000ull) {
            // Unsigned negation followed by the cast gives the negative value, for example
            // magnitude 5 gives -5 and 2^63 gives the minimum int64.
            return PickleValue::i64(static_cast<std::int64_t>(0 - lit.magnitude));
        }
    }
    // The negative flag is cleared for a zero magnitude, so "-0L" is not a negative zero; a huge
    // value keeps its sign.
    return PickleValue::big_int(lit.negative && (lit.huge || lit.magnitude != 0), lit.magnitude, lit.huge);
}

// Python's float(text): white space, a sign, digits with single underscores
// between them, a decimal point, an exponent, or inf, infinity and nan in any
// case. Values beyond the range of a double become infinite or zero.
std::optional<double> parse_float_text(std::string_view s) {
    // White space is trimmed first; after that a single sign is taken, and an empty remainder is
    // invalid.
    s = trim(s);
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    const double sign = negative ? -1.0 : 1.0;
    // Special names are matched case-insensitively, so "-Infinity" gives negative infinity.
    if (iequals(s, "inf") || iequals(s, "infinity")) return sign * std::numeric_limits<double>::infinity();
    // copysign puts the parsed sign on the NaN, so "-nan" gives a NaN with its sign bit set.
    if (iequals(s, "nan")) return std::copysign(std::numeric_limits<double>::quiet_NaN(), sign);
    // Digits, '.', exponent; underscores only between two digits.
    std::string clean;
    clean.reserve(s.size());
    // Builds clean without underscores; any character other than a digit, '.', e, E, '+' or '-'
    // makes the text invalid, so "0x1p3" fails.
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '_') {
            // "1_000.5" passes, but "_1", "1_" and "1_.5" fail because an underscore needs a digit
            // on each side.
            const bool digit_before = i > 0 && s[i - 1] >= '0' && s[i - 1] <= '9';
            const bool digit_after = i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '9';
            if (!digit_before || !digit_after) return std::nullopt;
            continue;
        }
        const bool ok = (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
        if (!ok) return std::nullopt;
        clean += c;
    }
    // from_chars would accept a leading minus, so a sign left after the one already taken ("--1")
    // is refused here.
    if (clean.empty() || clean[0] == '+' || clean[0] == '-') return std::nullopt;
    double x = 0.0;
    const char* first = clean.data();
    const char* last = first + clean.size();
    // General format takes a fixed or exponent form and no hex, so "1e5" and "0.5" parse.
    const auto res = std::from_chars(first, last, x, std::chars_format::general);
    // Leftover characters make the text invalid, for example "1.2.3" stops at the second '.' and
    // "1e" stops at the 'e'.
    if (res.ptr != last) return std::nullopt;
    // When from_chars reports out of range, the decision between overflow and underflow is made
    // here from the text.
    if (res.ec == std::errc::result_out_of_range) {
        // Decide overflow or underflow by the decimal exponent of the first
        // significant digit.
        const std::size_t epos = clean.find_first_of("eE");
        // mant is the part before any exponent and carries the significant digits.
        const std::string_view mant = std::string_view(clean).substr(0, epos);
        long long exp10 = 0;
        if (epos != std::string::npos) {
            std::string_view e = std::string_view(clean).substr(epos + 1);
            bool eneg = false;
            if (!e.empty() && (e[0] == '+' || e[0] == '-')) {
                eneg = e[0] == '-';
                e.remove_prefix(1);
            }
            for (char c : e) {
                // The cap keeps exp10 from overflowing on very long exponent texts; past it only
                // the sign of the final sum matters.
                if (exp10 < 100000000) exp10 = exp10 * 10 + (c - '0');
            }
            if (eneg) exp10 = -exp10;
        }
        const std::size_t dot = mant.find('.');
        const std::string_view ip = mant.substr(0, dot);
        const std::size_t first_nz_int = ip.find_first_not_of('0');
        long long lead;
        // lead is the decimal exponent of the first non-zero digit: "123.4" gives 2.
        if (first_nz_int != std::string_view::npos) {
            lead = static_cast<long long>(ip.size() - first_nz_int) - 1;
        } else {
            // With an all-zero integer part, the first non-zero fraction digit sets lead, for
            // example "0.00012" gives z = 3 and lead = -4.
            const std::string_view fp = dot == std::string_view::npos ? std::string_view() : mant.substr(dot + 1);
            const std::size_t z = fp.find_first_not_of('0');
            // An all-zero mantissa gets a lead far below any capped exponent, so it resolves to
            // zero.
            lead = z == std::string_view::npos ? -1000000000LL : -static_cast<long long>(z) - 1;
        }
        // For example, "1e400" gives 0 + 400 > 0 and becomes infinity, while "0.00012e-320" gives
        // -4 - 320 and becomes 0.0.
        x = (lead + exp10 > 0) ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (res.ec != std::errc()) {
        return std::nullopt;
    }
    // The sign is applied last, so an underflow such as "-1e-400" becomes -0.0.
    return negative ? -x : x;
}

// Python's escape decoding of a STRING literal's content.
std::optional<std::string> decode_escaped_bytes(std::string_view s) {
    // Decodes the text between the quotes of a STRING line into raw bytes; any byte that is not a
    // backslash is copied as it is.
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash as the last character has nothing to escape, so the literal is invalid.
        if (++i >= s.size()) return std::nullopt;  // trailing backslash
        const char e = s[i];
        switch (e) {
            // A backslash followed by a newline produces nothing.
            case '\n': break;
            case '\\': out += '\\'; break;
            case '\'': out += '\''; break;
            case '"': out += '"'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 't': out += '\t'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 'v': out += '\v'; break;
            case 'a': out += '\a'; break;
            case 'x': {
                // \x needs two more characters, and both must be hex digits, so "\x4" and "\xg1"
                // fail.
                if (i + 2 >= s.size()) return std::nullopt;
                const int h = digit_value(s[i + 1]);
                const int l = digit_value(s[i + 2]);
                if (h >= 16 || l >= 16) return std::nullopt;
                out += static_cast<char>(h * 16 + l);
                i += 2;
                break;
            }
            default:
                // Octal escapes take one to three digits and are masked to one byte, for example
                // "\101" gives 'A' and "\777" gives 0xFF.
                if (e >= '0' && e <= '7') {
                    int v = e - '0';
                    for (int k = 0; k < 2 && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '7'; ++k) {
                        v = v * 8 + (s[++i] - '0');
                    }
                    out += static_cast<char>(v & 0xFF);
                } else {
                    // An unknown escape such as "\q" is kept as both characters.
                    out += '\\';
                    out += e;
                }
        }
    }
    return out;
}

// Python's raw-unicode-escape decoding (the text of a protocol-0 UNICODE
// opcode): bytes are Latin-1 characters; \uXXXX and \UXXXXXXXX after an odd
// run of backslashes are code points.
std::optional<std::string> decode_raw_unicode_escape(std::string_view s) {
    // Builds UTF-8 output from a byte text in which every byte is a Latin-1 code point.
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c != '\\') {
            // Each ordinary byte goes through append_utf8 as a code point, so byte 0xE9 is stored
            // as the UTF-8 encoding of U+00E9.
            append_utf8(out, c);
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < s.size() && s[j] == '\\') ++j;
        const std::size_t run = j - i;
        // Only an odd run of backslashes escapes the u or U that follows. For example, three
        // backslashes before "u0041" keep two backslashes and add "A", while two stay literal.
        if (run % 2 == 1 && j < s.size() && (s[j] == 'u' || s[j] == 'U')) {
            out.append(run - 1, '\\');
            const std::size_t count = s[j] == 'u' ? 4 : 8;
            // Fewer hex digits left than the escape needs makes the text invalid.
            if (s.size() - (j + 1) < count) return std::nullopt;
            std::uint32_t cp = 0;
            for (std::size_t k = 0; k < count; ++k) {
                const int d = digit_value(s[j + 1 + k]);
                if (d >= 16) return std::nullopt;
                cp = cp * 16 + static_cast<std::uint32_t>(d);
            }
            // Code points above U+10FFFF and surrogates have no UTF-8 form, so they are refused.
            if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
            append_utf8(out, cp);
            i = j + 1 + count;
        } else {
            // An even run, or one not followed by u or U, is copied literally, and the next
            // character is handled on the next pass.
            out.append(run, '\\');
            i = j;
        }
    }
    return out;
}

// Integer from n little-endian two's-complement bytes (LONG1, LONG4).
PickleValue decode_binary_long(std::string_view b) {
    // Every result is a big_int, even a small value, and an empty byte string is zero.
    const std::size_t n = b.size();
    if (n == 0) return PickleValue::big_int(false, 0, false);
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
    // The sign is the top bit of the last byte, as in two's complement.
    const bool negative = (byte(n - 1) & 0x80) != 0;
    if (!negative) {
        // Positive path: high zero bytes are dropped, so "01 02 00" gives h = 2 and the value
        // 0x0201.
        std::size_t h = n;
        while (h > 0 && byte(h - 1) == 0) --h;  // h = count of significant bytes
        // More than eight significant bytes cannot fit in the magnitude, so only sign and huge are
        // kept.
        if (h > 8) return PickleValue::big_int(false, 0, true);
        std::uint64_t m = 0;
        for (std::size_t i = h; i > 0; --i) m = (m << 8) | byte(i - 1);
        return PickleValue::big_int(false, m, false);
    }
    std::size_t h = n;
    while (h > 0 && byte(h - 1) == 0xFF) --h;  // bytes[0..h) hold the low part
    // All bytes are 0xFF, which is the value -1.
    if (h == 0) return PickleValue::big_int(true, 1, false);  // -1
    // Past eight low bytes the magnitude exceeds 64 bits, so only sign and huge are kept.
    if (h > 8) return PickleValue::big_int(true, 0, true);
    // value = low - 2^(8h), so the magnitude is 2^(8h) - low.
    std::uint64_t low = 0;
    // For example, bytes "01 FE" give h = 2 and low = 0xFE01, so the magnitude is 0x10000 - 0xFE01
    // = 511 and the value is -511.
    for (std::size_t i = h; i > 0; --i) low = (low << 8) | byte(i - 1);
    // With h = 8, 1 << 64 cannot be formed, so unsigned wraparound computes 2^64 - low as 0 - low.
    if (h == 8) {
        // A low part of zero would need a magnitude of 2^64, one past the uint64 range, so it is
        // reported as huge.
        if (low == 0) return PickleValue::big_int(true, 0, true);  // exactly 2^64
        return PickleValue::big_int(true, 0 - low, false);
    }
    return PickleValue::big_int(true, (std::uint64_t{1} << (8 * h)) - low, false);
}

std::string normalize_encoding(std::string_view e) {
    std::string out;
    // Lowercases and maps '-' and ' ' to '_', so "UTF-8" and "utf 8" both become "utf_8".
    for (char c : e) out += (c == '-' || c == ' ') ? '_' : lower(c);
    return out;
}

enum class Encoding { Latin1, Utf8, Ascii, Unknown };

Encoding encoding_of(std::string_view name) {
    // Only Latin-1, UTF-8 and ASCII aliases are known; every other name becomes Unknown, which
    // encode_text refuses.
    const std::string n = normalize_encoding(name);
    if (n == "latin_1" || n == "latin1" || n == "iso_8859_1" || n == "iso8859_1" || n == "l1" || n == "latin" ||
        n == "cp819" || n == "8859") {
        return Encoding::Latin1;
    }
    if (n == "utf_8" || n == "utf8" || n == "u8" || n == "utf") return Encoding::Utf8;
    if (n == "ascii" || n == "us_ascii" || n == "646" || n == "us") return Encoding::Ascii;
    return Encoding::Unknown;
}

// str.encode(encoding) of a UTF-8 text.
std::optional<std::string> encode_text(std::string_view utf8, Encoding enc) {
    // Text values are kept as UTF-8 here, so encoding to UTF-8 returns the same bytes.
    if (enc == Encoding::Utf8) return std::string(utf8);
    if (enc == Encoding::Unknown) return std::nullopt;
    // Latin-1 allows code points up to 0xFF and ASCII up to 0x7F.
    const std::uint32_t limit = enc == Encoding::Latin1 ? 0xFF : 0x7F;
    std::string out;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto b0 = static_cast<unsigned char>(utf8[i]);
        std::uint32_t cp;
        std::size_t len;
        // One-byte sequences are the code point itself.
        if (b0 < 0x80) { cp = b0; len = 1; }
        else if ((b0 & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
            // Two-byte sequences carry five high bits and six low bits, for example C3 A9 gives
            // 0xE9, which Latin-1 accepts and ASCII refuses.
            cp = ((b0 & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
            len = 2;
        } else {
            // A three-byte or longer sequence, or a lead byte with nothing after it, fails the
            // encoding.
            return std::nullopt;  // three or more bytes: above U+07FF, beyond every limit here
        }
        if (cp > limit) return std::nullopt;
        out += static_cast<char>(cp);
        i += len;
    }
    return out;
}

bool is_module(const PickleValue& g, std::string_view a, std::string_view b = {}) {
    // g.text is the global's module part; the second spelling allows both the Python 3 and Python
    // 2 module names, and an empty b adds no match.
    return g.text == a || (!b.empty() && g.text == b);
}

}  // namespace

// data_ is null when len is 0, and len_ is 0 when data is null, so both describe an empty input
// the same way; the copy budget grows with the input length.
PickleReader::PickleReader(const std::uint8_t* data, std::size_t len) noexcept
    : data_(len == 0 ? nullptr : data), len_(data == nullptr ? 0 : len), copy_budget_(len_ + kCopyAllowance) {}

void PickleReader::charge_copy(std::uint64_t n, std::string_view what) {
    // Each copy out of a shared value spends its element or byte count. For example, list()
    // applied again and again to one memoized list of 1000 elements spends 1000 each time until
    // the budget runs out.
    if (n > copy_budget_) {
        std::string text(what);
        text += "() arg";
        fail(PickleError::eval_invalid_value(text, pos_));
    }
    // The budget only shrinks, so the total copying across the whole parse stays linear in the
    // input.
    copy_budget_ -= n;
}

PickleReader::DepthGuard::DepthGuard(PickleReader& reader) : r(reader) {
    // Nesting at or beyond kMaxNestingDepth fails before depth_ rises; skip_value uses this to
    // bound its recursion.
    if (r.depth_ >= kMaxNestingDepth) fail(PickleError::message(std::string(kRecursionLimitText)));
    ++r.depth_;
}

// ---------------------------------------------------------------- input

void PickleReader::fail_eof() const { fail(PickleError::eval(PickleErrorCode::EofWhileParsing, pos_)); }

std::uint8_t PickleReader::read_byte() {
    // Reading past the end fails instead of returning a value, so opcode handlers need no length
    // checks of their own.
    if (pos_ >= len_) fail_eof();
    return data_[pos_++];
}

std::string_view PickleReader::read_bytes(std::uint64_t n) {
    // Compares n with the bytes left instead of adding to pos_, so a huge length prefix such as
    // 2^63 fails without overflow.
    if (n > len_ - pos_) fail_eof();
    // The result is a view into the input, not a copy.
    const auto* p = reinterpret_cast<const char*>(data_ + pos_);
    pos_ += static_cast<std::size_t>(n);
    return std::string_view(p, static_cast<std::size_t>(n));
}

std::string_view PickleReader::read_line() {
    // This check also keeps memchr from being called on a null data_ for an empty input.
    if (pos_ >= len_) fail_eof();
    const auto* start = data_ + pos_;
    const void* nl = std::memchr(start, '\n', len_ - pos_);
    // A last line without a newline counts as end of input.
    if (nl == nullptr) fail_eof();
    const std::size_t n = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nl) - start);
    pos_ += n + 1;
    return std::string_view(reinterpret_cast<const char*>(start), n);
}

std::uint64_t PickleReader::read_le(std::size_t n) {
    // Little-endian, so bytes "34 12" give 0x1234; n is at most 8 at every call here.
    const std::string_view b = read_bytes(n);
    std::uint64_t v = 0;
    for (std::size_t i = n; i > 0; --i) v = (v << 8) | static_cast<unsigned char>(b[i - 1]);
    return v;
}

void PickleReader::expect_end() const {
    // Any byte left after the value is an error.
    if (pos_ < len_) fail(PickleError::eval(PickleErrorCode::TrailingBytes, pos_));
}

// ---------------------------------------------------------------- stack

void PickleReader::check_depth(const PickleValue& v) const {
    // A value's own depth is checked before it is stacked, so too deep a tree fails early.
    if (v.depth > kMaxNestingDepth) fail(PickleError::eval_message(kRecursionLimitText, pos_));
}

namespace {

// Room for a table of `size` entries to grow by, when at most `remaining`
// more can come: doubling, but never past what the rest of the input can fill.
std::size_t growth(std::size_t size, std::uint64_t remaining) {
    // For example, size 100 with 30 bytes left gives 30, and with 1000 bytes left gives 100, which
    // doubles the table.
    return remaining < size ? static_cast<std::size_t>(remaining) : size;
}

}  // namespace

void PickleReader::push(PickleValue v) {
    // Depth is checked before the value is stored.
    check_depth(v);
    const std::size_t size = level_size();
    // For example, 4 values at capacity 4 with 2 bytes left reserve 4 + 1 + 2 = 7.
    if (size == level_.items.capacity()) {
        // Every opcode pushes at most one value, so the stack can grow by
        // at most the number of bytes that remain.
        level_.reserve_items(size + 1 + growth(size, len_ - pos_));
    }
    level_.append_reserved(std::move(v));
}

PickleValue PickleReader::pop() {
    // Only the current level is searched, so a pop never crosses a MARK.
    if (level_size() == 0) fail(PickleError::eval(PickleErrorCode::StackUnderflow, pos_));
    return level_.take_last();
}

PickleValue& PickleReader::top() {
    // The reference stays valid only until the next push or pop reallocates the level.
    if (level_size() == 0) fail(PickleError::eval(PickleErrorCode::StackUnderflow, pos_));
    return level_.items[level_size() - 1];
}

PickleValue PickleReader::pop_mark_as(ValueKind kind) {
    // TUPLE, LIST, DICT and FROZENSET without a preceding MARK fail here.
    if (marks_.empty()) fail(PickleError::eval(PickleErrorCode::StackUnderflow, pos_));
    // The values above the mark become the container itself, so its items are not copied.
    PickleValue c = std::move(level_);
    // The level that was current at MARK becomes the stack again.
    level_ = std::move(marks_.back());
    marks_.pop_back();
    c.kind = kind;
    c.settle_items();
    return c;
}

std::size_t PickleReader::drop_mark() {
    if (marks_.empty()) fail(PickleError::eval(PickleErrorCode::StackUnderflow, pos_));
    // The count of values that were dropped lets OBJ require a class after its mark.
    const std::size_t n = level_size();
    level_ = std::move(marks_.back());
    marks_.pop_back();
    return n;
}

PickleReader::Access PickleReader::deref(PickleValue& v, bool owned) {
    // A MemoRef resolves to its shared entry and is never owned, because other references may
    // point at it.
    if (v.kind == ValueKind::MemoRef) return {&shared_[v.bits], false};
    return {&v, owned};
}

std::uint64_t PickleReader::share(PickleValue v) {
    // shared_state_ holds one flag byte for each entry in shared_, starting at zero, and the two
    // vectors grow together.
    shared_state_.push_back(0);
    shared_.push_back(std::move(v));
    return shared_.size() - 1;
}

// A copy of an element of a shared container: scalars are copied, anything
// owning storage is moved into the shared values (the element becomes a
// reference to it) so that both places refer to one value.
PickleValue PickleReader::share_item(PickleValue& item) {
    // A MemoRef or scalar element is copied as it is, because it owns no storage.
    switch (item.kind) {
        case ValueKind::MemoRef:
        case ValueKind::None:
        case ValueKind::Bool:
        case ValueKind::I64:
        case ValueKind::Int:
        case ValueKind::F64:
            return item;
        default: {
            // Anything else, such as a nested list or text, moves into shared_ and leaves a
            // reference in the source, so copying a shared container never copies its nested
            // storage.
            const std::uint64_t index = share(std::move(item));
            item = PickleValue::memo_ref(index);
            return item;
        }
    }
}

// Moved out of an owned value, shared with a shared one.
PickleValue PickleReader::take_items(Access a, std::string_view what, ValueKind kind) {
    // Builds a new container of the wanted kind from the items of a list-like value or the keys of
    // a dict.
    PickleValue& v = *a.value;
    // Dict items alternate key and value, so a step of 2 keeps only the keys: [a, 1, b, 2] gives
    // [a, b].
    const bool dict = v.kind == ValueKind::Dict;
    // An unowned source is charged by its full items count, values included.
    if (!a.owned) charge_copy(v.items.size(), what);
    PickleValue out = PickleValue::empty_container(kind, dict ? v.dict_size() : v.items.size());
    // Owned items are moved; items of a shared source go through share_item so both containers
    // refer to the same nested values.
    for (std::size_t i = 0; i < v.items.size(); i += dict ? 2 : 1) {
        if (a.owned) out.append_reserved(std::move(v.items[i]));
        else out.append_reserved(share_item(v.items[i]));
    }
    return out;
}

void PickleReader::memoize(std::uint32_t id) {
    // The value on the stack top is moved into shared_ unless it is already a reference, so later
    // GETs and the stack share one value.
    PickleValue& t = top();
    std::uint64_t index;
    if (t.kind == ValueKind::MemoRef) {
        index = t.bits;
    } else {
        index = share(std::move(t));
        top() = PickleValue::memo_ref(index);
    }
    // Ids below twice the entries (plus a few) are dense in every pickle
    // that numbers them in order; a far id goes to the map.
    if (id < memo_dense_.size() || id < 2 * memo_count_ + 256) {
        // A dense id beyond the table grows it by doubling, limited by the bytes left and raised
        // to at least id + 1. For example, an empty table gets want = 0 and then id + 1.
        if (id >= memo_dense_.size()) {
            std::size_t want = memo_dense_.size() + growth(memo_dense_.size(), len_ - pos_ + 1);
            if (want <= id) want = static_cast<std::size_t>(id) + 1;
            memo_dense_.resize(want, 0);
        }
        // The count rises only for an id new to both tables; erase moves an id from the sparse map
        // into the dense table, so MEMOIZE's next id stays equal to the number of distinct ids.
        if (memo_dense_[id] == 0 && memo_sparse_.erase(id) == 0) ++memo_count_;
        // Entries hold index + 1, so 0 marks an empty slot.
        memo_dense_[id] = index + 1;
    } else {
        // Far ids such as 10^9 go to the map, and a reused id replaces its index without raising
        // the count.
        if (memo_sparse_.insert_or_assign(id, index).second) ++memo_count_;
    }
}

std::optional<std::uint64_t> PickleReader::memo_find(std::uint32_t id) const {
    // The dense table is tried first, then the map; an id in neither is missing.
    if (id < memo_dense_.size() && memo_dense_[id] != 0) return memo_dense_[id] - 1;
    const auto it = memo_sparse_.find(id);
    if (it == memo_sparse_.end()) return std::nullopt;
    return it->second;
}

void PickleReader::memo_get(std::uint32_t id) {
    // GET of an id never stored fails with the id in the error.
    const std::optional<std::uint64_t> index = memo_find(id);
    if (!index) fail(PickleError::missing_memo(id, pos_));
    // Pushes a reference, not a copy, so every GET of one id shares the value.
    push(PickleValue::memo_ref(*index));
}

PickleValue& PickleReader::container_for(PickleValue& t, ValueKind want, std::string_view expected) {
    // A MemoRef is followed one step, so APPEND and SETITEM change the shared container that every
    // reference sees.
    PickleValue& target = t.kind == ValueKind::MemoRef ? shared_[t.bits] : t;
    // A wrong kind fails with a description of the actual value, for example APPEND onto a dict.
    if (target.kind != want) fail(PickleError::invalid_stack_top(expected, debug_string(target), pos_));
    return target;
}

void PickleReader::add_items(PickleValue& target, PickleValue* items, std::size_t n) {
    std::uint32_t depth = target.depth;
    // The container's depth becomes the largest item depth plus one.
    for (std::size_t i = 0; i < n; ++i) depth = std::max(depth, items[i].depth + 1);
    // Depth is checked before anything is appended, so a failing add leaves the container
    // unchanged.
    if (depth > kMaxNestingDepth) fail(PickleError::eval_message(kRecursionLimitText, pos_));
    const std::size_t size = target.items.size();
    // Capacity grows only when needed, and by no more than the bytes left.
    if (size + n > target.items.capacity()) {
        // More elements can come only from the bytes that remain.
        target.reserve_items(size + n + growth(size, len_ - pos_));
    }
    for (std::size_t i = 0; i < n; ++i) target.append_reserved(std::move(items[i]));
    target.depth = depth;
}

void PickleReader::add_top_items(ValueKind want, std::string_view expected, std::size_t n) {
    // n is 1 for APPEND and 2 for SETITEM, which fits this two-slot array.
    PickleValue items[2];
    // Pops in reverse, so items[0] is the value pushed first, the key for SETITEM.
    for (std::size_t i = n; i > 0; --i) items[i - 1] = pop();
    // After the pops, the container must be the new top.
    add_items(container_for(top(), want, expected), items, n);
}

void PickleReader::add_marked_items(ValueKind want, std::string_view expected) {
    // APPENDS, SETITEMS and ADDITEMS need a MARK; the values after it are the items and the
    // container sits just below it.
    if (marks_.empty()) fail(PickleError::eval(PickleErrorCode::StackUnderflow, pos_));
    PickleValue items = std::move(level_);
    level_ = std::move(marks_.back());
    marks_.pop_back();
    // The count is taken before the level is changed.
    const std::size_t n = items.items.size();
    PickleValue& target = container_for(top(), want, expected);
    // An odd count for SETITEMS means a key without a value, which is reported as underflow.
    if (want == ValueKind::Dict && n % 2 != 0) fail(PickleError::eval(PickleErrorCode::StackUnderflow, pos_));
    // A container with no storage yet takes the mark's list over whole instead of copying element
    // by element, and keeps the greater of the two depths.
    if (target.items.capacity() == 0) {
        // An empty container takes the mark's list over.
        items.kind = target.kind;
        items.settle_items();
        if (items.depth < target.depth) items.depth = target.depth;
        if (items.depth > kMaxNestingDepth) fail(PickleError::eval_message(kRecursionLimitText, pos_));
        target = std::move(items);
        return;
    }
    // Otherwise the items are appended in the order they were pushed.
    add_items(target, items.items.begin(), n);
}

// ---------------------------------------------------------------- REDUCE

PickleValue PickleReader::apply_builtin(const PickleValue& g, PickleValue args_value) {
    // The REDUCE argument tuple is owned by this call; its elements count as owned only if the
    // tuple itself was owned.
    Access args = deref(args_value, true);
    ItemsView& a = args.value->items;
    const auto arg = [&](std::size_t i) { return deref(a[i], args.owned); };
    // name is the global's attribute part, compared with the builtins handled below.
    const std::string name = g.name.str();
    const bool builtins = is_module(g, "builtins", "__builtin__");

    // set, frozenset and list without arguments give an empty container; with one container
    // argument they take its items, or its keys for a dict.
    if (builtins && (name == "set" || name == "frozenset" || name == "list")) {
        const ValueKind kind = name == "set" ? ValueKind::Set : name == "list" ? ValueKind::List : ValueKind::FrozenSet;
        if (a.empty()) return PickleValue::container(kind, {});
        if (a.size() == 1) {
            const Access x = arg(0);
            if (x.value->is_container()) return take_items(x, name, kind);
        }
        // Any other argument count or kind fails as an invalid argument.
        fail(PickleError::eval_invalid_value(name + "() arg", pos_));
    }
    if (builtins && name == "bytearray") {
        // bytearray() without arguments gives an empty byte string.
        if (a.empty()) return PickleValue::bytes({});
        const Access x = arg(0);
        if (a.size() == 1) {
            // A bytes argument is moved when owned and otherwise copied and charged.
            if (x.value->kind == ValueKind::Bytes) {
                if (!x.owned) charge_copy(x.value->text.size(), name);
                if (args.owned && x.owned) return std::move(*x.value);
                return PickleValue::bytes(x.value->text);
            }
            // A sequence of integers from 0 to 255 becomes one byte each, for example [104, 105]
            // gives "hi".
            if (x.value->is_sequence()) {
                if (!x.owned) charge_copy(x.value->items.size(), name);
                std::string out;
                for (PickleValue& item : x.value->items) {
                    const Access e = deref(item, false);
                    // Elements are read through deref, so memoized integers count too; bools and
                    // values outside 0 to 255 fail.
                    const auto iv = integer_in_i64_range(*e.value);
                    if ((e.value->kind != ValueKind::I64 && e.value->kind != ValueKind::Int) || !iv || *iv < 0 ||
                        *iv > 255) {
                        fail(PickleError::eval_invalid_value("bytearray() arg", pos_));
                    }
                    out += static_cast<char>(*iv);
                }
                return PickleValue::bytes(std::move(out));
            }
        }
        // With a text and an encoding name, and an optional third argument left unread, the text
        // is encoded as for str.encode.
        if (a.size() >= 2 && a.size() <= 3 && x.value->kind == ValueKind::String) {
            const Access e = arg(1);
            if (e.value->kind == ValueKind::String) {
                if (!x.owned) charge_copy(x.value->text.size(), name);
                if (auto b = encode_text(x.value->text, encoding_of(e.value->text))) {
                    return PickleValue::bytes(std::move(*b));
                }
            }
        }
        fail(PickleError::eval_invalid_value("bytearray() arg", pos_));
    }
    if (builtins && name == "int") {
        // int() without arguments is 0.
        if (a.empty()) return PickleValue::i64(0);
        const Access x = arg(0);
        const PickleValue& v = *x.value;
        if (a.size() == 1) {
            switch (v.kind) {
                case ValueKind::I64:
                // Integers come back as they are, and a bool becomes 0 or 1.
                case ValueKind::Int: return v;
                case ValueKind::Bool: return PickleValue::i64(v.flag ? 1 : 0);
                case ValueKind::F64: {
                    // Floats truncate toward zero, for example 2.9 gives 2 and -2.9 gives -2.
                    const double d = std::trunc(v.as_f64());
                    if (std::isfinite(d)) {
                        // Values inside the int64 range become i64; the upper bound is excluded
                        // because 2^63 itself does not fit.
                        if (d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
                            return PickleValue::i64(static_cast<std::int64_t>(d));
                        }
                        const double m = std::fabs(d);
                        // Up to 2^64 the magnitude fits in a big_int; for example -1e19 gives a
                        // negative magnitude of 10^19.
                        if (m < 18446744073709551616.0) return PickleValue::big_int(d < 0, static_cast<std::uint64_t>(m), false);
                        // Beyond 2^64 only sign and huge are kept.
                        return PickleValue::big_int(d < 0, 0, true);
                    }
                    // NaN and infinity fall through to the error.
                    break;
                }
                case ValueKind::String:
                case ValueKind::Bytes:
                    // Parsing reads the whole text: as costly as a copy.
                    if (!x.owned) charge_copy(v.text.size(), name);
                    // One text argument is parsed in base 10, so a prefix such as "0x10" fails.
                    if (auto lit = parse_int_text(v.text, 10)) return int_value(*lit, false);
                    break;
                default: break;
            }
        } else if (a.size() == 2 && (v.kind == ValueKind::String || v.kind == ValueKind::Bytes)) {
            const Access b = arg(1);
            if (b.value->kind == ValueKind::I64) {
                const std::int64_t base = b.value->as_i64();
                // An explicit base must be an i64 of 0 or 2 to 36; base 0 accepts prefixes.
                if (base == 0 || (base >= 2 && base <= 36)) {
                    if (!x.owned) charge_copy(v.text.size(), name);
                    if (auto lit = parse_int_text(v.text, static_cast<int>(base))) return int_value(*lit, false);
                }
            }
        }
        fail(PickleError::eval_invalid_value("int() arg", pos_));
    }
    // _codecs.encode(text, encoding="utf-8")
    if (!a.empty() && a.size() <= 3) {
        // Only _codecs.encode reaches this point, because op_reduce sends just the five builtins
        // and encode here and each builtin branch returns or fails.
        const Access x = arg(0);
        if (x.value->kind == ValueKind::String) {
            // UTF-8 is the default when no encoding argument is given.
            Encoding enc = Encoding::Utf8;
            bool ok = true;
            if (a.size() >= 2) {
                const Access e = arg(1);
                // A non-text encoding argument fails; the third argument is never read.
                ok = e.value->kind == ValueKind::String;
                if (ok) enc = encoding_of(e.value->text);
            }
            if (ok) {
                if (!x.owned) charge_copy(x.value->text.size(), "encode");
                // Text that the encoding cannot represent, or an unknown encoding, falls through
                // to the error.
                if (auto b = encode_text(x.value->text, enc)) return PickleValue::bytes(std::move(*b));
            }
        }
    }
    fail(PickleError::eval_invalid_value("encode() arg", pos_));
}

void PickleReader::op_reduce() {
    // The argument tuple is on top and the callable is below it.
    PickleValue args = pop();
    PickleValue callable = pop();
    const PickleValue& g = *deref(callable, true).value;
    // The callable must be a global even when its result is dropped, and the arguments must be a
    // tuple.
    if (g.kind != ValueKind::Global) {
        fail(PickleError::invalid_stack_top("global reference", debug_string(g), pos_));
    }
    const PickleValue& t = *deref(args, true).value;
    if (t.kind != ValueKind::Tuple) fail(PickleError::invalid_stack_top("tuple", debug_string(t), pos_));

    const bool builtins = is_module(g, "builtins", "__builtin__");
    // Exactly these five builtins are evaluated; any other name is treated as unknown.
    const bool known_builtin = builtins && (g.name == "set" || g.name == "frozenset" || g.name == "bytearray" ||
                                            g.name == "list" || g.name == "int");
    const bool encode = g.text == "_codecs" && g.name == "encode";
    const bool reconstructor = is_module(g, "copyreg", "copy_reg") && g.name == "_reconstructor";
    // copyreg._reconstructor builds an object, so it gives an empty dict like the object opcodes.
    if (reconstructor) {
        push(PickleValue::empty_container(ValueKind::Dict, 0));
    } else if (known_builtin || encode) {
        // Evaluated builtins replace the call with their result.
        push(apply_builtin(g, std::move(args)));
    } else {
        // An unknown callable stands in place of its result.
        push(std::move(callable));
    }
}

void PickleReader::op_stack_global() {
    // The name is on top and the module below it; either may be a memoized text.
    PickleValue name = pop();
    PickleValue module = pop();
    const PickleValue& n = *deref(name, true).value;
    const PickleValue& m = *deref(module, true).value;
    // Both parts must be texts, or the stack top is reported as invalid.
    if (m.kind != ValueKind::String) fail(PickleError::invalid_stack_top("string", debug_string(m), pos_));
    if (n.kind != ValueKind::String) fail(PickleError::invalid_stack_top("string", debug_string(n), pos_));
    // Memoized texts may be named again and again by a few bytes each: keep
    // a bounded part of each (a longer name matches no recognised global).
    push(PickleValue::global(m.text.view().substr(0, kMaxGlobalPartBytes), n.text.view().substr(0, kMaxGlobalPartBytes)));
}

// ---------------------------------------------------------------- parse

PickleValue PickleReader::take_value() {
    // A value held in pending_ is handed out once and cleared before any more input is parsed.
    if (pending_) {
        PickleValue v = std::move(*pending_);
        pending_.reset();
        return v;
    }
    return parse_value();
}

PickleValue PickleReader::parse_value() {
    // Runs opcodes until STOP; every other exit is a thrown error.
    for (;;) {
        const std::uint8_t code = read_byte();
        switch (code) {
            // The protocol number is read and ignored, so any version byte passes.
            case op::PROTO: read_byte(); break;
            // The frame length is skipped; the opcodes inside are parsed as if there were no
            // frame.
            case op::FRAME: read_bytes(8); break;
            case op::STOP: {
                // The result is the top of the current level.
                PickleValue v = pop();
                // Values left on the stack are discarded and the mark stack's storage released, so
                // a later call starts clean while the memo and shared values remain.
                level_ = PickleValue::empty_container(ValueKind::List, 0);
                std::vector<PickleValue>().swap(marks_);
                return v;
            }
            case op::MARK:
                // The mark stack grows by no more than the bytes left.
                if (marks_.size() == marks_.capacity()) {
                    marks_.reserve(marks_.size() + 1 + growth(marks_.size(), len_ - pos_));
                }
                // The current level is saved, and a fresh empty level collects the values after
                // the mark.
                marks_.push_back(std::move(level_));
                level_ = PickleValue::empty_container(ValueKind::List, 0);
                break;
            case op::POP:
                // POP with an empty level removes the mark itself.
                if (level_size() == 0) drop_mark();
                else level_.truncate_items(level_size() - 1);
                break;
            // POP_MARK discards every value since the last mark.
            case op::POP_MARK: drop_mark(); break;
            case op::DUP: {
                PickleValue& t = top();
                // The value moves into shared_ first, so both copies are references and repeated
                // DUPs never copy large values.
                if (t.kind != ValueKind::MemoRef) {
                    const std::uint64_t index = share(std::move(t));
                    top() = PickleValue::memo_ref(index);
                }
                PickleValue copy = top();
                push(std::move(copy));
                break;
            }

            // Memo.
            case op::PUT: {
                const std::string_view line = read_line();
                // The id is a decimal text from 0 to 2^32-1; trimming and underscores follow the
                // integer rules above.
                const auto lit = parse_int_text(line, 10);
                if (!lit || lit->huge || lit->negative || lit->magnitude > 0xFFFFFFFFull) {
                    fail(PickleError::invalid_literal(line, pos_));
                }
                memoize(static_cast<std::uint32_t>(lit->magnitude));
                break;
            }
            // BINPUT has a one-byte id and LONG_BINPUT a four-byte little-endian one.
            case op::BINPUT: memoize(read_byte()); break;
            case op::LONG_BINPUT: memoize(static_cast<std::uint32_t>(read_le(4))); break;
            // MEMOIZE numbers values implicitly with the count of distinct ids so far.
            case op::MEMOIZE: memoize(static_cast<std::uint32_t>(memo_count_)); break;
            case op::GET: {
                const std::string_view line = read_line();
                const auto lit = parse_int_text(line, 10);
                if (!lit || lit->huge || lit->negative || lit->magnitude > 0xFFFFFFFFull) {
                    fail(PickleError::invalid_literal(line, pos_));
                }
                memo_get(static_cast<std::uint32_t>(lit->magnitude));
                break;
            }
            // BINGET and LONG_BINGET use the same id widths as BINPUT and LONG_BINPUT.
            case op::BINGET: memo_get(read_byte()); break;
            case op::LONG_BINGET: memo_get(static_cast<std::uint32_t>(read_le(4))); break;

            // Scalars.
            case op::NONE: push(PickleValue::none()); break;
            case op::NEWTRUE: push(PickleValue::boolean(true)); break;
            case op::NEWFALSE: push(PickleValue::boolean(false)); break;
            case op::INT: {
                const std::string_view line = read_line();
                // "00" and "01" are protocol-0 spellings of False and True and are checked before
                // numeric parsing.
                if (line == "00") {
                    push(PickleValue::boolean(false));
                } else if (line == "01") {
                    push(PickleValue::boolean(true));
                } else {
                    // Base 0 accepts prefixes, so "0x1f" gives 31, while "010" fails.
                    const auto lit = parse_int_text(line, 0);
                    if (!lit) fail(PickleError::invalid_literal(line, pos_));
                    push(int_value(*lit, false));
                }
                break;
            }
            case op::BININT:
                // Four bytes read through int32, so ff ff ff ff gives -1.
                push(PickleValue::i64(static_cast<std::int32_t>(static_cast<std::uint32_t>(read_le(4)))));
                break;
            // BININT1 is an unsigned byte from 0 to 255.
            case op::BININT1: push(PickleValue::i64(read_byte())); break;
            // BININT2 is unsigned 16-bit, from 0 to 65535.
            case op::BININT2: push(PickleValue::i64(static_cast<std::int64_t>(read_le(2)))); break;
            case op::LONG: {
                const std::string_view line = read_line();
                std::string_view digits = line;
                // The trailing L is optional; as_big keeps even "5L" as a big_int.
                if (!digits.empty() && digits.back() == 'L') digits.remove_suffix(1);
                const auto lit = parse_int_text(digits, 0);
                if (!lit) fail(PickleError::invalid_literal(line, pos_));
                push(int_value(*lit, true));
                break;
            }
            case op::LONG1: {
                // LONG1 has a one-byte length, so at most 255 two's-complement bytes.
                const std::uint8_t n = read_byte();
                push(decode_binary_long(read_bytes(n)));
                break;
            }
            case op::LONG4: {
                const auto n = static_cast<std::int32_t>(static_cast<std::uint32_t>(read_le(4)));
                // LONG4's length is signed 32-bit, so a negative length is rejected before
                // reading.
                if (n < 0) fail(PickleError::eval(PickleErrorCode::NegativeLengthPrefix, pos_));
                push(decode_binary_long(read_bytes(static_cast<std::uint64_t>(n))));
                break;
            }
            case op::FLOAT: {
                // The text follows the float rules above, including inf and nan.
                const std::string_view line = read_line();
                const auto x = parse_float_text(line);
                if (!x) fail(PickleError::invalid_literal(line, pos_));
                push(PickleValue::f64(*x));
                break;
            }
            case op::BINFLOAT: {
                const std::string_view b = read_bytes(8);
                std::uint64_t bits = 0;
                // The eight bytes are big-endian, most significant first, and memcpy reinterprets
                // the bits as an IEEE double.
                for (char c : b) bits = (bits << 8) | static_cast<unsigned char>(c);
                double x;
                std::memcpy(&x, &bits, sizeof x);
                push(PickleValue::f64(x));
                break;
            }

            // Byte strings and texts.
            case op::STRING: {
                const std::string_view line = read_line();
                // The content must be quoted with matching single or double quotes, so 'abc' and
                // "abc" pass, while a lone quote or a mixed pair fails.
                if (line.size() < 2 || line.front() != line.back() || (line.front() != '\'' && line.front() != '"')) {
                    fail(PickleError::invalid_literal(line, pos_));
                }
                auto b = decode_escaped_bytes(line.substr(1, line.size() - 2));
                if (!b) fail(PickleError::invalid_literal(line, pos_));
                push(PickleValue::bytes(std::move(*b)));
                break;
            }
            case op::BINSTRING: {
                // BINSTRING's length is signed 32-bit, like LONG4's.
                const auto n = static_cast<std::int32_t>(static_cast<std::uint32_t>(read_le(4)));
                if (n < 0) fail(PickleError::eval(PickleErrorCode::NegativeLengthPrefix, pos_));
                push(PickleValue::bytes(read_bytes(static_cast<std::uint64_t>(n))));
                break;
            }
            case op::SHORT_BINSTRING:
            case op::SHORT_BINBYTES: {
                // One-byte lengths, so at most 255 bytes.
                const std::uint8_t n = read_byte();
                push(PickleValue::bytes(read_bytes(n)));
                break;
            }
            case op::BINBYTES: {
                // BINBYTES has an unsigned four-byte length; read_bytes fails if it exceeds the
                // input left.
                const std::uint64_t n = read_le(4);
                push(PickleValue::bytes(read_bytes(n)));
                break;
            }
            case op::BINBYTES8:
            case op::BYTEARRAY8: {
                // An eight-byte length is still limited by the input left in read_bytes.
                const std::uint64_t n = read_le(8);
                push(PickleValue::bytes(read_bytes(n)));
                break;
            }
            case op::UNICODE: {
                // The protocol-0 text is decoded from raw-unicode-escape into UTF-8.
                const std::string_view line = read_line();
                auto s = decode_raw_unicode_escape(line);
                if (!s) fail(PickleError::invalid_literal(line, pos_));
                push(PickleValue::string(std::move(*s)));
                break;
            }
            case op::BINUNICODE:
            case op::SHORT_BINUNICODE:
            case op::BINUNICODE8: {
                // Length prefixes of 1, 4 and 8 bytes, all unsigned.
                const std::uint64_t n = code == op::SHORT_BINUNICODE ? read_byte()
                                        : code == op::BINUNICODE     ? read_le(4)
                                                                     : read_le(8);
                const std::string_view b = read_bytes(n);
                // Text must be valid UTF-8, because string values are stored as UTF-8.
                if (!is_valid_utf8(b)) fail(PickleError::eval(PickleErrorCode::StringNotUtf8, pos_));
                push(PickleValue::string(std::string(b)));
                break;
            }

            // Containers.
            case op::EMPTY_TUPLE: push(PickleValue::empty_container(ValueKind::Tuple, 0)); break;
            case op::TUPLE1:
            case op::TUPLE2:
            case op::TUPLE3: {
                // 0x85 gives n = 1 and 0x87 gives n = 3.
                const std::size_t n = static_cast<std::size_t>(code - op::TUPLE1) + 1;
                const std::size_t size = level_size();
                // No mark is used, but the current level must hold n values.
                if (size < n) fail(PickleError::eval(PickleErrorCode::StackUnderflow, pos_));
                PickleValue t = PickleValue::empty_container(ValueKind::Tuple, n);
                // The last n values become the tuple in order, for example [a, b, c] with TUPLE2
                // leaves [a] and pushes (b, c).
                for (std::size_t i = size - n; i < size; ++i) t.append_reserved(std::move(level_.items[i]));
                level_.truncate_items(size - n);
                push(std::move(t));
                break;
            }
            // TUPLE, LIST and FROZENSET turn everything since the mark into one container.
            case op::TUPLE: push(pop_mark_as(ValueKind::Tuple)); break;
            case op::EMPTY_LIST: push(PickleValue::empty_container(ValueKind::List, 0)); break;
            case op::LIST: push(pop_mark_as(ValueKind::List)); break;
            case op::APPEND: {
                // Appends the top value to the list just below it.
                add_top_items(ValueKind::List, "list", 1);
                break;
            }
            case op::APPENDS: add_marked_items(ValueKind::List, "list"); break;
            case op::EMPTY_DICT: push(PickleValue::empty_container(ValueKind::Dict, 0)); break;
            case op::DICT: {
                PickleValue d = pop_mark_as(ValueKind::Dict);
                // An odd number of values after the mark means a key without a value.
                if (d.items.size() % 2 != 0) fail(PickleError::eval(PickleErrorCode::StackUnderflow, pos_));
                push(std::move(d));
                break;
            }
            case op::SETITEM: {
                // Sets the top two values as key and value on the dict below them.
                add_top_items(ValueKind::Dict, "dict", 2);
                break;
            }
            case op::SETITEMS: add_marked_items(ValueKind::Dict, "dict"); break;
            case op::EMPTY_SET: push(PickleValue::empty_container(ValueKind::Set, 0)); break;
            // ADDITEMS adds the marked values to a set.
            case op::ADDITEMS: add_marked_items(ValueKind::Set, "set"); break;
            case op::FROZENSET: push(pop_mark_as(ValueKind::FrozenSet)); break;

            // Globals and objects (an object is an empty dict; its class,
            // arguments and state are dropped).
            case op::GLOBAL: {
                // Protocol-0 global: a module line and then a name line.
                const std::string_view module = read_line();
                const std::string_view name = read_line();
                push(PickleValue::global(module, name));
                break;
            }
            case op::STACK_GLOBAL: op_stack_global(); break;
            case op::REDUCE: op_reduce(); break;
            // BUILD's state argument is dropped; top() only checks that an object remains under
            // it.
            case op::BUILD:
                pop();
                top();
                break;
            case op::INST:
                // INST's module and class lines are read and dropped, along with the marked
                // arguments.
                read_line();
                read_line();
                drop_mark();
                push(PickleValue::empty_container(ValueKind::Dict, 0));
                break;
            case op::OBJ: {
                // OBJ needs at least the class after its mark.
                if (drop_mark() == 0) fail(PickleError::eval(PickleErrorCode::StackUnderflow, pos_));
                push(PickleValue::empty_container(ValueKind::Dict, 0));
                break;
            }
            case op::NEWOBJ:
                // NEWOBJ drops the arguments and the class.
                pop();
                pop();
                push(PickleValue::empty_container(ValueKind::Dict, 0));
                break;
            case op::NEWOBJ_EX:
                // NEWOBJ_EX drops keyword arguments, arguments and class.
                pop();
                pop();
                pop();
                push(PickleValue::empty_container(ValueKind::Dict, 0));
                break;

            // Persistent ids, the extension registry and out-of-band buffers fail like any unknown
            // byte.
            case op::PERSID:
            case op::BINPERSID:
            case op::EXT1:
            case op::EXT2:
            case op::EXT4:
            case op::NEXT_BUFFER:
            case op::READONLY_BUFFER:
            default: fail(PickleError::unsupported_opcode(code, pos_));
        }
    }
}

// ---------------------------------------------------------------- readers

// Callers resolve memo references before they reject a value.
void PickleReader::reject(const PickleValue& v, ExpectedDescription expected) {
    // Turns a value of the wrong kind into the matching typed error.
    switch (v.kind) {
        case ValueKind::MemoRef:
        // A MemoRef or global here means the value could not be resolved, which reports as an
        // unresolved global.
        case ValueKind::Global: fail(PickleError::decoding(PickleErrorCode::UnresolvedGlobal));
        case ValueKind::None: fail(PickleError::invalid_type(UnexpectedValue::unit_value(), expected));
        case ValueKind::Bool: fail(PickleError::invalid_type(UnexpectedValue::of_bool(v.flag), expected));
        case ValueKind::I64:
        case ValueKind::Int: {
            const auto i = integer_in_i64_range(v);
            // An integer outside the int64 range reports as too large instead of a type error.
            if (!i) fail(PickleError::integer_too_large());
            fail(PickleError::invalid_type(UnexpectedValue::of_integer(*i), expected));
        }
        case ValueKind::F64: fail(PickleError::invalid_type(UnexpectedValue::of_float(v.as_f64()), expected));
        case ValueKind::Bytes: fail(PickleError::invalid_type(UnexpectedValue::byte_array(), expected));
        case ValueKind::String: fail(PickleError::invalid_type(UnexpectedValue::of_string(v.text), expected));
        case ValueKind::List:
        case ValueKind::Tuple:
        case ValueKind::Set:
        case ValueKind::FrozenSet: fail(PickleError::invalid_type(UnexpectedValue::sequence(), expected));
        case ValueKind::Dict: fail(PickleError::invalid_type(UnexpectedValue::map(), expected));
    }
    // Reached only for a kind the switch does not list.
    fail(PickleError::invalid_type(UnexpectedValue::unit_value(), expected));
}

namespace {

// The signed value of an integer value, or "integer too large".
std::int64_t reduce_integer(const PickleValue& v) {
    // Values outside the int64 range fail as too large.
    const auto i = integer_in_i64_range(v);
    if (!i) fail(PickleError::integer_too_large());
    return *i;
}

}  // namespace

std::uint64_t PickleReader::read_usize(const PickleValue& v) {
    switch (v.kind) {
        // A MemoRef is resolved and read again as the value it names.
        case ValueKind::MemoRef: return resolve_memo(v, [&](const PickleValue& x) { return read_usize(x); });
        case ValueKind::I64:
        case ValueKind::Int: {
            const std::int64_t i = reduce_integer(v);
            // A negative integer fails as an invalid value, not as a type error.
            if (i < 0) fail(PickleError::invalid_value(UnexpectedValue::of_integer(i), kExpectUsize));
            return static_cast<std::uint64_t>(i);
        }
        default: reject(v, kExpectUsize);
    }
}

std::uint8_t PickleReader::read_u8(const PickleValue& v) {
    switch (v.kind) {
        case ValueKind::MemoRef: return resolve_memo(v, [&](const PickleValue& x) { return read_u8(x); });
        case ValueKind::I64:
        case ValueKind::Int: {
            const std::int64_t i = reduce_integer(v);
            // Only 0 to 255 fit; for example 256 fails as an invalid value.
            if (i < 0 || i > 255) fail(PickleError::invalid_value(UnexpectedValue::of_integer(i), kExpectU8));
            return static_cast<std::uint8_t>(i);
        }
        default: reject(v, kExpectU8);
    }
}

double PickleReader::read_f64(const PickleValue& v) {
    switch (v.kind) {
        case ValueKind::MemoRef: return resolve_memo(v, [&](const PickleValue& x) { return read_f64(x); });
        case ValueKind::I64:
        // Integers convert to double, and large ones round, for example 2^53 + 1 gives 2^53; a
        // bool is rejected.
        case ValueKind::Int: return static_cast<double>(reduce_integer(v));
        case ValueKind::F64: return v.as_f64();
        default: reject(v, kExpectF64);
    }
}

bool PickleReader::read_bool(const PickleValue& v) {
    switch (v.kind) {
        case ValueKind::MemoRef: return resolve_memo(v, [&](const PickleValue& x) { return read_bool(x); });
        // Only a Bool is accepted, so 0 and 1 are rejected.
        case ValueKind::Bool: return v.flag;
        default: reject(v, kExpectBool);
    }
}

std::vector<double> PickleReader::read_f64_list(const PickleValue& v) {
    // A memoized list resolves to its shared entry first.
    if (v.kind == ValueKind::MemoRef) {
        return resolve_memo(v, [&](const PickleValue& x) { return read_f64_list(x); });
    }
    // Any list, tuple, set or frozenset counts as a sequence; a dict does not.
    if (!v.is_sequence()) reject(v, kExpectF64List);
    std::vector<double> out;
    // The up-front reservation is capped, so a huge count cannot reserve a large block at once;
    // beyond the cap the vector grows as it is filled.
    out.reserve(std::min<std::size_t>(v.items.size(), 131072));
    // Each element goes through read_f64, so memoized or integer elements work too.
    for (const PickleValue& item : v.items) out.push_back(read_f64(item));
    return out;
}

void PickleReader::skip_value(const PickleValue& v) {
    // Checks a value without producing anything: it fails on anything that could never be read.
    switch (v.kind) {
        case ValueKind::MemoRef: {
            // Flag bits of the shared entry.
            const std::uint8_t state = shared_state_[v.bits];
            // An entry already being read leads back to itself, which reports as a recursive
            // structure.
            if ((state & kReading) != 0) fail(PickleError::decoding(PickleErrorCode::RecursiveStructure));
            // Done entries are skipped at once, so shared subtrees are walked once.
            if ((state & kSkipped) != 0) return;  // skipping it again finds the same
            resolve_memo(v, [&](const PickleValue& x) { skip_value(x); });
            // The flag is set only after the walk succeeds, so a failed walk leaves it unset.
            shared_state_[v.bits] |= kSkipped;
            return;
        }
        // A global that remains in the tree cannot be resolved.
        case ValueKind::Global: fail(PickleError::decoding(PickleErrorCode::UnresolvedGlobal));
        // A big integer must still fit in int64.
        case ValueKind::Int: reduce_integer(v); return;
        case ValueKind::List:
        case ValueKind::Tuple:
        case ValueKind::Set:
        case ValueKind::FrozenSet:
        case ValueKind::Dict: {
            // Each container level passes DepthGuard, which bounds the recursion.
            DepthGuard guard(*this);
            for (const PickleValue& item : v.items) skip_value(item);
            return;
        }
        // Scalars, bytes and texts are always valid.
        default: return;
    }
}

}  // namespace trelvan::kwargs
