// Worked examples of the streaming averages, oscillators and window
// statistics as their callers (the plug-ins and binding objects) rely on
// them, and the growth and failure rules of the states with growing lists.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

#include "core/src/indicators/incremental/macd_ext.hpp"
#include "core/src/indicators/incremental/mavp.hpp"
#include "core/src/indicators/incremental/momentum.hpp"
#include "core/src/indicators/incremental/overlap_ta.hpp"
#include "core/src/indicators/incremental/price_oscillators.hpp"
#include "core/src/indicators/incremental/rolling.hpp"
#include "core/src/indicators/incremental/statistics_ta.hpp"

using namespace trelvan;

namespace {
// Shorthand for NaN in the tables below; expect_exact accepts any NaN wherever N is expected.
constexpr double N = NAN;

// Wraps a state by value in a mutable lambda, so each call advances the lambda's own copy. Copying
// the std::function copies that state too, so a table entry can be replayed from its initial
// state.
template <class S>
std::function<double(double)> step(S s) {
    return [s](double x) mutable { return s.next(x); };
}

// One table row: a label, a stepping function, the inputs fed in order and the output expected
// after each input.
struct Example {
    const char* name;
    std::function<double(double)> next;
    std::vector<double> in;
    std::vector<double> want;  // exact; NaN means NaN
};

// Sizes must match before the loop reads anything. Other values are compared with ==, so 0.0 and
// -0.0 count as equal here. A failure names the 1-based bar.
void expect_exact(const std::vector<double>& got, const std::vector<double>& want, const char* name) {
    ASSERT_EQ(got.size(), want.size()) << name;
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (std::isnan(want[i])) {
            EXPECT_TRUE(std::isnan(got[i])) << name << " bar " << i + 1 << ": " << got[i];
        } else {
            EXPECT_EQ(got[i], want[i]) << name << " bar " << i + 1;
        }
    }
}
}  // namespace

TEST(IncrementalExamples, SingleInputStates) {
    // Worked values. roc 1 on 4, 5 gives (5 - 4) / 4 * 100 = 25. stddev 2 2 on the windows {1, 3}
    // and {3, 7} gives deviations 1 and 2, each scaled by 2. linearreg 2 on {5, 7} is the line's
    // value at the last point, 7, and tsf 2 extends it one step to 9. midpoint 3 on {5, 3, 2} is
    // (5 + 2) / 2 = 3.5. Minindex reports positions in the whole series, so {1, 2} still gives 1.
    // Maxindex picks the first of tied values. rocr with a previous 0 gives 0.
    const Example examples[] = {
        {"kama 2", step(Kama(2)), {1, 2, 3, 4, 5}, {N, N, 2.444444444444444, 3.135802469135802, 3.964334705075445}},
        {"kama 2 flat", step(Kama(2)), {5, 5, 5, 5}, {N, N, 5, 5}},
        {"t3 2 0.7", step(T3(2, 0.7)), {1, 2, 3, 4, 5, 6, 7, 8}, {N, N, N, N, N, N, 6.549999999999997, 7.550000000000001}},
        {"t3 2 0", step(T3(2, 0.0)), {1, 2, 3, 4, 5, 6, 7, 8}, {N, N, N, N, N, N, 5.5, 6.5}},
        {"dema 2", step(Dema(2)), {1, 2, 3, 4}, {N, N, 3, 4}},
        {"dema 3", step(Dema(3)), {1, 2, 3, 4, 5, 6}, {N, N, N, N, 5, 6}},
        {"trima 3", step(Trima(3)), {1, 2, 3, 4, 5}, {N, N, 2, 3, 4}},
        {"trima 4", step(Trima(4)), {1, 2, 3, 4, 5}, {N, N, N, 2.5, 3.5}},
        {"midpoint 3", step(Midpoint(3)), {1, 5, 3, 2, 4}, {N, N, 3, 3.5, 3}},
        {"midpoint 0", step(Midpoint(0)), {1, 5, 3}, {1, 5, 3}},
        {"trix 2", step(Trix(2)), {1, 2, 3, 4, 5, 6}, {N, N, N, N, 40, 28.57142857142857}},
        {"trix 2 zeros", step(Trix(2)), {0, 0, 0, 0, 0, 0}, {N, N, N, N, 0, 0}},
        {"apo 3 5 simple", step(Apo(3, 5, 0)), {1, 2, 3, 4, 5, 6}, {N, N, N, N, 1, 1}},
        {"ppo 3 5 simple", step(Ppo(3, 5, 0)), {1, 2, 3, 4, 5, 6}, {N, N, N, N, (4.0 - 3.0) / 3.0 * 100.0, 25}},
        {"apo 2 3 exp", step(Apo(2, 3, 1)), {1, 2, 3, 4}, {N, N, 0.5, 0.5}},
        {"mom 3", step(Mom(3)), {1, 2, 3, 4, 5}, {N, N, N, 3, 3}},
        {"roc 1", step(Roc(1)), {4, 5}, {N, 25}},
        {"roc 1 exact", step(Roc(1)), {10, 11}, {N, 10}},
        {"rocp 1", step(Rocp(1)), {4, 5}, {N, 0.25}},
        {"rocr 1", step(Rocr(1)), {4, 5}, {N, 1.25}},
        {"rocr100 1", step(Rocr100(1)), {4, 5}, {N, 125}},
        {"rocr 1 zero", step(Rocr(1)), {0, 5}, {N, 0}},
        {"stddev 2 2", step(Stddev(2, 2.0)), {1, 3, 7}, {N, 2, 4}},
        {"var 2", step(Var(2, 2.0)), {1, 3, 7}, {N, 1, 4}},
        {"var 3 0.3", step(Var(3, 1.0)), {0.3, 0.3, 0.3}, {N, N, 1.3877787807814457e-17}},  // the window's own sums
        {"var 3 0.3 after values left", step(Var(3, 1.0)), {0.1, 0.1, 0.3, 0.3, 0.3},
         {N, N, 0.00888888888888889, 0.008888888888888904, 0.0}},
        {"var 3 0.1", step(Var(3, 1.0)), {0.1, 0.1, 0.1}, {N, N, 0.0}},
        {"linearreg 3", step(Linearreg(3)), {1, 2, 3, 5}, {N, N, 3, 1.5 * 2 + 11.0 / 6.0}},
        {"tsf 3", step(Tsf(3)), {1, 2, 3, 5}, {N, N, 4, 1.5 * 3 + 11.0 / 6.0}},
        {"intercept 3", step(LinearregIntercept(3)), {1, 2, 3, 5}, {N, N, 1, 11.0 / 6.0}},
        {"linearreg 2", step(Linearreg(2)), {5, 7, 4}, {N, 7, 4}},
        {"tsf 2", step(Tsf(2)), {5, 7, 4}, {N, 9, 1}},
        {"sum 2 rounding", step(Sum(2)), {1e16, 1, 1}, {N, 1e16, 1}},
        {"maxindex 3 ties", step(Maxindex(3)), {5, 5, 5}, {N, N, 0}},
        {"minindex 2", step(Minindex(2)), {3, 1, 2}, {N, 1, 1}},
    };
    for (const Example& e : examples) {
        // Each run copies the stored function, so the table's own state is never advanced and the
        // test can be repeated.
        auto next = e.next;
        std::vector<double> got;
        for (double x : e.in) got.push_back(next(x));
        expect_exact(got, e.want, e.name);
    }
}

TEST(IncrementalExamples, PairStates) {
    // Midprice takes the highest first input and the lowest second input over two bars: (4 + 1) /
    // 2 = 2.5, then (6 + 2) / 2 = 4.
    Midprice mp(2);
    // Elements of a braced list are evaluated left to right, so the three calls step the state in
    // bar order.
    expect_exact({mp.next(3, 1), mp.next(4, 2), mp.next(6, 2)}, {N, 2.5, 4}, "midprice 2");
    Correl self(3);
    // Identical inputs give a correlation one representable step above 1.0, and the expected value
    // records that as is.
    expect_exact({self.next(1, 1), self.next(2, 2), self.next(3, 3)}, {N, N, std::nextafter(1.0, 2.0)},
                 "correl self");
    Correl c(3);
    expect_exact({c.next(1, 2), c.next(2, 4), c.next(3, 7)}, {N, N, 0.993399267798783}, "correl");
    Beta b(2);
    // Returns of the first input are 0.1 and -0.1 and of the second 0.2 and -0.2, so the slope on
    // the third bar is 2.
    expect_exact({b.next(100, 50), b.next(110, 60), b.next(99, 48)}, {N, N, 2}, "beta");
    // A previous 0 adds no return; equal returns of the first input give a
    // variance term of 0 and so 0.0.
    Beta z(2);
    const double xs[] = {100, 0, 50, 100, 200}, ys[] = {100, 50, 100, 200, 400};
    std::vector<double> got;
    for (int i = 0; i < 5; ++i) got.push_back(z.next(xs[i], ys[i]));
    expect_exact(got, {N, N, N, 0.75, 0.0}, "beta zero previous");
}

TEST(IncrementalExamples, MacdFixSignalOne) {
    // Bar 26 gives (macd, macd, 0); bars before are NaN triples.
    MacdFix m(1);
    for (int i = 0; i < 26; ++i) {
        auto r = m.next(100.0 + 0.5 * i + (i % 3));
        // The 26th call (i == 25) is the first to give values.
        if (i < 25) {
            EXPECT_TRUE(std::isnan(r.macd) && std::isnan(r.signal) && std::isnan(r.histogram));
        } else {
            EXPECT_EQ(r.signal, r.macd);
            EXPECT_EQ(r.histogram, 0.0);
        }
    }
}

TEST(GrowingHistories, KamaAllocatesNothingUpFront) {
    // The history grows with the inputs: a period far beyond any series is a
    // valid state that stays in its warm-up.
    Kama k(std::uint64_t{1} << 62);
    // A period of 2^62 still constructs and yields only NaN. A period of UINT64_MAX also
    // constructs and stays in its warm-up.
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(std::isnan(k.next(1.0 + i)));
    Kama max(UINT64_MAX);
    EXPECT_TRUE(std::isnan(max.next(1.0)));
}

TEST(GrowingHistories, KamaKeepsOnlyWhatItReads) {
    Kama k(5);
    for (int i = 0; i < 100000; ++i) k.next(static_cast<double>(i % 17));
    // size() counts every input seen, while items holds only the retained tail. The tail is
    // bounded by twice period + 1, plus 64 slack values.
    EXPECT_EQ(k.history.size(), 100000u);
    EXPECT_LE(k.history.items.size(), 2u * 6u + 64u);
}

TEST(GrowingHistories, MavpAllocatesNothingUpFrontAndStaysBounded) {
    Mavp huge(2, std::uint64_t{1} << 62, 0);
    // With a construction bound of 2^62, the state stays in warm-up for 100 bars even though each
    // bar asks for period 3.
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(std::isnan(huge.next(1.0, 3.0)));
    Mavp m(2, 8, 0);
    double got = NAN;
    for (int i = 0; i < 100000; ++i) got = m.next(static_cast<double>(i % 13), 5.0);
    // The retained tail is bounded by the constructor's second argument, not by the 100000 inputs.
    EXPECT_LE(m.history.items.size(), 2u * 8u + 64u);
    // Still the mean of the last 5 values (small integers: exact).
    EXPECT_EQ(got, (99995 % 13 + 99996 % 13 + 99997 % 13 + 99998 % 13 + 99999 % 13) / 5.0);
}

TEST(GrowingHistories, MavpSumStartsFromNegativeZero) {
    // The mean of negative zeros is -0.0 (their sum starts from -0.0).
    Mavp m(1, 2, 0);
    // First bar of a period-2 mean: still warming up.
    EXPECT_TRUE(std::isnan(m.next(-0.0, 2.0)));
    const double r = m.next(-0.0, 2.0);
    EXPECT_EQ(r, 0.0);
    EXPECT_TRUE(std::signbit(r));
    // A mix keeps the ordinary sum.
    EXPECT_FALSE(std::signbit(m.next(0.0, 2.0)));
}
