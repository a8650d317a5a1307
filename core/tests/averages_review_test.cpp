// Further checks of the window averages and the ring buffer: the Gaussian
// weight formula and warm-up weights of Alma, the Hull stage periods, and
// the wrap-around of both counters in the two window styles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/src/indicators/alma.hpp"
#include "core/src/indicators/incremental/sma.hpp"
#include "core/src/utils/ring_buffer.hpp"

using namespace trelvan;

namespace {
// w_i = exp(-(i - m)^2 / (2 s^2)) with m = offset (n - 1) and s = n / sigma,
// then each divided by their sum.
std::vector<double> gaussian_weights(std::uint64_t period, double offset, double sigma) {
    const double n = static_cast<double>(period);
    const double m = offset * (n - 1.0);
    const double s = n / sigma;
    std::vector<double> w(period);
    double sum = 0.0;
    for (std::uint64_t i = 0; i < period; ++i) {
        const double d = static_cast<double>(i) - m;
        w[i] = std::exp(-(d * d) / (2.0 * (s * s)));
        sum += w[i];
    }
    for (double& x : w) x = x / sum;
    return w;
}
}  // namespace

TEST(AlmaReview, WeightsFollowTheGaussianFormula) {
    struct Case { std::uint64_t period; double offset; double sigma; };
    for (Case c : {Case{9, 0.85, 6.0}, Case{10, 0.5, 3.0}, Case{7, 0.0, 1.5}, Case{5, 1.0, 0.5}}) {
        Alma a(c.period, c.offset, c.sigma);
        EXPECT_EQ(a.weights, gaussian_weights(c.period, c.offset, c.sigma)) << "period " << c.period;
    }
    // Symmetric case by hand: period 5, offset 0.5, sigma 1 gives m = 2, s = 5,
    // raw weights exp(-0.08), exp(-0.02), 1, exp(-0.02), exp(-0.08).
    Alma sym(5, 0.5, 1.0);
    EXPECT_EQ(sym.weights[0], sym.weights[4]);
    EXPECT_EQ(sym.weights[1], sym.weights[3]);
    EXPECT_NEAR(sym.weights[0] / sym.weights[2], std::exp(-0.08), 1e-15);
    EXPECT_NEAR(sym.weights[1] / sym.weights[2], std::exp(-0.02), 1e-15);
}

TEST(AlmaReview, WarmUpUsesTheLastWeightsOldestFirst) {
    const std::vector<double> xs = {3.0, -1.0, 8.0, 2.5, 4.0};
    Alma a(6, 0.85, 6.0);
    const std::vector<double> w = gaussian_weights(6, 0.85, 6.0);
    for (std::size_t k = 1; k <= xs.size(); ++k) {
        // k values seen: w[6 - k] .. w[5] against the values oldest to newest.
        double num = 0.0;
        double den = 0.0;
        for (std::size_t j = 0; j < k; ++j) {
            num += w[6 - k + j] * xs[j];
            den += w[6 - k + j];
        }
        EXPECT_EQ(a.next(xs[k - 1]), num / den) << "bar " << k;
    }
    // Sixth bar fills the window: plain weighted sum, no division.
    double full = 0.0;
    const std::vector<double> all = {3.0, -1.0, 8.0, 2.5, 4.0, 6.0};
    for (std::size_t i = 0; i < 6; ++i) full += w[i] * all[i];
    EXPECT_EQ(a.next(6.0), full);
    // Seventh bar: the oldest leaves.
    double next = 0.0;
    const std::vector<double> win = {-1.0, 8.0, 2.5, 4.0, 6.0, 1.0};
    for (std::size_t i = 0; i < 6; ++i) next += w[i] * win[i];
    EXPECT_EQ(a.next(1.0), next);
}

TEST(AlmaReview, UnderflowedWeightGivesZeroInWarmUp) {
    // offset 0 puts the peak on the oldest position; a tiny spread makes the
    // newest weight underflow to 0, so the first bar returns 0.0.
    Alma a(50, 0.0, 1000.0);
    ASSERT_EQ(a.weights.back(), 0.0);
    EXPECT_EQ(a.next(5.0), 0.0);
}

TEST(HmaReview, StagePeriodsIncludingPerfectSquares) {
    struct Case { std::uint64_t period, half, root; };
    for (Case c : {Case{4, 2, 2}, Case{8, 4, 2}, Case{9, 4, 3}, Case{15, 7, 3}, Case{16, 8, 4},
                   Case{24, 12, 4}, Case{25, 12, 5}, Case{48, 24, 6}, Case{49, 24, 7},
                   Case{99, 49, 9}, Case{100, 50, 10}, Case{999999, 499999, 999},
                   Case{1000000, 500000, 1000}}) {
        Hma h(c.period);
        EXPECT_EQ(h.half.period, c.half) << "period " << c.period;
        EXPECT_EQ(h.full.period, c.period) << "period " << c.period;
        EXPECT_EQ(h.root.period, c.root) << "period " << c.period;
    }
}

TEST(HmaReview, ComposesTheThreeWeightedAverages) {
    Hma h(9);
    Wma half(4), full(9), root(3);
    for (double x : {10.0, 11.5, 9.0, 12.0, 13.25, 8.0, 7.5, 14.0, 15.0, 9.5, 10.0, 11.0}) {
        const double hv = half.next(x);
        const double fv = full.next(x);
        EXPECT_EQ(h.next(x), root.next(2.0 * hv - fv));
    }
}

TEST(RingBufferReview, FrontPushedFromEmptyWrapsBothCounters) {
    // A front-pushed window started with RingBuffer(n), not from_vec: tail
    // counts down from 0 and the first pop_back moves head below 0.
    RingBuffer rb(3);
    for (int i = 1; i <= 50; ++i) {
        if (rb.len() == 3) {
            const double dropped = *rb.pop_back();
            EXPECT_EQ(dropped, static_cast<double>(i - 3));
        }
        rb.push_front(i);
        for (std::uint64_t k = 0; k < rb.len(); ++k) EXPECT_EQ(*rb.get(k), static_cast<double>(i - static_cast<int>(k)));
        EXPECT_EQ(rb.front(), static_cast<double>(i));
    }
    EXPECT_EQ(rb.head(), std::numeric_limits<std::uint64_t>::max() - 46);  // 0 - 47 pops
    EXPECT_EQ(rb.tail(), std::numeric_limits<std::uint64_t>::max() - 49);  // 0 - 50 pushes
    EXPECT_EQ(rb.back(), 48.0);
    EXPECT_EQ(rb.to_vec_from(0), (std::vector<double>{50, 49, 48}));
}

TEST(RingBufferReview, CopyIsIndependent) {
    RingBuffer a(4);
    a.push(1.0);
    a.push(2.0);
    RingBuffer b = a;
    b.push(3.0);
    a.pop();
    EXPECT_EQ(a.to_vec_from(0), (std::vector<double>{2.0}));
    EXPECT_EQ(b.to_vec_from(0), (std::vector<double>{1.0, 2.0, 3.0}));
    a = b;
    EXPECT_EQ(a.to_vec_from(0), (std::vector<double>{1.0, 2.0, 3.0}));
    EXPECT_EQ(a.slot_count(), 8u);
}
