#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "core/src/indicators/incremental/hilbert_ta.hpp"
#include "core/src/utils/convert.hpp"
#include "core/tests/block_step_support.hpp"
#include "core/tests/reference_states/hilbert_states.hpp"

using namespace trelvan;

namespace {
constexpr double kPi = 3.141592653589793;

std::vector<double> sine_series(std::size_t n, double period, double level = 100.0,
                                double amplitude = 5.0) {
    std::vector<double> xs;
    for (std::size_t i = 0; i < n; ++i)
        xs.push_back(level + amplitude * std::sin(2.0 * kPi * static_cast<double>(i) / period));
    return xs;
}

std::vector<double> mixed_series(std::size_t n) {
    std::vector<double> xs;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i);
        xs.push_back(50.0 + 0.05 * t + 3.0 * std::sin(t / 4.0) + std::cos(t / 1.7));
    }
    return xs;
}
}  // namespace

TEST(PriceSmoother, WeightedFourThreeTwoOne) {
    std::vector<double> history;
    PriceSmoother sm(0);
    std::vector<std::optional<double>> out;
    for (double p : {1.0, 2.0, 4.0, 8.0, 16.0, 3.0}) {
        history.push_back(p);
        out.push_back(sm.next(history));
    }
    EXPECT_FALSE(out[0] || out[1] || out[2]);  // the third price only starts the sums
    ASSERT_TRUE(out[3] && out[4] && out[5]);
    EXPECT_DOUBLE_EQ(*out[3], (1.0 + 2 * 2.0 + 3 * 4.0 + 4 * 8.0) / 10.0);
    EXPECT_DOUBLE_EQ(*out[4], (2.0 + 2 * 4.0 + 3 * 8.0 + 4 * 16.0) / 10.0);
    EXPECT_DOUBLE_EQ(*out[5], (4.0 + 2 * 8.0 + 3 * 16.0 + 4 * 3.0) / 10.0);
}

TEST(PriceSmoother, WarmupDelaysFirstValue) {
    for (auto [warmup, first_t] : {std::pair<int, std::size_t>{9, 12}, {34, 37}}) {
        std::vector<double> history;
        PriceSmoother sm(static_cast<std::uint8_t>(warmup));
        std::size_t first = 0;
        for (std::size_t t = 0; t < 60 && first == 0; ++t) {
            history.push_back(static_cast<double>(t));
            if (sm.next(history)) first = t;
        }
        EXPECT_EQ(first, first_t);
    }
}

TEST(HilbertCore, FirstStepLiftsPeriodFromZero) {
    HilbertCore core;
    core.step(0, 10.0, core.adjustment());
    core.update_period();
    // No phase information yet: the change is the clamp floor of 6.
    EXPECT_EQ(core.period, 0.2 * 6.0);
    EXPECT_EQ(core.smoothed_period, 0.33 * (0.2 * 6.0));
}

TEST(HilbertCore, StageUsesRingOfItsParityOnly) {
    // An even step and an odd step at the same slot leave two separate rings.
    HilbertCore core;
    core.step(0, 1.0, 1.0);
    EXPECT_EQ(core.slot, 1u);
    EXPECT_EQ(core.detrender.even.ring[0], 0.0962 * 1.0);
    core.step(1, 2.0, 1.0);
    EXPECT_EQ(core.slot, 1u);  // odd steps keep the slot
    EXPECT_EQ(core.detrender.odd.ring[1], 0.0962 * 2.0);
    EXPECT_EQ(core.detrender.even.ring[1], 0.0);
    core.step(2, 3.0, 1.0);
    core.step(4, 3.0, 1.0);
    EXPECT_EQ(core.slot, 0u);  // wraps after 3
}

TEST(HtFamily, FirstOutputsOnBars33And64) {
    const auto xs = mixed_series(80);
    HtDcPeriod per;
    HtPhasor pha;
    HtDcPhase ph;
    HtSine sn;
    HtTrendline tl;
    HtTrendMode tm;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const std::size_t bar = i + 1;
        const double p = per.next(xs[i]);
        const HtPhasorOutput q = pha.next(xs[i]);
        EXPECT_EQ(std::isnan(p), bar < 33) << bar;
        EXPECT_EQ(std::isnan(q.in_phase), bar < 33) << bar;
        EXPECT_EQ(std::isnan(q.quadrature), bar < 33) << bar;
        const double d = ph.next(xs[i]);
        const HtSineOutput s = sn.next(xs[i]);
        const double t = tl.next(xs[i]);
        const double m = tm.next(xs[i]);
        EXPECT_EQ(std::isnan(d), bar < 64) << bar;
        EXPECT_EQ(std::isnan(s.sine), bar < 64) << bar;
        EXPECT_EQ(std::isnan(s.leadsine), bar < 64) << bar;
        EXPECT_EQ(std::isnan(t), bar < 64) << bar;
        EXPECT_EQ(std::isnan(m), bar < 64) << bar;
        if (bar >= 64) {
            EXPECT_TRUE(m == 0.0 || m == 1.0);
        }
    }
    // The phase shape has been stepping since bar 38.
    EXPECT_EQ(ph.history.size(), 80u);
    EXPECT_EQ(ph.smooth_index, (80u - 37u) % 50u);
}

TEST(HtFamily, SineOfPeriod20GivesDominantCycleNear20) {
    const auto xs = sine_series(400, 20.0);
    HtDcPeriod per;
    HtDcPhase ph;
    HtSine sn;
    double last = 0.0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        last = per.next(xs[i]);
        const double d = ph.next(xs[i]);
        const HtSineOutput s = sn.next(xs[i]);
        if (i >= 200) {
            EXPECT_NEAR(last, 20.0, 1.0) << i;
            EXPECT_NEAR(ph.core.smoothed_period, 20.0, 1.0) << i;
            EXPECT_GT(d, -45.0);
            EXPECT_LE(d, 315.0);
            EXPECT_DOUBLE_EQ(s.sine, std::sin(d * 0.017453292519943295));
            EXPECT_DOUBLE_EQ(s.leadsine, std::sin((d + 45.0) * 0.017453292519943295));
        }
    }
}

TEST(HtFamily, PhasorAndPeriodShareOneState) {
    const auto xs = mixed_series(120);
    HtDcPeriod per;
    HtPhasor pha;
    for (double x : xs) {
        const double p = per.next(x);
        pha.next(x);
        if (!std::isnan(p)) {
            EXPECT_EQ(p, pha.state.core.smoothed_period);
        }
    }
}

TEST(HtFamily, SmoothedPeriodStaysWithinClamp) {
    // A noisy walk with jumps pushes the raw period estimate to both ends.
    HtDcPeriod per;
    HtDcPhase ph;
    std::uint64_t seed = 12345;
    double x = 100.0;
    for (int i = 0; i < 3000; ++i) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        x += static_cast<double>(static_cast<std::int64_t>(seed >> 33) % 2001 - 1000) / 100.0;
        per.next(x);
        ph.next(x);
        EXPECT_LE(per.core.smoothed_period, 50.0);
        EXPECT_LE(per.core.period, 50.0);
        EXPECT_LE(ph.core.smoothed_period, 50.0);
    }
}

TEST(HtTrendline, ConstantSeriesGivesTheConstant) {
    HtTrendline tl;
    for (int i = 0; i < 100; ++i) {
        const double v = tl.next(10.0);
        if (i >= 63) {
            EXPECT_EQ(v, 10.0) << i;
        }
    }
}

TEST(HtTrendMode, FarFromTrendlineMeansTrend) {
    // A steadily rising series keeps the smoothed price away from the
    // lagging trendline; whenever it is 1.5 % or more away the mode is 1.
    HtTrendMode tm;
    double x = 100.0;
    int checked = 0;
    for (int i = 0; i < 300; ++i) {
        x *= (i % 40 < 20) ? 1.01 : 0.995;
        const double m = tm.next(x);
        if (i < 63) continue;
        const auto& st = tm.state;
        if (std::fabs((st.smoothed - st.trendline) / st.trendline) >= 0.015) {
            EXPECT_EQ(m, 1.0) << i;
            ++checked;
        }
    }
    EXPECT_GT(checked, 0);
}

TEST(HtTrendMode, PureCycleIsMostlyCycleMode) {
    // Amplitude 1 around 100 keeps the price within 1.5 % of the trendline.
    HtTrendMode tm;
    const auto xs = sine_series(600, 20.0, 100.0, 1.0);
    int zeros = 0;
    int counted = 0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const double m = tm.next(xs[i]);
        if (i >= 200) {
            ++counted;
            if (m == 0.0) ++zeros;
        }
    }
    EXPECT_GT(zeros, counted * 3 / 4);
}

TEST(HtFamily, NanPricePoisonsForGood) {
    const auto xs = mixed_series(150);
    HtDcPeriod per;
    HtPhasor pha;
    HtDcPhase ph;
    HtSine sn;
    HtTrendline tl;
    HtTrendMode tm;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const double x = (i == 70) ? NAN : xs[i];
        const double p = per.next(x);
        const HtPhasorOutput q = pha.next(x);
        const double d = ph.next(x);
        const HtSineOutput s = sn.next(x);
        const double t = tl.next(x);
        const double m = tm.next(x);
        if (i >= 75) {
            EXPECT_TRUE(std::isnan(p));
            EXPECT_TRUE(std::isnan(q.in_phase) && std::isnan(q.quadrature));
            EXPECT_TRUE(std::isnan(d));
            EXPECT_TRUE(std::isnan(s.sine) && std::isnan(s.leadsine));
            // The cycle length truncates to 0, so the trendline averages
            // decay to 0.0 rather than turning NaN.
            EXPECT_EQ(t, 0.0);
            EXPECT_EQ(m, 1.0);
        }
    }
}

TEST(HtFamily, HistoryKeepsEveryPrice) {
    HtDcPeriod per;
    HtTrendMode tm;
    for (int i = 0; i < 1000; ++i) {
        per.next(static_cast<double>(i));
        tm.next(static_cast<double>(i));
    }
    EXPECT_EQ(per.history.size(), 1000u);
    EXPECT_EQ(tm.state.history.size(), 1000u);
    EXPECT_EQ(per.history[999], 999.0);
}

TEST(HtFamily, InfiniteInputsDoNotCrash) {
    HtDcPhase ph;
    HtTrendMode tm;
    for (int i = 0; i < 120; ++i) {
        const double x = (i % 7 == 3) ? INFINITY : (i % 11 == 5 ? -INFINITY : 1.0 * i);
        ph.next(x);
        tm.next(x);
    }
    SUCCEED();
}

TEST(HtFamily, PinnedValuesOnFixedSeries) {
    // Values from an independent step-by-step evaluation of the same series.
    struct Row {
        std::size_t bar;
        double period, in_phase, quadrature, phase, sine, leadsine, trendline, trend;
    };
    const Row rows[] = {
        {33, 0x1.f4b1bbd799eeap+3, 0x1.12b2a6b86b918p+0, 0x1.29b3021b5d72bp+0, NAN, NAN, NAN, NAN,
         NAN},
        {64, 0x1.724636f090970p+4, -0x1.17fa13c791ee2p+0, -0x1.5695f9a99cf31p+1,
         0x1.935b1a8e00224p+7, -0x1.7a41189265997p-2, -0x1.d62aa190705a4p-1, 0x1.a601690e276b0p+5,
         1.0},
        {100, 0x1.8752b11e749f3p+4, -0x1.f267efb712b26p-3, 0x1.417536815693bp+2,
         -0x1.8beb1cffd59e0p+3, -0x1.b6d0edb2a8ff5p-3, 0x1.140ed9bed75b5p-1, 0x1.b2e7e4638c705p+5,
         0.0},
    };
    const auto xs = mixed_series(100);
    HtDcPeriod per;
    HtPhasor pha;
    HtDcPhase ph;
    HtSine sn;
    HtTrendline tl;
    HtTrendMode tm;
    std::size_t next_row = 0;
    auto same = [](double got, double want) {
        return std::isnan(want) ? std::isnan(got) : got == want;
    };
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const double p = per.next(xs[i]);
        const HtPhasorOutput q = pha.next(xs[i]);
        const double d = ph.next(xs[i]);
        const HtSineOutput s = sn.next(xs[i]);
        const double t = tl.next(xs[i]);
        const double m = tm.next(xs[i]);
        if (next_row < std::size(rows) && rows[next_row].bar == i + 1) {
            const Row& r = rows[next_row++];
            EXPECT_TRUE(same(p, r.period)) << r.bar << " " << p;
            EXPECT_TRUE(same(q.in_phase, r.in_phase)) << r.bar;
            EXPECT_TRUE(same(q.quadrature, r.quadrature)) << r.bar;
            EXPECT_TRUE(same(d, r.phase)) << r.bar << " " << d;
            EXPECT_TRUE(same(s.sine, r.sine)) << r.bar;
            EXPECT_TRUE(same(s.leadsine, r.leadsine)) << r.bar;
            EXPECT_TRUE(same(t, r.trendline)) << r.bar;
            EXPECT_TRUE(same(m, r.trend)) << r.bar;
        }
    }
    EXPECT_EQ(next_row, std::size(rows));
}

namespace {
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof(double)) == 0; }

// Price series whose cycle length sweeps from short to long and back, so
// that the dominant-cycle period visits most lengths between 6 and 50.
std::vector<double> sweep_series(std::size_t n) {
    std::vector<double> xs;
    double phase = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double u = static_cast<double>(i % 1600) / 1600.0;
        const double cycle = 5.0 + 50.0 * (u < 0.5 ? 2.0 * u : 2.0 - 2.0 * u);
        phase += 6.283185307179586 / cycle;
        xs.push_back(100.0 + 4.0 * std::sin(phase) + 0.3 * std::cos(static_cast<double>(i) * 0.37));
    }
    return xs;
}
}  // namespace

// The phase is the arctangent of the two Fourier sums over the last n
// smoothed prices, with sin and cos of i * 2pi / n evaluated per term. This
// recomputes every step's phase with direct sin/cos calls from the state and
// requires the very same bits.
TEST(HtDcPhase, PhaseSumMatchesDirectSinCos) {
    const auto xs = sweep_series(6400);
    HtDcPhase st;
    std::set<std::int32_t> lengths;
    for (double x : xs) {
        const double old = st.dc_phase;
        if (!st.step(x)) continue;
        const double sp = st.core.smoothed_period;
        const std::int32_t n = saturating_i32(sp + 0.5);
        // The step has already moved past the slot it wrote this bar.
        std::uint64_t k = (st.smooth_index + 49) % 50;
        double real = 0.0;
        double imag = 0.0;
        for (std::int32_t i = 0; i < n; ++i) {
            const double a = static_cast<double>(i) * 6.283185307179586 / static_cast<double>(n);
            real += std::sin(a) * st.smooth_prices[k];
            imag += std::cos(a) * st.smooth_prices[k];
            k = (k == 0) ? 49 : k - 1;
        }
        double ph;
        if (n > 0 && imag != 0.0 && !std::isnan(imag)) {
            ph = std::atan(real / imag) * 57.29577951308232 + 90.0 + 360.0 / sp;
            if (imag < 0.0) ph += 180.0;
        } else {
            double o = old;
            if (n > 0 && std::fabs(imag) <= 0.01) {
                if (real < 0.0) o -= 90.0;
                if (real > 0.0) o += 90.0;
            }
            ph = o + 90.0 + 360.0 / sp;
        }
        if (ph > 315.0) ph -= 360.0;
        ASSERT_TRUE(same_bits(st.dc_phase, ph)) << "n " << n << " at bar " << st.history.size();
        lengths.insert(n);
    }
    // Most cycle lengths of the clamp range were exercised.
    EXPECT_GE(lengths.size(), 30u);
}

// After an infinite price the smoothed period turns NaN, the cycle length
// truncates to 0 and the trendline average of that step is 0: the trendline
// runs out through its last three averages and then stays exactly 0.0.
TEST(HtTrendline, InfinitePriceDecaysTrendlineToZero) {
    HtTrendline tl;
    HtTrendMode tm;
    std::vector<double> out;
    for (int i = 0; i < 120; ++i) {
        const double x = (i == 80) ? INFINITY : 50.0 + 0.1 * i + std::sin(i * 0.4);
        out.push_back(tl.next(x));
        const double m = tm.next(x);
        if (i >= 84) {
            EXPECT_TRUE(std::isnan(tl.state.core.smoothed_period));
            EXPECT_EQ(m, 1.0) << i;
        }
    }
    for (int i = 84; i < 120; ++i) EXPECT_EQ(out[static_cast<std::size_t>(i)], 0.0) << i;
}

namespace {

namespace ref = trelvan::reference_states::hilbert;
using trelvan::testing::InputSeries;

std::uint64_t bits_of(double v) {
    std::uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

// A seeded walk with flat stretches, zeros, signed zeros and subnormals;
// `far` keeps the infinities and near-overflow values of rough_series (the
// first of them makes every later value NaN), otherwise they become the walk.
std::vector<double> walk_series(std::size_t n, unsigned seed, bool far) {
    std::vector<double> xs = trelvan::testing::rough_series(n, seed);
    double last = 100.0;
    for (double& x : xs) {
        if (!far && (std::isinf(x) || std::fabs(x) > 1e300)) x = last;
        last = x;
    }
    return xs;
}

// The six outputs of one bar as one line of doubles (the order of the
// states' own next results).
template <class Period, class Phasor, class Phase, class Sine, class Trendline, class TrendMode>
struct Family {
    Period per;
    Phasor pha;
    Phase ph;
    Sine sn;
    Trendline tl;
    TrendMode tm;
    std::array<double, 8> next(double x) {
        const auto q = pha.next(x);
        const auto s = sn.next(x);
        return {per.next(x), q.in_phase, q.quadrature, ph.next(x), s.sine, s.leadsine, tl.next(x), tm.next(x)};
    }
};

std::array<double, 1> one_line(double v) { return {v}; }
std::array<double, 2> phasor_lines(const HtPhasorOutput& o) { return {o.in_phase, o.quadrature}; }
std::array<double, 2> sine_lines(const HtSineOutput& o) { return {o.sine, o.leadsine}; }

}  // namespace

// The states give, bar for bar and bit for bit, what their earlier forms
// gave, on long walks with and without infinities, with a NaN, and on a
// clean cycle.
TEST(HtFamily, SameBitsAsEarlierForms) {
    std::vector<std::vector<double>> cases{walk_series(30000, 71, false), walk_series(6000, 72, true),
                                           walk_series(5000, 73, false), sine_series(4000, 17.0)};
    cases[2][3000] = std::nan("");
    for (std::size_t c = 0; c < cases.size(); ++c) {
        Family<HtDcPeriod, HtPhasor, HtDcPhase, HtSine, HtTrendline, HtTrendMode> now;
        Family<ref::HtDcPeriod, ref::HtPhasor, ref::HtDcPhase, ref::HtSine, ref::HtTrendline, ref::HtTrendMode> was;
        for (std::size_t i = 0; i < cases[c].size(); ++i) {
            const auto a = now.next(cases[c][i]);
            const auto b = was.next(cases[c][i]);
            for (std::size_t j = 0; j < a.size(); ++j) {
                ASSERT_EQ(bits_of(a[j]), bits_of(b[j])) << "case " << c << " bar " << i << " output " << j;
            }
        }
    }
}

// The trendline steps without the phase: over long walks, then a NaN row
// (refused by the block step, taken row by row as the plug-ins take it) or
// a stretch with infinities of both signs and far values (either leaves
// every later value NaN, so each comes last), taken in blocks of random
// lengths and row by row, it gives bar for bar what the full step of the
// earlier form gives.
TEST(HtTrendline, BlocksAndRowsGiveTheFullStepsTrendline) {
    for (unsigned seed : {81u, 82u, 83u, 84u}) {
        std::vector<double> xs = walk_series(40000, seed, false);
        if (seed % 2 == 0) {
            const std::vector<double> far = walk_series(4000, seed + 10, true);
            xs.insert(xs.end(), far.begin(), far.end());
        } else {
            xs[39000] = std::nan("");
        }
        std::mt19937_64 rng(seed);
        HtTrendline by_block;
        HtTrendline by_row;
        ref::HtTrendline was;
        std::vector<double> out(xs.size());
        std::size_t at = 0;
        while (at < xs.size()) {
            std::size_t n = rng() % 3000;
            if (n > xs.size() - at) n = xs.size() - at;
            if (!by_block.next_run(xs.data() + at, out.data() + at, n)) {
                for (std::size_t i = at; i < at + n; ++i) out[i] = by_block.next(xs[i]);
            }
            at += n;
        }
        for (std::size_t i = 0; i < xs.size(); ++i) {
            const double want = was.next(xs[i]);
            ASSERT_EQ(bits_of(out[i]), bits_of(want)) << "seed " << seed << " bar " << i;
            ASSERT_EQ(bits_of(by_row.next(xs[i])), bits_of(want)) << "seed " << seed << " bar " << i;
        }
    }
}

// Block steps over random splits equal row steps for every state of the
// family, across the warm-up and far beyond it; a block with a NaN is
// refused and leaves the state as it was; the price history is the same.
TEST(HtFamily, BlockStepEqualsRowSteps) {
    using trelvan::testing::expect_block_step_matches_rows;
    using trelvan::testing::expect_block_with_nan_refused;
    const InputSeries<1> probe{{{101.0, 99.5, 0.0, 100.25, 102.0, 98.0}}};
    unsigned seed = 40;
    for (const bool far : {false, true}) {
        for (std::size_t len : {std::size_t{20}, std::size_t{70}, std::size_t{9000}}) {
            const InputSeries<1> in{walk_series(len, seed++, far)};
            for (std::size_t warm : {std::size_t{0}, std::size_t{40}, std::size_t{64}}) {
                if (warm >= len) continue;
                expect_block_with_nan_refused<1, 1>([] { return HtDcPeriod(); }, one_line, in, warm, probe);
                expect_block_with_nan_refused<1, 2>([] { return HtPhasor(); }, phasor_lines, in, warm, probe);
                expect_block_with_nan_refused<1, 1>([] { return HtDcPhase(); }, one_line, in, warm, probe);
                expect_block_with_nan_refused<1, 2>([] { return HtSine(); }, sine_lines, in, warm, probe);
                expect_block_with_nan_refused<1, 1>([] { return HtTrendline(); }, one_line, in, warm, probe);
                expect_block_with_nan_refused<1, 1>([] { return HtTrendMode(); }, one_line, in, warm, probe);
            }
            for (unsigned split = 0; split < 3; ++split) {
                expect_block_step_matches_rows<1, 1>([] { return HtDcPeriod(); }, one_line, in, probe, seed + split);
                expect_block_step_matches_rows<1, 2>([] { return HtPhasor(); }, phasor_lines, in, probe, seed + split);
                expect_block_step_matches_rows<1, 1>([] { return HtDcPhase(); }, one_line, in, probe, seed + split);
                expect_block_step_matches_rows<1, 2>([] { return HtSine(); }, sine_lines, in, probe, seed + split);
                expect_block_step_matches_rows<1, 1>([] { return HtTrendline(); }, one_line, in, probe, seed + split);
                expect_block_step_matches_rows<1, 1>([] { return HtTrendMode(); }, one_line, in, probe, seed + split);
            }
        }
    }
    // States a NaN row already reached (every later value NaN, the trend mode 1.0).
    const InputSeries<1> in{walk_series(500, 7, false)};
    auto poisoned = [](auto s) {
        for (const double x : {100.0, 101.0, 99.0, 98.5, std::nan(""), 100.0}) s.next(x);
        return s;
    };
    expect_block_step_matches_rows<1, 1>([&] { return poisoned(HtDcPeriod()); }, one_line, in, probe, 5);
    expect_block_step_matches_rows<1, 1>([&] { return poisoned(HtTrendMode()); }, one_line, in, probe, 6);

    // The whole series as one block keeps every price, as row steps do.
    const std::vector<double> xs = walk_series(3000, 9, false);
    HtTrendMode by_run;
    HtDcPeriod per_run;
    std::vector<double> out(xs.size());
    ASSERT_TRUE(by_run.next_run(xs.data(), out.data(), xs.size()));
    ASSERT_TRUE(per_run.next_run(xs.data(), out.data(), xs.size()));
    EXPECT_EQ(by_run.state.history, xs);
    EXPECT_EQ(per_run.history, xs);
    ASSERT_TRUE(by_run.state.smoother.prices.has_value());
    EXPECT_EQ(*by_run.state.smoother.prices, xs);
}

// Blocks longer than the chunks the period shape takes its rows in (from a
// fresh state, so rows go one by one first, and from a warm one) give what
// row steps give and keep every price.
TEST(HtFamily, LongBlocksEqualRowSteps) {
    const std::vector<double> xs = walk_series(20000, 11, false);
    for (const std::size_t warm : {std::size_t{0}, std::size_t{100}}) {
        HtPhasor by_run, by_row;
        HtDcPeriod per_run, per_row;
        std::vector<double> in_phase(xs.size()), quadrature(xs.size()), period(xs.size());
        for (std::size_t i = 0; i < warm; ++i) {
            by_run.next(xs[i]);
            per_run.next(xs[i]);
        }
        const std::size_t n = xs.size() - warm;
        ASSERT_TRUE(by_run.next_run(xs.data() + warm, in_phase.data() + warm, quadrature.data() + warm, n));
        ASSERT_TRUE(per_run.next_run(xs.data() + warm, period.data() + warm, n));
        for (std::size_t i = 0; i < xs.size(); ++i) {
            const HtPhasorOutput want = by_row.next(xs[i]);
            const double want_period = per_row.next(xs[i]);
            if (i < warm) continue;
            ASSERT_EQ(std::bit_cast<std::uint64_t>(in_phase[i]), std::bit_cast<std::uint64_t>(want.in_phase)) << i;
            ASSERT_EQ(std::bit_cast<std::uint64_t>(quadrature[i]), std::bit_cast<std::uint64_t>(want.quadrature)) << i;
            ASSERT_EQ(std::bit_cast<std::uint64_t>(period[i]), std::bit_cast<std::uint64_t>(want_period)) << i;
        }
        EXPECT_EQ(by_run.state.history, xs);
        EXPECT_EQ(*per_run.smoother.prices, *per_row.smoother.prices);
    }
}
