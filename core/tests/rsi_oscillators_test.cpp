/*
 * Checks the RSI-family oscillators against small reference structs written beside them, and
 * against hand-traced bars. Each reference keeps its own state and returns one value per call to
 * next, so expect_same_run can feed library and reference the same series and compare every
 * output. The remaining tests pin warm-up lengths, the Fisher-transform bound, lengths of zero and
 * of the largest size, and values held over flat input. OcPriceRsi takes a close and an open per
 * bar, so it is driven by hand, with each bar's open being the prior input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/src/indicators/my_rsi.hpp"
#include "core/src/indicators/rocket_rsi.hpp"
#include "core/src/indicators/rsi_oscillators.hpp"
#include "core/src/indicators/rsih.hpp"
#include "core/tests/cycle_reference.hpp"
#include "core/tests/filter_test_support.hpp"
#include "core/tests/test_support.hpp"

namespace trelvan {
namespace {

using testing::expect_same_run;
using testing::RefGrowing;
using testing::RefSuperSmoother;
using testing::RefUltimate;
using testing::run;
using testing::same;
using testing::transcription_inputs;

// Returned by OcRef during warm-up and for periods below 2.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---- transcriptions written from the description ----

struct RocketRsiRef {
    std::uint64_t n;
    RefGrowing prices;
    RefGrowing rsi_window;
    RefSuperSmoother ss;
    RocketRsiRef(std::uint64_t rsi_length, std::uint64_t smooth_length)
        : n(rsi_length), prices(rsi_length), rsi_window(rsi_length + 1), ss(smooth_length) {}
    // Gives 0.0 until prices holds n values. Each later bar's momentum goes through the super
    // smoother. Once rsi_window holds n+1 filtered values, cu and cd sum the rises and falls over
    // its n adjacent pairs.
    double next(double x) {
        prices.push(x);
        if (prices.v.size() < n) return 0.0;
        const double mom = x - prices.v[n - 1];
        const double filt = ss.next(mom);
        rsi_window.push(filt);
        double r = 0.0;
        if (rsi_window.v.size() >= n + 1) {
            double cu = 0, cd = 0;
            for (std::uint64_t k = 0; k < n; ++k) {
                const double d = rsi_window.v[k] - rsi_window.v[k + 1];
                if (d > 0) cu += d;
                if (d < 0) cd -= d;
            }
            // r stays in [-1, 1]; a window with no movement gives r = 0, and so an output of 0.
            r = cu + cd == 0.0 ? 0.0 : (cu - cd) / (cu + cd);
        }
        // Clamping to ±0.999 bounds the Fisher transform below at 0.5·ln(1999), about ±3.80,
        // instead of letting it reach infinity at ±1.
        if (-0.999 > r) r = -0.999;
        if (0.999 < r) r = 0.999;
        return 0.5 * std::log((1 + r) / (1 - r));
    }
};

struct RsihRef {
    std::uint64_t n;
    RefGrowing w;
    explicit RsihRef(std::uint64_t length) : n(length), w(length + 1) {}
    // Each pair is weighted by 1 − cos(2πj/(n+1)), which is largest in the middle of the window.
    // For n = 1 the single weight is 1 − cos(π) = 2. For n = 0 the loop is empty, so every bar
    // returns 0.0.
    double next(double x) {
        w.push(x);
        if (w.v.size() < n + 1) return 0.0;
        double cu = 0, cd = 0;
        for (std::uint64_t j = 1; j <= n; ++j) {
            const double weight = 1 - std::cos(6.283185307179586 * double(j) / double(n + 1));
            const double d = w.v[j - 1] - w.v[j];
            if (d > 0) cu += d * weight;
            if (d < 0) cd += std::fabs(d) * weight;
        }
        // A total movement near zero returns 0.0 rather than dividing.
        return std::fabs(cu + cd) > 1e-10 ? (cu - cd) / (cu + cd) : 0.0;
    }
};

struct MeanRef {
    std::deque<double> v;
    double sum = 0;
    // Mean of the last four inputs at most; earlier bars average fewer, e.g. inputs 2 then 4 give
    // 3.
    double next(double x) {
        v.push_back(x);
        sum += x;
        if (v.size() > 4) {
            sum -= v.front();
            v.pop_front();
        }
        return sum / double(v.size());
    }
};

struct UsiRef {
    std::optional<double> prev;
    MeanRef up, down;
    RefUltimate us1, us2;
    double last = 0;
    explicit UsiRef(std::uint64_t length) : us1(length), us2(length) {}
    // su and sd are the one-bar rise and fall. Both are 0 on the first bar and on unchanged bars.
    // Each is averaged over four bars and then smoothed by its own RefUltimate.
    double next(double x) {
        double su = 0, sd = 0;
        if (prev) {
            if (x > *prev) su = x - *prev;
            if (x < *prev) sd = *prev - x;
        }
        prev = x;
        const double usu = us1.next(up.next(su));
        const double usd = us2.next(down.next(sd));
        // The ratio is updated only while both smoothed moves and their sum are clearly nonzero.
        // Otherwise the last value is held, starting at 0.
        if (std::fabs(usd) > 1e-12 && std::fabs(usu) > 1e-12 && std::fabs(usu + usd) > 1e-10) {
            last = (usu - usd) / (usu + usd);
        }
        return last;
    }
};

struct OcRef {
    // A flag beside the value (not std::optional, which GCC 12 reports as
    // maybe uninitialized once this step is inlined).
    bool has_prev = false;
    double prev = 0.0;
    std::uint64_t p;
    double ag = 0, al = 0, gs = 0, ls = 0;
    std::uint64_t fill = 0;
    explicit OcRef(std::uint64_t period) : p(period) {}
    // Works on the midpoint of close and open; the first bar only stores it. The first p changes
    // are summed and then averaged. After that, each average is Wilder-smoothed as (new +
    // (p−1)·old)/p.
    double next(double c, double o) {
        if (p < 2) return kNaN;
        const double m = (c + o) * 0.5;
        if (!has_prev) {
            has_prev = true;
            prev = m;
            return kNaN;
        }
        const double ch = m - prev;
        prev = m;
        const double gain = ch > 0 ? ch : 0.0;
        const double loss = ch > 0 ? 0.0 : -ch;
        const double pd = double(p);
        if (fill < p) {
            fill += 1;
            gs += gain;
            ls += loss;
            // The first value therefore comes on the bar after p changes, e.g. bar 15 for p = 14.
            if (fill < p) return kNaN;
            ag = gs / pd;
            al = ls / pd;
        } else {
            ag = (gain + (pd - 1) * ag) / pd;
            al = (loss + (pd - 1) * al) / pd;
        }
        // With no losses the result is 100.
        return al == 0.0 ? 100.0 : 100 - 100 / (ag / al + 1);
    }
};

TEST(RsiOscillators, AgreeWithTranscriptions) {
    for (const auto& xs : transcription_inputs()) {
        for (std::uint64_t n : {1u, 2u, 8u, 14u}) {
            expect_same_run(RocketRsi(n, 10), RocketRsiRef(n, 10), xs);
            expect_same_run(Rsih(n), RsihRef(n), xs);
            expect_same_run(Usi(n), UsiRef(n), xs);
        }
        expect_same_run(Rsih(0), RsihRef(0), xs);
        for (std::uint64_t p : {0u, 1u, 2u, 14u}) {
            OcPriceRsi s(p);
            OcRef r(p);
            // Starts at 1 so that each bar's open is the previous input.
            for (std::size_t i = 1; i < xs.size(); ++i) {
                const double a = s.next(xs[i], xs[i - 1]);
                const double b = r.next(xs[i], xs[i - 1]);
                ASSERT_TRUE(same(a, b)) << "period " << p << " bar " << i;
            }
        }
    }
}

TEST(RocketRsi, WarmUpBoundsAndZeroLength) {
    const std::vector<double> xs = testing::random_walk(300, 3);
    const std::vector<double> out = run(RocketRsi(10, 8), xs);
    // 0.0 for rsi_length - 1 bars, then until the RSI window holds 11 values.
    for (std::size_t i = 0; i < 19; ++i) EXPECT_EQ(out[i], 0.0) << i;
    // The Fisher transform of the 0.999 clamp.
    const double bound = 0.5 * std::log(1.999 / 0.001);
    for (double v : out) EXPECT_LE(std::fabs(v), bound * (1 + 1e-15));
    // A steadily rising series saturates the ratio at the clamp.
    std::vector<double> rising(60);
    for (std::size_t i = 0; i < rising.size(); ++i) rising[i] = double(i * i);
    EXPECT_NEAR(run(RocketRsi(5, 3), rising).back(), bound, 1e-12);
    // rsi_length 0: NaN on every bar, nothing else happens.
    RocketRsi z(0, 10);
    for (double x : {1.0, 2.0, 3.0}) EXPECT_TRUE(std::isnan(z.next(x)));
    // A count of zero shows that a zero length never feeds the smoother.
    EXPECT_EQ(z.smoother.count, 0u);
    EXPECT_THROW(RocketRsi(std::numeric_limits<std::uint64_t>::max(), 3), std::length_error);
}

TEST(MyRsi, BalanceOfMoves) {
    MyRsi r(2);
    EXPECT_EQ(r.next(1.0), 0.0);
    EXPECT_EQ(r.next(3.0), 0.0);
    // Moves +2 and −1 give (up − down)/(up + down) = 1/3.
    EXPECT_EQ(r.next(2.0), (2.0 - 1.0) / 3.0);  // moves +2 and -1
    EXPECT_EQ(r.next(2.0), -1.0);               // moves -1 and 0
    EXPECT_EQ(r.next(2.0), 0.0);                // no move
}

TEST(Rsih, LengthOneUsesWeightTwo) {
    Rsih r(1);
    EXPECT_EQ(r.next(5.0), 0.0);
    // A single rise of 2 weighted by 2 gives cu only, so the ratio is 1.
    EXPECT_EQ(r.next(7.0), 1.0);
    EXPECT_EQ(r.weights, std::vector<double>{2.0});
    EXPECT_EQ(run(Rsih(0), {1.0, 2.0, 3.0}), (std::vector<double>{0.0, 0.0, 0.0}));
    EXPECT_THROW(Rsih(std::numeric_limits<std::uint64_t>::max()), std::length_error);
    // A huge length costs nothing until its window fills.
    Rsih big(testing::kLargePeriod);
    EXPECT_EQ(big.next(1.0), 0.0);
    // The weights stay empty until the window fills, so a huge length builds no weight table on
    // the first bar.
    EXPECT_TRUE(big.weights.empty());
}

TEST(Usi, FlatSeriesStaysZeroAndHoldsLastValue) {
    // Flat input makes every move zero, so the ratio never updates from 0.
    EXPECT_EQ(run(Usi(10), std::vector<double>(50, 3.0)), std::vector<double>(50, 0.0));
    Usi u(5);
    std::vector<double> xs = testing::random_walk(40, 9);
    double last = 0;
    for (double x : xs) last = u.next(x);
    // Flat from here: the smoothed moves decay but the value holds while
    // the ratio test passes, then stays where it was.
    for (int i = 0; i < 2000; ++i) last = u.next(xs.back());
    EXPECT_EQ(u.next(xs.back()), last);
}

TEST(OcPriceRsi, FirstValueOnBarAfterPeriod) {
    OcPriceRsi s(14);
    // Close at bar and open at bar − 0.5 move each midpoint up by 1, so there are no losses and
    // every value after warm-up is 100.
    for (int bar = 1; bar <= 14; ++bar) EXPECT_TRUE(std::isnan(s.next(bar, bar - 0.5))) << bar;
    EXPECT_EQ(s.next(15, 14.5), 100.0);
    for (int bar = 16; bar < 40; ++bar) EXPECT_EQ(s.next(bar, bar - 0.5), 100.0);
    for (std::uint64_t p : {0u, 1u}) {
        OcPriceRsi d(p);
        for (int bar = 1; bar < 20; ++bar) EXPECT_TRUE(std::isnan(d.next(bar, bar)));
        // Periods below 2 never store a midpoint.
        EXPECT_FALSE(d.previous.has_value());
    }
}

}  // namespace
}  // namespace trelvan
