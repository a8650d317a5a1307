// The block step of Willr: next_run over any split of a series gives, bit for
// bit, what next gives row by row (ties, signed zeros, infinities), also
// after NaN rows stepped by next, and refuses a block with a NaN untouched.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "core/src/indicators/incremental/willr.hpp"
#include "core/tests/block_step_support.hpp"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Bars {
    std::vector<double> high, low, close;
};

Bars sample(std::size_t n, unsigned seed, bool with_nan) {
    std::mt19937_64 rng(seed);
    const double specials[] = {0.0, -0.0, kInf, -kInf, 2.0};
    Bars b;
    double p = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        p += static_cast<double>(static_cast<int>(rng() % 5)) - 2.0;  // many ties
        double h = p + static_cast<double>(rng() % 3), l = p - static_cast<double>(rng() % 3), c = p;
        if (rng() % 11 == 0) h = specials[rng() % 5];
        if (rng() % 11 == 0) l = specials[rng() % 5];
        if (rng() % 13 == 0) c = specials[rng() % 5];
        if (with_nan && rng() % 150 == 0) l = kNaN;
        b.high.push_back(h);
        b.low.push_back(l);
        b.close.push_back(c);
    }
    return b;
}

void expect_same(std::uint64_t period, const Bars& b, unsigned seed) {
    trelvan::Willr by_row(period), by_run(period);
    const std::size_t n = b.high.size();
    std::vector<double> want, got(n);
    for (std::size_t i = 0; i < n; ++i) want.push_back(by_row.next(b.high[i], b.low[i], b.close[i]));
    std::mt19937_64 rng(seed);
    std::size_t at = 0;
    while (at < n) {
        std::size_t len = rng() % 3 == 0 ? rng() % 4 : rng() % 400;
        if (len > n - at) len = n - at;
        if (len > 0 && !by_run.next_run(b.high.data() + at, b.low.data() + at, b.close.data() + at, got.data() + at, len)) {
            // A block with a NaN: the state refuses it; the rows go one by one.
            for (std::size_t i = at; i < at + len; ++i) got[i] = by_run.next(b.high[i], b.low[i], b.close[i]);
        }
        at += len;
    }
    for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(std::bit_cast<std::uint64_t>(got[i]), std::bit_cast<std::uint64_t>(want[i]))
            << "period " << period << " row " << i;
    }
    EXPECT_EQ(by_run.trailing, by_row.trailing);
    EXPECT_EQ(by_run.highs.size(), by_row.highs.size());
}

TEST(WillrRun, EqualsRowByRowStepping) {
    unsigned seed = 3;
    for (bool with_nan : {false, true}) {
        for (std::uint64_t period : {0u, 1u, 2u, 3u, 7u, 20u, 300u}) {
            const Bars bars = sample(4000, seed, with_nan);
            expect_same(period, bars, seed + 1000);
            ++seed;
        }
    }
}

TEST(WillrRun, BlockWithNaNIsRefusedUntouched) {
    trelvan::Willr w(3), twin(3);
    const double h[] = {5.0, 6.0, 7.0, 8.0}, l[] = {4.0, 5.0, 6.0, 7.0}, c[] = {4.5, 5.5, kNaN, 7.5};
    double out[4];
    EXPECT_FALSE(w.next_run(h, l, c, out, 4));
    EXPECT_EQ(w.highs.size(), 0u);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(std::bit_cast<std::uint64_t>(w.next(h[i], l[i], c[i])), std::bit_cast<std::uint64_t>(twin.next(h[i], l[i], c[i])));
    }
}

// Rough walks (flat stretches, signed zeros, infinities, far values) as
// highs, lows and closes, over the shared block-step checks.
TEST(WillrRun, BlockStepEqualsRowSteps) {
    using trelvan::testing::InputSeries;
    using trelvan::testing::rough_series;
    const InputSeries<3> probe{{{101.0, 99.5, 0.0, 100.25}, {100.0, 98.5, -0.0, 99.0}, {100.5, 99.0, 0.0, 99.5}}};
    unsigned seed = 60;
    for (std::uint64_t period : {0u, 1u, 2u, 3u, 14u, 150u, 2000u}) {
        const InputSeries<3> in{rough_series(6000, seed), rough_series(6000, seed + 1), rough_series(6000, seed + 2)};
        seed += 3;
        auto make = [=] { return trelvan::Willr(period); };
        auto lines = [](double v) { return std::array<double, 1>{v}; };
        trelvan::testing::expect_block_step_matches_rows<3, 1>(make, lines, in, probe, seed);
        trelvan::testing::expect_block_with_nan_refused<3, 1>(make, lines, in, 30, probe);
    }
}

}  // namespace
