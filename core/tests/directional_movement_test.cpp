#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/src/indicators/incremental/dm.hpp"
#include "core/src/indicators/incremental/dmi.hpp"
#include "core/src/indicators/incremental/harrington_adx.hpp"
#include "core/src/utils/fma_dispatch.hpp"
#include "core/tests/block_step_support.hpp"
#include "core/tests/reference_states/directional_states.hpp"

using namespace trelvan;

namespace {
struct Bar {
    double high, low, close;
};

std::vector<Bar> bars(int n, double trend = 0.15) {
    std::vector<Bar> out;
    double mid = 50.0;
    for (int i = 0; i < n; ++i) {
        mid += trend + std::sin(i * 0.9) * 1.7 + std::cos(i * 0.37) * 0.8;
        double half = 0.6 + 0.4 * (i % 4);
        out.push_back({mid + half, mid - half, mid + half * std::sin(i * 1.1)});
    }
    return out;
}

double tr_ref(const Bar& b, double pc) {
    double m = b.high - b.low;
    if (std::fabs(b.high - pc) > m) m = std::fabs(b.high - pc);
    if (std::fabs(b.low - pc) > m) m = std::fabs(b.low - pc);
    return m;
}
double pdm_ref(const Bar& b, const Bar& p) {
    double up = b.high - p.high, down = p.low - b.low;
    return (up > down && up > 0) ? up : 0.0;
}
double mdm_ref(const Bar& b, const Bar& p) {
    double up = b.high - p.high, down = p.low - b.low;
    return (down > up && down > 0) ? down : 0.0;
}

template <class S>
std::vector<double> run3(S s, const std::vector<Bar>& bs) {
    std::vector<double> out;
    for (auto& b : bs) out.push_back(s.next(b.high, b.low, b.close));
    return out;
}
}  // namespace

TEST(DirectionalMovement, MoveRules) {
    struct Case {
        double h, l, ph, pl, plus, minus;
    } cases[] = {
        {12, 9, 10, 8, 2, 0},      // up 2, down -1
        {10, 6, 10, 8, 0, 2},      // up 0, down 2
        {12, 6, 10, 8, 0, 0},      // equal positive moves
        {9, 9, 10, 8, 0, 0},       // inside bar: both moves negative
        {NAN, 6, 10, 8, 0, 0},     // NaN up: both comparisons false
        {12, NAN, 10, 8, 0, 0},    // NaN down
    };
    for (auto& c : cases) {
        EXPECT_EQ(plus_dm(c.h, c.l, c.ph, c.pl), c.plus) << c.h << " " << c.l;
        EXPECT_EQ(minus_dm(c.h, c.l, c.ph, c.pl), c.minus) << c.h << " " << c.l;
    }
}

TEST(PlusDm, Period14SumThenWilder) {
    auto bs = bars(40);
    PlusDm s(14);
    MinusDm m(14);
    double psum = 0.0, msum = 0.0;
    for (int i = 0; i < 40; ++i) {
        double p = s.next(bs[i].high, bs[i].low);
        double q = m.next(bs[i].high, bs[i].low);
        if (i == 0) {
            EXPECT_TRUE(std::isnan(p));
            continue;
        }
        double pd = pdm_ref(bs[i], bs[i - 1]), md = mdm_ref(bs[i], bs[i - 1]);
        if (i < 14) {
            psum += pd;
            msum += md;
            if (i < 13) {
                EXPECT_TRUE(std::isnan(p)) << "bar " << i + 1;
                EXPECT_TRUE(std::isnan(q));
                continue;
            }
            // Bar 14: the plain sum of the 13 values of bars 2..14.
        } else {
            psum = psum - psum / 14.0 + pd;
            msum = msum - msum / 14.0 + md;
        }
        EXPECT_EQ(p, psum) << "bar " << i + 1;
        EXPECT_EQ(q, msum) << "bar " << i + 1;
    }
}

TEST(PlusDm, PeriodsZeroOneTwo) {
    auto bs = bars(10);
    PlusDm zero(0), one(1), two(2);
    double s2 = 0.0;
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(std::isnan(zero.next(bs[i].high, bs[i].low)));
        double a = one.next(bs[i].high, bs[i].low);
        double b = two.next(bs[i].high, bs[i].low);
        if (i == 0) {
            EXPECT_TRUE(std::isnan(a));
            EXPECT_TRUE(std::isnan(b));
            continue;
        }
        double d = pdm_ref(bs[i], bs[i - 1]);
        EXPECT_EQ(a, d);  // period 1: the raw DM of each bar
        s2 = i == 1 ? d : s2 - s2 / 2.0 + d;
        EXPECT_EQ(b, s2);
    }
    EXPECT_EQ(zero.count, 0u);
}

TEST(Dmi, FirstValuesAfterPeriodBarsWithWilderSums) {
    auto bs = bars(30);
    const int p = 3;
    Dmi d(p);
    double tr = 0, pd = 0, md = 0;
    for (int i = 0; i < 30; ++i) {
        auto v = d.next(bs[i].high, bs[i].low, bs[i].close);
        if (i == 0) {
            EXPECT_FALSE(v);
            continue;
        }
        double t = tr_ref(bs[i], bs[i - 1].close);
        double a = pdm_ref(bs[i], bs[i - 1]), b = mdm_ref(bs[i], bs[i - 1]);
        if (i < p) {  // bars 2..period: plain sums of period - 1 terms
            tr += t;
            pd += a;
            md += b;
            EXPECT_FALSE(v) << "bar " << i + 1;
            continue;
        }
        tr = tr - tr / p + t;
        pd = pd - pd / p + a;
        md = md - md / p + b;
        ASSERT_TRUE(v) << "bar " << i + 1;
        double pdi = (100 * pd) / tr, mdi = (100 * md) / tr;
        EXPECT_EQ(v->plus_di, pdi);
        EXPECT_EQ(v->minus_di, mdi);
        EXPECT_EQ(v->dx, pdi + mdi > 0 ? (std::fabs(pdi - mdi) * 100) / (pdi + mdi) : 0.0);
    }
}

TEST(DmiLines, Period14FirstValueOnBar15AndPeriodZero) {
    auto bs = bars(30);
    auto p = run3(PlusDi(14), bs), m = run3(MinusDi(14), bs), x = run3(Dx(14), bs);
    auto z = run3(Dx(0), bs);
    Dmi ref(14);
    for (int i = 0; i < 30; ++i) {
        auto v = ref.next(bs[i].high, bs[i].low, bs[i].close);
        EXPECT_TRUE(std::isnan(z[i]));
        if (i < 14) {
            EXPECT_TRUE(std::isnan(p[i]) && std::isnan(m[i]) && std::isnan(x[i])) << "bar " << i + 1;
            continue;
        }
        ASSERT_TRUE(v);
        EXPECT_EQ(p[i], v->plus_di);
        EXPECT_EQ(m[i], v->minus_di);
        EXPECT_EQ(x[i], v->dx);
    }
}

TEST(Dmi, FlatPricesYieldNothing) {
    std::vector<Bar> flat(40, Bar{5, 5, 5});
    for (double v : run3(PlusDi(3), flat)) EXPECT_TRUE(std::isnan(v));
    for (double v : run3(Dx(3), flat)) EXPECT_TRUE(std::isnan(v));
    for (double v : run3(Adx(3), flat)) EXPECT_TRUE(std::isnan(v));
    Dmi d(3);
    for (auto& b : flat) d.next(b.high, b.low, b.close);
    EXPECT_EQ(d.count, 40u);  // the counter advances on every bar
}

TEST(Adx, Period14FirstValueOnBar28) {
    auto bs = bars(80);
    auto dx = run3(Dx(14), bs);
    auto adx = run3(Adx(14), bs);
    for (int i = 0; i < 27; ++i) EXPECT_TRUE(std::isnan(adx[i])) << "bar " << i + 1;
    double sum = 0.0;
    for (int i = 14; i < 28; ++i) sum += dx[i];  // bars 15..28
    EXPECT_EQ(adx[27], sum / 14.0);
    double a = adx[27];
    for (int i = 28; i < 80; ++i) {
        a = (dx[i] + 13.0 * a) / 14.0;
        EXPECT_EQ(adx[i], a) << "bar " << i + 1;
    }
}

TEST(Adx, PeriodsZeroOneTwo) {
    auto bs = bars(20);
    for (double v : run3(Adx(0), bs)) EXPECT_TRUE(std::isnan(v));
    for (double v : run3(Adx(1), bs)) EXPECT_TRUE(std::isnan(v));
    auto dx = run3(Dx(2), bs);
    auto adx = run3(Adx(2), bs);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isnan(adx[i]));
    EXPECT_EQ(adx[3], (dx[2] + dx[3]) / 2.0);  // bar 4 = 2 * period
    EXPECT_EQ(adx[4], (dx[4] + 1.0 * adx[3]) / 2.0);
}

TEST(Adx, SeedDividesByPeriodAndMissedSeedBar) {
    // Flat bars 1..3: Dmi(2) yields nothing on bar 3, so only bar 4's DX is
    // appended; the seed still divides by the period.
    std::vector<Bar> bs(3, Bar{5, 5, 5});
    bs.push_back({7, 5, 6});
    auto dx = run3(Dx(2), bs);
    auto adx = run3(Adx(2), bs);
    EXPECT_EQ(adx[3], dx[3] / 2.0);

    // Flat through bar 4 = 2 * period: the seed bar yields nothing and the
    // ADX is never seeded.
    std::vector<Bar> late(4, Bar{5, 5, 5});
    for (auto& b : bars(30)) late.push_back(b);
    for (double v : run3(Adx(2), late)) EXPECT_TRUE(std::isnan(v));
}

TEST(Adxr, Period14FirstValueOnBar41) {
    auto bs = bars(400);
    auto adx = run3(Adx(14), bs);
    auto adxr = run3(Adxr(14), bs);
    for (int i = 0; i < 40; ++i) EXPECT_TRUE(std::isnan(adxr[i])) << "bar " << i + 1;
    EXPECT_EQ(adxr[40], (adx[40] + adx[27]) * 0.5);
    for (int i = 41; i < 400; ++i) EXPECT_EQ(adxr[i], (adx[i] + adx[i - 13]) * 0.5) << "bar " << i + 1;
}

TEST(Adxr, PeriodsZeroOneTwoAndUnseededHistory) {
    auto bs = bars(20);
    for (double v : run3(Adxr(0), bs)) EXPECT_TRUE(std::isnan(v));
    for (double v : run3(Adxr(1), bs)) EXPECT_TRUE(std::isnan(v));
    auto adx = run3(Adx(2), bs);
    auto adxr = run3(Adxr(2), bs);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(std::isnan(adxr[i]));
    EXPECT_EQ(adxr[4], (adx[4] + adx[3]) * 0.5);  // bar 5 = 3 * period - 1
}

TEST(HarringtonAdx, FirstBarsByHand) {
    HarringtonAdx h(2, 3);  // alpha 0.5
    EXPECT_EQ(h.next(10, 8, 9), 0.0);
    // TR 3, +DM 2: tr_avg 2.5, +DI 40, -DI 0, DX 100, adx 50, positive.
    EXPECT_EQ(h.next(12, 9, 11), 50.0);
    // TR max(3.5, 0.5, 3) = 3.5, moves up -0.5 / down 1: -DM 1.
    // tr_avg 3, +dm 0.5, -dm 0.5: equal DIs, DX 0, adx 25; the +DI mean is
    // still ahead, so the sign stays positive.
    EXPECT_EQ(h.next(11.5, 8, 10), 25.0);
    // Falling bar: +DI 0 for a while drags the +DI mean below the -DI mean.
    double v = 0.0;
    for (int i = 0; i < 4; ++i) v = h.next(11 - 2 * i, 7 - 2 * i, 8 - 2 * i);
    EXPECT_LT(v, 0.0);
    EXPECT_EQ(v, -h.adx);
}

TEST(HarringtonAdx, SignFollowsDirection) {
    auto up = bars(60, 0.8);
    std::vector<Bar> down;
    for (auto& b : up) down.push_back({-b.low, -b.high, -b.close});
    auto a = run3(HarringtonAdx(14, 5), up);
    auto b = run3(HarringtonAdx(14, 5), down);
    EXPECT_EQ(a[0], 0.0);
    EXPECT_EQ(b[0], 0.0);
    for (int i = 1; i < 60; ++i) {
        EXPECT_EQ(std::fabs(a[i]), std::fabs(b[i]));  // mirrored bars: same magnitude
        if (i > 20) {
            EXPECT_GT(a[i], 0.0) << i;
            EXPECT_LT(b[i], 0.0) << i;
        }
    }
}

TEST(HarringtonAdx, DegenerateLengths) {
    auto bs = bars(10, 0.8);
    auto nosmooth = run3(HarringtonAdx(3, 0), bs);
    auto noalpha = run3(HarringtonAdx(0, 3), bs);
    HarringtonAdx ref(3, 3);
    EXPECT_EQ(nosmooth[0], 0.0);
    EXPECT_EQ(noalpha[0], 0.0);
    ref.next(bs[0].high, bs[0].low, bs[0].close);
    for (int i = 1; i < 10; ++i) {
        ref.next(bs[i].high, bs[i].low, bs[i].close);
        EXPECT_EQ(nosmooth[i], -ref.adx);  // NaN means: always -adx
        EXPECT_TRUE(std::isnan(noalpha[i]));
    }
}

TEST(DirectionalFamily, HugePeriodsStayNan) {
    const std::uint64_t huge = ~std::uint64_t{0};
    auto bs = bars(100);
    for (double v : run3(Adx(huge), bs)) EXPECT_TRUE(std::isnan(v));
    for (double v : run3(Adxr(huge), bs)) EXPECT_TRUE(std::isnan(v));
    for (double v : run3(Adxr(std::uint64_t{1} << 63), bs)) EXPECT_TRUE(std::isnan(v));
    for (double v : run3(Dx(huge), bs)) EXPECT_TRUE(std::isnan(v));
    PlusDm p(huge);
    for (auto& b : bs) EXPECT_TRUE(std::isnan(p.next(b.high, b.low)));
}

TEST(DirectionalFamily, InfiniteMoveIsKept) {
    PlusDm p(1);
    p.next(10, 8);
    EXPECT_EQ(p.next(INFINITY, 9), INFINITY);  // up is infinite
    EXPECT_TRUE(std::isnan(p.next(12, 9)));     // inf - inf / 1 in the Wilder step
}

namespace {

using trelvan::testing::InputSeries;

// Highs, lows and closes as three rough walks. An infinity or far value
// turns the Wilder sums into NaN for good, so those are kept to the last
// rows; with `flat_start` the first 60 bars are one price (the smoothed true
// range stays 0 and the directional state yields nothing).
InputSeries<3> rough_bars(std::size_t n, unsigned seed, bool flat_start) {
    InputSeries<3> s{trelvan::testing::rough_series(n, seed, 101.0), trelvan::testing::rough_series(n, seed + 1, 99.0),
                     trelvan::testing::rough_series(n, seed + 2, 100.0)};
    for (auto& x : s) {
        for (std::size_t i = 0; i + n / 20 < n; ++i) {
            if (!(std::fabs(x[i]) < 1e6)) x[i] = 2.5;
            if (flat_start && i < 60) x[i] = 100.0;
        }
    }
    return s;
}

template <std::size_t N>
InputSeries<N> first_inputs(const InputSeries<3>& s) {
    InputSeries<N> out;
    for (std::size_t k = 0; k < N; ++k) out[k] = s[k];
    return out;
}

// Rows stepped by next before the blocks: a NaN in the first input, then in
// the last one (the states take them; the plug-ins never hand them over).
template <std::size_t N, class State>
void step_nan_rows(State& s) {
    std::array<std::array<double, 3>, 3> rows{{{101.0, 99.0, 100.0}, {102.0, 98.0, 99.5}, {103.0, 100.0, 101.0}}};
    rows[1][0] = std::numeric_limits<double>::quiet_NaN();
    rows[2][N - 1] = std::numeric_limits<double>::quiet_NaN();
    for (const auto& r : rows) {
        [&]<std::size_t... I>(std::index_sequence<I...>) { (void)s.next(r[I]...); }(std::make_index_sequence<N>{});
    }
}

// The block step of State (N inputs) over a table of periods, from a fresh
// state and from one that stepped NaN rows.
template <class State, std::size_t N>
void expect_block_steps(const char* name, unsigned seed) {
    SCOPED_TRACE(name);
    constexpr std::uint64_t kHuge = ~std::uint64_t{0};
    auto one = [](double v) { return std::array<double, 1>{v}; };
    const InputSeries<N> probe = first_inputs<N>(InputSeries<3>{{{101.0, 104.0, 0.0, 103.0, 103.0},
                                                                 {99.0, 98.0, -0.0, 100.0, 97.0},
                                                                 {100.0, 99.0, 1.0, 101.0, 102.0}}});
    for (std::uint64_t p : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{3},
                            std::uint64_t{14}, std::uint64_t{700}, std::uint64_t{5000}, kHuge}) {
        for (bool nan_rows : {false, true}) {
            SCOPED_TRACE("period " + std::to_string(p) + (nan_rows ? " after NaN rows" : ""));
            const InputSeries<N> in = first_inputs<N>(rough_bars(4000, seed, seed % 2 == 0));
            seed += 3;
            auto make = [=] {
                State s(p);
                if (nan_rows) step_nan_rows<N>(s);
                return s;
            };
            trelvan::testing::expect_block_step_matches_rows<N, 1>(make, one, in, probe, seed);
            trelvan::testing::expect_block_with_nan_refused<N, 1>(make, one, in, 3 * 14 + 5, probe);
        }
    }
}

}  // namespace

TEST(DirectionalFamily, BlockStepEqualsRowSteps) {
    expect_block_steps<PlusDm, 2>("PlusDm", 1);
    expect_block_steps<MinusDm, 2>("MinusDm", 101);
    expect_block_steps<PlusDi, 3>("PlusDi", 201);
    expect_block_steps<MinusDi, 3>("MinusDi", 301);
    expect_block_steps<Dx, 3>("Dx", 401);
    expect_block_steps<Adx, 3>("Adx", 501);
    expect_block_steps<Adxr, 3>("Adxr", 601);
}

// Blocks of several of the chunks Adxr rates its history in, after a long
// warm-up: short beside a long period's history (checked whole before) and
// long beside a short one (the state kept to be put back). A NaN in any
// chunk refuses the block untouched; a clean block gives the row steps.
TEST(Adxr, MultiChunkBlocksRefusedWholeOrTaken) {
    auto one = [](double v) { return std::array<double, 1>{v}; };
    const InputSeries<3> probe{{{101.0, 104.0, 103.0}, {99.0, 98.0, 100.0}, {100.0, 99.0, 101.0}}};
    constexpr std::size_t kLen = 9000, kWarm = 5000;
    for (std::uint64_t p : {std::uint64_t{14}, std::uint64_t{700}}) {
        SCOPED_TRACE("period " + std::to_string(p));
        const InputSeries<3> in = rough_bars(kLen, 700 + static_cast<unsigned>(p), false);
        trelvan::testing::expect_block_with_nan_refused<3, 1>([=] { return Adxr(p); }, one, in, kWarm, probe);
        Adxr run(p), rows(p);
        for (std::size_t i = 0; i < kWarm; ++i) {
            (void)run.next(in[0][i], in[1][i], in[2][i]);
            (void)rows.next(in[0][i], in[1][i], in[2][i]);
        }
        std::vector<double> out(kLen - kWarm);
        ASSERT_TRUE(run.next_run(in[0].data() + kWarm, in[1].data() + kWarm, in[2].data() + kWarm, out.data(),
                                 out.size()));
        for (std::size_t j = 0; j < out.size(); ++j) {
            const double want = rows.next(in[0][kWarm + j], in[1][kWarm + j], in[2][kWarm + j]);
            ASSERT_EQ(std::bit_cast<std::uint64_t>(out[j]), std::bit_cast<std::uint64_t>(want)) << j;
        }
    }
}

// A long flat stretch after movement (high = low = close: every true range
// 0): with period 1 the smoothed true range is 0 on every flat bar, so the
// directional lines stop yielding after their warm-up and yield again once
// the bars move; with periods 2 and 3 it sinks through the subnormals while
// the ADX is seeded. Block steps over it give the row steps.
TEST(DirectionalFamily, BlockStepsAcrossAFlatStretchAfterMovement) {
    auto one = [](double v) { return std::array<double, 1>{v}; };
    const InputSeries<3> probe{{{101.0, 104.0, 103.0}, {99.0, 98.0, 100.0}, {100.0, 99.0, 101.0}}};
    InputSeries<3> in = rough_bars(5000, 900, false);
    for (std::size_t i = 300; i < 1800; ++i) {
        for (auto& x : in) x[i] = 100.0;
    }
    Dx rows(1);
    std::size_t none = 0;
    for (std::size_t i = 0; i < 1800; ++i) none += std::isnan(rows.next(in[0][i], in[1][i], in[2][i])) ? 1 : 0;
    EXPECT_GT(none, 1000u);
    for (std::uint64_t p : {std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{3}}) {
        SCOPED_TRACE("period " + std::to_string(p));
        const unsigned seed = 900 + static_cast<unsigned>(p);
        trelvan::testing::expect_block_step_matches_rows<3, 1>([=] { return Adx(p); }, one, in, probe, seed);
        trelvan::testing::expect_block_step_matches_rows<3, 1>([=] { return Dx(p); }, one, in, probe, seed + 10);
        trelvan::testing::expect_block_step_matches_rows<3, 1>([=] { return PlusDi(p); }, one, in, probe, seed + 20);
        trelvan::testing::expect_block_step_matches_rows<3, 1>([=] { return Adxr(p); }, one, in, probe, seed + 30);
    }
}

namespace {

std::uint64_t bits_of(double v) { return std::bit_cast<std::uint64_t>(v); }
std::uint64_t bits_of(const std::optional<double>& v) { return v ? bits_of(*v) : 0x5a5a; }

// Every field of two ADX states, bit for bit.
::testing::AssertionResult same_adx_state(const Adx& a, const Adx& b) {
    const Dmi &x = a.dmi, &y = b.dmi;
    const bool same = x.prev_high.has_value() == y.prev_high.has_value() &&
                      bits_of(x.prev_high) == bits_of(y.prev_high) && bits_of(x.prev_low) == bits_of(y.prev_low) &&
                      bits_of(x.prev_close) == bits_of(y.prev_close) && x.count == y.count &&
                      bits_of(x.tr_sum) == bits_of(y.tr_sum) && bits_of(x.plus_dm_sum) == bits_of(y.plus_dm_sum) &&
                      bits_of(x.minus_dm_sum) == bits_of(y.minus_dm_sum) && x.warmed == y.warmed &&
                      bits_of(a.dx_sum) == bits_of(b.dx_sum) && a.dx_count == b.dx_count &&
                      bits_of(a.adx) == bits_of(b.adx) && a.seeded == b.seeded;
    if (same) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "states differ at count " << x.count << " / " << y.count << ": adx "
                                         << std::hexfloat << a.adx << " / " << b.adx << ", tr_sum " << x.tr_sum
                                         << " / " << y.tr_sum;
}

}  // namespace

// The ADX block step against its earlier form (every row through the full
// one-bar step, each division on its own) over random splits into blocks
// and single rows, both stepping the same kind of state: the same outputs
// and the same state after every call, bit for bit. The walks hold flat
// stretches, zeros, +-inf and far values (in the rough case throughout, so
// the sums turn NaN early) and a NaN input now and then, so some blocks are
// refused by both and then stepped row by row; a long flat stretch after
// movement takes the smoothed true range of the short periods down to 0
// after the seed; periods reach beyond the longest block.
TEST(Adx, BlockStepEqualsEarlierBlockStep) {
    struct Case {
        std::uint64_t period;
        bool rough;  // specials throughout, not only in the last rows
        bool flat;   // rows 300 .. 1800 one price
    } const cases[] = {{2, false, true},   {3, false, true},   {14, false, false}, {14, true, false},
                       {14, false, true},  {2, true, false},   {700, false, false}, {5000, false, false},
                       {0, false, false},  {1, false, true}};
    const bool before = use_fma_path(true);
    for (bool fused : {true, false}) {
        use_fma_path(fused);
        unsigned seed = 1100;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(fused ? "fma path" : "plain path") + ", period " + std::to_string(c.period) +
                         (c.rough ? ", rough" : "") + (c.flat ? ", flat stretch" : ""));
            constexpr std::size_t kLen = 14000;
            InputSeries<3> in = rough_bars(kLen, seed, false);
            if (c.rough) {
                in = InputSeries<3>{trelvan::testing::rough_series(kLen, seed, 101.0),
                                    trelvan::testing::rough_series(kLen, seed + 1, 99.0),
                                    trelvan::testing::rough_series(kLen, seed + 2, 100.0)};
            }
            if (c.flat) {
                for (std::size_t i = 300; i < 1800; ++i) {
                    for (auto& x : in) x[i] = 100.0;
                }
            }
            std::mt19937_64 rng(seed);
            seed += 7;
            for (std::size_t i = 0; i < kLen; ++i) {
                if (rng() % 1500 == 0) in[rng() % 3][i] = std::numeric_limits<double>::quiet_NaN();
            }
            Adx lib(c.period), ref(c.period);
            std::vector<double> got, want;
            std::size_t refused = 0, steady_nan = 0;
            for (std::size_t at = 0; at < kLen;) {
                std::size_t n = rng() % 3 == 0 ? rng() % 4 : rng() % 5 == 0 ? rng() % 3000 : rng() % 600;
                if (n > kLen - at) n = kLen - at;
                got.assign(n, 0.0);
                want.assign(n, 1.0);
                const bool seeded = lib.seeded;
                const bool a = lib.next_run(in[0].data() + at, in[1].data() + at, in[2].data() + at, got.data(), n);
                const bool b = reference_states::earlier_adx_run(ref, in[0].data() + at, in[1].data() + at,
                                                                 in[2].data() + at, want.data(), n);
                ASSERT_EQ(a, b) << "block at " << at << " of " << n;
                ASSERT_TRUE(same_adx_state(lib, ref)) << "block at " << at << " of " << n;
                for (std::size_t j = 0; j < n; ++j) {
                    if (!a) {
                        got[j] = lib.next(in[0][at + j], in[1][at + j], in[2][at + j]);
                        want[j] = reference_states::earlier_adx_step(ref, in[0][at + j], in[1][at + j], in[2][at + j]);
                    }
                    ASSERT_EQ(bits_of(got[j]), bits_of(want[j])) << "row " << at + j << (a ? " in a block" : "");
                    steady_nan += seeded && got[j] != got[j] ? 1 : 0;
                }
                ASSERT_TRUE(same_adx_state(lib, ref)) << "after the rows at " << at;
                refused += a ? 0 : 1;
                at += n;
            }
            EXPECT_GT(refused, 0u);
            if (c.period >= 2 && c.period < 5000 && !c.rough) {
                EXPECT_TRUE(lib.seeded);
            }
            if (c.flat && c.period == 2) {
                EXPECT_GT(steady_nan, 0u);  // the smoothed true range reached 0
            }
        }
    }
    use_fma_path(before);
}
