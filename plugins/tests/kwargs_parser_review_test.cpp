// Double texts in error messages, and work and memory of the parser bounded
// by its input when shared texts are named many times.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "plugins/src/kwargs/kwargs.hpp"
#include "plugins/src/kwargs/reader.hpp"
#include "plugins/tests/kwargs_fixture.hpp"

namespace trelvan::kwargs {
namespace {

using kwargs_test::ExactBytes;

std::string le32(std::uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

std::string be_double(double x) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    std::string s;
    for (int i = 7; i >= 0; --i) s += static_cast<char>((bits >> (8 * i)) & 0xFF);
    return s;
}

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

std::string mama_text(const std::string& input) {
    const ExactBytes bytes(input);
    try {
        MamaKwargs::from_pickle(bytes.data.get(), bytes.size);
        return "ok";
    } catch (const KwargsError& e) {
        return e.what();
    }
}

TEST(KwargsParserReview, LargeDoublesRenderTheirShortestDigitsPaddedWithZeros) {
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

TEST(KwargsParserReview, IntOfASharedTextCountsAgainstTheCopyAllowance) {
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

TEST(KwargsParserReview, StackGlobalKeepsBoundedPartsOfSharedTexts) {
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
}  // namespace trelvan::kwargs
