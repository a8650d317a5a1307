/*
 * Checks the option-chain analytics functions with small hand-built vectors, comparing exact
 * doubles, strings and optionals. Where input lengths disagree, the expected std::out_of_range
 * message is rebuilt with oob and captured with failure_text. This pins down the order in which
 * each function reads its arrays and which array sets the loop length. The last test encodes every
 * code point outside the surrogate range with utf8 and compares ascii_upper_case against the
 * generated kAsciiUpperTable.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/src/options_india/chain_analytics.hpp"
#include "core/tests/data/ascii_upper_table.inc"

namespace trelvan {
namespace {

using U64 = std::vector<std::uint64_t>;
using D = std::vector<double>;
// Quiet NaN fed to gex_flip_strike, atm_straddle and moneyness to pin how failed comparisons fall
// through.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Returns the what() text of a std::out_of_range thrown by f, or "no failure" if f returns
// normally. Any other exception type propagates and fails the test.
template <class F>
std::string failure_text(F f) {
    try {
        f();
    } catch (const std::out_of_range& e) {
        return e.what();
    }
    return "no failure";
}

// Rebuilds the bounds message the functions are expected to throw; for example, oob(1, 1) gives
// "index out of bounds: the len is 1 but the index is 1".
std::string oob(std::size_t len, std::size_t i) {
    return "index out of bounds: the len is " + std::to_string(len) + " but the index is " + std::to_string(i);
}

TEST(ChainAnalytics, PutCallRatios) {
    // Each ratio is the second vector's entry over the first's: 150 / 100 = 1.5, and 20 / 0 gives
    // 0.0 rather than infinity. Only two results appear, so the shorter input sets the length.
    EXPECT_EQ(strike_pcr(U64{100, 0, 50}, U64{150, 20}), (D{1.5, 0.0}));
    // Whole-chain ratio: (150 + 20) / (100 + 0 + 50) = 170 / 150.
    EXPECT_EQ(chain_pcr(U64{100, 0, 50}, U64{150, 20}), 170.0 / 150.0);
    // A zero first-vector sum gives 0.0, and so does an empty first vector on the next line.
    EXPECT_EQ(chain_pcr(U64{0, 0}, U64{5, 7}), 0.0);
    EXPECT_EQ(chain_pcr(U64{}, U64{5}), 0.0);
    // Sums beyond 2^64 are exact, not wrapped.
    const std::uint64_t big = std::numeric_limits<std::uint64_t>::max();
    // Both sums are wider than 64 bits: (2^64 - 1) / (2 * (2^64 - 1)) = 0.5.
    EXPECT_EQ(chain_pcr(U64{big, big}, U64{big}), 0.5);
    // The second sum is 2 * (2^64 - 1) + 2 = 2^65, which would be 0 if wrapped in 64 bits; divided
    // by 2^20 it gives the literal.
    EXPECT_EQ(chain_pcr(U64{1u << 20}, U64{big, big, 2}), 36893488147419103232.0 / 1048576.0);
}

TEST(ChainAnalytics, GammaExposureLeftToRight) {
    // Arguments are spot, strikes, call gammas, put gammas, call OI, put OI and lot size. Each
    // side is OI * gamma * spot * lot * 0.01, and the put side is negated. For index 1 this gives
    // 2030 for calls, -8120 for puts and -6090 net.
    const auto r = gex_per_strike(101.5, D{100, 105}, D{0.01, 0.02}, D{0.03, 0.04}, U64{1000, 2000}, U64{3000, 4000}, 50);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].ce_gex, 2000.0 * 0.02 * 101.5 * 50.0 * 0.01);
    EXPECT_EQ(r[1].pe_gex, 4000.0 * 0.04 * 101.5 * 50.0 * (-0.01));
    EXPECT_EQ(r[1].net_gex, r[1].ce_gex + r[1].pe_gex);
    EXPECT_EQ(r[0].ce_gex, 1000.0 * 0.01 * 101.5 * 50.0 * 0.01);
    // Each index checks ce_oi, ce_gamma, pe_oi, pe_gamma in that order.
    const D s{1, 2}, g2{1, 1}, g1{1};
    const U64 o2{1, 1}, o1{1};
    // Strikes have two entries, so index 1 is reached. Call OI (o1) is checked first and fails
    // before the short gammas are touched.
    EXPECT_EQ(failure_text([&] { gex_per_strike(1, s, g1, g1, o1, o1, 1); }), oob(1, 1));
    // Call OI now has two entries, so the one-entry call gamma fails next at index 1.
    EXPECT_EQ(failure_text([&] { gex_per_strike(1, s, g1, g2, o2, o2, 1); }), oob(1, 1));
    // An empty call OI fails at index 0 before any gamma is read.
    EXPECT_EQ(failure_text([&] { gex_per_strike(1, s, g2, g1, U64{}, o2, 1); }), oob(0, 0));
    // With call OI, call gamma and put OI all long enough, the empty put gamma fails last.
    EXPECT_EQ(failure_text([&] { gex_per_strike(1, s, g2, D{}, o2, o2, 1); }), oob(0, 0));
    // Empty strikes mean no index is read, so empty inputs do not throw.
    EXPECT_NO_THROW(gex_per_strike(1, D{}, D{}, D{}, U64{}, U64{}, 1));
}

TEST(ChainAnalytics, GexFlipStrike) {
    const D strikes{100, 105, 110};
    // The strike returned is the lower one of the first adjacent pair whose net values have
    // strictly opposite signs: -5 to 3 gives 100, and 4 to -1 gives 105.
    EXPECT_EQ(gex_flip_strike(strikes, D{-5, 3, 4}), 100.0);
    EXPECT_EQ(gex_flip_strike(strikes, D{3, 4, -1}), 105.0);
    EXPECT_EQ(gex_flip_strike(strikes, D{-5, 0, 3}), std::nullopt);
    EXPECT_EQ(gex_flip_strike(strikes, D{5, 0, -4}), std::nullopt);
    EXPECT_EQ(gex_flip_strike(strikes, D{5, kNaN, -4}), std::nullopt);
    // A single strike gives no flip even though the two net values change sign.
    EXPECT_EQ(gex_flip_strike(D{100}, D{-5, 3}), std::nullopt);
    EXPECT_EQ(gex_flip_strike(strikes, D{-5}), std::nullopt);
    // An empty net_gex beside two or more strikes is no flip, not a failure.
    EXPECT_EQ(gex_flip_strike(strikes, D{}), std::nullopt);
    // A flip past the end of the strikes fails at the strike read.
    EXPECT_EQ(failure_text([&] { gex_flip_strike(D{100, 105}, D{1, 1, 1, -1}); }), oob(2, 2));
}

TEST(ChainAnalytics, SyntheticFutures) {
    // Each entry is call premium minus put premium plus strike: 6.25 + 100 and -4.25 + 110.
    EXPECT_EQ(synthetic_futures(D{100, 110}, D{7.5, 2.25}, D{1.25, 6.5}), (D{(7.5 - 1.25) + 100, (2.25 - 6.5) + 110}));
    // The strikes set the loop length; the short call vector fails at index 1 and the empty put
    // vector fails at index 0.
    EXPECT_EQ(failure_text([] { synthetic_futures(D{1, 2}, D{1}, D{5, 6}); }), oob(1, 1));
    EXPECT_EQ(failure_text([] { synthetic_futures(D{1, 2}, D{1, 2}, D{}); }), oob(0, 0));
}

TEST(ChainAnalytics, OpenInterestZones) {
    const D strikes{100, 105, 110, 115};
    // Resistance ranks call OI (30, 30, 20, 10) and keeps the top two, with equal values kept in
    // strike order. Support ranks the three put OI entries: 60 at 110, then 50 at 100.
    const auto z = oi_zones(strikes, U64{10, 30, 30, 20}, U64{50, 5, 60}, 2);
    EXPECT_EQ(z.resistance_strikes, (D{105, 110}));
    EXPECT_EQ(z.support_strikes, (D{110, 100}));
    // A count of zero yields no strikes on either side.
    const auto none = oi_zones(strikes, U64{1, 2}, U64{3}, 0);
    EXPECT_TRUE(none.resistance_strikes.empty());
    EXPECT_TRUE(none.support_strikes.empty());
    // A count above the number of entries returns all of them in descending OI order. Support only
    // covers the two put entries given.
    const auto all = oi_zones(strikes, U64{10, 30, 30, 20}, U64{1, 1}, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(all.resistance_strikes, (D{105, 110, 115, 100}));
    EXPECT_EQ(all.support_strikes, (D{100, 105}));
}

TEST(ChainAnalytics, MaxPain) {
    // Arguments are strikes, call OI, put OI and lot. The result is the expiry strike with the
    // smallest total intrinsic payout, and the symmetric chain picks the middle strike.
    EXPECT_EQ(max_pain(D{100, 110, 120}, U64{10, 10, 10}, U64{10, 10, 10}, 1), 110.0);
    // At 100 the 110 put pays 10 * 10; at 110 the 100 call pays 10 * 10. The totals tie, so the
    // earlier strike wins.
    EXPECT_EQ(max_pain(D{100, 110}, U64{10, 0}, U64{0, 10}, 1), 100.0);  // tie: first
    EXPECT_EQ(max_pain(D{}, U64{}, U64{}, 1), 0.0);
    // Only the entries whose term is needed are read.
    EXPECT_EQ(max_pain(D{100, 110}, U64{10}, U64{0, 10}, 1), 100.0);
    // At expiry 110 the 100 call is in the money, so call OI index 0 is read and fails.
    EXPECT_EQ(failure_text([] { max_pain(D{100, 110}, U64{}, U64{0, 10}, 1); }), oob(0, 0));
    // At expiry 100 the 110 put is read first, so put OI index 1 fails against an empty vector.
    EXPECT_EQ(failure_text([] { max_pain(D{100, 110}, U64{1}, U64{}, 1); }), oob(0, 1));
    // A NaN total never wins; with none below the largest double the first strike stays.
    EXPECT_EQ(max_pain(D{100, 110}, U64{1, 1}, U64{1, 1}, 1), 100.0);
    const double inf = std::numeric_limits<double>::infinity();
    // Every total here involves the infinite strike and is infinite, so none beats the starting
    // value and the first strike stays.
    EXPECT_EQ(max_pain(D{100, inf, 90}, U64{1, 1, 1}, U64{1, 1, 1}, 1), 100.0);
}

TEST(ChainAnalytics, AtTheMoneyStraddle) {
    // Strike 100 is nearest to spot 100, so the premium is 4 + 3 = 7. The move is 7 / 100 as a
    // percentage, which rounds to 7.000000000000001.
    const auto r = atm_straddle(100, D{95, 100, 105}, D{7, 4, 1}, D{1, 3, 6});
    EXPECT_EQ(r.atm_strike, 100.0);
    EXPECT_EQ(r.straddle_premium, 7.0);
    EXPECT_EQ(r.implied_move_pct, 7.000000000000001);
    // Equal distances, 1 below and 1 above (and 5 and 5 on the next line), keep the earlier
    // strike.
    EXPECT_EQ(atm_straddle(100, D{99, 101}, D{1, 2}, D{1, 2}).atm_strike, 99.0);
    EXPECT_EQ(atm_straddle(105, D{100, 110}, D{1, 2}, D{1, 2}).atm_strike, 100.0);
    // The NaN strike never compares as nearer, so 150 is chosen.
    EXPECT_EQ(atm_straddle(100, D{kNaN, 150}, D{1, 2}, D{1, 2}).atm_strike, 150.0);
    const auto empty = atm_straddle(100, D{}, D{}, D{});
    EXPECT_EQ(empty.atm_strike, 0.0);
    EXPECT_EQ(empty.straddle_premium, 0.0);
    EXPECT_EQ(empty.implied_move_pct, 0.0);
    // The nearest strike is index 1, so reading it fails in the one-entry call vector and then, on
    // the next line, in the one-entry put vector.
    EXPECT_EQ(failure_text([] { atm_straddle(100, D{95, 100, 105}, D{7}, D{1, 3, 6}); }), oob(1, 1));
    EXPECT_EQ(failure_text([] { atm_straddle(100, D{95, 100, 105}, D{7, 4}, D{1}); }), oob(1, 1));
    // A zero spot divides the premium of 8 by zero, giving infinity.
    EXPECT_TRUE(std::isinf(atm_straddle(0, D{95}, D{7}, D{1}).implied_move_pct));
}

TEST(ChainAnalytics, Moneyness) {
    // A gap of 0.2 is labelled ATM but 0.3 is not; strikes below the spot are ITM and strikes
    // above are OTM.
    EXPECT_EQ(moneyness(100, 99.8), "ATM");
    EXPECT_EQ(moneyness(100, 99.7), "ITM");
    EXPECT_EQ(moneyness(100, 99), "ITM");
    EXPECT_EQ(moneyness(100, 100.3), "OTM");
    EXPECT_EQ(moneyness(100, 101), "OTM");
    // With a NaN on either side every comparison fails, and the label falls through to ATM.
    EXPECT_EQ(moneyness(kNaN, 100), "ATM");
    EXPECT_EQ(moneyness(100, kNaN), "ATM");
}

TEST(ChainAnalytics, LotSizes) {
    // Names match case-insensitively, including non-ASCII characters whose upper case is ASCII, as
    // the next lines show.
    EXPECT_EQ(nse_lot_size("NIFTY"), 50u);
    EXPECT_EQ(nse_lot_size("banknifty"), 15u);
    EXPECT_EQ(nse_lot_size("FinNifty"), 40u);
    EXPECT_EQ(nse_lot_size("MIDCPNIFTY"), 75u);
    EXPECT_EQ(nse_lot_size("sensex"), 10u);
    EXPECT_EQ(nse_lot_size("\xEF\xAC\x81nnifty"), 40u);   // U+FB01 fi ligature
    EXPECT_EQ(nse_lot_size("n\xC4\xB1" "fty"), 50u);      // dotless i
    EXPECT_EQ(nse_lot_size("\xC5\xBF" "en\xC5\xBF" "ex"), 10u);  // long s
    // Only exact names match after upper-casing; a suffix, a leading space or an empty string
    // gives no lot size.
    EXPECT_EQ(nse_lot_size("NIFTY50"), std::nullopt);
    EXPECT_EQ(nse_lot_size(" NIFTY"), std::nullopt);
    EXPECT_EQ(nse_lot_size(""), std::nullopt);
    EXPECT_EQ(nse_lot_size("N\xC3\x8D" "FTY"), std::nullopt);  // I with acute
    // Each of these byte strings must yield no lot size; the failing input is streamed into the
    // message.
    for (const char* bad : {"NIFTY\xFF", "NIFT\xC3", "\xC0\xAE", "\xED\xA0\x80", "\xF4\x90\x80\x80", "NIF\x80TY"})
        EXPECT_EQ(nse_lot_size(bad), std::nullopt) << bad;
    EXPECT_EQ(nse_risk_free_rate(), 0.065);
}

// Standard UTF-8 layout in one to four bytes with no range or surrogate check. For example, 0xE9
// becomes 0xC3 0xA9.
std::string utf8(char32_t cp) {
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (cp >> 18));
        s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

// The generated table holds every code point whose Python str.upper is ASCII.
TEST(ChainAnalytics, UpperCasingAgreesWithPythonOnEveryCodePoint) {
    // Code point to its expected ASCII upper-case string, taking exactly row.length bytes from
    // row.upper.
    std::map<char32_t, std::string> expected;
    for (const auto& row : kAsciiUpperTable) expected[row.code_point] = std::string(row.upper, row.length);
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        // Surrogates are skipped because utf8 would emit three-byte forms of them that are not
        // valid UTF-8.
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        const auto got = ascii_upper_case(utf8(cp));
        const auto it = expected.find(cp);
        if (it == expected.end()) {
            // A code point missing from the table must give nullopt. ASSERT stops at the first
            // mismatch and prints the code point in hex.
            ASSERT_EQ(got, std::nullopt) << std::hex << static_cast<std::uint32_t>(cp);
        } else {
            ASSERT_EQ(got, it->second) << std::hex << static_cast<std::uint32_t>(cp);
        }
    }
}

}  // namespace
}  // namespace trelvan
