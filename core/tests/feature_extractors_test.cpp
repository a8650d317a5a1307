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

// ---- transcriptions written from the description ----

// A window per stage, as the stages are described.
struct CycleTrendRef {
    struct Stage {
        std::deque<double> w;
        std::uint64_t p;
        double sum = 0;
    };
    std::vector<Stage> stages;
    CycleTrendRef(std::uint64_t lo, std::uint64_t hi) {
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
            out.push_back(x - s.sum / double(s.w.size()));
        }
        return out;
    }
};

TEST(CycleTrendAnalytics, SharedWindowAgreesWithWindowPerStage) {
    for (const auto& xs : transcription_inputs()) {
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
    EXPECT_EQ(s.next(5.0), (std::vector<double>{0.0, 0.0, 0.0}));
    EXPECT_EQ(CycleTrendAnalytics(7, 7).next(1.0).size(), 1u);
    EXPECT_TRUE(CycleTrendAnalytics(8, 7).next(1.0).empty());
    // Length 0 never holds a value after its pop: x - 0/0.
    EXPECT_TRUE(std::isnan(CycleTrendAnalytics(0, 0).next(1.0)[0]));
    constexpr std::uint64_t kMaxU = std::numeric_limits<std::uint64_t>::max();
    EXPECT_THROW(CycleTrendAnalytics(0, kMaxU), std::length_error);
    EXPECT_THROW(CycleTrendAnalytics(kMaxU, kMaxU), std::length_error);  // max_length + 1 inputs
    EXPECT_TRUE(CycleTrendAnalytics(kMaxU, 3).next(1.0).empty());
    // Lengths 2 to 100,000: one window, not one per length.
    CycleTrendAnalytics wide(2, 100000);
    EXPECT_LE(wide.window.slot_count(), 131072u);
    for (int i = 0; i < 50; ++i) wide.next(double(i));
    EXPECT_EQ(wide.next(50.0).size(), 99999u);
}

TEST(CyberCycleFeatureExtractor, MomentumAndSignal) {
    CyberCycleFeatureExtractor f(10);
    const CyberCycleFeatures a = f.next(10);
    EXPECT_EQ(a.cycle, 2.5);
    EXPECT_EQ(a.trigger, 0.0);
    EXPECT_EQ(a.cycle_momentum, 0.0);  // previous cycle 0.0
    EXPECT_EQ(a.trigger_signal, 1.0);
    const CyberCycleFeatures b = f.next(11);
    EXPECT_EQ(b.cycle_momentum, -2.25 - 2.5);
    EXPECT_EQ(b.trigger_signal, -1.0);
    const CyberCycleFeatures c = f.next(12);  // cycle 0.0 exactly
    EXPECT_EQ(c.cycle, 0.0);
    EXPECT_EQ(c.trigger_signal, 1.0);
    EXPECT_EQ(f.next(13).cycle_momentum, 0.0);  // the previous cycle was 0.0
    // Signs of zero differences and NaN.
    CyberCycleFeatureExtractor z(10);
    EXPECT_EQ(z.next(0.0).trigger_signal, 1.0);  // +0.0 - +0.0 = +0.0
    CyberCycleFeatureExtractor n(10);
    n.next(-0.0);
    n.next(0.0);
    const CyberCycleFeatures m = n.next(-0.0);  // (-0 - 2 * 0 + -0) / 4 = -0.0, trigger +0.0
    EXPECT_TRUE(std::signbit(m.cycle - m.trigger));
    EXPECT_EQ(m.trigger_signal, -1.0);
    CyberCycleFeatureExtractor q(10);
    EXPECT_TRUE(std::isnan(q.next(kNaN).trigger_signal));
    EXPECT_TRUE(std::isnan(q.next(1.0).cycle_momentum));  // NaN previous cycle
    // The features carry the cyber cycle's values bar by bar.
    CyberCycleFeatureExtractor g(12);
    CyberCycle c12(12);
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
        if (i < 11) {
            EXPECT_EQ(r.strength, 0.0);
        } else if (std::isnan(xs[i]) || std::isnan(trend)) {
            EXPECT_TRUE(std::isnan(r.strength));
        } else {
            const double d = std::fabs(xs[i]) > 1e-08 ? std::fabs(xs[i]) : 1e-08;
            const double s = std::fabs(xs[i] - trend) / d;
            EXPECT_TRUE(same(r.strength, s < 1.0 ? s : 1.0)) << i;
        }
    }
}

TEST(RegimeToFeatures, OneHotSlots) {
    struct Case {
        Regime r;
        std::size_t slot;
    };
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
