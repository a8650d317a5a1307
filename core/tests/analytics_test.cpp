/*
 * Tests the regime analytics on small label sequences with exact expected values. It covers four
 * pieces: the transition matrix counted from consecutive label pairs, n-step next-state
 * probabilities and the cache that precomputes them for every state, the stability score, and the
 * per-regime run-length statistics. Most checks compare doubles exactly or bit for bit, so each
 * expected value fixes a particular order of floating-point operations, not only the mathematical
 * result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "core/src/regimes/analytics.hpp"

using namespace trelvan;

namespace {

using Labels = std::vector<std::uint32_t>;
using Rows = std::vector<std::vector<double>>;

// Compares raw bytes, so -0.0 and 0.0 count as different, and two NaNs with equal bits count as
// equal, unlike ==. Empty spans compare equal without calling memcmp on pointers that may be null.
bool same_bits(std::span<const double> a, std::span<const double> b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// Uses exact equality on every field, so the expected mean, median and deviation must be written
// with the same arithmetic the code performs.
void expect_record(const RegimeDurationStats& s, std::uint32_t id, double mean, double median, double sd,
                   std::uint64_t max, std::uint64_t total) {
    EXPECT_EQ(s.regime_id, id);
    EXPECT_EQ(s.mean_duration, mean) << "regime " << id;
    EXPECT_EQ(s.median_duration, median) << "regime " << id;
    EXPECT_EQ(s.std_duration, sd) << "regime " << id;
    EXPECT_EQ(s.max_duration, max) << "regime " << id;
    EXPECT_EQ(s.total_observations, total) << "regime " << id;
}

}  // namespace

TEST(TransitionMatrix, CountsPairsWithinTheStates) {
    struct Case {
        Labels labels;
        std::uint64_t num_states;
        Rows expected;
    };
    // Each pair (a, b) with both labels below num_states adds a count to row a, and each row is
    // then divided by its total. A row with no pairs stays all zeros. For {5, 0, 5, 1, 0, 1} with
    // two states, only (1, 0) and (0, 1) are counted, which gives {{0, 1}, {1, 0}}.
    const Case cases[] = {
        {{0, 0, 1, 1, 0}, 2, {{0.5, 0.5}, {0.5, 0.5}}},
        {{0, 1, 2}, 2, {{0.0, 1.0}, {0.0, 0.0}}},  // (1, 2) skipped
        {{1}, 3, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        {{}, 2, {{0, 0}, {0, 0}}},
        {{0, 1, 0}, 0, {}},
        {{0, 0, 1, 1, 1, 0}, 2, {{0.5, 0.5}, {1.0 / 3.0, 2.0 / 3.0}}},
        {{5, 0, 5, 1, 0, 1}, 2, {{0.0, 1.0}, {1.0, 0.0}}},
    };
    for (const Case& c : cases) EXPECT_EQ(transition_matrix(c.labels, c.num_states), c.expected);
}

TEST(TransitionMatrix, StateCountWhoseSquareWrapsThrows) {
    const Labels labels{0, 1};
    // A state count of 2^32 squared wraps to 0 in 64 bits, so the size check must fail before any
    // allocation.
    EXPECT_THROW(transition_matrix(labels, std::uint64_t{1} << 32), std::length_error);
    EXPECT_THROW(transition_matrix(labels, std::numeric_limits<std::uint64_t>::max()), std::length_error);
    // Fits in 64 bits but not in memory: an exception, not the end of the process.
    EXPECT_ANY_THROW(transition_matrix(labels, std::uint64_t{1} << 31));
}

TEST(NextStateProbabilities, WorkedExamples) {
    const Rows m{{0.9, 0.1}, {0.5, 0.5}};
    // Row 0 of m squared is {0.9*0.9 + 0.1*0.5, 0.9*0.1 + 0.1*0.5}, which is {0.86, 0.14}. The
    // last bit of 0.86 comes from the order of the additions.
    EXPECT_EQ(next_state_probabilities(m, 0, 2), (std::vector<double>{0.8600000000000001, 0.14}));
    // Zero steps returns the one-hot vector of the start state. A start state outside the matrix
    // returns zeros, and an empty matrix returns an empty vector.
    EXPECT_EQ(next_state_probabilities(m, 0, 0), (std::vector<double>{1.0, 0.0}));
    EXPECT_EQ(next_state_probabilities(m, 1, 0), (std::vector<double>{0.0, 1.0}));
    EXPECT_EQ(next_state_probabilities(m, 2, 2), (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(next_state_probabilities(m, std::numeric_limits<std::uint32_t>::max(), 7),
              (std::vector<double>{0.0, 0.0}));
    EXPECT_TRUE(next_state_probabilities({}, 0, 3).empty());
}

TEST(NextStateProbabilities, TwoStepsFromTheObservedMatrix) {
    // The matrix is {{0.5, 0.5}, {1/3, 2/3}}. Squaring it gives row 0 as 0.25 + 1/6 = 5/12 and row
    // 1 as 1/6 + 2/9 = 7/18.
    const Rows t = transition_matrix(Labels{0, 0, 1, 1, 1, 0}, 2);
    const std::vector<double> from0 = next_state_probabilities(t, 0, 2);
    const std::vector<double> from1 = next_state_probabilities(t, 1, 2);
    EXPECT_NEAR(from0[0], 5.0 / 12.0, 1e-15);
    EXPECT_NEAR(from0[1], 7.0 / 12.0, 1e-15);
    EXPECT_NEAR(from1[0], 7.0 / 18.0, 1e-15);
    EXPECT_NEAR(from1[1], 11.0 / 18.0, 1e-15);
    // Pins the exact bits, which fall just below the true fractions.
    EXPECT_EQ(from0, (std::vector<double>{0.41666666666666663, 0.5833333333333333}));
    EXPECT_EQ(from1, (std::vector<double>{0.38888888888888884, 0.611111111111111}));
}

TEST(NextStateProbabilities, StepsPast32Bits) {
    // Labels cycling 0 -> 1 -> 2 -> 0: T^k moves k mod 3 states on. 2^32 is
    // 1 mod 3 and 2^33 is 2 mod 3; neither is the identity that T^0 gives.
    const Rows t = transition_matrix(Labels{0, 1, 2, 0, 1, 2, 0}, 3);
    EXPECT_EQ(next_state_probabilities(t, 0, std::uint64_t{1} << 32), (std::vector<double>{0.0, 1.0, 0.0}));
    EXPECT_EQ(next_state_probabilities(t, 0, std::uint64_t{1} << 33), (std::vector<double>{0.0, 0.0, 1.0}));
    // 2^64 - 1 is 0 mod 3, so state 2 stays on itself.
    EXPECT_EQ(next_state_probabilities(t, 2, std::numeric_limits<std::uint64_t>::max()),
              (std::vector<double>{0.0, 0.0, 1.0}));
    // 2^32 + 1 is 2 mod 3, so the cache moves state 1 two states on, to state 0.
    NextStateCache cache(t, (std::uint64_t{1} << 32) + 1);
    EXPECT_TRUE(same_bits(cache.row(1), std::vector<double>{1.0, 0.0, 0.0}));
}

TEST(NextStateProbabilities, RowsMustHoldNSquaredValues) {
    EXPECT_THROW(next_state_probabilities(Rows{{0.9, 0.1}, {0.5}}, 0, 1), std::invalid_argument);
    EXPECT_THROW(next_state_probabilities(Rows{{1.0, 0.0}}, 0, 1), std::invalid_argument);
    EXPECT_THROW(NextStateCache(Rows{{0.9, 0.1, 0.0}, {0.5, 0.5}}, 1), std::invalid_argument);
    // Uneven rows that add up to n * n are read row-major.
    EXPECT_EQ(next_state_probabilities(Rows{{0.9, 0.1, 0.5}, {0.5}}, 0, 2),
              (std::vector<double>{0.8600000000000001, 0.14}));
}

TEST(NextStateProbabilities, OneHotProductAsWritten) {
    // Entry k sums e[j] * P[j][k] over every j, so an infinite entry in another
    // row turns the whole column into NaN (0 * inf).
    const Rows m{{0.5, 0.5}, {INFINITY, 0.0}};
    const std::vector<double> r = next_state_probabilities(m, 0, 1);
    EXPECT_TRUE(std::isnan(r[0]));
    EXPECT_EQ(r[1], 0.5);
}

// The cache answers every state bit-identically to a call per row.
TEST(NextStateCache, MatchesPerRowCalls) {
    // A fixed seed keeps the random cases repeatable.
    std::mt19937_64 rng(1907);
    for (int iter = 0; iter < 200; ++iter) {
        const std::uint64_t n = 1 + rng() % 6;
        // Every fourth iteration uses 0 to 2 steps, which exercises the zero-step one-hot path.
        const std::uint32_t steps = static_cast<std::uint32_t>(iter % 4 == 0 ? rng() % 3 : rng() % 1200);
        Labels labels(1 + rng() % 300);
        // Labels go up to n + 1, so some fall outside the states. Their pairs are skipped, and
        // asking for their row gives zeros.
        for (auto& l : labels) l = static_cast<std::uint32_t>(rng() % (n + 2));
        if (iter % 10 == 0) labels.back() = std::numeric_limits<std::uint32_t>::max();
        const Rows t = transition_matrix(labels, n);
        NextStateCache cache(t, steps);
        for (std::uint32_t label : labels) {
            const std::vector<double> want = next_state_probabilities(t, label, steps);
            ASSERT_TRUE(same_bits(cache.row(label), want)) << "iteration " << iter << " label " << label;
        }
    }
    // A cache built from an empty matrix answers any state with an empty row.
    NextStateCache empty(Rows{}, 4);
    EXPECT_TRUE(empty.row(0).empty());
}

TEST(StabilityScore, ShareOfStepsWithoutChange) {
    // This is the share of adjacent pairs with equal labels. For {0, 0, 1, 1}, 2 of 3 pairs match.
    // For {0, 0, 1, 1, 1, 0}, 3 of 5 match, which is 0.6. Fewer than two labels gives 1.0.
    EXPECT_EQ(compute_stability_score(Labels{0, 0, 1, 1}), 0.6666666666666667);
    EXPECT_EQ(compute_stability_score(Labels{0, 0, 1, 1, 1, 0}), 0.6);
    EXPECT_EQ(compute_stability_score(Labels{7}), 1.0);
    EXPECT_EQ(compute_stability_score(Labels{}), 1.0);
    EXPECT_EQ(compute_stability_score(Labels{3, 3, 3}), 1.0);
    EXPECT_EQ(compute_stability_score(Labels{0, 1, 0, 1}), 0.0);
}

TEST(DurationStats, RunsPerRegime) {
    const Labels labels{0, 0, 1, 0, 0, 0, 1, 1};
    // The runs of 0 are 2 and 3: mean 2.5, upper median 3, population deviation 0.5, longest 3,
    // total 5. The runs of 1 are 1 and 2. Regime 2 has no runs, so it is not reported.
    const auto three = compute_duration_stats(labels, 3);
    ASSERT_EQ(three.size(), 2u);
    expect_record(three[0], 0, 2.5, 3.0, 0.5, 3, 5);
    expect_record(three[1], 1, 1.5, 2.0, 0.5, 2, 3);

    const auto one = compute_duration_stats(labels, 1);
    ASSERT_EQ(one.size(), 1u);
    expect_record(one[0], 0, 2.5, 3.0, 0.5, 3, 5);

    // Runs 2 and 1: the median is the upper middle, 2.
    const auto two = compute_duration_stats(Labels{0, 0, 1, 1, 1, 0}, 2);
    ASSERT_EQ(two.size(), 2u);
    expect_record(two[0], 0, 1.5, 2.0, 0.5, 2, 3);
    expect_record(two[1], 1, 3.0, 3.0, 0.0, 3, 3);

    EXPECT_TRUE(compute_duration_stats(Labels{}, 4).empty());
    // With zero states no label is a regime, so the result is empty.
    EXPECT_TRUE(compute_duration_stats(labels, 0).empty());
}

TEST(DurationStats, LabelsOutsideTheStatesCutRunsOnly) {
    const std::uint32_t top = std::numeric_limits<std::uint32_t>::max();
    // 5 is cut by the top label into runs 1, 2 and 4; the top label itself is
    // not reported with any state count below 2^32.
    const auto s = compute_duration_stats(Labels{5, top, top, 5, 5, 9, 5, 5, 5, 5}, top);
    ASSERT_EQ(s.size(), 2u);
    const double mean = 7.0 / 3.0;
    // This is the population deviation, with squared deviations summed in the order the runs occur
    // (1, 2, 4 after the leading 0 term) and divided by the run count 3.
    const double sd = std::sqrt((((0.0 + (1.0 - mean) * (1.0 - mean)) + (2.0 - mean) * (2.0 - mean)) +
                                 (4.0 - mean) * (4.0 - mean)) /
                                3.0);
    expect_record(s[0], 5, mean, 2.0, sd, 4, 7);
    expect_record(s[1], 9, 1.0, 1.0, 0.0, 1, 1);
    // With 9 states, label 9 lies outside them and only cuts runs.
    const auto low = compute_duration_stats(Labels{5, top, top, 5, 5, 9, 5, 5, 5, 5}, 9);
    ASSERT_EQ(low.size(), 1u);
    EXPECT_EQ(low[0].regime_id, 5u);
    // From 2^32 on every label is a state, the top one included; no count is
    // cut to 32 bits (2^32 is not 0, 2^32 + 9 is not 9).
    for (const std::uint64_t n : {std::uint64_t{1} << 32, (std::uint64_t{1} << 32) + 9,
                                  std::numeric_limits<std::uint64_t>::max()}) {
        const auto all = compute_duration_stats(Labels{5, top, top, 5, 5, 9, 5, 5, 5, 5}, n);
        ASSERT_EQ(all.size(), 3u) << n;
        EXPECT_EQ(all[0].regime_id, 5u);
        EXPECT_EQ(all[1].regime_id, 9u);
        expect_record(all[2], top, 2.0, 2.0, 0.0, 2, 2);
    }
}

TEST(DurationStats, DeviationSumsRunsInOrderOfOccurrence) {
    // Runs of regime 0: 9, 1, 7, 4, 7. Summed in this order the deviation is
    // 2.8; in sorted order it would be 2.8000000000000003.
    Labels labels;
    // Single 1s separate the runs of 0. With one state, label 1 is never reported. The total is
    // 28, the mean 5.6, and the sorted runs 1, 4, 7, 7, 9 give a median of 7.
    for (std::size_t len : {9, 1, 7, 4, 7}) {
        if (!labels.empty()) labels.push_back(1);
        labels.insert(labels.end(), len, 0);
    }
    const auto s = compute_duration_stats(labels, 1);
    ASSERT_EQ(s.size(), 1u);
    expect_record(s[0], 0, 5.6, 7.0, 2.8, 9, 28);
}
