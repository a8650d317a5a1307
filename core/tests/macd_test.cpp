/*
 * Tests the MACD family. Macd is checked bit for bit against a list-based reference, along with
 * the type-code rule of MaState and MacdFix's fixed smoothing constants. It also covers MacdExt's
 * stage form, the warm-ups and zero periods of Apo, Ppo and Trix, and the block step of each state
 * against stepping rows one at a time. Comparisons mostly go through same_bits, so results must
 * agree to the bit, including the sign of zero, while any NaN matches any NaN. Tests that switch
 * the arithmetic path with use_fma_path restore the setting they found, and most block tests also
 * check that a block containing a NaN is refused.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/src/indicators/incremental/ema_stage.hpp"
#include "core/src/indicators/incremental/ma_state.hpp"
#include "core/src/indicators/incremental/macd.hpp"
#include "core/src/indicators/incremental/macd_ext.hpp"
#include "core/src/indicators/incremental/price_oscillators.hpp"
#include "core/src/indicators/incremental/sma.hpp"
#include "core/tests/block_step_support.hpp"
#include "core/tests/test_support.hpp"

using trelvan::testing::random_walk;

using namespace trelvan;

namespace {

// memcmp tells 0.0 from -0.0 and compares NaN payloads, so NaNs are matched separately through
// isnan. same_bits(0.0, -0.0) is false, and any two NaNs give true.
bool same_bits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

// Compares all three lines and names the 1-based bar.
void expect_same(const MacdOutput& a, const MacdOutput& b, std::size_t bar) {
    EXPECT_TRUE(same_bits(a.macd, b.macd)) << "bar " << bar << ": " << a.macd << " vs " << b.macd;
    EXPECT_TRUE(same_bits(a.signal, b.signal)) << "bar " << bar << ": " << a.signal << " vs " << b.signal;
    EXPECT_TRUE(same_bits(a.histogram, b.histogram)) << "bar " << bar;
}

bool all_nan(const MacdOutput& r) {
    return std::isnan(r.macd) && std::isnan(r.signal) && std::isnan(r.histogram);
}

// MACD exactly as described: a price list, a MACD list and summed seeds.
struct ListMacd {
    // prices keeps inputs up to the seed bar; macds keeps every MACD value from the seed bar on.
    std::vector<double> prices, macds;
    // m is the shorter period and big_m the longer, whichever order they are passed in. start is
    // the 0-based bar of the first signal, g + big_m - 2: 33 for 12, 26, 9, which is bar 34.
    std::uint64_t m, big_m, signal, start, n = 0;
    double af, as, ag, slow = 0, fast = 0, sig = 0;
    ListMacd(std::uint64_t f, std::uint64_t s, std::uint64_t g, double af_ = -1, double as_ = -1)
        : m(f < s ? f : s), big_m(f < s ? s : f), signal(g), start(g + big_m - 2) {
        // A negative argument means the usual 2 / (period + 1), which is 2 / 13 for 12. MacdFix's
        // reference passes 0.15 and 0.075 instead.
        af = af_ >= 0 ? af_ : 2.0 / (static_cast<double>(m) + 1.0);
        as = as_ >= 0 ? as_ : 2.0 / (static_cast<double>(big_m) + 1.0);
        ag = 2.0 / (static_cast<double>(g) + 1.0);
    }
    MacdOutput next(double x) {
        const double nan = NAN;
        // k is the 0-based bar index.
        std::uint64_t k = n++;
        // Bars before the seed only collect prices. With big_m 0, big_m - 1 wraps to the largest
        // value, so every bar stays in this branch and every output is NaN.
        if (k < big_m - 1) {
            prices.push_back(x);
            return {nan, nan, nan};
        }
        // Seed bar: slow is the mean of all big_m prices and fast the mean of the last m of them.
        // With m 0 the fast sum is empty and 0 / 0 gives NaN, which every later update carries
        // forward.
        if (k == big_m - 1) {
            prices.push_back(x);
            double s = 0;
            for (double p : prices) s += p;
            slow = s / static_cast<double>(big_m);
            double f = 0;
            for (std::size_t i = prices.size() - m; i < prices.size(); ++i) f += prices[i];
            fast = f / static_cast<double>(m);
            double mac = fast - slow;
            macds.push_back(mac);
            // Signal period 1 puts the signal on the seed bar itself, equal to the MACD, with a
            // zero histogram.
            if (signal == 1) {
                sig = mac;
                return {mac, mac, 0.0};
            }
            return {nan, nan, nan};
        }
        // Exponential updates take the form fma(alpha, x - avg, avg), rounded once each.
        slow = std::fma(as, x - slow, slow);
        fast = std::fma(af, x - fast, fast);
        double mac = fast - slow;
        macds.push_back(mac);
        // Until start the MACD values are stored but not shown.
        if (k < start) return {nan, nan, nan};
        // At start, macds holds exactly g values from the seed bar on, and their mean seeds the
        // signal. With g 0 and big_m of at least 2, start = big_m - 2 lies below every bar that
        // reaches here, so this branch never runs. sig then grows from 0 with alpha 2, making the
        // first signal 2 * macd, as SignalOneAndZero expects.
        if (k == start) {
            double s = 0;
            for (std::uint64_t i = 0; i < signal; ++i) s += macds.at(i);
            sig = s / static_cast<double>(signal);
        } else {
            sig = std::fma(ag, mac - sig, sig);
        }
        return {mac, sig, mac - sig};
    }
};
}  // namespace

// Type code 1 selects the exponential stage. Codes 0, 2, 7, 8 and 255 all give the simple stage,
// bit for bit.
TEST(MaState, TypeCodeRule) {
    auto xs = random_walk(40, 1);
    for (int code : {0, 1, 2, 7, 8, 255}) {
        MaState s(5, static_cast<std::uint8_t>(code));
        EXPECT_EQ(s.is_exponential(), code == 1);
        EmaStage e(5);
        SmaStage m(5);
        for (double x : xs) {
            double expect = code == 1 ? e.next(x) : m.next(x);
            ASSERT_TRUE(same_bits(s.next(x), expect));
        }
    }
}

TEST(Macd, MatchesListReference) {
    auto xs = random_walk(300, 2);
    // A zero price in the middle of the series.
    xs[150] = 0.0;
    struct Case { std::uint64_t f, s, g; };
    // Cases cover swapped periods, equal periods, signal periods of 1 and 0, and a zero fast, slow
    // or both periods.
    for (Case c : {Case{12, 26, 9}, Case{26, 12, 9}, Case{3, 5, 1}, Case{5, 5, 2}, Case{1, 1, 1},
                   Case{4, 10, 0}, Case{0, 4, 3}, Case{0, 0, 2}, Case{2, 1, 0}, Case{7, 3, 20}}) {
        Macd a(c.f, c.s, c.g);
        ListMacd b(c.f, c.s, c.g);
        for (std::size_t i = 0; i < xs.size(); ++i) expect_same(a.next(xs[i]), b.next(xs[i]), i + 1);
    }
}

TEST(Macd, SwappedPeriodsAndWarmUp) {
    auto xs = random_walk(200, 3);
    Macd a(12, 26, 9), b(26, 12, 9);
    // Periods given in either order produce the same output, and values start at bar 34, which is
    // 26 + 9 - 1.
    for (std::size_t i = 0; i < xs.size(); ++i) {
        auto ra = a.next(xs[i]);
        expect_same(ra, b.next(xs[i]), i + 1);
        EXPECT_EQ(all_nan(ra), i + 1 < 34) << "bar " << i + 1;
    }
}

TEST(Macd, SignalOneAndZero) {
    auto xs = random_walk(60, 4);
    Macd one(3, 6, 1);
    // Signal 1 uses alpha 2 / 2 = 1, but fma(1, macd - sig, sig) can round away from macd, so
    // later histograms are only near 0.
    for (std::size_t i = 0; i < xs.size(); ++i) {
        auto r = one.next(xs[i]);
        if (i + 1 < 6) {
            EXPECT_TRUE(all_nan(r));
        } else if (i + 1 == 6) {
            EXPECT_EQ(r.signal, r.macd);
            EXPECT_EQ(r.histogram, 0.0);
        } else {
            EXPECT_NEAR(r.histogram, 0.0, 1e-12);
        }
    }
    // Signal 0 has alpha 2 / 1 = 2 and starts from a signal of 0. The seed bar 6 still gives NaN,
    // and bar 7 gives twice the MACD.
    Macd zero(3, 6, 0);
    for (std::size_t i = 0; i < 7; ++i) {
        auto r = zero.next(xs[i]);
        if (i + 1 <= 6) {
            EXPECT_TRUE(all_nan(r));
        } else {
            EXPECT_EQ(r.signal, 2.0 * r.macd);
        }
    }
}

TEST(Macd, PeriodZeroAndNan) {
    auto xs = random_walk(50, 5);
    for (auto [f, s] : {std::pair<std::uint64_t, std::uint64_t>{0, 5}, {5, 0}, {0, 0}}) {
        // A zero period makes every output NaN.
        Macd m(f, s, 3);
        for (double x : xs) EXPECT_TRUE(all_nan(m.next(x)));
    }
    Macd m(3, 5, 2);
    for (std::size_t i = 0; i < xs.size(); ++i) {
        // A NaN on bar 11 stays in the running averages, so every later MACD is NaN.
        auto r = m.next(i == 10 ? NAN : xs[i]);
        if (i >= 10) {
            EXPECT_TRUE(std::isnan(r.macd));
        }
    }
}

TEST(MacdFix, FixedConstants) {
    auto xs = random_walk(200, 6);
    MacdFix a(9);
    // MacdFix(9) matches the list reference with alphas 0.15 and 0.075 and the usual 2 / 10 for
    // the signal; its warm-up ends at bar 34.
    ListMacd b(12, 26, 9, 0.15, 0.075);
    for (std::size_t i = 0; i < xs.size(); ++i) {
        auto r = a.next(xs[i]);
        expect_same(r, b.next(xs[i]), i + 1);
        EXPECT_EQ(all_nan(r), i + 1 < 34) << "bar " << i + 1;
    }
    // The constants are not 2/13 and 2/27.
    Macd plain(12, 26, 9);
    MacdFix fix(9);
    bool differs = false;
    for (double x : xs) differs |= !same_bits(plain.next(x).macd, fix.next(x).macd);
    EXPECT_TRUE(differs);
    // Signal 1: bar 26 gives (macd, macd, 0); the fast seed is the mean of prices 15..26.
    MacdFix one(1);
    for (std::size_t i = 0; i < 26; ++i) {
        auto r = one.next(xs[i]);
        if (i == 25) {
            double slow = 0, fast = 0;
            for (std::size_t j = 0; j < 26; ++j) slow += xs[j];
            // Indices 14 to 25 are prices 15 to 26, the last 12 of the first 26.
            for (std::size_t j = 14; j < 26; ++j) fast += xs[j];
            EXPECT_EQ(r.macd, fast / 12.0 - slow / 26.0);
            EXPECT_EQ(r.signal, r.macd);
            EXPECT_EQ(r.histogram, 0.0);
        } else {
            EXPECT_TRUE(all_nan(r));
        }
    }
}

TEST(MacdExt, ExponentialFormIsMacd) {
    auto xs = random_walk(120, 7);
    // Type code 1 at every stage reproduces Macd exactly, warm-up included.
    MacdExt a(12, 1, 26, 1, 9, 1);
    Macd b(12, 26, 9);
    for (std::size_t i = 0; i < xs.size(); ++i) expect_same(a.next(xs[i]), b.next(xs[i]), i + 1);
}

TEST(MacdExt, SimpleStages) {
    auto xs = random_walk(80, 8);
    // Codes 0 and 7, 2, 255 are all simple, so a and b must agree. Output starts at bar 8: slow 5
    // plus signal 4, less 1.
    MacdExt a(3, 0, 5, 0, 4, 0);
    MacdExt b(3, 7, 5, 2, 4, 255);
    SmaStage f(3), s(5), g(4);
    for (std::size_t i = 0; i < xs.size(); ++i) {
        auto r = a.next(xs[i]);
        expect_same(r, b.next(xs[i]), i + 1);
        EXPECT_EQ(all_nan(r), i + 1 < 5 + 4 - 1) << "bar " << i + 1;
        double fa = f.next(xs[i]), sb = s.next(xs[i]);
        if (!std::isnan(fa) && !std::isnan(sb)) {
            // The signal SMA is fed only once both line averages exist; this chaining has to
            // reproduce MacdExt's three outputs.
            double c = g.next(fa - sb);
            if (!std::isnan(c)) {
                EXPECT_EQ(r.macd, fa - sb);
                EXPECT_EQ(r.signal, c);
                EXPECT_EQ(r.histogram, (fa - sb) - c);
            }
        }
    }
    // No swapping in the stage form: fast 5 / slow 3 gives the negated line.
    MacdExt sw(5, 0, 3, 0, 1, 0), un(3, 0, 5, 0, 1, 0);
    for (double x : xs) {
        auto p = sw.next(x), q = un.next(x);
        if (!std::isnan(p.macd)) {
            EXPECT_EQ(p.macd, -q.macd);
        }
    }
}

TEST(Apo, ExponentialWarmUpAndZeroPeriod) {
    auto xs = random_walk(30, 9);
    // Exponential Apo gives NaN for bars 1 to 4, then, from bar 5, the plain difference of the two
    // EMA stages.
    Apo apo(3, 5, 1);
    EmaStage e3(3), e5(5);
    for (std::size_t i = 0; i < xs.size(); ++i) {
        double r = apo.next(xs[i]);
        double a = e3.next(xs[i]), b = e5.next(xs[i]);
        if (i + 1 < 5) {
            EXPECT_TRUE(std::isnan(r));
        } else {
            EXPECT_EQ(r, a - b);
        }
    }
    // A zero fast period in Apo or a zero slow period in Ppo gives NaN on every bar.
    Apo z(0, 5, 1);
    Ppo pz(3, 0, 0);
    for (double x : xs) {
        EXPECT_TRUE(std::isnan(z.next(x)));
        EXPECT_TRUE(std::isnan(pz.next(x)));
    }
}

TEST(Ppo, PercentAndZeroSlow) {
    Ppo p(2, 3, 0);
    auto r = std::vector<double>{};
    for (double x : {1.0, 2.0, 3.0, 4.0}) r.push_back(p.next(x));
    EXPECT_TRUE(std::isnan(r[1]));
    // On bar 3, SMA 2 of (2, 3) is 2.5 and SMA 3 of (1, 2, 3) is 2, so (2.5 - 2) / 2 * 100 = 25.
    EXPECT_EQ(r[2], (2.5 - 2.0) / 2.0 * 100.0);
    Ppo zero(2, 3, 0);
    // A slow average of 0 gives NaN rather than a quotient.
    for (double x : {0.0, 0.0, 0.0, 0.0}) EXPECT_TRUE(std::isnan(zero.next(x)));
}

TEST(Trix, WarmUpAndValue) {
    auto xs = random_walk(40, 10);
    // Periods 0 and 1 give NaN on every bar.
    for (std::uint64_t p : {0u, 1u}) {
        Trix t(p);
        for (double x : xs) EXPECT_TRUE(std::isnan(t.next(x)));
    }
    Trix t(3);
    // Reference of three chained EmaStage(3). Each stage is fed only once the stage before it has
    // a value, so the triple average first exists on bar 7 and its rate of change on bar 8.
    EmaStage s[3] = {EmaStage(3), EmaStage(3), EmaStage(3)};
    double prev = NAN;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        double r = t.next(xs[i]);
        double e = xs[i];
        for (auto& st : s) {
            if (std::isnan(e)) break;
            e = st.next(e);
        }
        if (i + 1 < 8) {
            EXPECT_TRUE(std::isnan(r)) << "bar " << i + 1;
        } else {
            EXPECT_EQ(r, (e - prev) / prev * 100.0) << "bar " << i + 1;
        }
        // prev keeps the last non-NaN triple average.
        if (!std::isnan(e)) prev = e;
    }
    // A previous value of exactly 0 gives 0.0.
    Trix z(2);
    // Four zeros leave the triple average at 0, so the next rate of change is 0.0 instead of a
    // division by 0.
    for (double x : {0.0, 0.0, 0.0, 0.0}) z.next(x);
    EXPECT_EQ(z.next(5.0), 0.0);
}

// Block steps of Trix over rough walks (flat stretches, zeros that make the
// previous average 0, infinities that leave an average NaN for good, far
// values), with warm-ups longer than a block, on both arithmetic paths: what
// next gives row by row; a block with a NaN is refused.
TEST(Trix, BlockStepEqualsRowSteps) {
    using trelvan::testing::rough_series;
    const trelvan::testing::InputSeries<1> probe{{{101.0, 99.5, 0.0, 100.25}}};
    auto one = [](double v) { return std::array<double, 1>{v}; };
    // Saves the arithmetic path so it can be restored after both paths have run.
    const bool fused = fma_path_enabled();
    unsigned seed = 60;
    for (const bool path : {true, false}) {
        use_fma_path(path);
        for (const std::uint64_t p : {0u, 1u, 2u, 3u, 14u, 800u}) {
            for (const bool far : {false, true}) {
                SCOPED_TRACE("period " + std::to_string(p) + (far ? " far" : "") + (path ? " fused" : " plain"));
                std::vector<double> xs = rough_series(6000, seed++);
                if (!far) {
                    for (std::size_t i = 1; i < xs.size(); ++i) {
                        // Unless far, a value that is not finite or has magnitude of 1e6 or more
                        // takes the previous value. Because of the negation, NaN is caught as
                        // well.
                        if (!(std::fabs(xs[i]) < 1e6)) xs[i] = xs[i - 1];
                    }
                }
                const trelvan::testing::InputSeries<1> in{xs};
                auto make = [=] { return Trix(p); };
                trelvan::testing::expect_block_step_matches_rows<1, 1>(make, one, in, probe, seed);
                // The warm length 3p + 10 goes beyond Trix's warm-up, whose first value is on bar
                // 3p - 1 (8 for period 3).
                trelvan::testing::expect_block_with_nan_refused<1, 1>(make, one, in, 3 * p + 10, probe);
            }
        }
    }
    // Restores the path that was in effect when the test started.
    use_fma_path(fused);
}

// Block steps of Apo and Ppo over a table of periods and type codes
// (simple and exponential stages, a period of 0, one longer than a block),
// on rough walks with zeros and infinities, on both arithmetic paths.
TEST(PriceOscillator, BlockStepEqualsRowSteps) {
    using trelvan::testing::rough_series;
    const trelvan::testing::InputSeries<1> probe{{{101.0, 99.5, 0.0, 100.25}}};
    auto one = [](double v) { return std::array<double, 1>{v}; };
    struct Case {
        std::uint64_t fast, slow;
        std::uint8_t code;
    };
    const bool fused = fma_path_enabled();
    unsigned seed = 90;
    for (const bool path : {true, false}) {
        use_fma_path(path);
        // Code 0 gives simple stages and code 1 exponential ones. The cases include a zero fast or
        // slow period and a period of 2500 in either position.
        for (const Case& c : {Case{12, 26, 0}, Case{26, 12, 1}, Case{3, 10, 1}, Case{0, 5, 0}, Case{5, 0, 1},
                              Case{12, 2500, 0}, Case{2500, 4, 1}}) {
            SCOPED_TRACE(std::to_string(c.fast) + "," + std::to_string(c.slow) + " code " + std::to_string(c.code) +
                         (path ? " fused" : " plain"));
            const trelvan::testing::InputSeries<1> in{rough_series(6000, seed++)};
            auto apo = [=] { return Apo(c.fast, c.slow, c.code); };
            auto ppo = [=] { return Ppo(c.fast, c.slow, c.code); };
            trelvan::testing::expect_block_step_matches_rows<1, 1>(apo, one, in, probe, seed);
            trelvan::testing::expect_block_step_matches_rows<1, 1>(ppo, one, in, probe, seed + 1);
            trelvan::testing::expect_block_with_nan_refused<1, 1>(apo, one, in, 40, probe);
            trelvan::testing::expect_block_with_nan_refused<1, 1>(ppo, one, in, 40, probe);
        }
    }
    use_fma_path(fused);
}

namespace {

// Flattens an output into the three lines the block helpers compare.
std::array<double, 3> macd_lines(const trelvan::MacdOutput& o) { return {o.macd, o.signal, o.histogram}; }

}  // namespace

TEST(Macd, BlockStepEqualsRowSteps) {
    using trelvan::testing::rough_series;
    const trelvan::testing::InputSeries<1> probe{{{101.0, 99.5, 0.0, 100.25}}};
    unsigned seed = 20;
    // The cases include swapped periods, a zero fast period, signal 0, and periods of 900 and 4000
    // whose warm-ups cover much of the 5000-row series.
    for (auto [f, s, g] : std::initializer_list<std::array<std::uint64_t, 3>>{
             {12, 26, 9}, {26, 12, 9}, {1, 1, 1}, {0, 5, 3}, {3, 5, 0}, {2, 2, 2}, {5, 900, 40}, {4000, 3, 7}}) {
        const trelvan::testing::InputSeries<1> in{rough_series(5000, seed++)};
        auto make = [=] { return Macd(f, s, g); };
        trelvan::testing::expect_block_step_matches_rows<1, 3>(make, macd_lines, in, probe, seed);
        trelvan::testing::expect_block_with_nan_refused<1, 3>(make, macd_lines, in, 30, probe);
    }
}

// Every class of type code in every position (1 exponential; 0, 2 .. 255
// simple), (1, 1, 1) being the Macd form, and MacdFix.
TEST(MacdExt, BlockStepEqualsRowSteps) {
    using trelvan::testing::rough_series;
    const trelvan::testing::InputSeries<1> probe{{{101.0, 99.5, 0.0, 100.25}}};
    // Codes 0, 2, 8 and 255 are simple and 1 is exponential; all 125 combinations run for each
    // period triple.
    const std::uint8_t codes[] = {0, 1, 2, 8, 255};
    unsigned seed = 80;
    for (auto [f, s, g] : std::initializer_list<std::array<std::uint64_t, 3>>{
             {12, 26, 9}, {26, 12, 9}, {0, 5, 3}, {1, 2, 1}, {3, 5, 0}, {4, 900, 40}}) {
        const trelvan::testing::InputSeries<1> in{rough_series(3000, seed++)};
        for (std::uint8_t fc : codes) {
            for (std::uint8_t sc : codes) {
                for (std::uint8_t gc : codes) {
                    SCOPED_TRACE(::testing::Message() << f << "/" << int(fc) << " " << s << "/" << int(sc) << " "
                                                      << g << "/" << int(gc));
                    auto make = [=] { return MacdExt(f, fc, s, sc, g, gc); };
                    trelvan::testing::expect_block_step_matches_rows<1, 3>(make, macd_lines, in, probe, seed);
                    trelvan::testing::expect_block_with_nan_refused<1, 3>(make, macd_lines, in, 30, probe);
                }
            }
        }
    }
    // MacdFix is checked over signal periods 0, 1, 9 and 700.
    for (std::uint64_t g : {0u, 1u, 9u, 700u}) {
        const trelvan::testing::InputSeries<1> in{rough_series(3000, seed++)};
        auto make = [=] { return MacdFix(g); };
        trelvan::testing::expect_block_step_matches_rows<1, 3>(make, macd_lines, in, probe, seed);
        trelvan::testing::expect_block_with_nan_refused<1, 3>(make, macd_lines, in, 30, probe);
    }
}

// The block step on series whose averages stay finite (the infinite and far
// values of rough_series replaced by 0.0; those make a running sum NaN for
// good early on): blocks that start in the warm-up and run on past it, or
// start past it, with a NaN at a block's first, second, middle and last row
// (warm 0 and 20: in the warm-up; warm 1000: past it).
TEST(MacdExt, BlockStepOnFiniteSeries) {
    using trelvan::testing::rough_series;
    const trelvan::testing::InputSeries<1> probe{{{101.0, 99.5, 0.0, 100.25}}};
    const std::uint8_t codes[] = {0, 1, 2};
    unsigned seed = 300;
    for (auto [f, s, g] : std::initializer_list<std::array<std::uint64_t, 3>>{
             {12, 26, 9}, {26, 12, 9}, {1, 2, 1}, {3, 5, 2}, {4, 900, 40}}) {
        std::vector<double> tame = rough_series(3000, seed++);
        for (double& v : tame) {
            // Non-finite or far values become 0.0, so the running averages stay finite.
            if (!(std::fabs(v) < 1e6)) v = 0.0;
        }
        const trelvan::testing::InputSeries<1> in{tame};
        for (std::uint8_t fc : codes) {
            for (std::uint8_t sc : codes) {
                for (std::uint8_t gc : codes) {
                    SCOPED_TRACE(::testing::Message() << f << "/" << int(fc) << " " << s << "/" << int(sc) << " "
                                                      << g << "/" << int(gc));
                    auto make = [=] { return MacdExt(f, fc, s, sc, g, gc); };
                    trelvan::testing::expect_block_step_matches_rows<1, 3>(make, macd_lines, in, probe, seed);
                    // warm 0 and 20 put the NaN in the warm-up, and 1000 puts it past the warm-up.
                    for (std::size_t warm : {0u, 20u, 1000u}) {
                        trelvan::testing::expect_block_with_nan_refused<1, 3>(make, macd_lines, in, warm, probe);
                    }
                }
            }
        }
    }
}

// One block of n rows from the first, then rows one by one, equals rows
// only, for block sizes around the 1024-value stage buffers; on a rough
// series (whose running values turn infinite or NaN within the block) and on
// a finite one.
TEST(MacdExt, LongBlocksEqualRowSteps) {
    using trelvan::testing::rough_series;
    std::vector<double> rough = rough_series(2200, 400);
    // The rough series and a copy of it with non-finite or far values set to 0.0.
    std::vector<double> tame = rough;
    for (double& v : tame) {
        if (!(std::fabs(v) < 1e6)) v = 0.0;
    }
    for (const std::vector<double>* xs : {&rough, &tame}) {
        // Code triples: exponential lines with a simple signal, all simple, and a simple fast line
        // with an exponential slow line and signal.
        for (auto [fc, sc, gc] : std::initializer_list<std::array<std::uint8_t, 3>>{{1, 1, 0}, {0, 0, 0}, {0, 1, 1}}) {
            MacdExt rows(12, fc, 26, sc, 9, gc);
            std::vector<std::array<double, 3>> want;
            // Row-by-row outputs over the whole series are the expected values.
            for (double x : *xs) want.push_back(macd_lines(rows.next(x)));
            // Block sizes straddle 1024 and 2048.
            for (std::size_t n : {1023u, 1024u, 1025u, 2047u, 2049u}) {
                SCOPED_TRACE(::testing::Message() << int(fc) << int(sc) << int(gc) << " block " << n);
                MacdExt st(12, fc, 26, sc, 9, gc);
                std::vector<double> m(n), sg(n), h(n);
                // next_run must accept the first n rows as one block.
                ASSERT_TRUE(st.next_run(xs->data(), m.data(), sg.data(), h.data(), n));
                for (std::size_t i = 0; i < xs->size(); ++i) {
                    // Rows inside the block come from its output buffers; later rows are stepped
                    // one at a time on the same state.
                    const std::array<double, 3> got =
                        i < n ? std::array<double, 3>{m[i], sg[i], h[i]} : macd_lines(st.next((*xs)[i]));
                    for (int j = 0; j < 3; ++j) ASSERT_TRUE(same_bits(got[j], want[i][j])) << "row " << i << " line " << j;
                }
            }
        }
    }
}
