// The keyword-argument records: fields, decoding from every form and
// protocol, and the texts of the decoding errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "plugins/src/kwargs/kwargs.hpp"
#include "plugins/src/kwargs/reader.hpp"
#include "plugins/src/kwargs/record_reader.hpp"
#include "plugins/tests/kwargs_fixture.hpp"

namespace trelvan {
namespace {

using kwargs_test::ExactBytes;

// NaN is written as "nan" whatever its sign or payload bits. Every other double is written as its
// 16 hex digits of bit pattern, so 0.0 and -0.0 differ and a decoded value must match a fixture to
// the bit; 1.0, for instance, is written 3ff0000000000000.
std::string f64_text(double x) {
    if (std::isnan(x)) return "nan";
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    char buf[20];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(bits));
    return buf;
}

// There is one overload per field type, chosen by the declared type of r.name in TK_TEST_FIELD.
// None of them returns an empty string, so that macro's empty check only tells whether a field is
// the first one.
std::string field_text(std::uint64_t v) { return std::to_string(v); }
std::string field_text(std::uint8_t v) { return std::to_string(v); }
std::string field_text(double v) { return f64_text(v); }
std::string field_text(bool v) { return v ? "true" : "false"; }
// Elements are joined by commas inside brackets, each in f64_text form: {1.0} gives
// "[3ff0000000000000]" and an empty list gives "[]".
std::string field_text(const std::vector<double>& v) {
    std::string s = "[";
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i) s += ",";
        s += f64_text(v[i]);
    }
    return s + "]";
}

// Every record by name: its spec, and a decoder that writes the decoded
// fields as "name=value;..." (or throws KwargsError).
struct RecordEntry {
    // Points at the object returned by the record's record_spec(); the table compares its name and
    // field list against the fixture.
    const kwargs::RecordSpec* spec;
    // Calls the record's from_pickle on the given bytes and returns the fields as text; a
    // KwargsError thrown by the decoder passes straight through to the caller.
    std::function<std::string(const std::uint8_t*, std::size_t)> decode;
};

// The three macros must be expanded in this order for each record. BEGIN opens a lambda and stores
// it under the stringified type name in a map named table, which must be in scope. FIELD appends
// fields inside that lambda, and END returns the text and closes the lambda.
#define TK_TEST_BEGIN(Type)                                                   \
    table[#Type] = RecordEntry{&Type::record_spec(), [](const std::uint8_t* d, std::size_t n) { \
        const Type r = Type::from_pickle(d, n);                               \
        std::string out;
// The type argument is ignored. The separator goes before every field but the first, giving
// "a=1;b=2".
#define TK_TEST_FIELD(name, type)      \
    if (!out.empty()) out += ";";      \
    out += #name "=" + field_text(r.name);
#define TK_TEST_END(Type) \
        return out;       \
    }};

// The map is built once by the immediately invoked lambda on first use, and later calls return the
// same map.
const std::map<std::string, RecordEntry>& records() {
    static const std::map<std::string, RecordEntry> table_ = [] {
        std::map<std::string, RecordEntry> table;
        // Expands BEGIN, FIELD... and END for each record in the list, so the table holds exactly
        // the records that the list declares.
        TRELVAN_KWARGS_RECORDS(TK_TEST_BEGIN, TK_TEST_FIELD, TK_TEST_END)
        return table;
    }();
    return table_;
}

// The input is copied into an ExactBytes buffer before decoding. The result is "ok " plus the
// field text, or "err " plus what() of the KwargsError, which is the exact form of the fixture's
// expected column.
std::string outcome(const RecordEntry& e, const std::vector<std::uint8_t>& bytes) {
    const ExactBytes exact(bytes);
    try {
        return "ok " + e.decode(exact.data.get(), exact.size);
    } catch (const KwargsError& err) {
        return std::string("err ") + err.what();
    }
}

// Spells each FieldType as the fixture files do. "?" is reached only for a value outside the
// listed enumerators.
const char* type_word(kwargs::FieldType t) {
    switch (t) {
        case kwargs::FieldType::Usize: return "usize";
        case kwargs::FieldType::F64: return "f64";
        case kwargs::FieldType::U8: return "u8";
        case kwargs::FieldType::Bool: return "bool";
        case kwargs::FieldType::F64List: return "f64_list";
    }
    return "?";
}

// Both the fixture and the table must hold 61 entries. Each fixture row must name a table record
// whose spec name equals the key, and whose fields, written as "name:type" and joined by commas
// (for example "period:usize"), equal the row's second column.
TEST(KwargsRecords, TableHoldsTheSixtyOneRecordsWithTheirFields) {
    const auto rows = kwargs_test::read_fixture("kwargs_record_fields.txt");
    ASSERT_EQ(rows.size(), 61u);
    ASSERT_EQ(records().size(), 61u);
    for (const auto& row : rows) {
        const auto it = records().find(row[0]);
        ASSERT_NE(it, records().end()) << row[0];
        const kwargs::RecordSpec& spec = *it->second.spec;
        EXPECT_EQ(spec.name, row[0]);
        std::string fields;
        for (std::size_t i = 0; i < spec.field_count; ++i) {
            if (i) fields += ",";
            fields += std::string(spec.fields[i].name) + ":" + type_word(spec.fields[i].type);
        }
        EXPECT_EQ(fields, row[1]) << row[0];
    }
}

// The rows are name, form, protocol, hex pickle and expected fields, and every row must decode.
// The set of distinct names must reach 61, so each record appears in at least one row.
TEST(KwargsRecords, EveryRecordDecodesFromPythonPicklesOfEveryForm) {
    const auto rows = kwargs_test::read_fixture("kwargs_records.txt");
    std::set<std::string> seen;
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 5u);
        const auto it = records().find(row[0]);
        ASSERT_NE(it, records().end()) << row[0];
        seen.insert(row[0]);
        EXPECT_EQ(outcome(it->second, kwargs_test::from_hex(row[3])), "ok " + row[4])
            << row[0] << " " << row[1] << " protocol " << row[2];
    }
    EXPECT_EQ(seen.size(), 61u);
}

// Each row gives a name, a case label, a hex pickle and the full expected outcome, including its
// "ok "/"err " prefix. The size check guards against a truncated fixture.
TEST(KwargsRecords, CasesGiveExactResultsAndTexts) {
    const auto rows = kwargs_test::read_fixture("kwargs_cases.txt");
    ASSERT_GT(rows.size(), 500u);
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 4u);
        const auto it = records().find(row[0]);
        ASSERT_NE(it, records().end()) << row[0];
        EXPECT_EQ(outcome(it->second, kwargs_test::from_hex(row[2])), row[3]) << row[0] << " " << row[1];
    }
}

// The valid pickle is PROTO 2, EMPTY_DICT, BINPUT, BINUNICODE "period", BINPUT, BININT1 5, SETITEM
// and STOP. That makes 22 bytes, so offset 22 is the first byte after STOP.
TEST(KwargsRecords, TrailingBytesAfterAValidPickle) {
    // {"period": 5} at protocol 2 (22 bytes), then one more byte of any value.
    const std::string valid("\x80\x02}q\x00X\x06\x00\x00\x00periodq\x01K\x05s.", 22);
    // Any byte after STOP is rejected, whether it is another STOP, a newline, a zero byte or a
    // whole second pickle.
    for (const std::string& extra : {std::string("."), std::string("\n"), std::string(1, '\0'), valid}) {
        const std::string input = valid + extra;
        const ExactBytes b(input);
        for (int rec = 0; rec < 2; ++rec) {
            try {
                // Both records take {"period": 5}, so the same trailing-byte check runs through
                // two record types.
                if (rec == 0) SmaKwargs::from_pickle(b.data.get(), b.size);
                else HmaKwargs::from_pickle(b.data.get(), b.size);
                ADD_FAILURE() << "decoded";
            } catch (const KwargsError& e) {
                EXPECT_EQ(e.text, "eval error at offset 22: trailing bytes found");
            }
        }
    }
    // Without the extra byte the same 22 bytes decode, so the failure above comes only from the
    // trailing bytes.
    const ExactBytes ok(valid);
    EXPECT_EQ(SmaKwargs::from_pickle(ok.data.get(), ok.size).period, 5u);
    // A first pickle that fails reports its own error, not the trailing bytes.
    const std::string bad = std::string("\x80\x02}q\x00X\x06\x00\x00\x00periodq\x01J\xff\xff\xff\xffs.", 25) + ".";
    const ExactBytes b(bad);
    try {
        SmaKwargs::from_pickle(b.data.get(), b.size);
        ADD_FAILURE();
    } catch (const KwargsError& e) {
        // The field's value error is reported rather than the trailing byte, so the value is
        // checked before the decoder looks past STOP.
        EXPECT_EQ(e.text, "decoding error: invalid value: integer `-1`, expected usize");
    }
}

// The input is 18 header bytes, 9 bytes per BINFLOAT, then APPENDS, SETITEMS and STOP. Each
// element is compared exactly, which works because every integer below 2^53 is exact as a double.
TEST(KwargsRecords, LongListsDecodeLikeShortOnes) {
    // {"weights": [0.0, 1.0, 2.0, ...]} with 200000 doubles, protocol 4 style.
    const std::size_t n = 200000;
    std::string p = std::string("\x80\x04}\x94(\x8c\x07weights\x94]\x94(", 18);
    for (std::size_t i = 0; i < n; ++i) {
        const double x = static_cast<double>(i);
        std::uint64_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        p += 'G';
        for (int k = 7; k >= 0; --k) p += static_cast<char>((bits >> (8 * k)) & 0xFF);
    }
    p += "eu.";
    const ExactBytes b(p);
    const RegimesEnsembleKwargs r = RegimesEnsembleKwargs::from_pickle(b.data.get(), b.size);
    ASSERT_EQ(r.weights.size(), n);
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(r.weights[i], static_cast<double>(i));
    // The newline sits at offset p.size(), just over 1.8 million, so the reported offset must
    // count the whole long input.
    const ExactBytes t(p + "\n");
    try {
        RegimesEnsembleKwargs::from_pickle(t.data.get(), t.size);
        FAIL();
    } catch (const KwargsError& e) {
        EXPECT_EQ(e.text, "eval error at offset " + std::to_string(p.size()) + ": trailing bytes found");
    }
}

// The static_asserts fail the build unless the five namespaced names are all the same type.
// "K\x07." is a bare BININT1 7 and STOP, an integer where a record is expected.
TEST(KwargsRecords, SinglePeriodDeclarationsAreOneRecord) {
    static_assert(std::is_same_v<generated::SinglePeriodKwargs, SinglePeriodKwargs>);
    static_assert(std::is_same_v<momentum::SinglePeriodKwargs, SinglePeriodKwargs>);
    static_assert(std::is_same_v<overlap::SinglePeriodKwargs, SinglePeriodKwargs>);
    static_assert(std::is_same_v<statistics::SinglePeriodKwargs, SinglePeriodKwargs>);
    static_assert(std::is_same_v<volatility::SinglePeriodKwargs, SinglePeriodKwargs>);
    const std::string s("K\x07.", 3);
    const ExactBytes b(s);
    try {
        volatility::SinglePeriodKwargs::from_pickle(b.data.get(), b.size);
        FAIL();
    } catch (const KwargsError& e) {
        EXPECT_EQ(e.text, "decoding error: invalid type: integer `7`, expected struct SinglePeriodKwargs");
    }
}

// A field is found only by an exact, case-sensitive match of the whole key. A wrong case, a
// changed letter, a prefix or an empty key all return the same result as any other unknown key,
// which is 5 for stoch.
TEST(KwargsRecords, FieldKeyReaderMatchesExactBytes) {
    const kwargs::RecordSpec& stoch = StochKwargs::record_spec();
    EXPECT_EQ(kwargs::match_field(stoch, "fastk_period"), 0u);
    EXPECT_EQ(kwargs::match_field(stoch, "slowd_matype"), 4u);
    EXPECT_EQ(kwargs::match_field(stoch, "SLOWK_PERIOD"), 5u);
    EXPECT_EQ(kwargs::match_field(stoch, "slowk_perioe"), 5u);
    EXPECT_EQ(kwargs::match_field(stoch, "fastk"), 5u);
    EXPECT_EQ(kwargs::match_field(stoch, ""), 5u);
    const kwargs::RecordSpec& mavp = MavpKwargs::record_spec();
    EXPECT_EQ(kwargs::match_field(mavp, "minperiod"), 0u);
    EXPECT_EQ(kwargs::match_field(mavp, "maxperiod"), 1u);
    EXPECT_EQ(kwargs::match_field(mavp, "matype"), 2u);
    // Neither "period" nor "timeperiod" is one of mavp's three fields, so both return 3.
    EXPECT_EQ(kwargs::match_field(mavp, "period"), 3u);
    EXPECT_EQ(kwargs::match_field(mavp, "timeperiod"), 3u);
    const kwargs::RecordSpec& sarext = SarExtKwargs::record_spec();
    EXPECT_EQ(kwargs::match_field(sarext, "accelerationinitshort"), 5u);
    EXPECT_EQ(kwargs::match_field(sarext, "accelerationshort"), 6u);
    EXPECT_EQ(kwargs::match_field(sarext, "optinacceleration"), 8u);
    // The key is given with an explicit length of 7, so its trailing NUL byte is part of the
    // compared bytes instead of ending the string.
    EXPECT_EQ(kwargs::match_field(VpnKwargs::record_spec(), std::string_view("period\0", 7)), 2u);
}

// The reader is given no input at all, so the decode can only use the placed value. Afterwards
// offset() must still be 0.
TEST(KwargsRecords, PendingValueIsReadWithoutTouchingTheInput) {
    // With a value waiting, the record reader reads it and not the input.
    kwargs::PickleReader r(nullptr, 0);
    r.place(kwargs::PickleValue::none());
    try {
        kwargs::read_map<HmaKwargs>(r);
        FAIL();
    } catch (const kwargs::PickleException& e) {
        EXPECT_EQ(e.error.text(), "decoding error: invalid type: unit value, expected struct HmaKwargs");
    }
    EXPECT_EQ(r.offset(), 0u);
    // Integers of any size: in-range values read like 64-bit ones.
    kwargs::PickleReader r2(nullptr, 0);
    // The list fills BbandsKwargs' fields in order: 20 to timeperiod, -2^63 to nbdevup, a zero to
    // nbdevdn and 255 to matype. Each value is given as an arbitrary-size integer.
    r2.place(kwargs::PickleValue::container(
        kwargs::ValueKind::List, {kwargs::PickleValue::big_int(false, 20, false),
                                  kwargs::PickleValue::big_int(true, 0x8000000000000000ull, false),
                                  kwargs::PickleValue::big_int(true, 0, false),
                                  kwargs::PickleValue::big_int(false, 255, false)}));
    const BbandsKwargs b = kwargs::read_map<BbandsKwargs>(r2);
    EXPECT_EQ(b.timeperiod, 20u);
    EXPECT_EQ(b.nbdevup, -9223372036854775808.0);
    EXPECT_EQ(b.nbdevdn, 0.0);
    // A zero with its sign flag set still gives +0.0, not -0.0.
    EXPECT_FALSE(std::signbit(b.nbdevdn));
    EXPECT_EQ(b.matype, 255);
}

// The NaN penalty and the zero min_dist are both stored as given, with no error raised for either.
TEST(KwargsRecords, ValuesAreKeptWithoutRangeChecks) {
    // {"penalty": nan, "min_dist": 0} and friends at protocol 4, built by hand.
    const std::string pelt("\x80\x04}(\x8c\x07penaltyG\xff\xf8\x00\x00\x00\x00\x00\x00\x8c\x08min_distK\x00u.", 36);
    const ExactBytes b(pelt);
    const PeltKwargs p = PeltKwargs::from_pickle(b.data.get(), b.size);
    EXPECT_TRUE(std::isnan(p.penalty));
    EXPECT_EQ(p.min_dist, 0u);
}

}  // namespace

// Texts of rejected doubles of any magnitude, and the integer edges of the
// typed field readers, through the decoding entry.
namespace edges {
namespace {

using kwargs_test::ExactBytes;

// BINFLOAT: 'G' and the double's bits, big-endian.
std::string binfloat(double x) {
    // memcpy reads the bit pattern without breaking aliasing rules. The loop writes the most
    // significant byte first, so 1.0 gives "G" followed by 3f f0 and six zero bytes.
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    std::string s = "G";
    for (int k = 7; k >= 0; --k) s += static_cast<char>((bits >> (8 * k)) & 0xFF);
    return s;
}

// LONG1: a two's-complement little-endian integer of up to 255 bytes.
std::string long1(const std::string& le_bytes) {
    // The length is a single byte, and the top bit of the last byte is the sign. So "\xff" alone
    // is -1, and 2^64 - 1 needs eight 0xff bytes and then a zero byte to stay positive.
    return std::string("\x8a", 1) + static_cast<char>(le_bytes.size()) + le_bytes;
}

// {key: value} at protocol 4 style.
std::string dict1(const std::string& key, const std::string& value) {
    // The output is EMPTY_DICT, MARK, SHORT_BINUNICODE with a one-byte key length, the key, the
    // value, SETITEMS and STOP, with no PROTO header. Keys longer than 255 bytes do not fit the
    // length byte.
    return std::string("}(\x8c", 3) + static_cast<char>(key.size()) + key + value + "u.";
}

// Only KwargsError is caught. A successful decode returns "decoded", so the comparison against the
// expected error text fails visibly instead of passing.
template <class R>
std::string error_of(const std::string& pickle) {
    const ExactBytes b(pickle);
    try {
        R::from_pickle(b.data.get(), b.size);
    } catch (const KwargsError& e) {
        return e.text;
    }
    return "decoded";
}

// A bare BINFLOAT and STOP is a double where StochKwargs expects a record, so the rejected value
// is printed. For example, 2^63 has the shortest digits 9223372036854776, which are padded with
// zeros to their decimal position, giving "9223372036854776000.0".
TEST(KwargsRecords, RejectedDoublesAreWrittenWithTheShortestDigitsInPositionalNotation) {
    const std::string expect = ", expected struct StochKwargs";
    const std::string pre = "decoding error: invalid type: floating point `";
    const struct {
        double x;
        std::string text;
    } cases[] = {
        // The exact binary value of 1e23 is 99999999999999991611392; its
        // shortest round-trip digits are a single 1.
        {1e23, "1" + std::string(23, '0') + ".0"},
        {-1e23, "-1" + std::string(23, '0') + ".0"},
        {1e300, "1" + std::string(300, '0') + ".0"},
        {std::numeric_limits<double>::max(), "17976931348623157" + std::string(292, '0') + ".0"},
        {9223372036854775808.0, "9223372036854776000.0"},
        {1e20, "1" + std::string(20, '0') + ".0"},
        {5e-324, "0." + std::string(323, '0') + "5"},
        {4.35e-5, "0.0000435"},
        {123456789.125, "123456789.125"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
    };
    // The expected text is streamed with each check so that a failure names its case.
    for (const auto& c : cases) {
        EXPECT_EQ(error_of<StochKwargs>(binfloat(c.x) + "."), pre + c.text + "`" + expect) << c.text;
    }
    // The same text where a field reader rejects the double.
    EXPECT_EQ(error_of<HmaKwargs>(dict1("period", binfloat(1e23))),
              "decoding error: invalid type: floating point `1" + std::string(23, '0') + ".0`, expected usize");
}

// Nine bytes of ff×8 and 00 make 18446744073709551615. The usize reader refuses it as too large
// rather than as a type mismatch.
TEST(KwargsRecords, IntegerEdgesOfTheTypedReaders) {
    // Unsigned size: 2^64 - 1 fits the field but not the signed range.
    EXPECT_EQ(error_of<HmaKwargs>(dict1("period", long1(std::string(8, '\xff') + std::string(1, '\0')))),
              "decoding error: invalid value: integer too large");
    // Byte: a large in-range integer is an invalid value showing it.
    EXPECT_EQ(error_of<MavpKwargs>(std::string("(K\x01K\x02", 5) + long1(std::string("\0\0\0\0\0\x01", 6)) + "l."),
              "decoding error: invalid value: integer `1099511627776`, expected u8");
    // Double: integers beyond 2^53 round to nearest, ties to even; the
    // integer form (small or arbitrary precision) does not matter.
    const ExactBytes k(std::string("}(\x8c\x01q", 5) + long1(std::string("\x03\0\0\0\0\0\x20", 7)) +
                       std::string("\x8c\x01r", 3) + long1(std::string("\xfd\xff\xff\xff\xff\xff\xdf", 7)) + "u.");
    const KalmanKwargs kal = KalmanKwargs::from_pickle(k.data.get(), k.size);
    EXPECT_EQ(kal.q, 9007199254740996.0);   // 2^53 + 3
    EXPECT_EQ(kal.r, -9007199254740996.0);  // -(2^53 + 3)
    // Beyond 64 bits a double field fails like every other reader.
    EXPECT_EQ(error_of<KalmanKwargs>(std::string("}(\x8c\x01q", 5) + long1(std::string(9, '\0') + "\x01") +
                                     std::string("\x8c\x01rK\x01u.", 7)),
              "decoding error: invalid value: integer too large");
}

}  // namespace
}  // namespace edges
}  // namespace trelvan
