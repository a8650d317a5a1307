#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "core/src/indicators/incremental/hilbert_ta.hpp"
#include "core/src/utils/convert.hpp"

using namespace trelvan;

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
TEST(HtDcPhaseReview, PhaseSumMatchesDirectSinCos) {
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
TEST(HtTrendlineReview, InfinitePriceDecaysTrendlineToZero) {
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
