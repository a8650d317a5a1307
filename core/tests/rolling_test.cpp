#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/src/indicators/incremental/mavp.hpp"
#include "core/src/indicators/incremental/rolling.hpp"
#include "core/tests/block_step_support.hpp"
#include "core/tests/test_support.hpp"

using trelvan::testing::run;

using namespace trelvan;

namespace {
void expect_seq(const std::vector<double>& got, const std::vector<double>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (std::isnan(want[i])) {
            EXPECT_TRUE(std::isnan(got[i])) << "bar " << i + 1;
        } else {
            EXPECT_EQ(got[i], want[i]) << "bar " << i + 1;
        }
    }
}
constexpr double N = NAN;
}  // namespace

TEST(Rolling, MaxMinExamples) {
    expect_seq(run(Max(3), {1, 5, 2, 0, 0}), {N, N, 5, 5, 2});
    expect_seq(run(Min(3), {1, 5, 2, 0, 0}), {N, N, 1, 0, 0});
    expect_seq(run(Max(0), {3, 1, 2}), {3, 1, 2});
    expect_seq(run(Min(1), {3, 1, 2}), {3, 1, 2});
}

TEST(Rolling, ExtremesSkipNan) {
    expect_seq(run(Max(2), {1, N, N, 4}), {N, 1, -INFINITY, 4});
    expect_seq(run(Min(2), {1, N, N, 4}), {N, 1, INFINITY, 4});
}

TEST(Rolling, IndexTiesAndPeriodZero) {
    expect_seq(run(Maxindex(3), {5, 5, 1, 1}), {N, N, 0, 1});
    expect_seq(run(Minindex(3), {1, 1, 5, 5}), {N, N, 0, 1});
    expect_seq(run(Minindex(2), {4, 3, 9, 2}), {N, 1, 1, 3});
    // Period 0 keeps one value and reports the bar count.
    expect_seq(run(Maxindex(0), {7, 8, 9}), {1, 2, 3});
    // A window of NaN only gives its oldest position.
    expect_seq(run(Maxindex(2), {1, N, N}), {N, 0, 1});
}

TEST(Rolling, IndexAgainstScanOnLongSeries) {
    std::mt19937_64 rng(3);
    std::uniform_int_distribution<int> d(0, 9);  // many ties
    std::vector<double> xs(600);
    for (double& x : xs) x = d(rng);
    const std::size_t p = 7;
    Maxindex mx(p);
    Minindex mn(p);
    for (std::size_t i = 0; i < xs.size(); ++i) {
        double a = mx.next(xs[i]), b = mn.next(xs[i]);
        if (i + 1 < p) continue;
        std::size_t hi = i + 1 - p, lo = i + 1 - p;
        for (std::size_t j = i + 1 - p; j <= i; ++j) {
            if (xs[j] > xs[hi]) hi = j;
            if (xs[j] < xs[lo]) lo = j;
        }
        ASSERT_EQ(a, static_cast<double>(hi));
        ASSERT_EQ(b, static_cast<double>(lo));
    }
}

// The literal rescan of the window (from the oldest, strict comparison, start
// at -infinity or +infinity), the definition the candidate lists must match.
struct ScanResult {
    double value;
    double index;
};

ScanResult literal_scan(const std::vector<double>& fed, std::size_t period, bool highest) {
    const std::size_t keep = period == 0 ? 1 : period;
    if (fed.size() < keep) return {N, N};
    const std::size_t first = fed.size() - keep;
    double best = highest ? -INFINITY : INFINITY;
    std::size_t pos = 0;
    for (std::size_t j = first; j < fed.size(); ++j) {
        if (highest ? fed[j] > best : fed[j] < best) {
            best = fed[j];
            pos = j - first;
        }
    }
    // The index formula of the states: values fed + position - period.
    return {best, static_cast<double>(fed.size() + pos - period)};
}

TEST(Rolling, CandidatesMatchLiteralRescan) {
    std::mt19937_64 rng(17);
    // Few distinct values (ties), infinities and NaN of both signs.
    const double pool[] = {0, -0.0, 1, 2, 3, -1, INFINITY, -INFINITY, N, -N, 2, 2};
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pool) - 1);
    std::uniform_int_distribution<int> runs(0, 9);
    const std::size_t n = 3000;
    std::vector<double> xs;
    while (xs.size() < n) {
        const double v = pool[pick(rng)];
        // Now and then a long run of one value (all-NaN and all-infinity windows).
        const int reps = runs(rng) == 0 ? 40 : 1;
        for (int r = 0; r < reps && xs.size() < n; ++r) xs.push_back(v);
    }
    for (std::size_t period : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{17},
                               std::size_t{64}, std::size_t{1000}, n + 5}) {
        Max mx(period);
        Min mn(period);
        Maxindex mxi(period);
        Minindex mni(period);
        std::vector<double> fed;
        for (std::size_t i = 0; i < n; ++i) {
            fed.push_back(xs[i]);
            const ScanResult hi = literal_scan(fed, period, true);
            const ScanResult lo = literal_scan(fed, period, false);
            const double got[] = {mx.next(xs[i]), mn.next(xs[i]), mxi.next(xs[i]), mni.next(xs[i])};
            const double want[] = {hi.value, lo.value, hi.index, lo.index};
            for (int k = 0; k < 4; ++k) {
                if (std::isnan(want[k])) {
                    ASSERT_TRUE(std::isnan(got[k])) << "period " << period << " row " << i << " output " << k;
                } else {
                    // Bit for bit: a tie of -0.0 and +0.0 keeps the oldest.
                    ASSERT_EQ(std::signbit(got[k]), std::signbit(want[k])) << "period " << period << " row " << i;
                    ASSERT_EQ(got[k], want[k]) << "period " << period << " row " << i << " output " << k;
                }
            }
        }
    }
}

TEST(Rolling, SumRunningValue) {
    expect_seq(run(Sum(2), {1, 2, 3}), {N, 3, 5});
    expect_seq(run(Sum(0), {1, 2, 3}), {1, 2, 3});
    // A NaN or an infinity in the running sum stays for good.
    expect_seq(run(Sum(2), {1, N, 3, 4, 5}), {N, N, N, N, N});
    auto inf = run(Sum(2), {1, INFINITY, 3, 4, 5});
    EXPECT_EQ(inf[1], INFINITY);
    EXPECT_EQ(inf[2], INFINITY);
    EXPECT_TRUE(std::isnan(inf[3]));  // inf - inf once it leaves
    EXPECT_TRUE(std::isnan(inf[4]));
    // Add-after-subtract rounding: (1e16 - 1e16) + 1.
    Sum s(1);
    s.next(1e16);
    EXPECT_EQ(s.next(1.0), (1e16 - 1e16) + 1.0);
}

TEST(Rolling, MidValues) {
    expect_seq(run(Midpoint(3), {1, 5, 2, 0}), {N, N, 3, 2.5});
    Midprice mp(2);
    EXPECT_TRUE(std::isnan(mp.next(10, 8)));
    EXPECT_EQ(mp.next(12, 9), (12.0 + 8.0) * 0.5);
    Midprice one(0);
    EXPECT_EQ(one.next(4, 1), 2.5);
}

namespace {
// The block step of a window state with N inputs over a table of periods
// (windows longer than a block among them), from a fresh state and from
// states that stepped NaN rows or an infinity first (a NaN in the window;
// a running sum that is NaN or infinite for good). `finite_sum`: the
// infinities and far values of the walk are kept to its last rows, where
// they leave the running sum NaN.
template <std::size_t N, class State>
void expect_window_block_steps(unsigned seed, bool finite_sum = false) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    auto one = [](double v) { return std::array<double, 1>{v}; };
    auto feed = [](State& s, double v) {
        [&]<std::size_t... I>(std::index_sequence<I...>) { (void)s.next(((void)I, v)...); }(
            std::make_index_sequence<N>{});
    };
    trelvan::testing::InputSeries<N> probe;
    for (auto& p : probe) p = {101.0, 99.5, 0.0, -0.0, 100.25, 100.25};
    for (std::uint64_t period : {0u, 1u, 2u, 3u, 14u, 700u, 3000u}) {
        for (int start : {0, 1, 2}) {
            SCOPED_TRACE("period " + std::to_string(period) + " start " + std::to_string(start));
            trelvan::testing::InputSeries<N> in;
            for (auto& x : in) {
                x = trelvan::testing::rough_series(7000, seed++);
                if (!finite_sum) continue;
                for (std::size_t i = 0; i < 6800; ++i) {
                    if (!(std::fabs(x[i]) < 1e6)) x[i] = 0.0;
                }
            }
            auto make = [=] {
                State s(period);
                if (start == 1) {
                    feed(s, 100.0);
                    feed(s, std::numeric_limits<double>::quiet_NaN());
                    feed(s, 101.0);
                } else if (start == 2) {
                    feed(s, -kInf);
                    feed(s, kInf);
                }
                return s;
            };
            trelvan::testing::expect_block_step_matches_rows<N, 1>(make, one, in, probe, seed++);
            for (std::size_t warm : {std::size_t{30}, std::size_t{4000}}) {
                trelvan::testing::expect_block_with_nan_refused<N, 1>(make, one, in, warm, probe);
            }
        }
    }
}
}  // namespace

TEST(Rolling, BlockStepsEqualRowSteps) {
    {
        SCOPED_TRACE("Sum");
        expect_window_block_steps<1, Sum>(10, true);
    }
    {
        SCOPED_TRACE("Max");
        expect_window_block_steps<1, Max>(20);
    }
    {
        SCOPED_TRACE("Min");
        expect_window_block_steps<1, Min>(30);
    }
    {
        SCOPED_TRACE("Maxindex");
        expect_window_block_steps<1, Maxindex>(40);
    }
    {
        SCOPED_TRACE("Minindex");
        expect_window_block_steps<1, Minindex>(50);
    }
    {
        SCOPED_TRACE("Midpoint");
        expect_window_block_steps<1, Midpoint>(60);
    }
    {
        SCOPED_TRACE("Midprice");
        expect_window_block_steps<2, Midprice>(70);
    }
}

TEST(Mavp, Example) {
    std::vector<double> xs{1, 2, 4, 8};
    struct Case { double period, want; };
    const Case cases[] = {{2.5, (2.0 + 4.0 + 8.0) / 3.0},
                          {10.0, (1.0 + 2.0 + 4.0 + 8.0) / 4.0},
                          {static_cast<double>(NAN), (4.0 + 8.0) / 2.0},
                          {-1.0, (4.0 + 8.0) / 2.0},
                          {2.0, (4.0 + 8.0) / 2.0}};
    for (const Case& c : cases) {
        Mavp m(2, 4, 0);
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isnan(m.next(xs[i], c.period)));
        EXPECT_EQ(m.next(xs[3], c.period), c.want) << "period " << c.period;
    }
}

TEST(Mavp, EdgesAndCrossedBounds) {
    Mavp none(0, 0, 1);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(std::isnan(none.next(1.0, 3.0)));
    Mavp zero(0, 2, 0);
    zero.next(1.0, 0.0);
    EXPECT_TRUE(std::isnan(zero.next(2.0, 0.4)));  // p = 0: 0/0
    EXPECT_EQ(zero.next(3.0, 0.5), 3.0);          // 0.5 rounds away from zero to 1
    // Bounds the wrong way round cannot be applied: the first bar that needs
    // them (the history holds maxperiod values) fails, and so does every later one.
    Mavp crossed(5, 2, 0);
    EXPECT_TRUE(std::isnan(crossed.next(1.0, 3.0)));
    EXPECT_THROW(crossed.next(3.0, 1.0), std::invalid_argument);
    EXPECT_THROW(crossed.next(5.0, 3.0), std::invalid_argument);
    // With maxperiod 0 the bounds are never needed.
    Mavp never(5, 0, 0);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(std::isnan(never.next(1.0, 3.0)));
    EXPECT_EQ(Mavp(1, 2, 9).matype, 0);
    EXPECT_EQ(Mavp(1, 2, 8).matype, 8);
}

TEST(Mavp, AgainstFullHistory) {
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> u(-50.0, 50.0);
    std::uniform_real_distribution<double> pu(-3.0, 40.0);
    Mavp m(3, 30, 0);
    std::vector<double> h;
    for (int i = 0; i < 500; ++i) {
        double x = u(rng), per = pu(rng);
        h.push_back(x);
        double r = m.next(x, per);
        if (h.size() < 30) {
            EXPECT_TRUE(std::isnan(r));
            continue;
        }
        double rp = std::round(per);
        std::size_t p = rp <= 0 ? 0 : static_cast<std::size_t>(rp);
        if (p < 3) p = 3;
        if (p > 30) p = 30;
        double s = 0.0;
        for (std::size_t j = h.size() - p; j < h.size(); ++j) s += h[j];
        ASSERT_EQ(r, s / static_cast<double>(p));
    }
}
