// The Donchian and adaptive-EMA window extremes kept by block extremes
// against the rescan of the window every bar, on random series with NaN,
// +/-infinity, +/-0 and +/-1.7976931348623157e308, bit for bit.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <random>
#include <vector>

#include "core/src/indicators/incremental/bands.hpp"
#include "core/src/indicators/trend_indicators.hpp"

namespace {

constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The literal Donchian step: the window rescanned from -/+max, a value taken
// when strictly beyond the best.
struct RescanDonchian {
    std::uint64_t period;
    std::deque<double> highs, lows;
    trelvan::BandsValue next(double h, double l) {
        highs.push_back(h);
        lows.push_back(l);
        if (highs.size() > period) {
            highs.pop_front();
            lows.pop_front();
        }
        double upper = -kMax;
        for (double v : highs)
            if (v > upper) upper = v;
        double lower = kMax;
        for (double v : lows)
            if (v < lower) lower = v;
        return {upper, (upper + lower) * 0.5, lower};
    }
};

// The literal adaptive-EMA step: fmax/fmin folds of the windows from -/+max.
struct RescanAdaptiveEma {
    std::uint64_t pds;
    double alpha;
    std::deque<double> highs, lows;
    bool seeded = false;
    double ema = 0.0;
    double next(double h, double l, double c) {
        highs.push_back(h);
        lows.push_back(l);
        if (highs.size() > pds) {
            highs.pop_front();
            lows.pop_front();
        }
        double hh = -kMax;
        for (double v : highs) hh = std::fmax(hh, v);
        double ll = kMax;
        for (double v : lows) ll = std::fmin(ll, v);
        const double range = hh - ll;
        const double g = range == 0.0 ? 1.0 : std::fabs((c - ll) - (hh - c)) / range + 1.0;
        ema = seeded ? (c - ema) * (g * alpha) + ema : c;
        seeded = true;
        return ema;
    }
};

// Mostly a random walk, with runs of special values, ties and signed zeros.
std::vector<double> series(std::mt19937_64& rng, std::size_t n) {
    const double specials[] = {kNaN, kInf, -kInf, 0.0, -0.0, kMax, -kMax, 1.0, 1.0};
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<double> v;
    double p = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double r = u(rng);
        if (r < 0.25) {
            v.push_back(specials[rng() % std::size(specials)]);
        } else if (r < 0.35 && !v.empty()) {
            v.push_back(v[rng() % v.size()]);  // an earlier value again
        } else {
            p += u(rng) - 0.5;
            v.push_back(std::round(p * 4.0) / 4.0);  // coarse: many ties
        }
    }
    return v;
}

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

const std::uint64_t kPeriods[] = {0, 1, 2, 3, 4, 7, 16, 33, 200, 5000};

TEST(WindowExtremes, DonchianEqualsTheRescan) {
    std::mt19937_64 rng(2024);
    for (std::uint64_t period : kPeriods) {
        for (int rep = 0; rep < 3; ++rep) {
            const auto highs = series(rng, 3000);
            const auto lows = series(rng, 3000);
            trelvan::Donchian fast(period);
            RescanDonchian slow{period, {}, {}};
            for (std::size_t i = 0; i < highs.size(); ++i) {
                const auto a = fast.next(highs[i], lows[i]);
                const auto b = slow.next(highs[i], lows[i]);
                ASSERT_EQ(bits(a.upper), bits(b.upper)) << period << " row " << i;
                ASSERT_EQ(bits(a.lower), bits(b.lower)) << period << " row " << i;
                ASSERT_EQ(bits(a.middle), bits(b.middle)) << period << " row " << i;
            }
        }
    }
}

TEST(WindowExtremes, AdaptiveEmaEqualsTheRescan) {
    std::mt19937_64 rng(77);
    for (std::uint64_t pds : kPeriods) {
        const auto highs = series(rng, 3000);
        const auto lows = series(rng, 3000);
        // Finite closes keep the average comparable past special highs and lows.
        std::vector<double> closes;
        for (std::size_t i = 0; i < highs.size(); ++i) closes.push_back(static_cast<double>(i % 17) - 8.0);
        trelvan::AdaptiveEma fast(9, pds);
        RescanAdaptiveEma slow{pds, 2.0 / 10.0, {}, {}};
        for (std::size_t i = 0; i < highs.size(); ++i) {
            ASSERT_EQ(bits(fast.next(highs[i], lows[i], closes[i])), bits(slow.next(highs[i], lows[i], closes[i])))
                << pds << " row " << i;
        }
    }
}

TEST(WindowExtremes, StartValuesAndSignedZeros) {
    trelvan::Donchian d(2);
    auto v = d.next(-kInf, kInf);
    EXPECT_EQ(v.upper, -kMax);
    EXPECT_EQ(v.lower, kMax);
    v = d.next(kNaN, kNaN);
    EXPECT_EQ(v.upper, -kMax);
    // Equal extremes: the older one's bits.
    trelvan::Donchian z(3);
    z.next(-0.0, 0.0);
    v = z.next(0.0, -0.0);
    EXPECT_EQ(bits(v.upper), bits(-0.0));
    EXPECT_EQ(bits(v.lower), bits(0.0));
}

}  // namespace
