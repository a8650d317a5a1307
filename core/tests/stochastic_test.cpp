#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <vector>

#include "core/src/indicators/incremental/ema_stage.hpp"
#include "core/src/indicators/incremental/sma.hpp"
#include "core/src/indicators/incremental/stoch.hpp"
#include "core/src/indicators/incremental/willr.hpp"
#include "core/tests/block_step_support.hpp"

using namespace trelvan;

namespace {
struct Bar {
    double high, low, close;
};

std::vector<Bar> bars(int n) {
    std::vector<Bar> out;
    double mid = 20.0;
    for (int i = 0; i < n; ++i) {
        mid += std::sin(i * 0.8) * 1.3 + std::cos(i * 0.31) * 0.6;
        double half = 0.5 + 0.3 * (i % 5);
        out.push_back({mid + half, mid - half, mid + half * std::sin(i * 1.7)});
    }
    return out;
}

// Raw %K of bar i over the last n bars, from first principles.
double raw_k_ref(const std::vector<Bar>& bs, int i, int n) {
    double hi = -INFINITY, lo = INFINITY;
    for (int j = i - n + 1; j <= i; ++j) {
        if (bs[j].high > hi) hi = bs[j].high;
        if (bs[j].low < lo) lo = bs[j].low;
    }
    double r = hi - lo;
    return r > 0 ? (bs[i].close - lo) * 100 / r : 50.0;
}

bool both_nan(const StochValues& v) { return std::isnan(v.k) && std::isnan(v.d); }
}  // namespace

TEST(StochWindow, WarmUpAndNanSkipped) {
    StochWindow w(3);
    EXPECT_FALSE(w.next(5, 1));
    EXPECT_FALSE(w.next(NAN, NAN));
    auto r = w.next(4, 2);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->highest, 5.0);
    EXPECT_EQ(r->lowest, 1.0);
    EXPECT_EQ(r->range, 4.0);
    r = w.next(3, 2.5);  // the first bar leaves
    EXPECT_EQ(r->highest, 4.0);
    EXPECT_EQ(r->lowest, 2.0);
}

TEST(RawK, FlatOrNanRangeGivesFifty) {
    EXPECT_EQ(raw_k(7.0, {5, 5, 0}), 50.0);
    EXPECT_EQ(raw_k(7.0, {5, 6, -1}), 50.0);
    EXPECT_EQ(raw_k(7.0, {NAN, 5, NAN}), 50.0);
    EXPECT_EQ(raw_k(7.0, {10, 5, 5}), 40.0);
}

TEST(Stochf, Period3And3FirstValueOnBar5) {
    auto bs = bars(20);
    Stochf s(3, 3, 0);
    SmaStage d_ref(3);
    for (int i = 0; i < 20; ++i) {
        auto v = s.next(bs[i].high, bs[i].low, bs[i].close);
        double d = i >= 2 ? d_ref.next(raw_k_ref(bs, i, 3)) : NAN;
        if (i < 4) {
            EXPECT_TRUE(both_nan(v)) << "bar " << i + 1;
            continue;
        }
        EXPECT_EQ(v.k, raw_k_ref(bs, i, 3)) << "bar " << i + 1;
        EXPECT_EQ(v.d, d) << "bar " << i + 1;
    }
}

TEST(Stochf, FlatWindowGivesFifty) {
    Stochf s(2, 1, 0);
    s.next(5, 5, 5);
    auto v = s.next(5, 5, 5);
    EXPECT_EQ(v.k, 50.0);
    EXPECT_EQ(v.d, 50.0);
}

TEST(Stoch, Slow533FirstValuesOnBar9BothTypes) {
    auto bs = bars(40);
    for (std::uint8_t code : {std::uint8_t{0}, std::uint8_t{1}}) {
        Stoch s(5, 3, code, 3, code);
        MaState k_ref(3, code), d_ref(3, code);
        for (int i = 0; i < 40; ++i) {
            auto v = s.next(bs[i].high, bs[i].low, bs[i].close);
            double k = NAN, d = NAN;
            if (i >= 4) {
                k = k_ref.next(raw_k_ref(bs, i, 5));
                if (!std::isnan(k)) d = d_ref.next(k);
            }
            if (i < 8) {
                EXPECT_TRUE(both_nan(v)) << "bar " << i + 1 << " code " << int(code);
                continue;
            }
            EXPECT_EQ(v.k, k) << "bar " << i + 1;
            EXPECT_EQ(v.d, d) << "bar " << i + 1;
        }
    }
}

TEST(Stoch, AllPeriodsOneGiveRawK) {
    auto bs = bars(10);
    Stoch s(1, 1, 0, 1, 0);
    for (int i = 0; i < 10; ++i) {
        auto v = s.next(bs[i].high, bs[i].low, bs[i].close);
        EXPECT_EQ(v.k, raw_k_ref(bs, i, 1));
        EXPECT_EQ(v.d, raw_k_ref(bs, i, 1));
    }
}

TEST(Stoch, PeriodsSummingBelowThreeWrapToNan) {
    auto bs = bars(30);
    struct P {
        std::uint64_t fk, sk, sd;
    } cases[] = {{1, 1, 0}, {0, 1, 1}, {0, 0, 0}, {2, 0, 0}};
    for (auto c : cases) {
        Stoch s(c.fk, c.sk, 0, c.sd, 0);
        EXPECT_EQ(s.output_start, c.fk + c.sk + c.sd - 3);  // wrapped
        for (auto& b : bs) EXPECT_TRUE(both_nan(s.next(b.high, b.low, b.close)));
    }
}

TEST(Stoch, PeriodTwoAndZeroFastK) {
    auto bs = bars(30);
    // fastk 2, slowk 2, slowd 2: first values on bar 4.
    Stoch s(2, 2, 0, 2, 0);
    for (int i = 0; i < 30; ++i) {
        auto v = s.next(bs[i].high, bs[i].low, bs[i].close);
        if (i < 3) {
            EXPECT_TRUE(both_nan(v));
        } else {
            EXPECT_FALSE(std::isnan(v.k) || std::isnan(v.d)) << i;
        }
    }
    // fastk 0 behaves as a one-bar window, but the %K position is one past
    // the newest entry: %K stays NaN while %D runs.
    Stoch z(0, 2, 0, 2, 0);
    for (int i = 0; i < 30; ++i) {
        auto v = z.next(bs[i].high, bs[i].low, bs[i].close);
        EXPECT_TRUE(std::isnan(v.k));
        if (i >= 2) {
            EXPECT_FALSE(std::isnan(v.d)) << i;
        }
    }
}

TEST(Stoch, MissedSlowKLeavesKNanForGood) {
    auto bs = bars(40);
    bs[20].close = NAN;
    Stoch s(3, 2, 1, 2, 1);  // exponential stages skip the NaN
    for (int i = 0; i < 40; ++i) {
        auto v = s.next(bs[i].high, bs[i].low, bs[i].close);
        if (i >= 4 && i < 20) {
            EXPECT_FALSE(std::isnan(v.k));
        }
        if (i >= 20) {
            EXPECT_TRUE(std::isnan(v.k)) << i;
        }
        if (i > 20) {
            EXPECT_FALSE(std::isnan(v.d)) << i;
        }
    }
}

TEST(Stochrsi, ShortTimePeriodsAreNanAndZeroFastKThrows) {
    for (std::uint64_t tp : {0u, 1u}) {
        Stochrsi s(tp, 3, 3, 0);
        for (int i = 0; i < 20; ++i) EXPECT_TRUE(both_nan(s.next(10.0 + i)));
    }
    Stochrsi bad(5, 0, 3, 0);
    EXPECT_THROW(bad.next(10.0), std::out_of_range);
    Stochrsi bad2(1, 0, 1, 0);
    EXPECT_THROW(bad2.next(10.0), std::out_of_range);
}

TEST(Stochrsi, RisingSeriesFlatRsiGivesFifty) {
    Stochrsi s(4, 3, 2, 0);
    for (int i = 0; i < 20; ++i) {
        auto v = s.next(1.0 + i);
        if (i < 4 + 3 + 2 - 2) {
            EXPECT_TRUE(both_nan(v)) << "bar " << i + 1;
        } else {
            EXPECT_EQ(v.k, 50.0) << "bar " << i + 1;
            EXPECT_EQ(v.d, 50.0);
        }
    }
}

TEST(Stochrsi, AgainstWilderRsiReference) {
    std::vector<double> xs;
    for (int i = 0; i < 60; ++i) xs.push_back(50 + 5 * std::sin(i * 0.45) + std::cos(i * 1.9));
    const int tp = 3, fk = 3, fd = 2;
    // Wilder RSI by hand.
    std::vector<double> rsi;
    double g = 0, l = 0, sg = 0, sl = 0;
    std::vector<double> rsi_at(xs.size(), NAN);
    for (int i = 1; i < 60; ++i) {
        double ch = xs[i] - xs[i - 1];
        double gain = ch > 0 ? ch : 0, loss = ch > 0 ? 0 : -ch;
        if (i <= tp) {
            sg += gain;
            sl += loss;
            if (i < tp) continue;
            g = sg / tp;
            l = sl / tp;
        } else {
            g = (gain + (tp - 1.0) * g) / tp;
            l = (loss + (tp - 1.0) * l) / tp;
        }
        rsi_at[i] = l != 0 ? 100 - 100 / (g / l + 1) : 100;
    }
    EXPECT_TRUE(std::isnan(rsi_at[tp - 1]));
    EXPECT_FALSE(std::isnan(rsi_at[tp]));  // first RSI on bar timeperiod + 1
    Stochrsi s(tp, fk, fd, 0);
    SmaStage d_ref(fd);
    for (int i = 0; i < 60; ++i) {
        auto v = s.next(xs[i]);
        double d = NAN, k = NAN;
        if (i >= tp + fk - 1) {
            double hi = -INFINITY, lo = INFINITY;
            for (int j = i - fk + 1; j <= i; ++j) {
                hi = rsi_at[j] > hi ? rsi_at[j] : hi;
                lo = rsi_at[j] < lo ? rsi_at[j] : lo;
            }
            k = hi - lo > 0 ? (rsi_at[i] - lo) * 100 / (hi - lo) : 50;
            d = d_ref.next(k);
        }
        if (i < tp + fk + fd - 2) {
            EXPECT_TRUE(both_nan(v)) << "bar " << i + 1;
            continue;
        }
        EXPECT_EQ(v.k, k) << "bar " << i + 1;
        EXPECT_EQ(v.d, d) << "bar " << i + 1;
    }
}

TEST(Stochrsi, NanInputStopsNewRsiButKeepsStepping) {
    Stochrsi s(2, 2, 2, 0);
    std::vector<double> xs = {1, 3, 2, 5, 4, 6, 5};
    StochValues last{};
    for (double x : xs) last = s.next(x);
    ASSERT_FALSE(std::isnan(last.k));
    // The NaN change poisons the average loss: no RSI is appended any more,
    // yet %K is recomputed from the same window on every bar.
    auto a = s.next(NAN);
    auto b = s.next(7);
    auto c = s.next(8);
    EXPECT_EQ(a.k, last.k);
    EXPECT_EQ(b.k, last.k);
    EXPECT_EQ(c.k, last.k);
    EXPECT_EQ(c.d, last.k);
}

TEST(Willr, WorkedExampleAndShortPeriods) {
    Willr w(3);
    EXPECT_TRUE(std::isnan(w.next(10, 8, 9)));
    EXPECT_TRUE(std::isnan(w.next(12, 9, 11)));
    EXPECT_EQ(w.next(11, 7, 10), -40.0);
    for (std::uint64_t p : {0u, 1u}) {
        Willr s(p);
        for (int i = 0; i < 5; ++i) EXPECT_TRUE(std::isnan(s.next(10 + i, 8, 9)));
    }
    Willr flat(2);
    flat.next(5, 5, 5);
    EXPECT_EQ(flat.next(5, 5, 5), 0.0);
}

TEST(Willr, MatchesWindowScanAndTiesGoLater) {
    auto bs = bars(300);
    for (int p : {2, 5, 14}) {
        Willr w(p);
        for (int i = 0; i < 300; ++i) {
            double v = w.next(bs[i].high, bs[i].low, bs[i].close);
            if (i < p - 1) {
                EXPECT_TRUE(std::isnan(v));
                continue;
            }
            double hi = -INFINITY, lo = INFINITY;
            for (int j = i - p + 1; j <= i; ++j) {
                hi = bs[j].high > hi ? bs[j].high : hi;
                lo = bs[j].low < lo ? bs[j].low : lo;
            }
            EXPECT_EQ(v, hi - lo > 0 ? (hi - bs[i].close) * -100 / (hi - lo) : 0.0) << p << " " << i;
        }
    }
    Willr t(3);
    t.next(20, 1, 5);
    t.next(15, 2, 5);
    t.next(15, 3, 5);
    t.next(10, 4, 5);  // 20 leaves: rescan finds the two 15s, keeps the later
    EXPECT_EQ(t.highest.value, 15.0);
    EXPECT_EQ(t.highest.index, 2u);
}

TEST(StochFamily, InfiniteAndNanInputs) {
    // An infinite high makes the range infinite: raw %K is 0 while it is in
    // the window, and %R divides infinity by infinity (NaN).
    Stochf s(2, 1, 0);
    s.next(INFINITY, 1, 5);
    EXPECT_EQ(s.next(3, 2, 2.5).k, 0.0);
    EXPECT_EQ(s.next(3, 2, 2.5).k, 50.0);  // the infinite bar has left: (2.5 - 2) * 100 / 1
    Willr w(2);
    w.next(INFINITY, 1, 2);
    EXPECT_TRUE(std::isnan(w.next(3, 2, 2.5)));
    // A NaN first high is the tracked highest until it leaves the window.
    Willr n(2);
    n.next(NAN, 1, 2);
    EXPECT_EQ(n.next(3, 2, 2.5), 0.0);  // range NaN: not above 0
    EXPECT_EQ(n.next(4, 2, 3), (4.0 - 3.0) * -100.0 / (4.0 - 2.0));
}

TEST(StochFamily, HugePeriods) {
    const std::uint64_t huge = std::uint64_t{1} << 62;
    Willr w(huge);
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(std::isnan(w.next(10 + i, 5, 7)));
    // A window that cannot be allocated is reported, not attempted.
    EXPECT_THROW(Stoch(huge, 3, 0, 3, 0), std::exception);
    EXPECT_THROW(Stochf(huge, 3, 0), std::exception);
    Stochrsi r(huge, 3, 3, 0);
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(both_nan(r.next(10.0 + (i % 3))));
}

namespace {
std::array<double, 2> stoch_lines(const StochValues& v) { return {v.k, v.d}; }

// Bars a state has taken before its first block: a NaN high, low, close and
// input (left in the windows and stages as `next` leaves them), then numbers.
template <class State>
State after_nan_rows(State s) {
    const double rows[][3] = {{5, 4, NAN}, {NAN, 3, 4}, {6, NAN, 5}, {7, 2, 3}, {6, 5, 5.5}};
    for (const auto& r : rows) {
        if constexpr (requires { s.next(1.0); }) s.next(r[2]);
        else s.next(r[0], r[1], r[2]);
    }
    return s;
}
}  // namespace

// The block steps give what `next` gives row by row over any split, and
// refuse a block holding a NaN untouched: periods 0, 1, 2 and large, both
// stage kinds (code 1 exponential, others simple), states that took NaN rows
// before, and states built as the plug-ins build them (rings held to the
// rows, then the periods given back).
TEST(StochFamily, BlockStepEqualsRowSteps) {
    using trelvan::testing::InputSeries;
    using trelvan::testing::rough_series;
    const InputSeries<3> probe3{{{101.0, 0.0, 99.0, 5.0}, {99.5, -0.0, 98.0, 5.0}, {100.0, 0.0, 98.5, 5.0}}};
    const InputSeries<1> probe1{{{101.0, 99.5, 0.0, 100.25}}};
    struct Case {
        std::uint64_t fastk, slowk, slowd;
        std::uint8_t kcode, dcode;
    } cases[] = {{5, 3, 3, 0, 0}, {5, 3, 3, 1, 1}, {14, 3, 5, 1, 0}, {1, 1, 1, 0, 3}, {0, 2, 2, 0, 1},
                 {2, 0, 2, 1, 0}, {2, 2, 0, 0, 0}, {3, 1400, 2, 0, 1}, {900, 3, 2000, 1, 0},
                 {6000, 3, 2, 0, 0}, {3, 7000, 3, 0, 1}, {3, 2, 9000, 1, 0}};
    unsigned seed = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.fastk << " " << c.slowk << " " << c.slowd << " codes "
                                          << int(c.kcode) << " " << int(c.dcode));
        const InputSeries<3> bars3{rough_series(5000, seed), rough_series(5000, seed + 1, 98.0),
                                   rough_series(5000, seed + 2, 99.0)};
        const InputSeries<1> closes{rough_series(5000, seed + 3)};
        seed += 4;
        auto stoch = [=] { return Stoch(c.fastk, c.slowk, c.kcode, c.slowd, c.dcode); };
        auto stochf = [=] { return Stochf(c.fastk, c.slowk, c.dcode); };
        auto stochrsi = [=] { return Stochrsi(c.slowk, c.fastk == 0 ? 1 : c.fastk, c.slowd, c.kcode); };
        auto stoch_seen_nan = [=] { return after_nan_rows(stoch()); };
        auto stochrsi_seen_nan = [=] { return after_nan_rows(stochrsi()); };
        // As the plug-ins build them for the 5004 rows stepped: rings of at
        // most 5005 values.
        auto held = [](std::uint64_t p) { return p > 5005 ? std::uint64_t{5005} : p; };
        auto stoch_held = [=] {
            Stoch s(held(c.fastk), c.kcode == 1 ? c.slowk : held(c.slowk), c.kcode,
                    c.dcode == 1 ? c.slowd : held(c.slowd), c.dcode);
            s.fastk_period = c.fastk;
            s.slowk_period = c.slowk;
            s.slowd_period = c.slowd;
            s.output_start = c.slowd + c.fastk + c.slowk - 3;
            return s;
        };
        trelvan::testing::expect_block_step_matches_rows<3, 2>(stoch, stoch_lines, bars3, probe3, seed);
        trelvan::testing::expect_block_step_matches_rows<3, 2>(stoch_seen_nan, stoch_lines, bars3, probe3, seed);
        trelvan::testing::expect_block_step_matches_rows<3, 2>(stoch_held, stoch_lines, bars3, probe3, seed);
        trelvan::testing::expect_block_step_matches_rows<3, 2>(stochf, stoch_lines, bars3, probe3, seed);
        trelvan::testing::expect_block_step_matches_rows<1, 2>(stochrsi, stoch_lines, closes, probe1, seed);
        trelvan::testing::expect_block_step_matches_rows<1, 2>(stochrsi_seen_nan, stoch_lines, closes, probe1, seed);
        trelvan::testing::expect_block_with_nan_refused<3, 2>(stoch, stoch_lines, bars3, 30, probe3);
        trelvan::testing::expect_block_with_nan_refused<3, 2>(stochf, stoch_lines, bars3, 30, probe3);
        trelvan::testing::expect_block_with_nan_refused<1, 2>(stochrsi, stoch_lines, closes, 30, probe1);
    }
}

TEST(Stochrsi, BlockStepWithZeroFastKThrowsAsNext) {
    const double xs[] = {10.0, 11.0, 12.0};
    double k[3], d[3];
    Stochrsi s(5, 0, 3, 0);
    EXPECT_THROW(s.next_run(xs, k, d, 3), std::out_of_range);
}

// A long block gives what the rows give, and one with a NaN anywhere in it
// is refused with the state untouched.
TEST(StochFamily, LongBlocks) {
    using trelvan::testing::InputSeries;
    using trelvan::testing::rough_series;
    const std::size_t len = 40000;
    const InputSeries<3> bars3{rough_series(len, 90), rough_series(len, 91, 98.0), rough_series(len, 92, 99.0)};
    const InputSeries<1> closes{rough_series(len, 93)};
    const InputSeries<3> probe3{{{101.0, 99.0}, {99.5, 98.0}, {100.0, 98.5}}};
    const InputSeries<1> probe1{{{101.0, 99.5}}};
    auto whole_equals_rows = [](auto make, const auto& in) {
        auto by_row = make();
        auto by_run = make();
        const std::size_t n = in[0].size();
        std::vector<double> k(n), d(n);
        bool taken;
        if constexpr (std::tuple_size_v<std::remove_cvref_t<decltype(in)>> == 3) {
            taken = by_run.next_run(in[0].data(), in[1].data(), in[2].data(), k.data(), d.data(), n);
        } else {
            taken = by_run.next_run(in[0].data(), k.data(), d.data(), n);
        }
        ASSERT_TRUE(taken);
        for (std::size_t i = 0; i < n; ++i) {
            StochValues v;
            if constexpr (std::tuple_size_v<std::remove_cvref_t<decltype(in)>> == 3) {
                v = by_row.next(in[0][i], in[1][i], in[2][i]);
            } else {
                v = by_row.next(in[0][i]);
            }
            ASSERT_EQ(std::bit_cast<std::uint64_t>(k[i]), std::bit_cast<std::uint64_t>(v.k)) << i;
            ASSERT_EQ(std::bit_cast<std::uint64_t>(d[i]), std::bit_cast<std::uint64_t>(v.d)) << i;
        }
    };
    for (std::uint64_t fastk : {5u, 900u}) {
        for (std::uint8_t code : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << "fastk " << fastk << " code " << int(code));
            auto stoch = [=] { return Stoch(fastk, 3, code, 3, code); };
            auto stochf = [=] { return Stochf(fastk, 3, code); };
            auto stochrsi = [=] { return Stochrsi(14, fastk, 3, code); };
            whole_equals_rows(stoch, bars3);
            whole_equals_rows(stochf, bars3);
            whole_equals_rows(stochrsi, closes);
            trelvan::testing::expect_block_with_nan_refused<3, 2>(stoch, stoch_lines, bars3, 30, probe3);
            trelvan::testing::expect_block_with_nan_refused<3, 2>(stochf, stoch_lines, bars3, 30, probe3);
            trelvan::testing::expect_block_with_nan_refused<1, 2>(stochrsi, stoch_lines, closes, 30, probe1);
        }
    }
}

namespace {
// A rough series without infinities and far values, so that the averages
// stay numbers and the block steps run their steady form over long
// stretches.
std::vector<double> finite_series(std::size_t n, unsigned seed, double start = 100.0) {
    std::vector<double> xs = trelvan::testing::rough_series(n, seed, start);
    double last = start;
    for (double& x : xs) {
        if (!(std::fabs(x) < 1e300)) x = last;
        last = x;
    }
    return xs;
}

// Blocks of the sizes in `sizes` (cycled) give what `next` gives row by row,
// and the states agree on a few rows stepped one by one afterwards.
template <std::size_t N, class Make>
void blocks_equal_rows(Make make, const trelvan::testing::InputSeries<N>& in, const std::vector<std::size_t>& sizes) {
    using namespace trelvan::testing::block_step_detail;
    auto by_row = make();
    auto by_run = make();
    const std::size_t len = in[0].size();
    std::array<std::vector<double>, 2> got{std::vector<double>(len), std::vector<double>(len)};
    std::size_t at = 0;
    for (std::size_t b = 0; at < len; ++b) {
        const std::size_t n = std::min(sizes[b % sizes.size()], len - at);
        ASSERT_TRUE((run<N, 2>(by_run, in, at, got, n))) << "block at " << at;
        at += n;
    }
    for (std::size_t i = 0; i < len; ++i) {
        const StochValues v = step<N>(by_row, in, i);
        ASSERT_EQ(bits(got[0][i]), bits(v.k)) << "k row " << i;
        ASSERT_EQ(bits(got[1][i]), bits(v.d)) << "d row " << i;
    }
    for (std::size_t i = 0; i < 5; ++i) {
        const StochValues a = step<N>(by_row, in, i * 7);
        const StochValues b = step<N>(by_run, in, i * 7);
        ASSERT_EQ(bits(a.k), bits(b.k)) << "probe " << i;
        ASSERT_EQ(bits(a.d), bits(b.d)) << "probe " << i;
    }
}
}  // namespace

// Past their warm-ups the block steps run their bars in a steady form (runs
// of 256 bars for the high/low window, parts of 1024 for Stochrsi, RSI
// windows up to 16 kept locally); a bar that cannot take it (a NaN %K or
// RSI) is stepped on its own. Blocks that end on and around those sizes,
// windows and stages around them, and a spike of infinities in the middle,
// give what the rows give.
TEST(StochFamily, BlockStepAcrossSteadyRunEdges) {
    using trelvan::testing::InputSeries;
    const std::size_t len = 7000;
    InputSeries<3> bars3{finite_series(len, 70), finite_series(len, 71, 98.0), finite_series(len, 72, 99.0)};
    InputSeries<1> closes{finite_series(len, 73)};
    InputSeries<3> spiked3 = bars3;
    InputSeries<1> spiked1 = closes;
    spiked3[0][3001] = spiked3[2][3001] = INFINITY;  // %K of (inf - low) / (inf - low): NaN
    spiked1[0][3001] = INFINITY;                     // the RSI then NaN for good
    const std::vector<std::size_t> sizes{1023, 1024, 1025, 1, 2049, 255, 256, 257, 3, 0};
    struct Case {
        std::uint64_t fastk, slowk, slowd;
        std::uint8_t kcode, dcode;
    } cases[] = {{5, 3, 3, 0, 0}, {5, 3, 3, 1, 1}, {16, 300, 3, 0, 1}, {1, 1, 1, 0, 0},
                 {16, 3, 300, 1, 0}, {2, 257, 2, 0, 0}, {15, 2, 1025, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.fastk << " " << c.slowk << " " << c.slowd << " codes " << int(c.kcode)
                                          << " " << int(c.dcode));
        for (const InputSeries<3>* in : {&bars3, &spiked3}) {
            blocks_equal_rows<3>([=] { return Stoch(c.fastk, c.slowk, c.kcode, c.slowd, c.dcode); }, *in, sizes);
            blocks_equal_rows<3>([=] { return Stochf(c.fastk, c.slowd, c.dcode); }, *in, sizes);
        }
    }
    struct RsiCase {
        std::uint64_t tp, fastk, fastd;
        std::uint8_t code;
    } rsi_cases[] = {{14, 1, 3, 0},   {14, 2, 3, 1}, {2, 15, 1, 0},    {14, 16, 3, 0}, {14, 17, 3, 1},
                     {14, 16, 1100, 0}, {1, 5, 3, 0}, {3, 16, 0, 0}, {2, 16, 1030, 1}};
    for (const RsiCase& c : rsi_cases) {
        SCOPED_TRACE(::testing::Message() << "rsi " << c.tp << " " << c.fastk << " " << c.fastd << " code "
                                          << int(c.code));
        for (const InputSeries<1>* in : {&closes, &spiked1}) {
            blocks_equal_rows<1>([=] { return Stochrsi(c.tp, c.fastk, c.fastd, c.code); }, *in, sizes);
        }
    }
}
