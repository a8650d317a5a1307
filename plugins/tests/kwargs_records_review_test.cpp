// Keyword-argument records: texts of rejected doubles of any magnitude, and
// the integer edges of the typed field readers, through the decoding entry.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "plugins/src/kwargs/kwargs.hpp"
#include "plugins/tests/kwargs_fixture.hpp"

namespace trelvan {
namespace {

using kwargs_test::ExactBytes;

// BINFLOAT: 'G' and the double's bits, big-endian.
std::string binfloat(double x) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    std::string s = "G";
    for (int k = 7; k >= 0; --k) s += static_cast<char>((bits >> (8 * k)) & 0xFF);
    return s;
}

// LONG1: a two's-complement little-endian integer of up to 255 bytes.
std::string long1(const std::string& le_bytes) {
    return std::string("\x8a", 1) + static_cast<char>(le_bytes.size()) + le_bytes;
}

// {key: value} at protocol 4 style.
std::string dict1(const std::string& key, const std::string& value) {
    return std::string("}(\x8c", 3) + static_cast<char>(key.size()) + key + value + "u.";
}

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

TEST(KwargsRecordsReview, RejectedDoublesAreWrittenWithTheShortestDigitsInPositionalNotation) {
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
    for (const auto& c : cases) {
        EXPECT_EQ(error_of<StochKwargs>(binfloat(c.x) + "."), pre + c.text + "`" + expect) << c.text;
    }
    // The same text where a field reader rejects the double.
    EXPECT_EQ(error_of<HmaKwargs>(dict1("period", binfloat(1e23))),
              "decoding error: invalid type: floating point `1" + std::string(23, '0') + ".0`, expected usize");
}

TEST(KwargsRecordsReview, IntegerEdgesOfTheTypedReaders) {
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
}  // namespace trelvan
