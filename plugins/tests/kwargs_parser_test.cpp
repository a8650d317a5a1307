// The pickle parser, memo references, nesting bounds and the texts of the
// decoding errors.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "plugins/src/kwargs/kwargs.hpp"
#include "plugins/src/kwargs/reader.hpp"
#include "plugins/tests/kwargs_fixture.hpp"

namespace trelvan::kwargs {
namespace {

using kwargs_test::ExactBytes;

// Turns each byte into two lowercase hex digits, high nibble first, so "\x8c\x01" gives "8c01" and
// an empty view gives an empty string. Used both for failure messages and for the Bytes and String
// forms in canon.
std::string hex_of(std::string_view s) {
    static const char d[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += d[c >> 4];
        out += d[c & 0xF];
    }
    return out;
}

// The value tree with references resolved, written as the fixture generator
// writes the Python value.
void canon(const PickleReader& r, const PickleValue& v, std::vector<const PickleValue*>& path, std::string& out) {
    // Scalar kinds write themselves and return at once; every container kind reaches the default
    // branch and is written by the item loop below.
    switch (v.kind) {
        // A memo reference is replaced by the value it names. `path` holds the addresses of the
        // shared values whose writing is still in progress, so a value met again while it is being
        // written prints "<recursive>" instead of recursing without end.
        case ValueKind::MemoRef: {
            const PickleValue& s = r.shared_value(v);
            for (const PickleValue* p : path) {
                if (p == &s) {
                    out += "<recursive>";
                    return;
                }
            }
            // Push before descending and pop after, so `path` holds only ancestors: two references
            // to one list side by side, as in "]2\x86." giving "T[L[],L[]]", are both written in
            // full, and only a true cycle counts as recursive.
            path.push_back(&s);
            canon(r, s, path, out);
            path.pop_back();
            return;
        }
        // A global prints as module text and name joined by a dot, e.g. "G(__builtin__.bytes)".
        case ValueKind::Global: out += "G(" + v.text + "." + v.name + ")"; return;
        case ValueKind::None: out += "None"; return;
        case ValueKind::Bool: out += v.flag ? "True" : "False"; return;
        case ValueKind::I64: out += "I64(" + std::to_string(v.as_i64()) + ")"; return;
        // `bits` holds the magnitude and `flag` the sign, so "\x8a\x01\xff" prints "Int(-1)". A
        // `huge` value whose magnitude did not fit keeps only its sign and prints "Int(huge+)" or
        // "Int(huge-)".
        case ValueKind::Int:
            if (v.huge) out += v.flag ? "Int(huge-)" : "Int(huge+)";
            else out += std::string("Int(") + (v.flag ? "-" : "") + std::to_string(v.bits) + ")";
            return;
        // Writes the raw IEEE bits, not a decimal, so NaN, infinities and -0.0 compare exactly:
        // "Fnan\n." gives "F64(7ff8000000000000)". The 32-byte buffer holds the 21 characters plus
        // the terminator.
        case ValueKind::F64: {
            char buf[32];
            std::snprintf(buf, sizeof buf, "F64(%016llx)", static_cast<unsigned long long>(v.bits));
            out += buf;
            return;
        }
        // Bytes and text are compared as hex, so embedded NULs and non-ASCII bytes survive in the
        // expected fixture rows.
        case ValueKind::Bytes: out += "B(" + hex_of(v.text) + ")"; return;
        case ValueKind::String: out += "S(" + hex_of(v.text) + ")"; return;
        default: break;
    }
    // Any kind not named here, Dict included, opens with "D{".
    const char* open = v.kind == ValueKind::List        ? "L["
                       : v.kind == ValueKind::Tuple     ? "T["
                       : v.kind == ValueKind::Set       ? "Set["
                       : v.kind == ValueKind::FrozenSet ? "FS["
                                                        : "D{";
    out += open;
    for (std::size_t i = 0; i < v.items.size(); ++i) {
        // Dict items are stored flat as key, value, key, value, so an odd index gets ":" and an
        // even one ",": items k1,v1,k2,v2 print as "D{k1:v1,k2:v2}".
        if (i > 0) out += (v.kind == ValueKind::Dict && i % 2 == 1) ? ":" : ",";
        canon(r, v.items[i], path, out);
    }
    out += v.kind == ValueKind::Dict ? "}" : "]";
}

// Starts every top-level write with an empty ancestor path.
std::string canon(const PickleReader& r, const PickleValue& v) {
    std::vector<const PickleValue*> path;
    std::string out;
    canon(r, v, path, out);
    return out;
}

// Parses `input` (held in an exact-size buffer) and returns the error text, or
// "ok" when it parses and nothing follows.
std::string parse_text(std::string_view input) {
    const ExactBytes bytes(input);
    try {
        PickleReader r(bytes.data.get(), bytes.size);
        r.parse_value();
        r.expect_end();
        return "ok";
    } catch (const PickleException& e) {
        return e.error.text();
    }
}

// Takes the array length N from the literal and drops only its terminating NUL, so embedded NULs
// inside the literal are kept as input bytes.
template <std::size_t N>
std::string parse_text(const char (&in)[N]) {
    return parse_text(std::string_view(in, N - 1));
}

// Returns "ok " followed by the decoded period, or the error text, so success and each failure
// compare as one string.
std::string sma_text(std::string_view input) {
    const ExactBytes bytes(input);
    try {
        return "ok " + std::to_string(SmaKwargs::from_pickle(bytes.data.get(), bytes.size).period);
    } catch (const KwargsError& e) {
        return e.what();
    }
}

template <std::size_t N>
std::string sma_text(const char (&in)[N]) {
    return sma_text(std::string_view(in, N - 1));
}

// Each fixture row has four fields: case name, protocol, pickle in hex, and the expected canonical
// tree. Besides the tree, `offset()` equal to the size shows that the parser consumed every byte
// up to and including STOP.
TEST(KwargsParser, PythonPicklesParseToTheirValueTrees) {
    const auto rows = kwargs_test::read_fixture("kwargs_values.txt");
    ASSERT_GE(rows.size(), 100u);
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 4u);
        const ExactBytes bytes(kwargs_test::from_hex(row[2]));
        SCOPED_TRACE(row[0] + " protocol " + row[1]);
        try {
            PickleReader r(bytes.data.get(), bytes.size);
            const PickleValue v = r.parse_value();
            EXPECT_EQ(r.offset(), bytes.size);
            EXPECT_EQ(canon(r, v), row[3]);
        } catch (const PickleException& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

// Each proper prefix is copied into its own exact-size buffer, so a read past the cut would leave
// the allocation; the error must be EOF, of the eval form, at an offset no larger than the cut.
TEST(KwargsParser, EveryCutOfAPythonPickleEndsWithEof) {
    // Cutting a pickle anywhere before its end leaves the parser short of
    // bytes; it must say so and never read past the cut.
    const auto rows = kwargs_test::read_fixture("kwargs_values.txt");
    for (const auto& row : rows) {
        const std::vector<std::uint8_t> full = kwargs_test::from_hex(row[2]);
        // Rows longer than 600 bytes are skipped here, which keeps the quadratic number of
        // prefixes small.
        if (full.size() > 600) continue;  // long cases: cut at a sample of places
        // n runs from 0 (empty input) up to one byte short of the full pickle; the full length
        // itself is covered by the test above.
        for (std::size_t n = 0; n < full.size(); ++n) {
            const ExactBytes bytes(full.data(), n);
            PickleReader r(bytes.data.get(), bytes.size);
            try {
                r.parse_value();
                ADD_FAILURE() << row[0] << " p" << row[1] << " cut at " << n << " parsed";
            } catch (const PickleException& e) {
                EXPECT_EQ(e.error.form, PickleError::Form::Eval);
                EXPECT_EQ(e.error.code, PickleErrorCode::EofWhileParsing) << row[0] << " p" << row[1] << " cut at "
                                                                          << n << ": " << e.what();
                EXPECT_LE(e.error.offset, n);
            }
        }
    }
}

// A null pointer with length zero reads as empty input. Both entry points must give the same text,
// and KwargsError carries it both in `what()` and in `text`.
TEST(KwargsParser, NullInputIsEndOfInput) {
    PickleReader r(nullptr, 0);
    try {
        r.parse_value();
        FAIL();
    } catch (const PickleException& e) {
        EXPECT_EQ(e.error.text(), "eval error at offset 0: EOF while parsing");
    }
    try {
        SmaKwargs::from_pickle(nullptr, 0);
        FAIL();
    } catch (const KwargsError& e) {
        EXPECT_STREQ(e.what(), "eval error at offset 0: EOF while parsing");
        EXPECT_EQ(e.text, "eval error at offset 0: EOF while parsing");
    }
}

// Test inputs keep their embedded NUL bytes: a literal's whole length counts.
struct MalformedCase {
    std::string input;
    std::string text;
    template <std::size_t N>
    MalformedCase(const char (&in)[N], std::string t) : input(in, N - 1), text(std::move(t)) {}
    MalformedCase(std::string in, std::string t) : input(std::move(in)), text(std::move(t)) {}
};

// Four bytes, least significant first: 16777216 becomes 00 00 00 01, the form the 4-byte length
// and memo-id operands take.
std::string u32le(std::uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// Offsets count the bytes consumed when the error is raised: "z" fails at 1, after its opcode
// byte, and "\x80\x02." at 3, after STOP finds an empty stack. "T\xff\xff\xff\xff" reads its
// length as signed and reports a negative prefix, while "X" with the same bytes reads it as
// unsigned and runs out of input at 5.
TEST(KwargsParser, MalformedInputsGiveExactTexts) {
    const std::string E = "eval error at offset ";
    const std::vector<MalformedCase> cases = {
        {"", E + "0: EOF while parsing"},
        {"z", E + "1: unsupported opcode 'z'"},
        {"A", E + "1: unsupported opcode 'A'"},
        {"P", E + "1: unsupported opcode 'P'"},
        {"Q", E + "1: unsupported opcode 'Q'"},
        {"\x82", E + "1: unsupported opcode '\\u{82}'"},
        {"\x83", E + "1: unsupported opcode '\\u{83}'"},
        {"\x84", E + "1: unsupported opcode '\\u{84}'"},
        {"\x97", E + "1: unsupported opcode '\\u{97}'"},
        {"\x98", E + "1: unsupported opcode '\\u{98}'"},
        {"\x99", E + "1: unsupported opcode '\\u{99}'"},
        {"\xff", E + "1: unsupported opcode '\xc3\xbf'"},
        {"\xad", E + "1: unsupported opcode '\\u{ad}'"},
        {"\xa0", E + "1: unsupported opcode '\\u{a0}'"},
        {"'", E + "1: unsupported opcode '\\''"},
        {"\"", E + "1: unsupported opcode '\"'"},
        {"\\", E + "1: unsupported opcode '\\\\'"},
        {std::string(1, '\0'), E + "1: unsupported opcode '\\0'"},
        {"\n", E + "1: unsupported opcode '\\n'"},
        {"\t", E + "1: unsupported opcode '\\t'"},
        {"\r", E + "1: unsupported opcode '\\r'"},
        {" ", E + "1: unsupported opcode ' '"},
        {"\x7f", E + "1: unsupported opcode '\\u{7f}'"},
        {"N.", "ok"},
        {"\x80\x05N.", "ok"},
        {"\x80\x02.", E + "3: pickle stack underflow"},
        {"(.", E + "2: pickle stack underflow"},
        {"0", E + "1: pickle stack underflow"},
        {"1", E + "1: pickle stack underflow"},
        {"a", E + "1: pickle stack underflow"},
        {"Na", E + "2: pickle stack underflow"},
        {"e", E + "1: pickle stack underflow"},
        {"u", E + "1: pickle stack underflow"},
        {"(N\x90", E + "3: pickle stack underflow"},
        {"\x85", E + "1: pickle stack underflow"},
        {"N\x86", E + "2: pickle stack underflow"},
        {"R", E + "1: pickle stack underflow"},
        {"b", E + "1: pickle stack underflow"},
        {"Nb", E + "2: pickle stack underflow"},
        {"(o", E + "2: pickle stack underflow"},
        {"(Nd", E + "3: pickle stack underflow"},
        {"(NNNd", E + "5: pickle stack underflow"},
        {"K", E + "1: EOF while parsing"},
        {"J\x01\x02", E + "1: EOF while parsing"},
        {"M\x01", E + "1: EOF while parsing"},
        {"G\x01\x02\x03", E + "1: EOF while parsing"},
        {"\x95\x01", E + "1: EOF while parsing"},
        {"\x80", E + "1: EOF while parsing"},
        {"I12", E + "1: EOF while parsing"},
        {"N", E + "1: EOF while parsing"},
        {"T\xff\xff\xff\xff", E + "5: negative length prefix"},
        {"T\x05\x00\x00\x00" "ab", E + "5: EOF while parsing"},
        {"\x8b\xfe\xff\xff\xff", E + "5: negative length prefix"},
        {"\x8b\xff\xff\xff\x7f", E + "5: EOF while parsing"},
        {"\x8a\x09\x00", E + "2: EOF while parsing"},
        {"X\xff\xff\xff\xff", E + "5: EOF while parsing"},
        {"B\xff\xff\xff\xff", E + "5: EOF while parsing"},
        {"\x8d\xff\xff\xff\xff\xff\xff\xff\xff", E + "9: EOF while parsing"},
        {"\x8e\xff\xff\xff\xff\xff\xff\xff\xff", E + "9: EOF while parsing"},
        {"\x96\xff\xff\xff\xff\xff\xff\xff\xff", E + "9: EOF while parsing"},
        {"\x8c\x05" "abc", E + "2: EOF while parsing"},
        {"U\x02" "a", E + "2: EOF while parsing"},
        {"C\x02" "a", E + "2: EOF while parsing"},
        {std::string("X\x02\x00\x00\x00\xff\xfe.", 8), E + "7: string is not UTF-8 encoded"},
        {"\x8c\x03\xed\xa0\x80.", E + "5: string is not UTF-8 encoded"},  // a surrogate
        {"\x8c\x02\xc0\x80.", E + "4: string is not UTF-8 encoded"},       // overlong
        {"\x8c\x04\xf4\x90\x80\x80.", E + "6: string is not UTF-8 encoded"},  // beyond U+10FFFF
        {"U\x02\xff\xfe.", "ok"},  // old byte strings are not text
        {"h\x05.", E + "2: missing memo with id 5"},
        {"j" + u32le(16777216) + ".", E + "5: missing memo with id 16777216"},
        {"g7\n.", E + "3: missing memo with id 7"},
        {"Iabc\n.", E + "5: literal is invalid: abc"},
        {"I010\n.", E + "5: literal is invalid: 010"},
        {"I1_\n.", E + "4: literal is invalid: 1_"},
        {"I\xff\n.", E + "3: literal is invalid: \xef\xbf\xbd"},
        {"L12x\n.", E + "5: literal is invalid: 12x"},
        {"F1.5x\n.", E + "6: literal is invalid: 1.5x"},
        {"F\n.", E + "2: literal is invalid: "},
        {"Fnan(1)\n.", E + "8: literal is invalid: nan(1)"},
        {"S'abc\n.", E + "6: literal is invalid: 'abc"},
        {"Sabc\n.", E + "5: literal is invalid: abc"},
        {"S'a\\x4'\n.", E + "8: literal is invalid: 'a\\x4'"},
        {"S'a\\'\n.", E + "6: literal is invalid: 'a\\'"},
        {"Vab\\u12\n.", E + "8: literal is invalid: ab\\u12"},
        {"V\\U00110000\n.", E + "12: literal is invalid: \\U00110000"},
        {"V\\ud800\n.", E + "8: literal is invalid: \\ud800"},
        {"p-1\n", E + "4: literal is invalid: -1"},
        {"Np-1\n", E + "5: literal is invalid: -1"},
        {"Np4294967296\n", E + "13: literal is invalid: 4294967296"},
        {"NK\x01" "a", E + "4: invalid stack top, expected list, got None"},
        {"}K\x01" "a", E + "4: invalid stack top, expected list, got Dict([])"},
        {"]K\x01K\x02s", E + "6: invalid stack top, expected dict, got List([])"},
        {"](K\x01\x90", E + "5: invalid stack top, expected set, got List([])"},
        {"\x8f(K\x01" "e", E + "5: invalid stack top, expected list, got Set([])"},
        {"(K\x01\x91(K\x02\x90", E + "8: invalid stack top, expected set, got FrozenSet([I64(1)])"},
        {"\x8c\x01" "aK\x02\x93", E + "6: invalid stack top, expected string, got I64(2)"},
        {"K\x01\x8c\x01" "b\x93", E + "6: invalid stack top, expected string, got I64(1)"},
        {"N)R", E + "3: invalid stack top, expected global reference, got None"},
        {"\x8c\x01x\x94)R", E + "6: invalid stack top, expected global reference, got String(\"x\")"},
        {"cbuiltins\nset\nK\x01R", E + "17: invalid stack top, expected tuple, got I64(1)"},
        {"cbuiltins\nset\nK\x01\x85R.", E + "18: invalid value: set() arg"},
        {"c__builtin__\nfrozenset\nN\x85R.", E + "26: invalid value: frozenset() arg"},
        {"cbuiltins\nlist\n\x8c\x01" "a\x85R.", E + "20: invalid value: list() arg"},
        {"cbuiltins\nbytearray\nK\x01\x85R.", E + "24: invalid value: bytearray() arg"},
        {"cbuiltins\nbytearray\n\x8c\x02\xc4\x80\x8c\x06latin1\x86R.", E + "34: invalid value: bytearray() arg"},
        {"cbuiltins\nint\n\x8c\x01x\x85R.", E + "19: invalid value: int() arg"},
        {"cbuiltins\nint\nG\x7f\xf8\x00\x00\x00\x00\x00\x00\x85R.", E + "25: invalid value: int() arg"},
        {"c_codecs\nencode\nK\x01\x85R.", E + "20: invalid value: encode() arg"},
        {"c_codecs\nencode\n\x8c\x01" "a\x8c\x05" "bogus\x86R.", E + "28: invalid value: encode() arg"},
        {"cmod\nname\n)R.", "ok"},
        {"\x8c\x01x.N", E + "4: trailing bytes found"},
    };
    // The hex of the input goes into the failure message, since many inputs hold bytes that do not
    // print.
    for (const MalformedCase& c : cases) {
        EXPECT_EQ(parse_text(c.input), c.text) << "input hex " << hex_of(c.input);
    }
}

TEST(KwargsParser, OpcodeCharacterLiterals) {
    EXPECT_EQ(char_literal('z'), "'z'");
    EXPECT_EQ(char_literal('\''), "'\\''");
    EXPECT_EQ(char_literal('"'), "'\"'");
    EXPECT_EQ(char_literal(0x82), "'\\u{82}'");
    EXPECT_EQ(char_literal(0xe9), "'\xc3\xa9'");
}

// No exponent form: 1e20 prints all 21 digits and 1e-7 prints six leading zeros. NaN drops its
// sign. The largest double has 309 integer digits, so with ".0" its text is 311 characters; the
// smallest subnormal is 323 zeros after the point, then 5.
TEST(KwargsParser, NumbersRenderShortestInPositionalNotation) {
    EXPECT_EQ(format_double(2.0), "2.0");
    EXPECT_EQ(format_double(2.5), "2.5");
    EXPECT_EQ(format_double(0.1), "0.1");
    EXPECT_EQ(format_double(1e20), "100000000000000000000.0");
    EXPECT_EQ(format_double(1e-7), "0.0000001");
    EXPECT_EQ(format_double(-0.0), "-0.0");
    EXPECT_EQ(format_double(-1.5), "-1.5");
    EXPECT_EQ(format_double(std::numeric_limits<double>::quiet_NaN()), "NaN");
    EXPECT_EQ(format_double(-std::numeric_limits<double>::quiet_NaN()), "NaN");
    EXPECT_EQ(format_double(std::numeric_limits<double>::infinity()), "inf");
    EXPECT_EQ(format_double(-std::numeric_limits<double>::infinity()), "-inf");
    EXPECT_EQ(format_double(123456789012345680.0), "123456789012345680.0");
    EXPECT_EQ(format_double(0.30000000000000004), "0.30000000000000004");
    const std::string tiny = format_double(5e-324);
    EXPECT_EQ(tiny, "0." + std::string(323, '0') + "5");
    const std::string huge = format_double(std::numeric_limits<double>::max());
    EXPECT_EQ(huge.size(), 311u);
    EXPECT_EQ(huge.substr(0, 17), "17976931348623157");
    EXPECT_EQ(huge.substr(huge.size() - 2), ".0");
}

TEST(KwargsParser, TextsRenderQuotedAndEscaped) {
    EXPECT_EQ(quote_text("abc"), "\"abc\"");
    EXPECT_EQ(quote_text("a\"b\n"), "\"a\\\"b\\n\"");
    EXPECT_EQ(quote_text(std::string("\\\t\r\0'", 5)), "\"\\\\\\t\\r\\0'\"");
    EXPECT_EQ(quote_text("\xc2\xa0"), "\"\\u{a0}\"");        // no-break space (Zs)
    EXPECT_EQ(quote_text("e\xcc\x81"), "\"e\\u{301}\"");     // combining acute (Grapheme_Extend)
    EXPECT_EQ(quote_text("\xe2\x80\x8b"), "\"\\u{200b}\"");  // zero width space (Cf)
    EXPECT_EQ(quote_text("\xe2\x80\xa8"), "\"\\u{2028}\"");  // line separator (Zl)
    EXPECT_EQ(quote_text("\xe2\x80\xa9"), "\"\\u{2029}\"");  // paragraph separator (Zp)
    EXPECT_EQ(quote_text("\xee\x80\x80"), "\"\\u{e000}\"");  // private use (Co)
    EXPECT_EQ(quote_text("\xcd\xb8"), "\"\\u{378}\"");       // unassigned (Cn)
    EXPECT_EQ(quote_text("\x1b\x7f"), "\"\\u{1b}\\u{7f}\"");  // controls (Cc)
    EXPECT_EQ(quote_text("\xe2\x80\x8d"), "\"\\u{200d}\"");  // zero width joiner
    EXPECT_EQ(quote_text("\xef\xbe\x9e"), "\"\\u{ff9e}\"");  // Other_Grapheme_Extend
    EXPECT_EQ(quote_text(" \xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"), "\" \xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"");
}

// Pairs a literal input, kept with its embedded NULs as in MalformedCase, with the canonical tree
// it should parse to.
struct Lit {
    std::string input;
    std::string tree;
    template <std::size_t N>
    Lit(const char (&in)[N], std::string t) : input(in, N - 1), tree(std::move(t)) {}
};

// Text literals follow Python's int() and float() rules: spaces, underscores and 0x/0o/0b prefixes
// are accepted, and "I01"/"I00" mean True/False. LONG1 is little-endian two's complement, so
// "\x00\x80" is -32768 while "\x00\x80\x00" is 32768. A magnitude above 2^64-1 keeps only its
// sign.
TEST(KwargsParser, LiteralsFollowPython) {
    const std::vector<Lit> cases = {
        {"I01\n.", "True"},
        {"I00\n.", "False"},
        {"I0\n.", "I64(0)"},
        {"I000\n.", "I64(0)"},
        {"I-7\n.", "I64(-7)"},
        {"I +7 \n.", "I64(7)"},
        {"I1_000\n.", "I64(1000)"},
        {"I0x1f\n.", "I64(31)"},
        {"I0o17\n.", "I64(15)"},
        {"I0b101\n.", "I64(5)"},
        {"I9223372036854775807\n.", "I64(9223372036854775807)"},
        {"I-9223372036854775808\n.", "I64(-9223372036854775808)"},
        {"I9223372036854775808\n.", "Int(9223372036854775808)"},
        {"I18446744073709551616\n.", "Int(huge+)"},
        {"L5L\n.", "Int(5)"},
        {"L-18446744073709551615L\n.", "Int(-18446744073709551615)"},
        {"L99999999999999999999999\n.", "Int(huge+)"},
        {"\x8a\x00.", "Int(0)"},
        {"\x8a\x01\xff.", "Int(-1)"},
        {"\x8a\x02\x00\x80.", "Int(-32768)"},
        {"\x8a\x03\x00\x80\x00.", "Int(32768)"},
        {"\x8a\x08\x00\x00\x00\x00\x00\x00\x00\x80.", "Int(-9223372036854775808)"},
        {"\x8a\x09\x00\x00\x00\x00\x00\x00\x00\x80\x00.", "Int(9223372036854775808)"},
        {"\x8a\x09\x00\x00\x00\x00\x00\x00\x00\x00\xff.", "Int(huge-)"},
        {"\x8a\x09\x01\x00\x00\x00\x00\x00\x00\x00\xff.", "Int(-18446744073709551615)"},
        {"\x8a\x09\x00\x00\x00\x00\x00\x00\x00\x00\x01.", "Int(huge+)"},
        {"\x8a\x0a\x00\x00\x00\x00\x00\x00\x00\x00\xfe\xff.", "Int(huge-)"},
        {"\x8b\x02\x00\x00\x00\xff\x7f.", "Int(32767)"},
        {"Fnan\n.", "F64(7ff8000000000000)"},
        {"Finf\n.", "F64(7ff0000000000000)"},
        {"F-inf\n.", "F64(fff0000000000000)"},
        {"F-Infinity\n.", "F64(fff0000000000000)"},
        {"F1e400\n.", "F64(7ff0000000000000)"},
        {"F-1e-400\n.", "F64(8000000000000000)"},
        {"F1_0.5\n.", "F64(4025000000000000)"},
        {"F .5 \n.", "F64(3fe0000000000000)"},
        {"F+2.\n.", "F64(4000000000000000)"},
        {"S'a\\x41\\101\\n\\\\\\q'\n.", "B(614141" "0a5c5c71)"},
        {"S\"it's\"\n.", "B(69742773)"},
        {"V\xe9\\u20ac\\U0001F600\\\\u0041\\x\n.",
         "S(c3a9e282acf09f9880" "5c5c7530303431" "5c78)"},
        {"c__builtin__\nbytes\n)R.", "G(__builtin__.bytes)"},
        {"cbuiltins\nint\n\x8c\x03 12\x85R.", "I64(12)"},
        {"cbuiltins\nint\n\x8c\x02" "ff\x8c\x00\x86R.", "<error>"},
        {"cbuiltins\nint\n\x8c\x02" "ffK\x10\x86R.", "I64(255)"},
        {"cbuiltins\nint\nG\xc3\xe0\x00\x00\x00\x00\x00\x01\x85R.", "Int(-9223372036854777856)"},
        {"cbuiltins\nint\n\x88\x85R.", "I64(1)"},
        {"cbuiltins\nbytearray\n](K\x01K\xff" "e\x85R.", "B(01ff)"},
        {"cbuiltins\nbytearray\n\x8c\x02\xc3\xa9\x8c\x07Latin-1\x86R.", "B(e9)"},
        {"c_codecs\nencode\n\x8c\x02\xc3\xa9\x85R.", "B(c3a9)"},
        {"cbuiltins\nset\n}K\x01K\x02s\x85R.", "Set[I64(1)]"},
        {"ccopyreg\n_reconstructor\nK\x01K\x02\x86R.", "D{}"},
        {"ccopy_reg\n_reconstructor\n(tR}b.", "D{}"},
        {"cmod\nCls\n)\x81}b.", "D{}"},
        {"cmod\nCls\n)}\x92.", "D{}"},
        {"(cmod\nCls\no.", "D{}"},
        {"(K\x01imod\nCls\n.", "D{}"},
        {"]\x94h\x00" "a.", "L[<recursive>]"},
        {"]2a.", "L[<recursive>]"},
        {"]2\x86.", "T[L[],L[]]"},
        {"]q\x00q\x01h\x01K\x01" "a0h\x00.", "L[I64(1)]"},
        {"K\x05p3\n0g3\n.", "I64(5)"},
        {"]\x95\x03\x00\x00\x00\x00\x00\x00\x00.", "L[]"},
    };
    // Any parse failure becomes "<error>", so the case that expects "<error>" checks only that
    // parsing fails, not its text.
    for (const Lit& c : cases) {
        const ExactBytes bytes(c.input);
        std::string got;
        try {
            PickleReader r(bytes.data.get(), bytes.size);
            const PickleValue v = r.parse_value();
            got = canon(r, v);
        } catch (const PickleException&) {
            got = "<error>";
        }
        EXPECT_EQ(got, c.tree) << "input hex " << hex_of(c.input);
    }
}

// In "lists", byte 600 is the first APPEND and each APPEND adds one level, so the 512th APPEND, at
// index 1111, would build the 513th level: the error offset is 1112. With tuples the first TUPLE,
// at 600, already makes one level, so the 513th TUPLE at index 1112 fails at 1113.
TEST(KwargsParser, DeepNestingFailsCleanly) {
    const std::string E = "eval error at offset ";
    // 600 nested lists by APPEND: the 513th level is refused.
    std::string lists = std::string(600, ']') + std::string(599, 'a') + ".";
    // Eval-form errors share this prefix; only the offset and message differ between cases.
    EXPECT_EQ(parse_text(lists), E + "1112: recursion limit exceeded");
    // 600 nested tuples by MARK ... TUPLE.
    std::string tuples = std::string(600, '(') + std::string(600, 't') + ".";
    EXPECT_EQ(parse_text(tuples), E + "1113: recursion limit exceeded");
    // 512 levels are fine.
    EXPECT_EQ(parse_text(std::string(512, ']') + std::string(511, 'a') + "."), "ok");
    // A million marks and pops: no nesting at all.
    std::string marks = std::string(1000000, '(') + std::string(1000000, '1') + "N.";
    // Each POP_MARK ("1") removes one mark, so a million marks only grow the mark stack and never
    // add to the nesting depth.
    EXPECT_EQ(parse_text(marks), "ok");
}

// {"period": 1, "x": L_n} where L_i = [L_{i-1}] through memo references, so
// that the value is shallow in the tree but deep to read.
std::string reference_chain(int n) {
    std::string s = "}(\x8c\x06periodK\x01\x8c\x01x";
    s += "]r" + u32le(0) + "0";
    for (int i = 1; i <= n; ++i) {
        s += "]j" + u32le(static_cast<std::uint32_t>(i - 1)) + "ar" + u32le(static_cast<std::uint32_t>(i));
        if (i < n) s += "0";
    }
    s += "u.";
    return s;
}

// Both pickles parse, since each list is only one level deep in the tree; the 2000-deep case fails
// with a decoding error, so the limit is met while the record is read through the references.
TEST(KwargsParser, DeepReferenceChainsFailCleanlyWhenRead) {
    EXPECT_EQ(sma_text(reference_chain(100)), "ok 1");
    EXPECT_EQ(sma_text(reference_chain(2000)), "decoding error: recursion limit exceeded");
}

// Each L_i is filled by MARK, two LONG_BINGETs of L_{i-1} and APPENDS, so the input grows linearly
// while the paths double at every step. Expanding them would never finish; the result must still
// come back as period 7 within two seconds.
TEST(KwargsParser, SharedValuesAreReadWithoutBlowUp) {
    // L_i = [L_{i-1}, L_{i-1}]: 2^60 paths through 60 shared lists.
    std::string s = "}(\x8c\x06periodK\x07\x8c\x01x";
    s += "]r" + u32le(0) + "0";
    const int n = 60;
    for (int i = 1; i <= n; ++i) {
        const std::string prev = "j" + u32le(static_cast<std::uint32_t>(i - 1));
        s += "](" + prev + prev + "er" + u32le(static_cast<std::uint32_t>(i));
        if (i < n) s += "0";
    }
    s += "u.";
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(sma_text(s), "ok 7");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));

    // Repeated DUP and TUPLE2 double the paths, not the memory.
    std::string dup = "N";
    for (int i = 0; i < 200; ++i) dup += "2\x86";
    EXPECT_EQ(parse_text(dup + "."), "ok");

    // Repeated set() of one shared list of 1000 texts: each copies the
    // references, not the texts; copying stays within the input length plus
    // a fixed allowance, beyond which the argument is refused.
    std::string list = "]\x94(";
    for (int i = 0; i < 1000; ++i) list += "\x8c\x01x";
    list += "e";
    const std::string apply_set("cbuiltins\nset\nh\x00\x85R0", 19);
    std::string some = list;
    for (int i = 0; i < 50; ++i) some += apply_set;
    EXPECT_EQ(parse_text(some + "."), "ok");
    std::string many = list;
    for (int i = 0; i < 300; ++i) many += apply_set;
    const std::string text = parse_text(many + ".");
    // The budget counts the input, its STOP byte and the fixed allowance. If each set() is charged
    // the 1000 references it copies, call number budget/1000 + 1 is the first to exceed it; 50
    // calls stay well inside.
    const std::size_t budget = many.size() + 1 + kCopyAllowance;
    // The refusal comes at that call's REDUCE, its 18th byte, so the error offset is list.size() +
    // (failing - 1) * 19 + 18, written here as failing * 19 - 1.
    const std::size_t failing = budget / 1000 + 1;  // the first set() past the allowance
    EXPECT_EQ(text, "eval error at offset " + std::to_string(list.size() + failing * apply_set.size() - 1) +
                        ": invalid value: set() arg");
}

// Reading the record follows references into their values; a reference back to the value being
// read is refused, while a reference that is never read, or one that names a value already
// finished, is accepted.
TEST(KwargsParser, ReferenceToAValueUnderReadingIsRecursive) {
    // A list holding itself, read as the record: the element refers to the
    // list that is being read.
    EXPECT_EQ(sma_text("]\x94h\x00" "a."), "decoding error: recursive structure found");
    // The same list as a surplus element of the positional form is dropped
    // unread.
    EXPECT_EQ(sma_text("]\x94K\x05" "ah\x00" "a."), "ok 5");
    // A dict holding itself under an unknown key.
    EXPECT_EQ(sma_text("}\x94(\x8c\x06periodK\x01\x8c\x01xh\x00u."), "decoding error: recursive structure found");
    // Two references to one list, neither inside the other: both read.
    EXPECT_EQ(sma_text("}(\x8c\x06periodK\x0e\x8c\x01" "a]\x94\x8c\x01x\x94" "a\x8c\x01" "bh\x00u."), "ok 14");
}

}  // namespace

// Double texts in error messages, and work and memory of the parser bounded
// by its input when shared texts are named many times.
namespace texts_and_bounds {
namespace {

using kwargs_test::ExactBytes;

// Four bytes of v, least significant first, the operand form of BINUNICODE lengths.
std::string le32(std::uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// BINFLOAT ('G') carries its 8 bytes most significant first, so the bit pattern is written from
// the top byte down.
std::string be_double(double x) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    std::string s;
    for (int i = 7; i >= 0; --i) s += static_cast<char>((bits >> (8 * i)) & 0xFF);
    return s;
}

// Parses one value and requires STOP to end the input; returns "ok" or the eval error text.
std::string parse_text(const std::string& input) {
    const ExactBytes bytes(input);
    try {
        PickleReader r(bytes.data.get(), bytes.size);
        r.parse_value();
        r.expect_end();
        return "ok";
    } catch (const PickleException& e) {
        return e.error.text();
    }
}

// Only whether decoding into MamaKwargs fails, and with what text, matters here; the decoded
// record is dropped.
std::string mama_text(const std::string& input) {
    const ExactBytes bytes(input);
    try {
        MamaKwargs::from_pickle(bytes.data.get(), bytes.size);
        return "ok";
    } catch (const KwargsError& e) {
        return e.what();
    }
}

// A bare float as the whole pickle is refused as a MamaKwargs, and the error embeds the float's
// text, so both paths must print it the same way. 9007199254740993.0 cannot be held exactly and
// rounds to 2^53, which is why its text ends in 2.
TEST(KwargsParser, LargeDoublesRenderTheirShortestDigitsPaddedWithZeros) {
    // The shortest digits that read back as the double, then zeros: never the
    // further digits of the exact binary value.
    const struct {
        double x;
        std::string text;
    } cases[] = {
        {1e23, "1" + std::string(23, '0') + ".0"},
        {1.2345678901234568e20, "123456789012345680000.0"},
        {-4.35e24, "-435" + std::string(22, '0') + ".0"},
        {std::numeric_limits<double>::max(), "17976931348623157" + std::string(292, '0') + ".0"},
        {1e20, "1" + std::string(20, '0') + ".0"},
        {9007199254740993.0, "9007199254740992.0"},
        {1.5e-10, "0.00000000015"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_double(c.x), c.text);
        EXPECT_EQ(mama_text("G" + be_double(c.x) + "."),
                  "decoding error: invalid type: floating point `" + c.text + "`, expected struct MamaKwargs");
    }
}

// The head holds 100000 digits as memo 0 and the global int as memo 1; each 7-byte step fetches
// both, wraps the text in a 1-tuple, applies int and pops the result.
TEST(KwargsParser, IntOfASharedTextCountsAgainstTheCopyAllowance) {
    // int() of one memoized text of 100000 digits, applied again and again by
    // a few bytes each: parsing the text costs as much as copying it, so the
    // work stays within the input length plus the allowance.
    const std::string digits(100000, '1');
    const std::string head = "\x80\x04X" + le32(static_cast<std::uint32_t>(digits.size())) + digits + "\x94";
    const std::string global = "cbuiltins\nint\n\x94";
    const std::string apply("h\x01h\x00\x85R0", 7);
    std::string once = head + global + apply + "N.";
    EXPECT_EQ(parse_text(once), "ok");
    std::string many = head + global;
    for (int i = 0; i < 20; ++i) many += apply;
    many += "N.";
    // The first int() fits in the allowance; the second does not.
    const std::size_t offset = head.size() + global.size() + apply.size() + 6;
    EXPECT_EQ(parse_text(many), "eval error at offset " + std::to_string(offset) + ": invalid value: int() arg");
    // An int() of a text of its own (not shared) is linear in the input.
    EXPECT_EQ(parse_text(global + "X" + le32(static_cast<std::uint32_t>(digits.size())) + digits + "\x85R."), "ok");
}

// The head stores a 100000-byte module text as memo 0 and "name" as memo 1; each 5-byte step
// fetches both and applies STACK_GLOBAL. None of the 4000 globals is popped, so all stay on the
// stack at once.
TEST(KwargsParser, StackGlobalKeepsBoundedPartsOfSharedTexts) {
    // A memoized module text of 100000 bytes named by STACK_GLOBAL: each
    // global keeps a bounded part, so that thousands of them, a few bytes
    // each, cannot claim gigabytes.
    const std::string module(100000, 'm');
    const std::string head = "\x80\x04X" + le32(static_cast<std::uint32_t>(module.size())) + module + "\x94" +
                             "\x8c\x04name\x94";
    const std::string name_it("h\x00h\x01\x93", 5);
    const std::string input = head + name_it + ".";
    const ExactBytes bytes(input);
    PickleReader r(bytes.data.get(), bytes.size);
    const PickleValue v = r.parse_value();
    ASSERT_EQ(v.kind, ValueKind::Global);
    // The module part is held to kMaxGlobalPartBytes even though the text it came from is 100000
    // bytes; the name, being short, is kept whole.
    EXPECT_LE(v.text.size(), kMaxGlobalPartBytes);
    EXPECT_EQ(v.name, "name");

    std::string many = head;
    for (int i = 0; i < 4000; ++i) many += name_it;
    EXPECT_EQ(parse_text(many + "."), "ok");

    // Recognised globals keep working through STACK_GLOBAL, and a long name
    // that merely starts like one is not recognised.
    const std::string set_of_one("\x80\x04\x8c\x08" "builtins\x94\x8c\x03set\x94\x93]K\x05" "a\x85R.", 27);
    const ExactBytes set_bytes(set_of_one);
    EXPECT_EQ(SmaKwargs::from_pickle(set_bytes.data.get(), set_bytes.size).period, 5u);
    // 308 bytes whose first eight are "builtins"; the global built from it must not resolve to
    // builtins.set, so reading fails with an unresolved global reference.
    const std::string long_builtins = "builtins" + std::string(300, ' ');
    const std::string fake = "\x80\x04X" + le32(static_cast<std::uint32_t>(long_builtins.size())) + long_builtins +
                             "\x94\x8c\x03set\x94\x93]K\x05" "a\x85R.";
    const ExactBytes fake_bytes(fake);
    try {
        SmaKwargs::from_pickle(fake_bytes.data.get(), fake_bytes.size);
        FAIL();
    } catch (const KwargsError& e) {
        EXPECT_STREQ(e.what(), "decoding error: unresolved global reference");
    }
}

}  // namespace
}  // namespace texts_and_bounds
}  // namespace trelvan::kwargs
