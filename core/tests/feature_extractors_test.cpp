/*
 * Checks each feature extractor against an independent computation. CycleTrendAnalytics is
 * compared with CycleTrendRef, which keeps one window per length. The cyber cycle and
 * instantaneous trendline extractors are compared with the filters they wrap, and their derived
 * fields are checked by hand. The Trendflex, Griffiths and Hurst extractors are run beside their
 * wrapped states, and regime_to_features is checked slot by slot. Every comparison uses `same`:
 * NaN matches NaN, and otherwise the bits must agree, including the sign of zero.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <stdexcept>
#include <vector>

#include "core/src/indicators/feature_extractors.hpp"
#include "core/tests/filter_test_support.hpp"
#include "core/tests/test_support.hpp"

namespace trelvan {
namespace {

using testing::same;
using testing::transcription_inputs;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// ---- transcriptions written from the description ----

// A window per stage, as the stages are described.
struct CycleTrendRef {
    // One length p, with its trailing window of at most p inputs and the running sum of that
    // window.
    struct Stage {
        std::deque<double> w;
        std::uint64_t p;
        double sum = 0;
    };
    std::vector<Stage> stages;
    CycleTrendRef(std::uint64_t lo, std::uint64_t hi) {
        // Builds one stage per length from lo to hi inclusive, so (10, 12) gives stages 10, 11 and
        // 12. The break at p == hi ends the loop before ++p could wrap when hi is the largest
        // uint64. When lo > hi, the loop makes no stages.
        for (std::uint64_t p = lo; p <= hi && lo <= hi; ++p) {
            stages.push_back({{}, p, 0.0});
            if (p == hi) break;
        }
    }
    std::vector<double> next(double x) {
        std::vector<double> out;
        for (Stage& s : stages) {
            s.w.push_back(x);
            s.sum += x;
            if (s.w.size() > s.p) {
                s.sum -= s.w.front();
                s.w.pop_front();
            }
            // Each stage outputs x minus the mean of its last min(bars, p) inputs. For p == 0 the
            // pop leaves the window empty, so the mean is 0/0.
            out.push_back(x - s.sum / double(s.w.size()));
        }
        return out;
    }
};

TEST(CycleTrendAnalytics, SharedWindowAgreesWithWindowPerStage) {
    for (const auto& xs : transcription_inputs()) {
        // Covers a range starting at length 0, a single length, a wide range, a narrow one, and an
        // empty one (5 > 4).
        for (auto [lo, hi] : {std::pair<std::uint64_t, std::uint64_t>{0, 3}, {1, 1}, {2, 40}, {10, 12}, {5, 4}}) {
            CycleTrendAnalytics s(lo, hi);
            CycleTrendRef r(lo, hi);
            for (std::size_t i = 0; i < xs.size(); ++i) {
                const std::vector<double>& a = s.next(xs[i]);
                const std::vector<double> b = r.next(xs[i]);
                ASSERT_EQ(a.size(), b.size());
                for (std::size_t k = 0; k < a.size(); ++k) {
                    ASSERT_TRUE(same(a[k], b[k])) << lo << ".." << hi << " bar " << i << " stage " << k;
                }
            }
        }
    }
}

TEST(CycleTrendAnalytics, RangesAndSizes) {
    CycleTrendAnalytics s(10, 12);
    // On the first bar every mean equals the input, so each of the three stages gives 5 - 5 = 0.
    EXPECT_EQ(s.next(5.0), (std::vector<double>{0.0, 0.0, 0.0}));
    EXPECT_EQ(CycleTrendAnalytics(7, 7).next(1.0).size(), 1u);
    EXPECT_TRUE(CycleTrendAnalytics(8, 7).next(1.0).empty());
    // Length 0 never holds a value after its pop: x - 0/0.
    EXPECT_TRUE(std::isnan(CycleTrendAnalytics(0, 0).next(1.0)[0]));
    constexpr std::uint64_t kMaxU = std::numeric_limits<std::uint64_t>::max();
    // A range whose length count cannot be held must throw length_error at construction.
    EXPECT_THROW(CycleTrendAnalytics(0, kMaxU), std::length_error);
    EXPECT_THROW(CycleTrendAnalytics(kMaxU, kMaxU), std::length_error);  // max_length + 1 inputs
    // With lo above hi there are no stages, even at the largest lo.
    EXPECT_TRUE(CycleTrendAnalytics(kMaxU, 3).next(1.0).empty());
    // Lengths 2 to 100,000: one window, not one per length.
    CycleTrendAnalytics wide(2, 100000);
    // 131072 slots is 2^17, close to the largest length, so the slot count tracks the widest
    // window rather than the sum of all windows.
    EXPECT_LE(wide.window.slot_count(), 131072u);
    for (int i = 0; i < 50; ++i) wide.next(double(i));
    // There is one output per length, 2 through 100000, giving 99999.
    EXPECT_EQ(wide.next(50.0).size(), 99999u);
}

TEST(CyberCycleFeatureExtractor, MomentumAndSignal) {
    CyberCycleFeatureExtractor f(10);
    const CyberCycleFeatures a = f.next(10);
    // These values come straight from the wrapped filter. Momentum is the current cycle minus the
    // previous one, which starts at 0.0.
    EXPECT_EQ(a.cycle, 2.5);
    EXPECT_EQ(a.trigger, 0.0);
    EXPECT_EQ(a.cycle_momentum, 0.0);  // previous cycle 0.0
    // The signal is the sign of cycle - trigger; here 2.5 - 0.0 is positive.
    EXPECT_EQ(a.trigger_signal, 1.0);
    const CyberCycleFeatures b = f.next(11);
    // -2.25 is this bar's cycle; the previous cycle was 2.5.
    EXPECT_EQ(b.cycle_momentum, -2.25 - 2.5);
    EXPECT_EQ(b.trigger_signal, -1.0);
    const CyberCycleFeatures c = f.next(12);  // cycle 0.0 exactly
    EXPECT_EQ(c.cycle, 0.0);
    EXPECT_EQ(c.trigger_signal, 1.0);
    EXPECT_EQ(f.next(13).cycle_momentum, 0.0);  // the previous cycle was 0.0
    // Signs of zero differences and NaN.
    CyberCycleFeatureExtractor z(10);
    // A difference of +0.0 counts as positive, giving +1.
    EXPECT_EQ(z.next(0.0).trigger_signal, 1.0);  // +0.0 - +0.0 = +0.0
    CyberCycleFeatureExtractor n(10);
    n.next(-0.0);
    n.next(0.0);
    const CyberCycleFeatures m = n.next(-0.0);  // (-0 - 2 * 0 + -0) / 4 = -0.0, trigger +0.0
    // The difference is -0.0, and the signal follows its sign bit, so it is -1 even though the
    // difference is not below 0.
    EXPECT_TRUE(std::signbit(m.cycle - m.trigger));
    EXPECT_EQ(m.trigger_signal, -1.0);
    CyberCycleFeatureExtractor q(10);
    // NaN input reaches the signal as NaN, and the NaN cycle then poisons the next bar's momentum.
    EXPECT_TRUE(std::isnan(q.next(kNaN).trigger_signal));
    EXPECT_TRUE(std::isnan(q.next(1.0).cycle_momentum));  // NaN previous cycle
    // The features carry the cyber cycle's values bar by bar.
    CyberCycleFeatureExtractor g(12);
    CyberCycle c12(12);
    // The cycle and trigger fields must match a standalone CyberCycle(12) on every bar, including
    // the non-finite second half.
    for (double x : testing::walk_with_specials(600, 77)) {
        const CyberCycleFeatures ff = g.next(x);
        const CyberCycleOutput o = c12.next(x);
        ASSERT_TRUE(same(ff.cycle, o.cycle) && same(ff.trigger, o.trigger));
    }
}

TEST(InstantaneousTrendlineFeatureExtractor, Strength) {
    InstantaneousTrendlineFeatureExtractor f;
    InstantaneousTrendline t;
    const std::vector<double> xs = testing::walk_with_specials(800, 5);
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const InstantaneousTrendlineFeatures r = f.next(xs[i]);
        const double trend = t.next(xs[i]);
        ASSERT_TRUE(same(r.trend, trend));
        // During the first 11 bars strength is 0.0.
        if (i < 11) {
            EXPECT_EQ(r.strength, 0.0);
        } else if (std::isnan(xs[i]) || std::isnan(trend)) {
            EXPECT_TRUE(std::isnan(r.strength));
        } else {
            // Strength is |x - trend| / max(|x|, 1e-8), capped at 1. For example, x = 100 and
            // trend 99 give 0.01. The 1e-8 floor keeps an input near zero from dividing by zero.
            const double d = std::fabs(xs[i]) > 1e-08 ? std::fabs(xs[i]) : 1e-08;
            const double s = std::fabs(xs[i] - trend) / d;
            EXPECT_TRUE(same(r.strength, s < 1.0 ? s : 1.0)) << i;
        }
    }
}

TEST(WrappingFeatureExtractors, CarryTheWrappedStates) {
    const std::vector<double> xs = testing::walk_with_specials(1500, 31);
    TrendflexFeatureExtractor tf(20);
    Trendflex t(20);
    GriffithsDominantCycleFeatureExtractor gf(10, 40, 30);
    GriffithsDominantCycle g(10, 40, 30);
    HurstFeatureExtractor hf(30);
    HurstExponent h(30);
    bool labelled = false;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        ASSERT_TRUE(same(tf.next(xs[i]), t.next(xs[i]))) << i;
        ASSERT_TRUE(same(gf.next(xs[i]), g.next(xs[i]))) << i;
        const HurstFeatures f = hf.next(xs[i]);
        const double p = h.next(xs[i]);
        ASSERT_TRUE(same(f.persistence, p)) << i;
        // A label is present exactly when the persistence is not NaN.
        ASSERT_EQ(f.label.has_value(), !std::isnan(p)) << i;
        if (f.label) {
            labelled = true;
            // Persistence below 0.45 gives -1, above 0.55 gives 1, and anything else gives 0.
            ASSERT_EQ(*f.label, p < 0.45 ? -1 : (p > 0.55 ? 1 : 0)) << i;
        }
    }
    // Guards against a run where no bar was labelled, which would let the checks above pass
    // vacuously.
    EXPECT_TRUE(labelled);
}

TEST(HurstFeatureExtractor, LabelBoundsAreStrict) {
    const HurstFeatureExtractor f(30);
    struct Case {
        double p;
        int label;
    };
    // The bounds themselves map to 0, and the nearest doubles just outside them map to -1 and 1.
    // The infinities fall at the extremes.
    for (const Case& c : {Case{0.45, 0}, {0.55, 0}, {0.5, 0}, {std::nextafter(0.45, 0.0), -1},
                          {std::nextafter(0.55, 1.0), 1}, {-kInf, -1}, {kInf, 1}}) {
        ASSERT_TRUE(f.label_of(c.p).has_value());
        EXPECT_EQ(*f.label_of(c.p), c.label) << c.p;
    }
    EXPECT_FALSE(f.label_of(kNaN).has_value());
    HurstFeatureExtractor warm(30);
    EXPECT_FALSE(warm.next(1.0).label.has_value());
}

TEST(RegimeToFeatures, OneHotSlots) {
    struct Case {
        Regime r;
        std::size_t slot;
    };
    // Bull, Bear, High and Low take slots 0 to 3. state(2) lands in High's slot; state(4) and
    // state(9) both land in slot 4.
    for (const Case& c : {Case{Regime::Bull, 0}, {Regime::Bear, 1}, {Regime::High, 2}, {Regime::Low, 3},
                          {Regime::state(9), 4}, {Regime::state(2), 2}, {Regime::state(4), 4}}) {
        const RegimeFeatures f = regime_to_features(c.r);
        for (std::size_t k = 0; k < 5; ++k) EXPECT_EQ(f.vector[k], k == c.slot ? 1.0 : 0.0);
        EXPECT_TRUE(f.regime == c.r);
        EXPECT_EQ(f.regime.index, c.r.index);
    }
}

}  // namespace
}  // namespace trelvan
