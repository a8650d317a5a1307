// Windows that are exactly flat after movement take the flat answer, while
// every other bar keeps the running-sum arithmetic bit for bit.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "core/src/indicators/incremental/bands.hpp"
#include "core/src/indicators/incremental/cci.hpp"
#include "core/src/indicators/incremental/statistics_ta.hpp"
#include "core/src/indicators/incremental/ultosc.hpp"
#include "core/src/indicators/incremental/volume.hpp"
#include "core/tests/block_step_support.hpp"
#include "core/tests/running_sum_reference_states.hpp"

namespace trelvan {
namespace {

namespace ref = running_sum_reference;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Equal bits, or both NaN (a compiler may order the operands of a commutative
// operation either way, and with two NaN operands that picks the NaN's sign).
bool same_bits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) || (std::isnan(a) && std::isnan(b));
}

// Whether the `n` values of v ending at position i (inclusive) exist and are all equal.
bool flat_tail(const std::vector<double>& v, std::size_t i, std::uint64_t n) {
    if (n == 0 || i + 1 < n) return false;
    for (std::size_t k = i + 1 - n; k <= i; ++k)
        if (!(v[k] == v[i])) return false;
    return true;
}

// A seeded series of runs: each run repeats one value (decimal steps that leave
// rounding residue in running sums), so windows go flat right after movement.
// With `specials`, a run is now and then NaN, +inf or -inf.
std::vector<double> runs(std::size_t n, unsigned seed, std::uint64_t longest_run, bool specials) {
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<int> step(-40, 40);
    std::uniform_int_distribution<std::uint64_t> run_len(1, longest_run);
    std::uniform_int_distribution<int> kind(0, 99);
    std::vector<double> v;
    double level = 10.0;
    while (v.size() < n) {
        level += step(rng) * 0.1;
        double x = level;
        const int k = kind(rng);
        if (specials && k < 3) x = kNaN;
        else if (specials && k < 5) x = k == 3 ? kInf : -kInf;
        else if (k < 12) x = 0.0;
        for (std::uint64_t r = run_len(rng); r > 0 && v.size() < n; --r) v.push_back(x);
    }
    return v;
}

// ------------------------------------------------------------ reproductions

TEST(FlatWindow, CciOfEqualTypicalPricesAfterMovementIsZero) {
    Cci c(2);
    const double xs[] = {0.1, 0.1, 0.7, 0.7};
    double last = kNaN;
    for (double x : xs) last = c.next(x, x, x);
    EXPECT_EQ(last, 0.0);
}

TEST(FlatWindow, MfiOfZeroVolumeWindowIsHundred) {
    Mfi m(2);
    const double prices[] = {0.7, 1.1, 2.9, 1.1, 0.3, 0.4, 0.5};
    const double volumes[] = {1, 7, 1, 7, 3, 0, 0};
    double last = kNaN;
    for (int i = 0; i < 7; ++i) last = m.next(prices[i], prices[i], prices[i], volumes[i]);
    EXPECT_EQ(last, 100.0);
}

TEST(FlatWindow, MfiWithoutPositiveFlowIsZero) {
    // A window of falling prices only: no positive flow, so 100 - 100 / 1
    // (the running sums alone give -1.4e-14).
    Mfi m(2);
    const double prices[] = {0.7, 1.1, 2.9, 1.1, 0.9, 0.3};
    const double volumes[] = {1, 7.3, 1.1, 7, 3, 0.2};
    double last = kNaN;
    for (int i = 0; i < 6; ++i) last = m.next(prices[i], prices[i], prices[i], volumes[i]);
    EXPECT_EQ(last, 0.0);
}

TEST(FlatWindow, BetaOfFlatReturnsIsZero) {
    Beta b(2);
    const double x[] = {1, 2, 1.3, 1.3, 1.3};
    const double y[] = {1, 2, 3, 5, 4};
    double last = kNaN;
    for (int i = 0; i < 5; ++i) last = b.next(x[i], y[i]);
    EXPECT_EQ(last, 0.0);
}

TEST(FlatWindow, DispersionOfEqualValuesAfterMovementIsZero) {
    const std::vector<double> xs{0.1, 0.7, 1.3, 0.3, 0.3, 0.3, 0.3};
    for (std::uint64_t p : {2u, 3u, 4u}) {
        Var var(p, 1.0);
        Stddev sd(p, 2.0);
        Bbands bb(p, 2.0, 2.0, 0);
        double v = kNaN, s = kNaN;
        BandsValue band{};
        for (double x : xs) {
            v = var.next(x);
            s = sd.next(x);
            band = bb.next(x);
        }
        EXPECT_EQ(v, 0.0) << p;
        EXPECT_EQ(s, 0.0) << p;
        EXPECT_EQ(band.upper, band.middle) << p;
        EXPECT_EQ(band.lower, band.middle) << p;
    }
}

TEST(FlatWindow, CorrelOfConstantWindowIsNan) {
    // Rounding in the recomputed square sums alone gave +-2e-8 for 0.7 and 12345.678.
    for (double c : {0.1, 0.7, 1.0 / 3.0, 12345.678}) {
        Correl r(3);
        double last = 0.0;
        for (double y : {1.0, 4.0, 2.0, 7.0}) last = r.next(c, y);
        EXPECT_TRUE(std::isnan(last)) << c;
    }
}

TEST(FlatWindow, UltoscOfZeroRangesAfterMovementIsZero) {
    // The running sums alone give 42.857... on the last bar.
    Ultosc u(1, 2, 2);
    for (double x : {0.9, 1.4, 2.4, 0.7}) u.next(x + 0.1, x, x);
    u.next(0.7, 0.7, 0.7);
    EXPECT_EQ(u.next(0.7, 0.7, 0.7), 0.0);
}

// --------------------------------------- side by side with the running sums

TEST(FlatWindow, DispersionDiffersOnlyOnFlatWindows) {
    std::uint64_t differences = 0;
    for (unsigned seed = 1; seed <= 8; ++seed) {
        const bool specials = seed > 4;
        for (std::uint64_t p : {0u, 1u, 2u, 3u, 5u, 9u}) {
            const auto xs = runs(3000, seed * 31 + static_cast<unsigned>(p), 2 * p + 2, specials);
            Var var(p, 1.0);
            Stddev sd(p, 1.5);
            Bbands bb(p, 2.0, 1.5, 0);
            ref::Dispersion ref_var(p, 1.0, false), ref_sd(p, 1.5, true);
            ref::SimpleBands ref_bb(p, 2.0, 1.5);
            for (std::size_t i = 0; i < xs.size(); ++i) {
                const double v = var.next(xs[i]), s = sd.next(xs[i]);
                const double rv = ref_var.next(xs[i]), rs = ref_sd.next(xs[i]);
                const BandsValue b = bb.next(xs[i]);
                const auto rb = ref_bb.next(xs[i]);
                const bool flat = flat_tail(xs, i, p == 0 ? 1 : p);
                const bool differ = !same_bits(v, rv) || !same_bits(s, rs) || !same_bits(b.upper, rb.upper) ||
                                    !same_bits(b.middle, rb.middle) || !same_bits(b.lower, rb.lower);
                if (!differ) continue;
                ++differences;
                ASSERT_TRUE(flat) << "seed " << seed << " period " << p << " bar " << i;
                EXPECT_EQ(v, 0.0);
                EXPECT_EQ(s, 0.0);
                EXPECT_TRUE(same_bits(b.upper, b.middle) && same_bits(b.lower, b.middle));
            }
        }
    }
    EXPECT_GT(differences, 0u);
}

TEST(FlatWindow, CciDiffersOnlyOnFlatWindows) {
    std::uint64_t differences = 0;
    for (unsigned seed = 1; seed <= 8; ++seed) {
        const bool specials = seed > 4;
        for (std::uint64_t p : {0u, 1u, 2u, 3u, 7u}) {
            const auto xs = runs(3000, seed * 17 + static_cast<unsigned>(p), 2 * p + 2, specials);
            Cci c(p);
            ref::Cci rc(p);
            std::vector<double> typical;
            for (std::size_t i = 0; i < xs.size(); ++i) {
                const double high = xs[i] + 0.2, low = xs[i] - 0.1, close = xs[i];
                typical.push_back(((high + low) + close) / 3.0);
                const double a = c.next(high, low, close), b = rc.next(high, low, close);
                if (same_bits(a, b)) continue;
                ++differences;
                ASSERT_TRUE(p >= 2 && flat_tail(typical, i, p)) << "seed " << seed << " period " << p << " bar " << i;
                EXPECT_EQ(a, 0.0);
            }
        }
    }
    EXPECT_GT(differences, 0u);
}

TEST(FlatWindow, BetaAndCorrelDifferOnlyOnFlatWindows) {
    std::uint64_t beta_differences = 0, correl_differences = 0;
    for (unsigned seed = 1; seed <= 8; ++seed) {
        const bool specials = seed > 4;
        for (std::uint64_t p : {0u, 1u, 2u, 3u, 6u}) {
            const auto xs = runs(3000, seed * 13 + static_cast<unsigned>(p), 2 * p + 3, specials);
            const auto ys = runs(3000, seed * 29 + static_cast<unsigned>(p), 2 * p + 3, specials);
            Beta b(p);
            ref::Beta rb(p);
            Correl c(p);
            ref::Correl rc(p);
            std::vector<double> returns;  // of the first series, as they enter the window
            for (std::size_t i = 0; i < xs.size(); ++i) {
                if (i > 0 && xs[i - 1] != 0.0 && ys[i - 1] != 0.0) returns.push_back((xs[i] - xs[i - 1]) / xs[i - 1]);
                const double beta = b.next(xs[i], ys[i]), ref_beta = rb.next(xs[i], ys[i]);
                if (!same_bits(beta, ref_beta)) {
                    ++beta_differences;
                    ASSERT_TRUE(flat_tail(returns, returns.size() - 1, p == 0 ? 1 : p))
                        << "seed " << seed << " period " << p << " bar " << i;
                    EXPECT_EQ(beta, 0.0);
                }
                const double r = c.next(xs[i], ys[i]), ref_r = rc.next(xs[i], ys[i]);
                if (!same_bits(r, ref_r)) {
                    ++correl_differences;
                    const std::uint64_t n = p == 0 ? 1 : p;
                    ASSERT_TRUE(flat_tail(xs, i, n) || flat_tail(ys, i, n))
                        << "seed " << seed << " period " << p << " bar " << i;
                    EXPECT_TRUE(std::isnan(r));
                }
            }
        }
    }
    EXPECT_GT(beta_differences, 0u);
    EXPECT_GT(correl_differences, 0u);
}

TEST(FlatWindow, MfiAndUltoscDifferOnlyOnFlatFlowWindows) {
    std::uint64_t mfi_differences = 0, ultosc_differences = 0;
    for (unsigned seed = 1; seed <= 8; ++seed) {
        const bool specials = seed > 4;
        const auto xs = runs(4000, seed * 7, 12, specials);
        const auto vs = runs(4000, seed * 11, 12, false);
        for (std::uint64_t p : {0u, 1u, 2u, 3u, 5u}) {
            Mfi m(p);
            ref::Mfi rm(p);
            std::vector<double> pos, neg, tps;
            for (std::size_t i = 0; i < xs.size(); ++i) {
                const double volume = std::fabs(vs[i]);
                const double tp = (xs[i] + xs[i] + xs[i]) / 3.0;
                if (!tps.empty()) {
                    const double mf = volume * tp;
                    pos.push_back(tp > tps.back() ? mf : 0.0);
                    neg.push_back(tp < tps.back() ? mf : 0.0);
                }
                tps.push_back(tp);
                const double a = m.next(xs[i], xs[i], xs[i], volume), b = rm.next(xs[i], xs[i], xs[i], volume);
                if (same_bits(a, b)) continue;
                ++mfi_differences;
                const std::size_t last = pos.size() - 1;
                const bool no_neg = flat_tail(neg, last, p) && neg[last] == 0.0;
                const bool no_pos = flat_tail(pos, last, p) && pos[last] == 0.0;
                ASSERT_TRUE(no_neg || no_pos) << "seed " << seed << " period " << p << " bar " << i;
                EXPECT_EQ(a, no_neg ? 100.0 : 0.0);
            }
        }
        const std::uint64_t periods[][3] = {{1, 2, 3}, {3, 2, 5}, {0, 2, 4}, {7, 14, 28}};
        for (const auto& ps : periods) {
            Ultosc u(ps[0], ps[1], ps[2]);
            ref::Ultosc ru(ps[0], ps[1], ps[2]);
            std::vector<double> tr;
            for (std::size_t i = 0; i < xs.size(); ++i) {
                // Only the first bar of a run has a range, so ranges go flat within runs.
                const bool run_start = i == 0 || !same_bits(xs[i], xs[i - 1]);
                const double high = xs[i] + (run_start ? 0.1 : 0.0), low = xs[i], close = xs[i];
                if (i > 0) tr.push_back(std::fmax(high, xs[i - 1]) - std::fmin(low, xs[i - 1]));
                const double a = u.next(high, low, close), b = ru.next(high, low, close);
                if (same_bits(a, b)) continue;
                ++ultosc_differences;
                bool some_flat = false;
                for (std::uint64_t n : ps)
                    some_flat = some_flat || (flat_tail(tr, tr.size() - 1, n) && tr.back() == 0.0);
                ASSERT_TRUE(some_flat) << "seed " << seed << " bar " << i;
            }
        }
    }
    EXPECT_GT(mfi_differences, 0u);
    EXPECT_GT(ultosc_differences, 0u);
}

// ------------------------------------------------ sums a NaN or inf entered

// The outputs of each bar, in the state's field order.
using Rows = std::vector<std::vector<double>>;

// NaN where a NaN is wanted, else the same value (0.0 and -0.0 alike).
bool same_value(double got, double want) { return std::isnan(want) ? std::isnan(got) : got == want; }

template <class State, class Step>
Rows run_rows(State state, std::size_t bars, Step step) {
    Rows rows;
    for (std::size_t i = 0; i < bars; ++i) rows.push_back(step(state, i));
    return rows;
}

// Each case: a state, bars that put a NaN or an infinity into a running sum
// (an infinity leaves it NaN once it departs, inf - inf), and then, in most
// cases, bars that leave the window exactly flat. The flat answer stands only
// for the residue of finite sums: a sum that is no longer finite gives what
// its own arithmetic gives, for good.
struct PoisonCase {
    const char* name;
    Rows (*run)();
    Rows want;
};

const std::vector<double> kWithNan{1.0, kNaN, 3.0, 3.0, 3.0};
const std::vector<double> kWithInf{1.0, kInf, 3.0, 3.0, 3.0};

template <class S>
Rows one_input(S s, const std::vector<double>& x) {
    return run_rows(s, x.size(), [&](S& st, std::size_t i) { return std::vector<double>{st.next(x[i])}; });
}
Rows bands(const std::vector<double>& x) {
    return run_rows(Bbands(2, 2.0, 2.0, 0), x.size(), [&](Bbands& b, std::size_t i) {
        const BandsValue v = b.next(x[i]);
        return std::vector<double>{v.upper, v.middle, v.lower};
    });
}
Rows cci(const std::vector<double>& x) {
    return run_rows(Cci(2), x.size(), [&](Cci& c, std::size_t i) { return std::vector<double>{c.next(x[i], x[i], x[i])}; });
}
Rows mfi(const std::vector<double>& price, const std::vector<double>& volume) {
    return run_rows(Mfi(2), price.size(), [&](Mfi& m, std::size_t i) {
        return std::vector<double>{m.next(price[i], price[i], price[i], volume[i])};
    });
}
template <class S>
Rows two_inputs(S s, const std::vector<double>& a, const std::vector<double>& b) {
    return run_rows(s, a.size(), [&](S& st, std::size_t i) { return std::vector<double>{st.next(a[i], b[i])}; });
}
Rows ultosc(std::array<std::uint64_t, 3> p, const std::vector<std::array<double, 3>>& bars) {
    return run_rows(Ultosc(p[0], p[1], p[2]), bars.size(), [&](Ultosc& u, std::size_t i) {
        return std::vector<double>{u.next(bars[i][0], bars[i][1], bars[i][2])};
    });
}

Rows column(std::initializer_list<double> v) {
    Rows r;
    for (double x : v) r.push_back({x});
    return r;
}

const PoisonCase kPoisonCases[] = {
    // A NaN volume enters the positive flow sum: NaN for good once a negative
    // flow makes the ratio count (not 0.0 when the positive flows are all 0).
    {"mfi NaN volume", [] { return mfi({1, 2, 3, 2, 1, 0.5}, {1, kNaN, 1, 1, 1, 1}); },
     column({kNaN, kNaN, 100.0, kNaN, kNaN, kNaN})},
    {"mfi infinite volume", [] { return mfi({1, 2, 3, 2, 1, 0.5}, {1, kInf, 1, 1, 1, 1}); },
     column({kNaN, kNaN, 100.0, kNaN, kNaN, kNaN})},
    // A NaN negative sum is not above 0: 100, with or without negative flows.
    {"mfi NaN negative flow", [] { return mfi({3, 2, 3, 4, 5, 4}, {1, kNaN, 1, 1, 1, 1}); },
     column({kNaN, kNaN, 100.0, 100.0, 100.0, 100.0})},
    // Var, Stddev: a NaN variance is 0.0, so 0.0 for good.
    {"var NaN", [] { return one_input(Var(2, 1.0), kWithNan); }, column({kNaN, 0.0, 0.0, 0.0, 0.0})},
    {"var inf", [] { return one_input(Var(2, 1.0), kWithInf); }, column({kNaN, 0.0, 0.0, 0.0, 0.0})},
    {"stddev NaN", [] { return one_input(Stddev(2, 2.0), kWithNan); }, column({kNaN, 0.0, 0.0, 0.0, 0.0})},
    {"stddev inf", [] { return one_input(Stddev(2, 2.0), kWithInf); }, column({kNaN, 0.0, 0.0, 0.0, 0.0})},
    // Squares that overflow their sum: an infinite variance on the flat window, not 0.0.
    {"var overflowed squares", [] { return one_input(Var(2, 1.0), {1e154, 1e154, 1e154, 1e154}); },
     column({kNaN, kInf, kInf, kInf})},
    // Code-0 bands: the mean carries the sum; the deviation is 0.
    {"bbands NaN", [] { return bands(kWithNan); },
     {{kNaN, kNaN, kNaN}, {kNaN, kNaN, kNaN}, {kNaN, kNaN, kNaN}, {kNaN, kNaN, kNaN}, {kNaN, kNaN, kNaN}}},
    {"bbands inf", [] { return bands(kWithInf); },
     {{kNaN, kNaN, kNaN}, {kInf, kInf, kInf}, {kInf, kInf, kInf}, {kNaN, kNaN, kNaN}, {kNaN, kNaN, kNaN}}},
    // Beta: a NaN denominator gives 0.0, before and after the returns go flat.
    {"beta inf", [] { return two_inputs(Beta(2), {1, 2, kInf, 4, 4, 4, 4}, {1, 2, 3, 5, 4, 6, 7}); },
     column({kNaN, kNaN, 0.0, 0.0, 0.0, 0.0, 0.0})},
    // Cci: a NaN mean deviation is not above 0, so 0.0.
    {"cci NaN", [] { return cci(kWithNan); }, column({kNaN, 0.0, 0.0, 0.0, 0.0})},
    {"cci inf", [] { return cci(kWithInf); }, column({kNaN, 0.0, 0.0, 0.0, 0.0})},
    // Ultosc: a range sum that is NaN is not above 0, so its term is 0.
    {"ultosc inf range", [] { return ultosc({1, 2, 2}, {{{1, 1, 1}}, {{2, 2, 2}}, {{kInf, 3, 3}}, {{3, 3, 3}}, {{3, 3, 3}}, {{3, 3, 3}}}); },
     column({kNaN, kNaN, 0.0, 0.0, 0.0, 0.0})},
    // Range and pressure sums that overflowed: inf / inf on the flat ranges, not 0.
    {"ultosc overflowed sums",
     [] { return ultosc({2, 2, 2}, {{{0, 0, 0}}, {{1e308, 0, 1e308}}, {{1e308, 0, 1e308}}, {{1e308, 1e308, 1e308}}, {{1e308, 1e308, 1e308}}}); },
     column({kNaN, kNaN, kNaN, kNaN, kNaN})},
    // Correl recomputes from its windows: whole again once the NaN has left.
    {"correl NaN", [] { return two_inputs(Correl(2), {1, kNaN, 3, 4, 6}, {1, 2, 3, 5, 4}); }, column({kNaN, kNaN, kNaN, 1.0, -1.0})},
};

TEST(FlatWindow, SumsANanOrInfinityEnteredKeepTheirArithmetic) {
    for (const PoisonCase& c : kPoisonCases) {
        const Rows got = c.run();
        ASSERT_EQ(got.size(), c.want.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i].size(), c.want[i].size()) << c.name;
            for (std::size_t j = 0; j < got[i].size(); ++j)
                EXPECT_TRUE(same_value(got[i][j], c.want[i][j]))
                    << c.name << " bar " << i + 1 << " output " << j << ": " << got[i][j] << ", want " << c.want[i][j];
        }
    }
}

// The block steps of Cci and code-0 Bbands take an infinity (never refused)
// into their sums as next does.
TEST(FlatWindow, BlockStepsCarryAnInfiniteEntryAsNextDoes) {
    const std::vector<double> probe{3.0, 3.0, 2.0, 2.0, 2.0};
    for (const auto& x : {kWithInf, std::vector<double>{1.0, 2.0, kInf, -kInf, 5.0, 5.0, 5.0, 1e308, 1e308, 1e308}}) {
        testing::expect_block_step_matches_rows<1, 3>(
            [] { return Bbands(2, 2.0, 2.0, 0); },
            [](const BandsValue& v) { return std::array<double, 3>{v.upper, v.middle, v.lower}; },
            testing::InputSeries<1>{x}, testing::InputSeries<1>{probe}, 3);
        testing::expect_block_step_matches_rows<3, 1>(
            [] { return Cci(2); }, [](double v) { return std::array<double, 1>{v}; },
            testing::InputSeries<3>{x, x, x}, testing::InputSeries<3>{probe, probe, probe}, 5);
    }
}

}  // namespace
}  // namespace trelvan
