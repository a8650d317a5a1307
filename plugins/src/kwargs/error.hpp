// Decoding errors of the keyword-argument reader: forms, codes, builders and
// their texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace trelvan::kwargs {

enum class PickleErrorCode : std::uint8_t {
    UnsupportedOpcode,     // "unsupported opcode {}"
    EofWhileParsing,       // "EOF while parsing"
    StackUnderflow,        // "pickle stack underflow"
    NegativeLengthPrefix,  // "negative length prefix"
    StringNotUtf8,         // "string is not UTF-8 encoded"
    InvalidStackTop,       // "invalid stack top, expected {}, got {}"
    NotHashable,           // "dict key or set item not hashable"
    RecursiveStructure,    // "recursive structure found"
    UnresolvedGlobal,      // "unresolved global reference"
    UnsupportedGlobal,     // "unsupported global: {}.{}"
    MissingMemo,           // "missing memo with id {}"
    InvalidLiteral,        // "literal is invalid: {}"
    TrailingBytes,         // "trailing bytes found"
    InvalidValue,          // "invalid value: {}"
    Message,               // the message itself
};

// Description of a value that a reader found and rejected.
struct UnexpectedValue {
    enum class Kind : std::uint8_t { Boolean, Integer, FloatingPoint, String, ByteArray, UnitValue, Sequence, Map };
    Kind kind = Kind::UnitValue;
    bool boolean = false;
    std::int64_t integer = 0;
    double floating = 0.0;
    std::string_view text;  // String: the UTF-8 text (borrowed)

    static UnexpectedValue unit_value() { return of_kind(Kind::UnitValue); }
    static UnexpectedValue of_bool(bool b) { UnexpectedValue u = of_kind(Kind::Boolean); u.boolean = b; return u; }
    static UnexpectedValue of_integer(std::int64_t i) { UnexpectedValue u = of_kind(Kind::Integer); u.integer = i; return u; }
    static UnexpectedValue of_float(double f) { UnexpectedValue u = of_kind(Kind::FloatingPoint); u.floating = f; return u; }
    static UnexpectedValue of_string(std::string_view s) { UnexpectedValue u = of_kind(Kind::String); u.text = s; return u; }
    static UnexpectedValue byte_array() { return of_kind(Kind::ByteArray); }
    static UnexpectedValue sequence() { return of_kind(Kind::Sequence); }
    static UnexpectedValue map() { return of_kind(Kind::Map); }
    static UnexpectedValue of_kind(Kind k) {
        UnexpectedValue u;
        u.kind = k;
        return u;
    }

    // "unit value", "boolean `true`", "integer `-1`", "floating point `2.0`",
    // "string \"abc\"", "byte array", "sequence", "map".
    std::string describe() const;
};

// What a reader expected: "struct BbandsKwargs", "field identifier", "usize", ...
using ExpectedDescription = std::string_view;

// The failure of every reader: exactly one of three forms.
struct PickleError {
    enum class Form : std::uint8_t { Io, Eval, Decoding };

    Form form = Form::Decoding;
    PickleErrorCode code = PickleErrorCode::Message;
    std::uint64_t offset = 0;     // Eval: bytes consumed when the error was found
    std::uint8_t opcode = 0;      // UnsupportedOpcode
    std::uint32_t memo_id = 0;    // MissingMemo
    std::string detail;           // Io text; InvalidStackTop expected word; UnsupportedGlobal module;
                                  // InvalidLiteral bytes; InvalidValue text; Message text
    std::string detail2;          // InvalidStackTop diagnostic; UnsupportedGlobal name

    // The composed text: "eval error at offset {}: {}", "decoding error: {}",
    // or the I/O failure's own text.
    std::string text() const;
    // The code's own text, without the form's prefix.
    std::string code_text() const;

    static PickleError io(std::string description);
    static PickleError eval(PickleErrorCode code, std::uint64_t offset);
    static PickleError decoding(PickleErrorCode code);

    static PickleError unsupported_opcode(std::uint8_t opcode, std::uint64_t offset);
    static PickleError invalid_stack_top(std::string_view expected, std::string got, std::uint64_t offset);
    static PickleError missing_memo(std::uint32_t id, std::uint64_t offset);
    static PickleError invalid_literal(std::string_view literal, std::uint64_t offset);
    static PickleError eval_invalid_value(std::string_view text, std::uint64_t offset);
    static PickleError eval_message(std::string_view text, std::uint64_t offset);

    static PickleError invalid_type(const UnexpectedValue& found, ExpectedDescription expected);
    static PickleError invalid_value(const UnexpectedValue& found, ExpectedDescription expected);
    static PickleError invalid_length(std::uint64_t count, ExpectedDescription expected);
    static PickleError missing_field(std::string_view name);
    static PickleError duplicate_field(std::string_view name);
    static PickleError integer_too_large();
    static PickleError message(std::string text);
};

// Text of a double in error messages: shortest round-trip digits, positional
// notation, ".0" appended without a decimal point; "NaN", "inf", "-inf".
std::string format_double(double x);
// A UTF-8 text between double quotes with the escapes of error messages.
std::string quote_text(std::string_view utf8);
// An opcode byte as a character literal: 'z', '\'', '\u{82}'.
std::string char_literal(std::uint8_t byte);
// Bytes read as UTF-8, every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// Whether the bytes are valid UTF-8 (no surrogates, no overlong forms).
bool is_valid_utf8(std::string_view bytes) noexcept;
// Appends the UTF-8 encoding of a code point (<= 0x10FFFF, no surrogate).
void append_utf8(std::string& out, std::uint32_t cp);

}  // namespace trelvan::kwargs
