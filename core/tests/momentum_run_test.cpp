// The block step of the n-bars-back states: next_run over any split of a
// series gives, bit for bit, what next gives row by row, and leaves the state
// where next leaves it; a block with a NaN is refused with the state untouched.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "core/src/indicators/incremental/momentum.hpp"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// About one value in nine is a special one: a signed zero, an infinity, a huge or subnormal
// number, or 3. A fifth of the rest are 0, which exercises the zero-divisor paths and infinite
// arithmetic.
std::vector<double> sample(std::size_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> d(0.0, 1.0);
    const double specials[] = {0.0, -0.0, kInf, -kInf, 1e308, -1e-310, 3.0};
    std::vector<double> xs;
    double p = 10.0;
    for (std::size_t i = 0; i < n; ++i) {
        p += d(rng);
        xs.push_back(rng() % 9 == 0 ? specials[rng() % 7] : (rng() % 5 == 0 ? 0.0 : p));
    }
    return xs;
}

// Runs the indicator twice, one row at a time for the reference and by blocks for the subject,
// then requires equal bit patterns. That makes -0.0 against 0.0 and different NaN bits count as
// mismatches.
template <class S>
void expect_same(std::uint64_t period, const std::vector<double>& xs, unsigned seed) {
    S by_row(period), by_run(period);
    std::vector<double> want, got(xs.size());
    for (double x : xs) want.push_back(by_row.next(x));
    std::mt19937_64 rng(seed);
    std::size_t at = 0;
    while (at < xs.size()) {
        // A third of the blocks are 0 to 3 long, which exercises empty and tiny runs; the rest are
        // up to 299 long. Each length is cut to what remains of the series.
        std::size_t len = rng() % 3 == 0 ? rng() % 4 : rng() % 300;
        if (len > xs.size() - at) len = xs.size() - at;
        if (rng() % 4 == 0 && len > 0) {
            got[at] = by_run.next(xs[at]);  // single steps between runs
            at += 1;
            continue;
        }
        // Every block, empty ones included, must be accepted, since sample never yields NaN.
        ASSERT_TRUE(by_run.next_run(xs.data() + at, got.data() + at, len));
        at += len;
    }
    for (std::size_t i = 0; i < xs.size(); ++i) {
        ASSERT_EQ(std::bit_cast<std::uint64_t>(got[i]), std::bit_cast<std::uint64_t>(want[i]))
            << "period " << period << " row " << i;
    }
    // Equal counts and equal later steps show the block path leaves the same state, not just the
    // same outputs.
    EXPECT_EQ(by_run.bar_count, by_row.bar_count);
    // Later single steps agree as well (the window holds the same values).
    for (double x : {5.0, 0.0, -2.0}) {
        ASSERT_EQ(std::bit_cast<std::uint64_t>(by_run.next(x)), std::bit_cast<std::uint64_t>(by_row.next(x)));
    }
}

TEST(MomentumRun, EqualsRowByRowStepping) {
    unsigned seed = 1;
    // Period 0 compares a value with itself. Periods 15 to 17 straddle the size where the window
    // goes from 16 to 32 slots, and 1000 outlasts many block boundaries.
    for (std::uint64_t period : {0u, 1u, 2u, 3u, 10u, 15u, 16u, 17u, 40u, 1000u}) {
        const auto xs = sample(3000, seed++);
        // seed was already incremented for sample, so the split stream differs from the data
        // stream, and all five types share the same split.
        expect_same<trelvan::Mom>(period, xs, seed);
        expect_same<trelvan::Roc>(period, xs, seed);
        expect_same<trelvan::Rocp>(period, xs, seed);
        expect_same<trelvan::Rocr>(period, xs, seed);
        expect_same<trelvan::Rocr100>(period, xs, seed);
    }
}

TEST(MomentumRun, BlockWithNaNIsRefusedUntouched) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    for (std::uint64_t period : {0u, 2u, 5u}) {
        // The NaN positions are the first, the second, a middle one and the last, so a refusal
        // must come before any row of the block is committed.
        for (std::size_t at : {0u, 1u, 4u, 6u, 9u}) {
            trelvan::Roc roc(period), twin(period);
            const double warm[] = {1.0, 2.0, 3.0};
            double out[10];
            // The warm-up goes in as a block on one side and row by row on the other, so the
            // refused block is tried on top of a state that already holds values.
            ASSERT_TRUE(roc.next_run(warm, out, 3));
            for (double x : warm) twin.next(x);
            std::vector<double> xs{4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0, 11.0, 12.0, 13.0};
            xs[at] = kNaN;
            EXPECT_FALSE(roc.next_run(xs.data(), out, xs.size())) << period << " " << at;
            EXPECT_EQ(roc.bar_count, twin.bar_count);
            // An unchanged count and head show the refused block left nothing in the window; the
            // later steps confirm the values stored there.
            EXPECT_EQ(roc.window.head(), twin.window.head());
            for (double x : {6.0, 0.0, 2.0, 8.0}) {
                ASSERT_EQ(std::bit_cast<std::uint64_t>(roc.next(x)), std::bit_cast<std::uint64_t>(twin.next(x)));
            }
        }
    }
}

}  // namespace
