// The weighted average and the rolling regression keep running sums while
// their windows fill and rescan once values leave: against a rescan on every
// bar (the definition), bit for bit, over random series with NaN and
// infinite values and periods from 0 to beyond the series.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "core/src/indicators/incremental/bands.hpp"
#include "core/src/indicators/incremental/sma.hpp"

namespace {

using trelvan::RollingLinReg;
using trelvan::Wma;

// Weighted average of the window by a full rescan (weights 1 .. n, oldest first).
struct RescanWma {
    explicit RescanWma(std::uint64_t p) : period(p) {}
    double next(double x) {
        values.push_back(x);
        if (values.size() > period) values.erase(values.begin());
        double weighted = 0.0, total = 0.0;
        std::uint64_t k = 0;
        for (double v : values) {
            ++k;
            const double w = static_cast<double>(k);
            weighted += w * v;
            total += w;
        }
        if (total == 0.0) return 0.0;
        return weighted / total;
    }
    std::uint64_t period;
    std::vector<double> values;
};

// Least-squares line at the newest position by a full rescan.
struct RescanLinReg {
    explicit RescanLinReg(std::uint64_t p) : period(p) {
        for (std::uint64_t i = 0; i < p; ++i) {
            const double d = static_cast<double>(i);
            sum_x += d;
            sum_x2 += d * d;
        }
    }
    double next(double x) {
        values.push_back(x);
        if (values.size() > period) values.erase(values.begin());
        const std::uint64_t k = values.size();
        double n = static_cast<double>(k);
        double sx = 0.0, sy = 0.0, sx2 = 0.0, sxy = 0.0;
        if (k < period) {
            for (std::uint64_t i = 0; i < k; ++i) {
                const double pos = static_cast<double>(i);
                sx += pos;
                sy += values[i];
                sx2 += pos * pos;
                sxy += pos * values[i];
            }
        } else {
            for (std::uint64_t i = 0; i < k; ++i) {
                sy += values[i];
                sxy += static_cast<double>(i) * values[i];
            }
            sx = sum_x;
            sx2 = sum_x2;
            n = static_cast<double>(period);
        }
        const double denominator = n * sx2 - sx * sx;
        if (denominator == 0.0) return x;
        const double slope = (n * sxy - sy * sx) / denominator;
        return (n - 1.0) * slope + (sy - sx * slope) / n;
    }
    std::uint64_t period;
    std::vector<double> values;
    double sum_x = 0.0;
    double sum_x2 = 0.0;
};

std::vector<double> series(std::mt19937_64& rng, std::size_t n) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<double> v;
    double p = 100.0;
    for (std::size_t i = 0; i < n; ++i) {
        p += u(rng) - 0.5;
        const double r = u(rng);
        if (r < 0.01) v.push_back(std::numeric_limits<double>::quiet_NaN());
        else if (r < 0.012) v.push_back(std::numeric_limits<double>::infinity());
        else v.push_back(p * (1.0 + u(rng) * 1e-3));
    }
    return v;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b)); }

template <class State, class Reference>
void expect_same(std::uint64_t period, const std::vector<double>& xs, const char* what) {
    State state(period);
    Reference reference(period);
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const double got = state.next(xs[i]);
        const double want = reference.next(xs[i]);
        ASSERT_TRUE(same_bits(got, want)) << what << " period " << period << " row " << i << ": " << got << " vs " << want;
    }
}

TEST(FillingWindowSums, EqualTheRescanBitForBit) {
    std::mt19937_64 rng(29);
    for (std::uint64_t period : {0u, 1u, 2u, 3u, 5u, 8u, 13u, 40u, 150u, 400u}) {
        // Clean series (nothing to poison the running sums) and ones with NaN
        // and infinities while the window fills.
        std::vector<double> clean = series(rng, 300);
        for (double& v : clean) {
            if (!std::isfinite(v)) v = 100.0;
        }
        for (const std::vector<double>& xs : {clean, series(rng, 300)}) {
            expect_same<Wma, RescanWma>(period, xs, "wma");
            expect_same<RollingLinReg, RescanLinReg>(period, xs, "linreg");
        }
    }
}

}  // namespace
