// The kernel driver (length check, empty input, warm-up zeros), the running
// totals of the candle settings, and the candle stream.
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>

#include "ta_kernels/tests/candle_support.hpp"

namespace trelvan::test {
namespace {

using Step = double (CandleStream::*)(double, double, double, double);

struct Pattern {
    const char* name;
    Kernel kernel;
    Step step;
};

// Every pattern of the list, with its kernel and its stream step.
const std::vector<Pattern>& patterns() {
    static const std::vector<Pattern> all = {
#define TRELVAN_CDL(name) {#name, &cdl_##name, &CandleStream::next_cdl_##name},
#include "ta_kernels/src/pattern/patterns.def"
#undef TRELVAN_CDL
    };
    return all;
}

// The first evaluated bar of each pattern kernel.
std::size_t lookback_of(const std::string& name) {
    static const std::map<std::string, std::size_t> lookbacks = {
        {"2crows", 12},          {"hammer", 11},          {"harami", 11},
        {"inneck", 11},          {"onneck", 11},          {"takuri", 10},
        {"3inside", 12},         {"hikkake", 5},          {"kicking", 11},
        {"mathold", 14},         {"tristar", 12},         {"3outside", 2},
        {"belthold", 10},        {"dojistar", 11},        {"highwave", 10},
        {"longline", 10},        {"marubozu", 10},        {"piercing", 11},
        {"breakaway", 14},       {"engulfing", 1},        {"shortline", 10},
        {"tasukigap", 7},        {"thrusting", 11},       {"hangingman", 11},
        {"hikkakemod", 10},      {"3blackcrows", 13},     {"3linestrike", 8},
        {"eveningstar", 12},     {"haramicross", 11},     {"matchinglow", 6},
        {"morningstar", 12},     {"rickshawman", 10},     {"spinningtop", 10},
        {"advanceblock", 12},    {"homingpigeon", 11},    {"ladderbottom", 14},
        {"shootingstar", 11},    {"unique3river", 12},    {"3starsinsouth", 12},
        {"abandonedbaby", 12},   {"counterattack", 11},   {"dragonflydoji", 10},
        {"sticksandwich", 7},    {"3whitesoldiers", 12},  {"darkcloudcover", 11},
        {"gravestonedoji", 10},  {"invertedhammer", 11},  {"longleggeddoji", 10},
        {"stalledpattern", 12},  {"closingmarubozu", 10}, {"eveningdojistar", 12},
        {"identical3crows", 12}, {"kickingbylength", 11}, {"morningdojistar", 12},
        {"separatinglines", 11}, {"upsidegap2crows", 12}, {"concealbabyswall", 13},
        {"gapsidesidewhite", 7}, {"risefall3methods", 14}, {"xsidegap3methods", 2},
    };
    return lookbacks.at(name);
}

// Deterministic, well-formed random bars: a random walk with bodies and
// shadows of varied size, including dojis, on a grid of 1/8 (so every sum of
// measures is exact).
Series random_bars(std::size_t n, std::uint64_t seed) {
    std::uint64_t state = seed;
    auto next = [&state](int m) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<int>((state >> 33) % static_cast<std::uint64_t>(m));
    };
    Series s;
    double price = 100.0;
    for (std::size_t k = 0; k < n; ++k) {
        const double open = price + (next(9) - 4) * 0.5;
        const int b = next(6);
        const double body = b == 0 ? 0.0 : (b <= 2 ? next(8) * 0.125 : next(40) * 0.25);
        const double close = next(2) ? open + body : open - body;
        const double top = std::fmax(open, close), bottom = std::fmin(open, close);
        const double high = top + (next(3) == 0 ? 0.0 : next(24) * 0.125);
        const double low = bottom - (next(3) == 0 ? 0.0 : next(24) * 0.125);
        s.add({open, high, low, close});
        price = close;
    }
    return s;
}

// ---------------------------------------------------------------------------
// Driver rules.

TEST(CandleDriver, EveryPatternOfTheListHasItsLookback) {
    ASSERT_GE(patterns().size(), 30u);
    for (const Pattern& p : patterns()) EXPECT_NO_THROW(lookback_of(p.name)) << p.name;
}

TEST(CandleDriver, LengthMismatchReportsOpenAndShortestOther) {
    const Series s = random_bars(20, 1);
    auto cut = [](const std::vector<double>& v, std::size_t drop) {
        return std::vector<double>(v.begin(), v.end() - static_cast<std::ptrdiff_t>(drop));
    };
    struct Shape {
        std::size_t open, high, low, close, shortest_other;
    };
    const Shape shapes[] = {
        {0, 1, 0, 0, 19},  // high one shorter (read by no two-body kernel)
        {0, 0, 1, 0, 19},
        {0, 0, 0, 1, 19},
        {0, 1, 0, 3, 17},  // the shortest of the three is reported
        {1, 0, 0, 0, 20},  // open shorter than all others
    };
    for (const Pattern& p : patterns()) {
        for (const Shape& sh : shapes) {
            const auto o = cut(s.o, sh.open), h = cut(s.h, sh.high), l = cut(s.l, sh.low),
                       c = cut(s.c, sh.close);
            const CdlResult r = p.kernel(o, h, l, c);
            ASSERT_FALSE(r.ok()) << p.name;
            EXPECT_EQ(r.error(), TaError::length_mismatch(o.size(), sh.shortest_other)) << p.name;
        }
    }
}

TEST(CandleDriver, EmptyInputGivesEmptyOutput) {
    const std::vector<double> none;
    for (const Pattern& p : patterns()) {
        const CdlResult r = p.kernel(none, none, none, none);
        ASSERT_TRUE(r.ok()) << p.name;
        EXPECT_TRUE(r->empty()) << p.name;
    }
}

TEST(CandleDriver, ZerosUpToTheLookback) {
    for (const Pattern& p : patterns()) {
        const std::size_t lb = lookback_of(p.name);
        for (std::uint64_t seed = 1; seed <= 20; ++seed) {
            // As long as the lookback: nothing is evaluated.
            const Series exact = random_bars(lb, seed);
            EXPECT_EQ(exact.run(p.kernel), CdlOutput(lb, 0)) << p.name;
            // Longer: every bar before the lookback is 0.
            const Series longer = random_bars(lb + 40, seed);
            const CdlOutput out = longer.run(p.kernel);
            ASSERT_EQ(out.size(), lb + 40);
            for (std::size_t j = 0; j < lb; ++j) EXPECT_EQ(out[j], 0) << p.name << " bar " << j;
            for (std::int32_t v : out)
                EXPECT_TRUE(v == 0 || v == 100 || v == -100 || v == 200 || v == -200) << p.name;
        }
    }
}

// A bar with close equal to open is white, whatever kernel reads its colour.
TEST(CandleMeasures, ColourAndGaps) {
    const std::vector<double> o{10, 10, 12}, h{11, 11, 13}, l{9, 9, 11}, c{10, 9, 12.5};
    const Candles k{o, h, l, c};
    EXPECT_TRUE(k.white(0));
    EXPECT_EQ(k.color(0), 1);
    EXPECT_EQ(k.color(1), -1);
    EXPECT_EQ(k.shadows(1), (11.0 - 9.0) - 1.0);
    EXPECT_EQ(k.upper_shadow(1), 1.0);
    EXPECT_EQ(k.lower_shadow(1), 0.0);
    EXPECT_TRUE(k.body_gap_up(2, 0));     // 12 > 10
    EXPECT_FALSE(k.body_gap_up(0, 1));    // 10 > 10 fails: touching is no gap
    EXPECT_FALSE(k.body_gap_down(1, 0));  // 10 < 10 fails
    EXPECT_TRUE(k.body_gap_down(1, 2));   // 10 < 12
}

TEST(CandleMeasures, LargerAndSmallerPassOverNan) {
    const double nan = std::nan("");
    EXPECT_EQ(larger(nan, 3.0), 3.0);
    EXPECT_EQ(larger(3.0, nan), 3.0);
    EXPECT_EQ(smaller(nan, 3.0), 3.0);
    EXPECT_EQ(smaller(3.0, nan), 3.0);
}

TEST(CandleSettings, Averages) {
    const std::vector<double> o{10}, h{14}, l{9}, c{11.5};  // body 1.5
    const Candles k{o, h, l, c};
    // Ten bars of shadows range totalling 20: 20 / 10 x 0.5.
    EXPECT_EQ(candle_average(short_shadow, 20.0, k, 0), 1.0);
    EXPECT_EQ(candle_average(long_body, 25.0, k, 0), 2.5);
    EXPECT_EQ(candle_average(doji_body, 100.0, k, 0), 1.0);
    EXPECT_EQ(candle_average(near, 50.0, k, 0), 2.0);
    EXPECT_EQ(candle_average(far, 50.0, k, 0), 6.0);
    EXPECT_EQ(candle_average(equal, 50.0, k, 0), 0.5);
    // (total / period) first, then the factor: 3 / 10 x 0.1.
    EXPECT_EQ(candle_average(very_short_shadow, 3.0, k, 0), (3.0 / 10.0) * 0.1);
    // Period 0: the candle's own body times the factor, the total ignored.
    EXPECT_EQ(candle_average(long_shadow, 99.0, k, 0), 1.5);
    EXPECT_EQ(candle_average(very_long_shadow, 99.0, k, 0), 3.0);
    EXPECT_EQ(candle_range(long_body, k, 0), 1.5);
    EXPECT_EQ(candle_range(doji_body, k, 0), 5.0);
    EXPECT_EQ(candle_range(short_shadow, k, 0), 3.5);
}

// On a grid of 1/8 every sum is exact: the running total must equal the sum
// over the period bars just before the reference candle, at every bar.
TEST(CandleSettings, RunningTotalsMatchBruteForce) {
    const Series s = random_bars(120, 42);
    const Candles k{s.o, s.h, s.l, s.c};
    const CandleShapeSetting settings[] = {long_body, short_body, doji_body, short_shadow,
                                           very_short_shadow, near, far, equal};
    for (const CandleShapeSetting& st : settings) {
        for (std::size_t back = 0; back <= 4; ++back) {
            const std::size_t first = back + st.period + 3;
            RunningTotal total(AvgRef{st, back}, k, first);
            for (std::size_t i = first; i < s.size(); ++i) {
                double brute = 0.0;
                for (std::size_t j = i - back - st.period; j < i - back; ++j)
                    brute += candle_range(st, k, j);
                ASSERT_EQ(total.total, brute) << "bar " << i << " back " << back;
                EXPECT_EQ(total.average(k, i), candle_average(st, brute, k, i - back));
                total.advance(k, i);
            }
        }
    }
}

// Every setting at reference candles 0 to 4: a kernel shape for the totals
// test below.
struct EverySetting {
    static constexpr std::size_t lookback = 16;
    static constexpr std::array averages = [] {
        const CandleShapeSetting settings[] = {long_body,    short_body,        doji_body, long_shadow,
                                               very_long_shadow, short_shadow, very_short_shadow, near,
                                               far,          equal};
        std::array<AvgRef, 50> all{};
        std::size_t k = 0;
        for (std::size_t back = 0; back <= 4; ++back)
            for (const CandleShapeSetting& st : settings) all[k++] = AvgRef{st, back};
        return all;
    }();
};

// The kernels' totals (settings known at compile time, kept in locals) give
// the averages of one RunningTotal per entry, bit for bit, at every bar and
// when replayed up to a bar, off the grid and with non-finite prices.
TEST(CandleSettings, KernelTotalsEqualRunningTotals) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    for (std::uint64_t seed = 1; seed <= 4; ++seed) {
        Series s = random_bars(400, seed);
        for (std::size_t j = 0; j < s.size(); ++j) {  // prices in tenths and hundredths
            s.o[j] = s.o[j] * 1.1 + 0.01;
            s.h[j] = s.h[j] * 1.1 + 0.03;
            s.l[j] = s.l[j] * 1.1 - 0.07;
            s.c[j] = s.c[j] * 1.1 + 0.01;
        }
        if (seed >= 3) {
            s.h[150] = inf;
            s.c[220] = std::nan("");
            s.l[300] = -inf;
        }
        const Candles k{s.o, s.h, s.l, s.c};
        std::vector<RunningTotal> reference;
        for (const AvgRef& r : EverySetting::averages) reference.emplace_back(r, k, EverySetting::lookback);
        KernelTotals<EverySetting> totals(k, EverySetting::lookback);
        for (std::size_t i = EverySetting::lookback; i < s.size(); ++i) {
            const auto avg = totals.averages(k, i);
            const auto replayed = replayed_averages<EverySetting>(k, i);
            for (std::size_t e = 0; e < avg.size(); ++e) {
                const double want = reference[e].average(k, i);
                // A NaN is a NaN (its sign and payload never reach a verdict).
                if (std::isnan(want) && std::isnan(avg[e]) && std::isnan(replayed[e])) continue;
                ASSERT_EQ(std::bit_cast<std::uint64_t>(avg[e]), std::bit_cast<std::uint64_t>(want))
                    << "seed " << seed << " bar " << i << " entry " << e;
                ASSERT_EQ(std::bit_cast<std::uint64_t>(replayed[e]), std::bit_cast<std::uint64_t>(want))
                    << "seed " << seed << " bar " << i << " entry " << e;
            }
            totals.advance(k, i);
            for (RunningTotal& r : reference) r.advance(k, i);
        }
    }
}

// Off the grid the running total drifts from a fresh sum, and the kernels
// follow the running total. Here, at bar 26, the running long-body total is
// 16.2 (average 1.6199999999999999) while a fresh sum gives 16.200000000000003
// (average 1.6200000000000003): a body of 1.62 is long only by the former.
TEST(CandleSettings, KernelsFollowTheRunningTotal) {
    const double bodies[] = {2.0, 1.2, 1.7, 0.3, 0.3, 0.7, 2.1, 1.3, 1.0, 1.8, 1.4, 1.0, 2.4,
                             2.1, 0.8, 1.8, 1.6, 2.6, 2.2, 0.9, 2.9, 0.4, 1.3, 2.3, 0.5, 1.5};
    Series s;
    for (double b : bodies) s.add({0.0, b, 0.0, b});  // white, no shadows
    s.add({0.0, 1.62, 0.0, 1.62});
    const CdlOutput out = s.run(cdl_belthold);
    EXPECT_EQ(out.back(), 100);
}

// ---------------------------------------------------------------------------
// Candle stream.

TEST(CandleStream, KeepsBarsInArrivalOrder) {
    CandleStream st;
    EXPECT_TRUE(st.open.empty());
    EXPECT_GE(st.open.capacity(), 32u);
    for (int k = 0; k < 5; ++k) st.next_cdl_engulfing(k, k + 2, k - 2, k + 1);
    EXPECT_EQ(st.open, (std::vector<double>{0, 1, 2, 3, 4}));
    EXPECT_EQ(st.high, (std::vector<double>{2, 3, 4, 5, 6}));
    EXPECT_EQ(st.low, (std::vector<double>{-2, -1, 0, 1, 2}));
    EXPECT_EQ(st.close, (std::vector<double>{1, 2, 3, 4, 5}));
}

// Two crows on bars 10 to 12 (1-based): the kernel would see it on a longer
// series, but the stream's first 12 steps are all 0.
TEST(CandleStream, NothingBeforeTheLookback) {
    Series s;
    s.repeat(background, 9);
    s.add({{100, 111, 99, 110}, {116, 117, 111, 112}, {114, 115, 104, 105}});
    CandleStream st;
    for (std::size_t k = 0; k < s.size(); ++k)
        EXPECT_EQ(st.next_cdl_2crows(s.o[k], s.h[k], s.l[k], s.c[k]), 0.0);
    // One background bar more in front and the 13th step sees it.
    Series t;
    t.repeat(background, 10);
    t.add({{100, 111, 99, 110}, {116, 117, 111, 112}, {114, 115, 104, 105}});
    CandleStream st2;
    double last = 0.0;
    for (std::size_t k = 0; k < t.size(); ++k)
        last = st2.next_cdl_2crows(t.o[k], t.h[k], t.l[k], t.c[k]);
    EXPECT_EQ(last, -100.0);
}

// After 40 steps the window holds bars 9 to 40 (counted from 1) and the value
// of step 40 is the kernel's last value on exactly those bars.
TEST(CandleStream, WindowAfterFortySteps) {
    Series s = random_bars(37, 5);
    s.add({{100, 111, 99, 110}, {116, 117, 111, 112}, {114, 115, 104, 105}});  // two crows
    ASSERT_EQ(s.size(), 40u);
    CandleStream st;
    double last = 0.0;
    for (std::size_t k = 0; k < 40; ++k) last = st.next_cdl_2crows(s.o[k], s.h[k], s.l[k], s.c[k]);
    const std::vector<double> o(s.o.begin() + 8, s.o.end()), h(s.h.begin() + 8, s.h.end()),
        l(s.l.begin() + 8, s.l.end()), c(s.c.begin() + 8, s.c.end());
    EXPECT_EQ(st.open, o);
    EXPECT_EQ(st.high, h);
    EXPECT_EQ(st.low, l);
    EXPECT_EQ(st.close, c);
    const CdlResult r = cdl_2crows(o, h, l, c);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(last, static_cast<double>(r->back()));
    EXPECT_EQ(last, -100.0);
}

// Every step runs its own kernel on the window: the value of each step equals
// the kernel's last value on the (at most 32) most recent bars.
TEST(CandleStream, EveryStepRunsItsKernelOnTheWindow) {
    std::size_t patterns_seen = 0;
    for (const Pattern& p : patterns()) {
        bool nonzero = false;
        for (std::uint64_t seed = 1; seed <= 6; ++seed) {
            const Series s = random_bars(70, seed);
            CandleStream st;
            for (std::size_t k = 0; k < s.size(); ++k) {
                const double v = (st.*p.step)(s.o[k], s.h[k], s.l[k], s.c[k]);
                const std::size_t from = k + 1 > 32 ? k + 1 - 32 : 0;
                const auto span = [&](const std::vector<double>& x) {
                    return std::vector<double>(x.begin() + static_cast<std::ptrdiff_t>(from),
                                               x.begin() + static_cast<std::ptrdiff_t>(k + 1));
                };
                const CdlResult r = p.kernel(span(s.o), span(s.h), span(s.l), span(s.c));
                ASSERT_TRUE(r.ok());
                ASSERT_EQ(v, static_cast<double>(r->back())) << p.name << " step " << k + 1;
                ASSERT_EQ(st.open.size(), k + 1 - from);
                nonzero = nonzero || v != 0.0;
            }
        }
        if (nonzero) ++patterns_seen;
    }
    // The data must exercise the wiring: most patterns fire somewhere.
    EXPECT_GE(patterns_seen, patterns().size() / 3);
}

// The hikkake confirmation reaches the stream as 200.0.
TEST(CandleStream, HikkakeConfirmationThroughTheWindow) {
    CandleStream st;
    const Bar bars[] = {{5, 10, 1, 5}, {5, 10, 1, 5}, {5, 10, 1, 5}, {5, 9, 2, 5}, {5, 8, 1, 5}};
    for (const Bar& b : bars) EXPECT_EQ(st.next_cdl_hikkake(b.o, b.h, b.l, b.c), 0.0);
    EXPECT_EQ(st.next_cdl_hikkake(5, 10, 1, 9.5), 200.0);
}

}  // namespace
}  // namespace trelvan::test
