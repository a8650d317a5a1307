// TradjEma's window extremes from monotonic queues against the literal scan
// of the last pds true ranges (NaN passed over, from -/+ the largest finite
// double), bit for bit.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "core/src/indicators/trend_indicators.hpp"

using namespace trelvan;

namespace {

// Starting extreme for the scan; fmax and fmin return the other operand when one is NaN, so a NaN
// range is passed over instead of spreading.
constexpr double kMax = std::numeric_limits<double>::max();

// Reference that rescans its window every bar: it keeps every true range in a vector and moves
// first forward instead of erasing, so the window is ranges[first, size).
struct ScannedTradjEma {
    ScannedTradjEma(std::uint64_t p, std::uint64_t pd, double m)
        : pds(pd), mltp(m), alpha(2.0 / (static_cast<double>(p) + 1.0)) {}
    double next(double high, double low, double close) {
        double th = high, tl = low;
        if (prev_close) {
            th = *prev_close > high ? *prev_close : high;
            tl = low > *prev_close ? *prev_close : low;
        }
        prev_close = close;
        const double tr = std::fabs(th - tl);
        ranges.push_back(tr);
        // With pds 0, first catches up with size on every push, so the window stays empty and the
        // extremes stay at -kMax and kMax; when pds exceeds the row count, nothing ever drops.
        if (ranges.size() - first > pds) ++first;
        double mx = -kMax, mn = kMax;
        for (std::size_t i = first; i < ranges.size(); ++i) {
            mx = std::fmax(mx, ranges[i]);
            mn = std::fmin(mn, ranges[i]);
        }
        if (!ema) {
            ema = close;
        } else {
            const double r = mx - mn;
            // Writing !(r == 0.0) sends a NaN range to the division instead of to 0. Example:
            // window {3, 4} and tr 4 give h = (4 - 3) / 1 = 1.
            const double h = !(r == 0.0) ? (tr - mn) / r : 0.0;
            ema = (close - *ema) * ((h * mltp + 1.0) * alpha) + *ema;
        }
        return *ema;
    }
    std::uint64_t pds;
    double mltp, alpha;
    std::optional<double> prev_close, ema;
    std::vector<double> ranges;
    std::size_t first = 0;
};

}  // namespace

TEST(TradjEmaWindow, QueuesEqualTheScan) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    // pds 5000 exceeds the 3000 rows, so no range ever leaves that window.
    for (std::uint64_t pds : {0u, 1u, 2u, 5u, 33u, 5000u}) {
        TradjEma fast(10, pds, 2.0);
        ScannedTradjEma slow(10, pds, 2.0);
        double price = 100.0;
        for (int i = 0; i < 3000; ++i) {
            price += u(rng) - 0.5;
            const double r = u(rng);
            // Repeated ranges (ties), NaN and infinite rows.
            double spread = r < 0.3 ? 1.0 : u(rng) * 2.0;
            double high = price + spread, low = price - spread, close = price;
            if (r > 0.99) high = std::nan("");
            if (r < 0.004) low = -std::numeric_limits<double>::infinity();
            if (r > 0.985 && r < 0.99) close = std::nan("");
            const double a = fast.next(high, low, close);
            const double b = slow.next(high, low, close);
            // Comparing bit patterns makes a NaN equal to a NaN with the same bits, and tells -0.0
            // from 0.0.
            ASSERT_EQ(std::bit_cast<std::uint64_t>(a), std::bit_cast<std::uint64_t>(b)) << pds << " row " << i;
        }
    }
}

// The largest pds builds without storage sized by it.
TEST(TradjEmaWindow, HugePdsNeedsNoStorage) {
    // The reference's vector grows only with the 50 rows, so it can run beside the tested class at
    // this pds.
    TradjEma t(3, std::numeric_limits<std::uint64_t>::max(), 1.0);
    ScannedTradjEma s(3, std::numeric_limits<std::uint64_t>::max(), 1.0);
    for (int i = 0; i < 50; ++i) {
        const double h = 10.0 + (i % 7), l = 9.0 - (i % 3), c = 9.5 + (i % 5) * 0.1;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(t.next(h, l, c)), std::bit_cast<std::uint64_t>(s.next(h, l, c)));
    }
}
