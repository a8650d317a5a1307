#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "core/src/indicators/incremental/aroon.hpp"
#include "core/src/indicators/incremental/cci.hpp"
#include "core/src/indicators/incremental/ultosc.hpp"
#include "core/src/indicators/incremental/wavetrend.hpp"
#include "core/tests/block_step_support.hpp"

using namespace trelvan;

namespace {
struct Bar {
    double high, low, close;
};

std::vector<Bar> bars(int n) {
    std::vector<Bar> out;
    double mid = 30.0;
    for (int i = 0; i < n; ++i) {
        mid += std::sin(i * 0.6) * 1.1 + std::cos(i * 0.23) * 0.7;
        double half = 0.4 + 0.35 * (i % 4);
        // Rounded to quarters so that equal highs and lows (ties) occur.
        double h = std::round((mid + half) * 4) / 4, l = std::round((mid - half) * 4) / 4;
        out.push_back({h, l, (h + l) / 2 + half * 0.3 * std::sin(i * 2.1)});
    }
    return out;
}
}  // namespace

TEST(Cci, ShortPeriodsAndFirstValue) {
    for (std::uint64_t p : {0u, 1u}) {
        Cci c(p);
        for (int i = 0; i < 5; ++i) EXPECT_TRUE(std::isnan(c.next(10 + i, 8, 9)));
    }
    Cci c(3);
    EXPECT_TRUE(std::isnan(c.next(11, 9, 10)));  // tp 10
    EXPECT_TRUE(std::isnan(c.next(13, 11, 12)));  // tp 12
    // Bar 3: tp 17, mean 13, md (3 + 1 + 4) / 3.
    double md = 8.0 / 3.0;
    EXPECT_EQ(c.next(18, 16, 17), (17.0 - 13.0) / (md * 0.015));
}

TEST(Cci, MatchesWindowStatisticsFlatAndNan) {
    auto bs = bars(200);
    Cci c(7);
    for (int i = 0; i < 200; ++i) {
        double v = c.next(bs[i].high, bs[i].low, bs[i].close);
        if (i < 6) {
            EXPECT_TRUE(std::isnan(v));
            continue;
        }
        std::vector<double> tps;
        for (int j = i - 6; j <= i; ++j) tps.push_back(((bs[j].high + bs[j].low) + bs[j].close) / 3);
        double mean = 0;
        for (double t : tps) mean += t;
        mean /= 7;
        double md = 0;
        for (double t : tps) md += std::fabs(t - mean);
        md /= 7;
        double expect = (tps.back() - mean) / (md * 0.015);
        EXPECT_NEAR(v, expect, 1e-7 * (1 + std::fabs(expect))) << i;
    }
    Cci flat(4);
    for (int i = 0; i < 3; ++i) flat.next(5, 5, 5);
    EXPECT_EQ(flat.next(5, 5, 5), 0.0);
    EXPECT_EQ(flat.next(5, 5, 5), 0.0);
    // A NaN stays in the running total after it leaves the window: the mean
    // deviation is NaN, which is not above 0, so the result is 0.0 for good.
    Cci poisoned(2);
    poisoned.next(1, 1, 1);
    poisoned.next(NAN, 1, 1);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(poisoned.next(2 + i, 1, 1), 0.0);
    EXPECT_TRUE(std::isnan(poisoned.total));
}

namespace {
// Buying pressure and true range of bar i against bar i - 1.
void bp_tr(const std::vector<Bar>& bs, int i, double* bp, double* tr) {
    double pc = bs[i - 1].close;
    double th = std::fmax(bs[i].high, pc), tl = std::fmin(bs[i].low, pc);
    *bp = bs[i].close - tl;
    *tr = th - tl;
}
double window_ratio(const std::vector<Bar>& bs, int i, int n) {
    double b = -0.0, t = -0.0;
    for (int j = i - n + 1; j <= i; ++j) {
        double x, y;
        bp_tr(bs, j, &x, &y);
        b += x;
        t += y;
    }
    return t > 0 ? b / t : 0.0;
}
}  // namespace

TEST(Ultosc, FirstValueOnBarPPlusOneWithPositionalWeights) {
    auto bs = bars(120);
    for (auto ps : {std::vector<int>{7, 14, 28}, std::vector<int>{28, 14, 7}}) {
        Ultosc u(ps[0], ps[1], ps[2]);
        for (int i = 0; i < 120; ++i) {
            double v = u.next(bs[i].high, bs[i].low, bs[i].close);
            if (i < 28) {
                EXPECT_TRUE(std::isnan(v)) << "bar " << i + 1;
                continue;
            }
            double a1 = window_ratio(bs, i, ps[0]) * 4, a2 = window_ratio(bs, i, ps[1]) * 2,
                   a3 = window_ratio(bs, i, ps[2]);
            double expect = ((a2 + a1) + a3) * 100 / 7;
            if (i == 28) {
                EXPECT_EQ(v, expect);  // the priming sums are exact window sums
            } else {
                EXPECT_NEAR(v, expect, 1e-9) << "bar " << i + 1;
            }
        }
    }
}

TEST(Ultosc, ZeroRangesAndZeroPeriod) {
    Ultosc u(1, 2, 3);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isnan(u.next(5, 5, 5)));
    EXPECT_EQ(u.next(5, 5, 5), 0.0);  // every true-range sum is 0
    auto bs = bars(30);
    Ultosc z(0, 2, 3);
    for (int i = 0; i < 30; ++i) {
        double v = z.next(bs[i].high, bs[i].low, bs[i].close);
        if (i < 3) continue;
        double expect = ((window_ratio(bs, i, 2) * 2 + 0.0) + window_ratio(bs, i, 3)) * 100 / 7;
        EXPECT_NEAR(v, expect, 1e-12) << i;
    }
}

TEST(Aroon, WorkedExamplesAndShortPeriods) {
    Aroon a(3);
    double lows[] = {5, 4, 6, 7}, highs[] = {1, 2, 3, 4};
    AroonValues v{};
    for (int i = 0; i < 4; ++i) {
        v = a.next(highs[i], lows[i]);
        if (i < 3) {
            EXPECT_TRUE(std::isnan(v.down) && std::isnan(v.up));
        }
    }
    EXPECT_EQ(v.down, 1.0 * (100.0 / 3.0));
    EXPECT_EQ(v.up, 3.0 * (100.0 / 3.0));
    for (std::uint64_t p : {0u, 1u}) {
        Aroon s(p);
        Aroonosc o(p);
        for (int i = 0; i < 5; ++i) {
            auto r = s.next(1 + i, 1 - i);
            EXPECT_TRUE(std::isnan(r.down) && std::isnan(r.up));
            EXPECT_TRUE(std::isnan(o.next(1 + i, 1 - i)));
        }
    }
    Aroon tie(3);
    double tl[] = {5, 4, 4, 6};
    for (double l : tl) v = tie.next(10, l);
    EXPECT_EQ(v.down, 2.0 * (100.0 / 3.0));  // the later of the equal lows
}

TEST(Aroon, MatchesWindowScanAndOscillator) {
    auto bs = bars(400);
    for (int p : {2, 5, 14}) {
        Aroon a(p);
        Aroonosc o(p);
        const double f = 100.0 / p;
        for (int i = 0; i < 400; ++i) {
            auto v = a.next(bs[i].high, bs[i].low);
            double x = o.next(bs[i].high, bs[i].low);
            if (i < p) {
                EXPECT_TRUE(std::isnan(v.down) && std::isnan(v.up) && std::isnan(x));
                continue;
            }
            int hi = i - p, lo = i - p;
            for (int j = i - p + 1; j <= i; ++j) {
                if (bs[j].high >= bs[hi].high) hi = j;
                if (bs[j].low <= bs[lo].low) lo = j;
            }
            double up = static_cast<double>(p + hi - i) * f, down = static_cast<double>(p + lo - i) * f;
            EXPECT_EQ(v.up, up) << p << " " << i;
            EXPECT_EQ(v.down, down) << p << " " << i;
            EXPECT_EQ(x, up - down) << p << " " << i;
        }
    }
}

TEST(Aroonosc, RisingSeriesIsHundred) {
    Aroonosc o(4);
    for (int i = 0; i < 20; ++i) {
        double v = o.next(10 + i, 5 + i);
        if (i < 4) {
            EXPECT_TRUE(std::isnan(v));
        } else {
            EXPECT_EQ(v, 100.0) << i;
        }
    }
}

TEST(WaveTrend, FirstBarsByHand) {
    WaveTrend w(3, 1, 2);  // a1 0.5, a2 1
    auto v = w.next(11, 9, 10);
    EXPECT_EQ(v.wt1, 0.0);
    EXPECT_EQ(v.wt2, 0.0);
    // ap 12: esa 11, deviation 0.5, ci 1 / 0.0075.
    v = w.next(13, 11, 12);
    double ci = (12.0 - 11.0) / (0.5 * 0.015);
    EXPECT_EQ(v.wt1, ci);
    EXPECT_EQ(v.wt2, (0.0 + ci) / 2.0);
}

TEST(WaveTrend, NoSignalWindowAndNanCarries) {
    auto bs = bars(20);
    WaveTrend w(10, 21, 0);
    for (auto& b : bs) EXPECT_TRUE(std::isnan(w.next(b.high, b.low, b.close).wt2));
    WaveTrend n(10, 21, 4);
    n.next(10, 9, 9.5);
    n.next(NAN, 9, 9.5);
    for (auto& b : bs) {
        auto v = n.next(b.high, b.low, b.close);
        EXPECT_TRUE(std::isnan(v.wt1) && std::isnan(v.wt2));
    }
}

TEST(Oscillators, HugePeriodsStayNan) {
    const std::uint64_t huge = ~std::uint64_t{0};
    Cci c(huge);
    Ultosc u(huge, 2, 3);
    Aroon a(huge);
    Aroonosc o(huge);
    for (int i = 0; i < 100; ++i) {
        EXPECT_TRUE(std::isnan(c.next(10 + i, 5, 7)));
        EXPECT_TRUE(std::isnan(u.next(10 + i, 5, 7)));
        auto v = a.next(10 + i, 5 - i);
        EXPECT_TRUE(std::isnan(v.up) && std::isnan(v.down));
        EXPECT_TRUE(std::isnan(o.next(10 + i, 5 - i)));
    }
}

TEST(Aroon, NanNeverReplacesExtreme) {
    Aroon a(2);
    a.next(1, 5);
    a.next(NAN, NAN);
    auto v = a.next(2, 4);  // bar 3: the highest is bar 3, the lowest bar 3
    EXPECT_EQ(v.up, 100.0);
    EXPECT_EQ(v.down, 100.0);
    Aroon b(2);
    b.next(3, 5);
    b.next(NAN, NAN);
    v = b.next(2, 6);  // the extremes stay on bar 1
    EXPECT_EQ(v.up, 0.0);
    EXPECT_EQ(v.down, 0.0);
}

namespace {

using trelvan::testing::InputSeries;

// High, low and close around one rough walk: the typical price is flat
// wherever the walk is, except on the bars (about one in seven) whose close
// comes from a second walk. Without `far`, infinite and far values (which
// stay in a running total for good) are replaced by the previous value.
InputSeries<3> rough_bars(std::size_t n, unsigned seed, bool far) {
    auto x = trelvan::testing::rough_series(n, seed);
    auto y = trelvan::testing::rough_series(n, seed + 1000);
    for (auto* v : {&x, &y}) {
        for (std::size_t i = 1; i < n; ++i) {
            if (!far && !(std::fabs((*v)[i]) < 1e6)) (*v)[i] = (*v)[i - 1];
        }
    }
    InputSeries<3> in;
    for (std::size_t i = 0; i < n; ++i) {
        in[0].push_back(x[i]);
        in[1].push_back(x[i] - 1.0);
        in[2].push_back(i % 7 == 3 ? y[i] : x[i]);
    }
    return in;
}

const InputSeries<3> kProbe3{{{101.0, 99.5, 99.5, 100.25}, {100.0, 98.5, 98.5, 99.0}, {100.5, 99.0, 99.0, 99.5}}};

}  // namespace

TEST(Cci, BlockStepEqualsRowSteps) {
    unsigned seed = 40;
    for (auto [p, far] : std::initializer_list<std::pair<std::uint64_t, bool>>{
             {0, false}, {1, false}, {2, false}, {3, false}, {14, false}, {300, false}, {4000, false}, {14, true}}) {
        const InputSeries<3> in = rough_bars(6000, seed++, far);
        auto make = [=] { return Cci(p); };
        auto lines = [](double v) { return std::array<double, 1>{v}; };
        trelvan::testing::expect_block_step_matches_rows<3, 1>(make, lines, in, kProbe3, seed);
        trelvan::testing::expect_block_with_nan_refused<3, 1>(make, lines, in, p == 300 ? 400 : 30, kProbe3);
    }
}

// The bars of rough_bars, but with every bar of a flat stretch of the walk
// flat too (high = low = close = the previous close): windows of true ranges
// that are all 0 after movement.
InputSeries<3> flat_stretch_bars(std::size_t n, unsigned seed, bool far) {
    InputSeries<3> in = rough_bars(n, seed, far);
    for (std::size_t i = 1; i < n; ++i) {
        if (in[0][i] == in[0][i - 1]) {
            in[1][i] = in[0][i];
            in[2][i] = in[0][i];
            in[2][i - 1] = in[0][i];
        }
    }
    return in;
}

// Over a table of period triples (weights by position, a period of 0, one
// longer than a block of the plug-ins), with flat windows, infinite and far
// values: block steps give what next gives row by row and refuse a NaN.
TEST(Ultosc, BlockStepEqualsRowSteps) {
    struct Case {
        std::uint64_t p1, p2, p3;
        bool far;
    };
    unsigned seed = 500;
    for (const Case& c : {Case{7, 14, 28, false}, Case{28, 14, 7, false}, Case{1, 2, 3, false}, Case{0, 2, 3, false},
                          Case{1, 1, 1, false}, Case{3, 0, 0, false}, Case{7, 2500, 14, false}, Case{7, 14, 28, true},
                          Case{2, 5, 1, true}}) {
        SCOPED_TRACE(std::to_string(c.p1) + "," + std::to_string(c.p2) + "," + std::to_string(c.p3) +
                     (c.far ? " far" : ""));
        const InputSeries<3> in = flat_stretch_bars(6000, seed++, c.far);
        auto make = [=] { return Ultosc(c.p1, c.p2, c.p3); };
        auto lines = [](double v) { return std::array<double, 1>{v}; };
        trelvan::testing::expect_block_step_matches_rows<3, 1>(make, lines, in, kProbe3, seed);
        const std::uint64_t longest = std::max({c.p1, c.p2, c.p3});
        trelvan::testing::expect_block_with_nan_refused<3, 1>(make, lines, in, longest + 30, kProbe3);
        trelvan::testing::expect_block_with_nan_refused<3, 1>(make, lines, in, 0, kProbe3);
    }
}

// Rough walks as highs and lows (flat stretches make ties of the extremes'
// positions), over the shared block-step checks of Aroon and Aroonosc.
TEST(Aroon, BlockStepEqualsRowSteps) {
    using trelvan::testing::rough_series;
    const InputSeries<2> probe{{{101.0, 99.5, 99.5, 0.0}, {100.0, 98.5, 98.5, -0.0}}};
    unsigned seed = 80;
    for (std::uint64_t p : {0u, 1u, 2u, 3u, 14u, 150u, 2000u}) {
        const InputSeries<2> in{rough_series(6000, seed), rough_series(6000, seed + 1)};
        seed += 2;
        auto aroon = [=] { return Aroon(p); };
        auto aroon_lines = [](AroonValues v) { return std::array<double, 2>{v.down, v.up}; };
        trelvan::testing::expect_block_step_matches_rows<2, 2>(aroon, aroon_lines, in, probe, seed);
        trelvan::testing::expect_block_with_nan_refused<2, 2>(aroon, aroon_lines, in, 30, probe);
        auto osc = [=] { return Aroonosc(p); };
        auto osc_lines = [](double v) { return std::array<double, 1>{v}; };
        trelvan::testing::expect_block_step_matches_rows<2, 1>(osc, osc_lines, in, probe, seed);
        trelvan::testing::expect_block_with_nan_refused<2, 1>(osc, osc_lines, in, 30, probe);
    }
}

// A block that starts while the window still holds a NaN (a row the caller
// stepped by itself) and is long beside the state: its first rows go one by
// one, the rest as a block. A NaN after the row-by-row part refuses the
// whole block and puts the state back; the clean block then gives what
// next gives row by row.
TEST(Aroon, LongBlockAfterNanRowRefusedOrTakenWhole) {
    using trelvan::testing::rough_series;
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr std::size_t kLen = 3000, kStart = 40;
    unsigned seed = 300;
    for (std::uint64_t p : {2u, 14u, 150u}) {
        std::vector<double> hi = rough_series(kLen, seed), lo = rough_series(kLen, seed + 1);
        seed += 2;
        hi[kStart - 5] = kNaN;
        Aroon run(p), rows(p);
        Aroonosc run_osc(p), rows_osc(p);
        for (std::size_t i = 0; i < kStart; ++i) {
            (void)run.next(hi[i], lo[i]);
            (void)rows.next(hi[i], lo[i]);
            (void)run_osc.next(hi[i], lo[i]);
            (void)rows_osc.next(hi[i], lo[i]);
        }
        const std::size_t k = kLen - kStart;
        std::vector<double> down(k), up(k), osc(k);
        for (std::size_t at : {kStart + p + 60, kLen - 1}) {
            std::vector<double> spoiled = lo;
            spoiled[at] = kNaN;
            EXPECT_FALSE(run.next_run(hi.data() + kStart, spoiled.data() + kStart, down.data(), up.data(), k));
            EXPECT_FALSE(run_osc.next_run(hi.data() + kStart, spoiled.data() + kStart, osc.data(), k));
        }
        ASSERT_TRUE(run.next_run(hi.data() + kStart, lo.data() + kStart, down.data(), up.data(), k));
        ASSERT_TRUE(run_osc.next_run(hi.data() + kStart, lo.data() + kStart, osc.data(), k));
        for (std::size_t j = 0; j < k; ++j) {
            const AroonValues want = rows.next(hi[kStart + j], lo[kStart + j]);
            const double want_osc = rows_osc.next(hi[kStart + j], lo[kStart + j]);
            ASSERT_EQ(std::bit_cast<std::uint64_t>(down[j]), std::bit_cast<std::uint64_t>(want.down)) << p << " " << j;
            ASSERT_EQ(std::bit_cast<std::uint64_t>(up[j]), std::bit_cast<std::uint64_t>(want.up)) << p << " " << j;
            ASSERT_EQ(std::bit_cast<std::uint64_t>(osc[j]), std::bit_cast<std::uint64_t>(want_osc)) << p << " " << j;
        }
    }
}
