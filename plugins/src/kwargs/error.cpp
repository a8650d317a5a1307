/*
 * Builds the texts of decoding errors. PickleError carries a form (Io, Eval or Decoding), a code
 * and the detail fields that code reads; text() adds the form's prefix and offset to code_text(),
 * which words the message by code. The named factories fill only the fields their code uses.
 * Described values and quoted strings pass through a UTF-8 decoder that replaces ill-formed bytes
 * and escapes characters by the error-text rule, and format_double writes floats in positional
 * notation.
 */
#include "plugins/src/kwargs/error.hpp"

#include <charconv>
#include <cmath>

#include "plugins/src/kwargs/unicode_tables.hpp"

namespace trelvan::kwargs {

namespace {

// One step of UTF-8 decoding: a code point and its length, or (valid == false)
// the length of the maximal ill-formed subpart to replace.
struct Utf8Step {
    std::uint32_t cp;
    // On failure this is the number of bytes the caller skips and replaces with one replacement
    // character.
    std::size_t len;
    bool valid;
};

// The caller guarantees that i < s.size(). Lead bytes C0, C1 and F5–FF, and stray continuation
// bytes, are rejected with length 1. Overlong forms, surrogates and code points above U+10FFFF are
// excluded by narrowing the first continuation byte's range through lo and hi.
Utf8Step decode_utf8(std::string_view s, std::size_t i) noexcept {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return {b0, 1, true};
    std::size_t need;
    unsigned char lo = 0x80, hi = 0xBF;
    std::uint32_t cp;
    if (b0 >= 0xC2 && b0 <= 0xDF) { need = 1; cp = b0 & 0x1F; }
    else if (b0 == 0xE0) { need = 2; lo = 0xA0; cp = b0 & 0x0F; }
    else if (b0 >= 0xE1 && b0 <= 0xEC) { need = 2; cp = b0 & 0x0F; }
    else if (b0 == 0xED) { need = 2; hi = 0x9F; cp = b0 & 0x0F; }
    else if (b0 >= 0xEE && b0 <= 0xEF) { need = 2; cp = b0 & 0x0F; }
    else if (b0 == 0xF0) { need = 3; lo = 0x90; cp = b0 & 0x07; }
    else if (b0 >= 0xF1 && b0 <= 0xF3) { need = 3; cp = b0 & 0x07; }
    else if (b0 == 0xF4) { need = 3; hi = 0x8F; cp = b0 & 0x07; }
    else return {0, 1, false};
    // k counts bytes already accepted, so a failure at k reports exactly the well-formed prefix as
    // the ill-formed part.
    std::size_t k = 1;
    for (; k <= need; ++k) {
        // This handles a sequence cut off by the end of the input. For example, E2 82 at the end
        // fails at k = 2 and returns length 2, so both bytes become one replacement.
        if (i + k >= s.size()) return {0, k, false};
        const auto b = static_cast<unsigned char>(s[i + k]);
        const unsigned char l = (k == 1) ? lo : 0x80;
        const unsigned char h = (k == 1) ? hi : 0xBF;
        // The offending byte is not counted. For example, E0 80 fails at k = 1 with length 1
        // because 80 is below A0, and the 80 is then decoded again on its own.
        if (b < l || b > h) return {0, k, false};
        cp = (cp << 6) | (b & 0x3F);
    }
    // need + 1 covers the lead byte plus its continuation bytes, for example 3 for E2 82 AC.
    return {cp, need + 1, true};
}

void append_hex_escape(std::string& out, std::uint32_t cp) {
    static const char digits[] = "0123456789abcdef";
    char buf[8];
    int n = 0;
    do {
        buf[n++] = digits[cp & 0xF];
        cp >>= 4;
    } while (cp != 0);
    out += "\\u{";
    while (n > 0) out += buf[--n];
    out += '}';
}

// Escapes one character by the rule of error texts; `in_char_literal` selects
// the quote handling of a character literal instead of a string.
void append_escaped(std::string& out, std::uint32_t cp, bool in_char_literal) {
    // Named escapes come first. In a string a double quote is escaped and a single quote is not;
    // in a character literal it is the other way round.
    switch (cp) {
        case '\\': out += "\\\\"; return;
        case '\t': out += "\\t"; return;
        case '\r': out += "\\r"; return;
        case '\n': out += "\\n"; return;
        case 0: out += "\\0"; return;
        case '"':
            out += in_char_literal ? "\"" : "\\\"";
            return;
        case '\'':
            out += in_char_literal ? "\\'" : "'";
            return;
        default: break;
    }
    // Combining marks and non-printable characters are written as hex escapes so that they cannot
    // merge with or hide the surrounding text.
    if (is_grapheme_extend(cp) || is_non_printable(cp)) {
        append_hex_escape(out, cp);
        return;
    }
    append_utf8(out, cp);
}

std::string unexpected_int(std::int64_t v) { return "integer `" + std::to_string(v) + "`"; }

}  // namespace

// The encoding length is chosen by range: under 0x80 one byte, under 0x800 two, under 0x10000
// three, otherwise four.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool is_valid_utf8(std::string_view bytes) noexcept {
    std::size_t i = 0;
    while (i < bytes.size()) {
        // ASCII bytes are accepted without calling the decoder; anything else must decode fully.
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        const Utf8Step st = decode_utf8(bytes, i);
        if (!st.valid) return false;
        i += st.len;
    }
    return true;
}

// Well-formed sequences are copied as they are. Each ill-formed subpart found by decode_utf8
// becomes one replacement character, and reserve uses the input size as a lower bound.
std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const Utf8Step st = decode_utf8(bytes, i);
        if (st.valid) out.append(bytes.substr(i, st.len));
        else out += "\xEF\xBF\xBD";
        i += st.len;
    }
    return out;
}

// NaN and the infinities get fixed words because to_chars would not give the positional form built
// below.
std::string format_double(double x) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    // The shortest round-trip digits and their decimal exponent, laid out in
    // positional notation (padded with zeros, never the exact binary value:
    // 1e23 is written as a 1 and 23 zeros).
    char buf[64];
    // The sign is removed here and added back from signbit, so -0.0 is written as "-0.0".
    const auto res = std::to_chars(buf, buf + sizeof(buf), std::fabs(x), std::chars_format::scientific);
    const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    const std::size_t e = sci.find('e');
    std::string digits;
    for (const char c : sci.substr(0, e)) {
        if (c != '.') digits += c;
    }
    int exp10 = 0;
    // The '+' of a positive exponent is skipped because from_chars does not accept it.
    std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp10);
    // For 0.00125, "1.25e-03" gives digits "125" and point -2, which yields "0." plus two zeros
    // plus "125". For 12.5, point is 2 and n is 3, which yields "12.5".
    const long point = static_cast<long>(exp10) + 1;  // digits before the decimal point
    const long n = static_cast<long>(digits.size());
    std::string out = std::signbit(x) ? "-" : "";
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (point >= n) {
        out += digits;
        out.append(static_cast<std::size_t>(point - n), '0');
        out += ".0";
    } else {
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    }
    return out;
}

std::string quote_text(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() + 2);
    out += '"';
    std::size_t i = 0;
    while (i < utf8.size()) {
        const Utf8Step st = decode_utf8(utf8, i);
        // Ill-formed bytes are escaped as U+FFFD, the Unicode replacement character, so that the
        // quoted text stays valid UTF-8.
        append_escaped(out, st.valid ? st.cp : 0xFFFD, false);
        i += st.len;
    }
    out += '"';
    return out;
}

// The byte is used directly as a code point, so bytes 80–FF are escaped as U+0080–U+00FF rather
// than being decoded.
std::string char_literal(std::uint8_t byte) {
    std::string out = "'";
    append_escaped(out, byte, true);
    out += '\'';
    return out;
}

std::string UnexpectedValue::describe() const {
    switch (kind) {
        case Kind::Boolean: return boolean ? "boolean `true`" : "boolean `false`";
        case Kind::Integer: return unexpected_int(integer);
        case Kind::FloatingPoint: return "floating point `" + format_double(floating) + "`";
        case Kind::String: return "string " + quote_text(text);
        case Kind::ByteArray: return "byte array";
        case Kind::UnitValue: return "unit value";
        case Kind::Sequence: return "sequence";
        case Kind::Map: return "map";
    }
    // This is reached only for a kind value outside the enumerators.
    return "unit value";
}

std::string PickleError::code_text() const {
    switch (code) {
        case PickleErrorCode::UnsupportedOpcode: return "unsupported opcode " + char_literal(opcode);
        case PickleErrorCode::EofWhileParsing: return "EOF while parsing";
        case PickleErrorCode::StackUnderflow: return "pickle stack underflow";
        case PickleErrorCode::NegativeLengthPrefix: return "negative length prefix";
        case PickleErrorCode::StringNotUtf8: return "string is not UTF-8 encoded";
        // Both parts are inserted as stored and, unlike the global and literal cases, are not
        // passed through utf8_lossy.
        case PickleErrorCode::InvalidStackTop: return "invalid stack top, expected " + detail + ", got " + detail2;
        case PickleErrorCode::NotHashable: return "dict key or set item not hashable";
        case PickleErrorCode::RecursiveStructure: return "recursive structure found";
        case PickleErrorCode::UnresolvedGlobal: return "unresolved global reference";
        case PickleErrorCode::UnsupportedGlobal:
            return "unsupported global: " + utf8_lossy(detail) + "." + utf8_lossy(detail2);
        case PickleErrorCode::MissingMemo: return "missing memo with id " + std::to_string(memo_id);
        case PickleErrorCode::InvalidLiteral: return "literal is invalid: " + utf8_lossy(detail);
        case PickleErrorCode::TrailingBytes: return "trailing bytes found";
        case PickleErrorCode::InvalidValue: return "invalid value: " + detail;
        case PickleErrorCode::Message: return detail;
    }
    return detail;
}

std::string PickleError::text() const {
    switch (form) {
        // An Io error is its description alone: no prefix, and no code text beyond the detail.
        case Form::Io: return detail;
        case Form::Eval: return "eval error at offset " + std::to_string(offset) + ": " + code_text();
        case Form::Decoding: return "decoding error: " + code_text();
    }
    return code_text();
}

// The code is set to Message so that code_text() would also return only the detail.
PickleError PickleError::io(std::string description) {
    PickleError e;
    e.form = Form::Io;
    e.code = PickleErrorCode::Message;
    e.detail = std::move(description);
    return e;
}

PickleError PickleError::eval(PickleErrorCode code, std::uint64_t offset) {
    PickleError e;
    e.form = Form::Eval;
    e.code = code;
    e.offset = offset;
    return e;
}

PickleError PickleError::decoding(PickleErrorCode code) {
    PickleError e;
    e.form = Form::Decoding;
    e.code = code;
    return e;
}

PickleError PickleError::unsupported_opcode(std::uint8_t op, std::uint64_t offset) {
    PickleError e = eval(PickleErrorCode::UnsupportedOpcode, offset);
    e.opcode = op;
    return e;
}

PickleError PickleError::invalid_stack_top(std::string_view expected, std::string got, std::uint64_t offset) {
    PickleError e = eval(PickleErrorCode::InvalidStackTop, offset);
    e.detail = std::string(expected);
    e.detail2 = std::move(got);
    return e;
}

PickleError PickleError::missing_memo(std::uint32_t id, std::uint64_t offset) {
    PickleError e = eval(PickleErrorCode::MissingMemo, offset);
    e.memo_id = id;
    return e;
}

PickleError PickleError::invalid_literal(std::string_view literal, std::uint64_t offset) {
    PickleError e = eval(PickleErrorCode::InvalidLiteral, offset);
    e.detail = std::string(literal);
    return e;
}

PickleError PickleError::eval_invalid_value(std::string_view text, std::uint64_t offset) {
    PickleError e = eval(PickleErrorCode::InvalidValue, offset);
    e.detail = std::string(text);
    return e;
}

PickleError PickleError::eval_message(std::string_view text, std::uint64_t offset) {
    PickleError e = eval(PickleErrorCode::Message, offset);
    e.detail = std::string(text);
    return e;
}

PickleError PickleError::message(std::string text) {
    PickleError e = decoding(PickleErrorCode::Message);
    e.detail = std::move(text);
    return e;
}

// Produces, for example, "invalid type: integer `3`, expected …" as a decoding Message;
// invalid_value differs only in the first word.
PickleError PickleError::invalid_type(const UnexpectedValue& found, ExpectedDescription expected) {
    std::string m = "invalid type: ";
    m += found.describe();
    m += ", expected ";
    m += expected;
    return message(std::move(m));
}

PickleError PickleError::invalid_value(const UnexpectedValue& found, ExpectedDescription expected) {
    std::string m = "invalid value: ";
    m += found.describe();
    m += ", expected ";
    m += expected;
    return message(std::move(m));
}

PickleError PickleError::invalid_length(std::uint64_t count, ExpectedDescription expected) {
    std::string m = "invalid length ";
    m += std::to_string(count);
    m += ", expected ";
    m += expected;
    return message(std::move(m));
}

PickleError PickleError::missing_field(std::string_view name) {
    std::string m = "missing field `";
    m += name;
    m += '`';
    return message(std::move(m));
}

PickleError PickleError::duplicate_field(std::string_view name) {
    std::string m = "duplicate field `";
    m += name;
    m += '`';
    return message(std::move(m));
}

// The code is InvalidValue and not Message, so text() reads "decoding error: invalid value:
// integer too large".
PickleError PickleError::integer_too_large() {
    PickleError e = decoding(PickleErrorCode::InvalidValue);
    e.detail = "integer too large";
    return e;
}

}  // namespace trelvan::kwargs
