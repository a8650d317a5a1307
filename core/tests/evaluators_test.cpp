/*
 * Checks the trade evaluators and the volume profile against fixed expected numbers and against
 * reference transcriptions kept in this file. SystemEvaluator takes per-trade results one at a
 * time, and as_list flattens its seven statistics so whole evaluations compare as one vector.
 * RobustnessEvaluator collects test results and is scored on demand; sort_descending_keeping_nan
 * is checked separately against a stable sort done segment by segment between NaNs. VolumeProfile
 * is stepped with price and volume pairs and must match VolumeProfileRef on the shared
 * transcription inputs, including NaN results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <random>
#include <vector>

#include "core/src/indicators/trade_evaluators.hpp"
#include "core/src/indicators/volume_profile.hpp"
#include "core/tests/filter_test_support.hpp"
#include "core/tests/test_support.hpp"

namespace trelvan {
namespace {

using testing::same;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Largest finite double; the reference starts its high and low scans from minus and plus this
// value.
constexpr double kMax = 1.7976931348623157e308;

// Fixed field order; index 6 is the consecutive-losers figure and index 5 the weighted average
// trade.
std::vector<double> as_list(const SystemEvaluation& e) {
    return {e.average_win_loss_ratio, e.average_trade,          e.profit_factor,
            e.percent_winners,        e.breakeven_profit_factor, e.weighted_average_trade,
            e.theoretical_consecutive_losers};
}

TEST(SystemEvaluator, RunningStatistics) {
    SystemEvaluator s;
    EXPECT_EQ(as_list(s.next(0.0)), std::vector<double>(7, 0.0));
    // One win of 10 and no losses: profit factor takes the 100 cap, winners are 1.0, ratio and
    // weighted trade are 0, and the losers figure is 0 because every trade won.
    EXPECT_EQ(as_list(s.next(10)), (std::vector<double>{0, 10, 100, 1, 0, 0, 0}));
    const std::vector<double> second = as_list(s.next(-5));
    // Win 10 then loss 5: ratio 10/5 = 2, average trade 5/2 = 2.5, winners 0.5, breakeven
    // (1-0.5)/0.5 = 1, weighted 2.5*2 = 5, and the last field is log(0.0027)/log(0.5).
    EXPECT_EQ(second, (std::vector<double>{2, 2.5, 2, 0.5, 1, 5, -5.914503505971854 / std::log(0.5)}));
    EXPECT_NEAR(second[6], 8.53282487738598, 1e-13);
    // Zero and NaN results count as neither win nor loss, so the statistics repeat unchanged.
    EXPECT_EQ(as_list(s.next(0)), second);
    EXPECT_EQ(as_list(s.next(kNaN)), second);
    SystemEvaluator t;
    t.next(100);
    t.next(-50);
    // The closing zero adds no trade; the statistics are those of 100 and -50, which differ from
    // 10 and -5 only in the scaled average and weighted trade.
    const SystemEvaluation e = t.next(0);
    EXPECT_EQ(t.wins, 1u);
    EXPECT_EQ(t.losses, 1u);
    EXPECT_EQ(as_list(e), (std::vector<double>{2, 25, 2, 0.5, 1, 50, -5.914503505971854 / std::log(0.5)}));
}

TEST(SystemEvaluator, LossesOnlyGiveInfiniteLosers) {
    SystemEvaluator s;
    SystemEvaluation e{};
    for (double r : {-1.0, -3.0, -2.0}) e = s.next(r);
    // With no winners the losers figure is +inf, since log(1 - 0) would be a zero divisor.
    EXPECT_EQ(e.theoretical_consecutive_losers, kInf);
    EXPECT_EQ(e.breakeven_profit_factor, 100.0);
    EXPECT_EQ(e.percent_winners, 0.0);
    EXPECT_EQ(e.profit_factor, 0.0);
    EXPECT_EQ(e.average_trade, -2.0);
    EXPECT_EQ(e.average_win_loss_ratio, 0.0);
}

// Written from the description, with losses only giving +inf.
std::vector<double> system_ref(double& gp, double& gl, double& w, double& l, double r) {
    // Updates the running totals in place and rebuilds all seven values from them; zero and NaN
    // results fail both comparisons and change nothing.
    if (r > 0) gp += r, w += 1;
    if (r < 0) gl += std::fabs(r), l += 1;
    if (w + l == 0) return std::vector<double>(7, 0.0);
    const double n = w + l;
    const double pf = gl > 0 ? gp / gl : (gp > 0 ? 100.0 : 0.0);
    const double aw = w > 0 ? gp / w : 0.0, al = l > 0 ? gl / l : 0.0;
    const double pw = w / n, at = (gp - gl) / n, ratio = al > 0 ? aw / al : 0.0;
    const double be = pw > 0 ? (1 - pw) / pw : 100.0;
    // Losers figure: 0 when every trade won, +inf when none did, otherwise log(0.0027) over the
    // log of the loss share.
    const double tcl = pw < 1 ? (pw == 0 ? kInf : std::log(0.0027) / std::log(1 - pw)) : 0.0;
    return {ratio, at, pf, pw, be, at * ratio, tcl};
}

TEST(SystemEvaluator, AgreesWithTranscription) {
    // Pins the constant used in the expected values of the running-statistics test.
    EXPECT_EQ(std::log(0.0027), -5.914503505971854);
    for (const auto& xs : testing::transcription_inputs()) {
        SystemEvaluator s;
        double gp = 0, gl = 0, w = 0, l = 0;
        for (std::size_t i = 1; i < xs.size(); ++i) {
            // Each result is the step between consecutive inputs, so NaN or infinite inputs give
            // NaN or infinite results.
            const double r = xs[i] - xs[i - 1];
            const std::vector<double> a = as_list(s.next(r));
            const std::vector<double> b = system_ref(gp, gl, w, l, r);
            // Stops at the first mismatch and names the bar and the field index.
            for (std::size_t k = 0; k < 7; ++k) ASSERT_TRUE(same(a[k], b[k])) << "bar " << i << " field " << k;
        }
    }
}

// Feeds the values in order to a fresh evaluator and scores once.
double score_of(const std::vector<double>& v) {
    RobustnessEvaluator r;
    for (double x : v) r.add_test_result(x);
    return r.calculate_score();
}

TEST(RobustnessEvaluator, Scores) {
    EXPECT_EQ(score_of({}), 0.0);
    // Each expected score here equals the value at index size/2 of the descending order divided by
    // the largest: 10,8,5,2 gives 5/10, and 4,1 below gives 1/4.
    EXPECT_EQ(score_of({10, 5, 8, 2}), 0.5);
    EXPECT_EQ(score_of({7}), 1.0);
    // A best result of zero or below scores 0.
    EXPECT_EQ(score_of({0, -1, -3}), 0.0);
    EXPECT_EQ(score_of({-2}), 0.0);
    EXPECT_EQ(score_of({kNaN, 5, 3}), 0.0);  // a NaN first stays first: no positive best
    RobustnessEvaluator r;
    r.add_test_result(4);
    r.add_test_result(1);
    EXPECT_EQ(r.calculate_score(), 0.25);
    // Scoring twice gives the same value, and the stored results keep insertion order afterwards.
    EXPECT_EQ(r.calculate_score(), 0.25);
    EXPECT_EQ(r.results, (std::vector<double>{4, 1}));  // left in place
    r.add_test_result(2);
    // 4,1,2 in descending order is 4,2,1; index 1 gives 2/4.
    EXPECT_EQ(r.calculate_score(), 0.5);
}

// The order the evaluator documents: each NaN keeps its position and the
// values between NaNs are sorted descending, stably.
std::vector<double> segment_sorted(std::vector<double> v) {
    // Walks runs of non-NaN values; the > comparison treats -0.0 and 0.0 as equal, so stable_sort
    // keeps their input order.
    std::size_t start = 0;
    while (start < v.size()) {
        std::size_t end = start;
        while (end < v.size() && !std::isnan(v[end])) ++end;
        std::stable_sort(v.begin() + long(start), v.begin() + long(end), [](double a, double b) { return a > b; });
        // Skips the NaN that ended the run; when the run reached the end, start passes size and
        // the loop stops.
        start = end + 1;
    }
    return v;
}

TEST(RobustnessEvaluator, SortKeepsNanPositionsAtEverySize) {
    std::mt19937_64 rng(11);
    std::uniform_int_distribution<int> value(-20, 20);
    std::uniform_int_distribution<int> pick(0, 9);
    // Sizes include 19, 20 and 21 around the 20-result mark named in the last block of this test.
    for (std::size_t n : {0u, 1u, 2u, 5u, 19u, 20u, 21u, 33u, 64u, 257u}) {
        for (int trial = 0; trial < 20; ++trial) {
            std::vector<double> v(n);
            for (double& x : v) {
                const int p = pick(rng);
                // One pick in ten is NaN, one is an infinity of either sign, the rest are halves
                // in [-10, 10]; pick 2 draws a value and is then overwritten with -0.0.
                x = p == 0 ? kNaN : (p == 1 ? (value(rng) > 0 ? kInf : -kInf) : double(value(rng)) * 0.5);
                if (p == 2) x = -0.0;
            }
            std::vector<double> got = v;
            sort_descending_keeping_nan(got);
            const std::vector<double> want = segment_sorted(v);
            for (std::size_t i = 0; i < n; ++i) {
                ASSERT_TRUE(same(got[i], want[i])) << "n " << n << " position " << i;
            }
        }
    }
    // Signed zeros keep their order (stability).
    std::vector<double> z(30, 0.0);
    // Alternating -0.0 and 0.0 compare equal, so only a stable sort keeps the sign pattern at
    // every position.
    for (std::size_t i = 0; i < z.size(); i += 2) z[i] = -0.0;
    std::vector<double> sorted = z;
    sort_descending_keeping_nan(sorted);
    for (std::size_t i = 0; i < z.size(); ++i) EXPECT_EQ(std::signbit(sorted[i]), std::signbit(z[i]));
    // Over 20 results with NaN among them: a score, no crash.
    RobustnessEvaluator r;
    // Every seventh value from index 3 is NaN, spread among 40 otherwise descending results.
    for (int i = 0; i < 40; ++i) r.add_test_result(i % 7 == 3 ? kNaN : double(40 - i));
    const double s = r.calculate_score();
    // Accepts either a NaN score or one no higher than 1.
    EXPECT_TRUE(std::isnan(s) || s <= 1.0);
}

// ---- transcription written from the description ----

struct VolumeProfileRef {
    // Sliding window of (price, volume) pairs at most period long; with period 0 each pushed pair
    // is popped at once and the result is NaN.
    std::deque<std::pair<double, double>> w;
    std::uint64_t period, bins;
    // Zero bins is treated as one bin.
    VolumeProfileRef(std::uint64_t p, std::uint64_t b) : period(p), bins(b == 0 ? 1 : b) {}
    double next(double price, double volume) {
        w.push_back({price, volume});
        if (w.size() > period) w.pop_front();
        if (w.empty()) return kNaN;
        // NaN prices fail both comparisons and do not move the high or low.
        double hi = -kMax, lo = kMax;
        for (auto [p, v] : w) {
            if (p > hi) hi = p;
            if (p < lo) lo = p;
        }
        // A window of one price, or of equal prices, returns that price without binning.
        if (hi == lo) return lo;
        const double width = (hi - lo) / double(bins);
        std::vector<double> h(bins, 0.0);
        for (auto [p, v] : w) {
            // Offset from low in bin widths; NaN or negative q leaves k at 0, q at or beyond 2^64
            // saturates, and the clamp puts the high price in the last bin, e.g. low 0, high 10, 2
            // bins: price 10 gives q 2, clamped to 1.
            const double q = (p - lo) / width;
            std::uint64_t k = 0;
            if (q >= 1.8446744073709552e19) k = ~std::uint64_t{0};
            else if (q > 0) k = std::uint64_t(q);
            if (k > bins - 1) k = bins - 1;
            h[k] += v;
        }
        // Starting at -1.0, a bin wins only with a sum above -1, else bin 0 is chosen; strict >
        // leaves ties with the lower bin.
        double best = -1.0;
        std::uint64_t poc = 0;
        for (std::uint64_t k = 0; k < bins; ++k) {
            if (h[k] > best) best = h[k], poc = k;
        }
        // Middle of the chosen bin: low 0, width 5, bin 1 gives 7.5.
        return lo + width * (double(poc) + 0.5);
    }
};

TEST(VolumeProfile, AgreesWithTranscription) {
    for (const auto& xs : testing::transcription_inputs()) {
        // Pairs cover a normal profile, a one-bar window, zero bins, a 50-bar window and a zero
        // period.
        for (auto [p, b] : {std::pair<std::uint64_t, std::uint64_t>{20, 10}, {1, 3}, {5, 0}, {50, 24}, {0, 4}}) {
            VolumeProfile s(p, b);
            VolumeProfileRef r(p, b);
            for (std::size_t i = 1; i < xs.size(); ++i) {
                // volumes from the walk's steps, some negative, NaN and infinite
                const double vol = (xs[i] - xs[i - 1]) * 100.0;
                const double a = s.next(xs[i], vol);
                const double c = r.next(xs[i], vol);
                ASSERT_TRUE(same(a, c)) << p << "/" << b << " bar " << i << ": " << a << " vs " << c;
            }
        }
    }
}

TEST(VolumeProfile, ManyBinsSumOnlyTheBinsPricesFallIn) {
    // Above the dense limit only the bins holding prices are summed; the
    // empty ones (0.0) still win over negative sums, ties keep the lower bin.
    const std::uint64_t dense = VolumeProfile::kDenseBins;
    for (const auto& xs : testing::transcription_inputs()) {
        for (auto [p, b] : {std::pair<std::uint64_t, std::uint64_t>{20, dense + 1}, {3, dense + 7}, {40, 3 * dense}}) {
            VolumeProfile s(p, b);
            VolumeProfileRef r(p, b);
            for (std::size_t i = 1; i < xs.size() && i < 120; ++i) {
                // Every fifth volume is -1.0, giving bins with negative sums that must still lose
                // to an empty bin.
                const double vol = i % 5 == 0 ? -1.0 : (xs[i] - xs[i - 1]) * 100.0;
                const double a = s.next(xs[i], vol);
                const double c = r.next(xs[i], vol);
                ASSERT_TRUE(same(a, c)) << p << "/" << b << " bar " << i << ": " << a << " vs " << c;
            }
            // Above the dense limit the histogram buffer is never filled.
            EXPECT_TRUE(s.histogram.empty());
        }
    }
}

TEST(VolumeProfile, EdgeCases) {
    VolumeProfile one(3, 0);
    one.next(10, 5);
    // Range 10 to 14 in one bin: 10 + 4*0.5.
    EXPECT_EQ(one.next(14, 1), 12.0);  // a single bin: the middle of the range
    EXPECT_TRUE(std::isnan(VolumeProfile(0, 5).next(10, 1)));
    VolumeProfile flat(4, 5);
    flat.next(7, 1);
    EXPECT_EQ(flat.next(7, 3), 7.0);
    // Ties keep the lower bin; the largest bin wins.
    VolumeProfile v(4, 2);
    v.next(0, 2);
    // Range 0 to 10 in two bins of width 5, each holding 2: the tie keeps bin 0, centre 2.5; the
    // next bar brings bin 1 to 3.
    EXPECT_EQ(v.next(10, 2), 2.5);
    EXPECT_EQ(v.next(10, 1), 7.5);
    // Negative volumes only: no bin exceeds -1.0, bin 0.
    VolumeProfile neg(3, 2);
    neg.next(1, -5);
    // Range 1 to 9, width 4: both sums are -5, so bin 0 is returned, centre 3.
    EXPECT_EQ(neg.next(9, -5), 3.0);
    // The histogram is allocated once and reused.
    VolumeProfile h(10, 8);
    h.next(1, 1);
    h.next(2, 1);
    const double* data = h.histogram.data();
    for (int i = 0; i < 30; ++i) h.next(double(i % 5), 1);
    // The buffer address is unchanged after 30 more bars with the same bin count.
    EXPECT_EQ(h.histogram.data(), data);
}

}  // namespace
}  // namespace trelvan
