/*
 * Tests the PELT change-point search in four ways: worked cases for a given penalty and minimum
 * distance, the cost tables on NaN, infinities and unreachable prefixes, and bitwise agreement
 * with a literal search that re-sums every segment at every step. The literal search fills F (the
 * best cost of each prefix) and last (the start of that prefix's final segment). It prunes
 * candidates, then walks last back from n to list the points. Random series that mix extremes,
 * ties and level shifts drive both searches, as does one long level-shift series.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "core/src/regimes/pelt.hpp"

using namespace trelvan;

namespace {

using Points = std::vector<std::uint64_t>;

// The search written out step by step: every cost summed afresh from its
// segment's values at every t.
struct Literal {
    std::vector<double> F;
    std::vector<std::uint64_t> last;
    Points points;
};

// Cost is the segment length times the variance, taken as the mean of squares minus the squared
// mean and floored at 0; NaN also floors to 0, and any infinity makes inf - inf. Example: 0, 0, 10
// gives 100/3 - 100/9 = 200/9, times 3 is 200/3.
double literal_cost(const std::vector<double>& v, std::uint64_t a, std::uint64_t b) {
    const std::uint64_t m = b - a;
    if (m == 0) return 0.0;
    double s1 = 0.0;
    double s2 = 0.0;
    for (std::uint64_t i = a; i < b; ++i) s1 += v[i];
    for (std::uint64_t i = a; i < b; ++i) s2 += v[i] * v[i];
    const double mean_sq = s2 / static_cast<double>(m);
    const double mean = s1 / static_cast<double>(m);
    const double var = mean_sq - mean * mean;
    const double floored = std::isnan(var) ? 0.0 : (var > 0.0 ? var : 0.0);
    return floored * static_cast<double>(m);
}

Literal literal_pelt(const std::vector<double>& v, double penalty, std::uint64_t min_dist) {
    const std::uint64_t n = v.size();
    Literal out;
    out.F.assign(n + 1, 0.0);
    out.last.assign(n + 1, 0);
    // Starting at -penalty cancels the penalty added for the first segment, so a prefix with no
    // split costs just its segment.
    out.F[0] = -penalty;
    std::vector<std::uint64_t> R{0};
    for (std::uint64_t t = 1; t <= n; ++t) {
        // The largest finite double stays in F[t], with last 0, when no candidate lies at least
        // min_dist back.
        double best = 1.7976931348623157e308;
        std::uint64_t arg = 0;
        for (std::uint64_t tau : R) {
            if (t - tau < min_dist) continue;
            const double total = (out.F[tau] + literal_cost(v, tau, t)) + penalty;
            // Strict > keeps the earliest candidate on a tie and never takes a NaN total.
            if (best > total) {
                best = total;
                arg = tau;
            }
        }
        out.F[t] = best;
        out.last[t] = arg;
        // Candidate 0 is always kept and t is always added; any other candidate stays only while
        // its cost to t is at most F[t].
        std::vector<std::uint64_t> next{0};
        for (std::uint64_t tau : R) {
            if (tau != 0 && out.F[tau] + literal_cost(v, tau, t) <= out.F[t]) next.push_back(tau);
        }
        next.push_back(t);
        R = next;
    }
    // Too short for two segments of min_dist: no points are listed, but F and last are still
    // returned.
    if (n < 2 * min_dist) return out;
    std::uint64_t j = n;
    Points found;
    for (;;) {
        // Follows each segment's start back from n and then reverses, so the points come out
        // ascending and without 0.
        j = out.last[j];
        if (j == 0) break;
        found.push_back(j);
    }
    out.points.assign(found.rbegin(), found.rend());
    return out;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    // memcmp compares the doubles bit for bit, NaN payloads and -0.0 included; the empty check
    // keeps memcmp away from the data of an empty vector.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

}  // namespace

TEST(Pelt, WorkedExamples) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::vector<double> values;
        double penalty;
        std::uint64_t min_dist;
        Points expected;
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 10, 10, 10, 10, 10}, 1.0, 2, {5}},
        {{1, 2, 1, 2, 1, 8, 9, 8, 9, 8, 1, 2, 1, 2}, 5.0, 2, {5, 10}},
        {{0, 0, 0, 10, 10, 10}, 0.0, 0, {3}},
        {{0, 0, 0, 10, 10, 10}, 1e9, 0, {}},
        {{0, 0, 0, nan, 10, 10}, 1.0, 1, {}},
        {{0, 0, 0, 0, 10, 10, 10, 10}, 1.0, 2, {4}},
        {{1, 2, 3}, 1.0, 2, {}},
        {{}, 1.0, 0, {}},
        {{4, 4, 4, 4, 4, 4, 4}, 0.0, 1, {}},
        {{4, 4, 4, 4, 4, 4, 4}, 2.5, 0, {}},
        // n < 2 * min_dist where 2 * min_dist would wrap.
        {{0, 10, 0, 10, 0, 10}, 0.0, std::uint64_t{1} << 63, {}},
        {{0, 10, 0, 10, 0, 10}, 0.0, std::numeric_limits<std::uint64_t>::max(), {}},
        // min_dist 3 on 6 values: only the split at 3 is allowed.
        {{0, 10, 0, 10, 0, 10}, 0.0, 3, {3}},
        {{0, 10, 0, 10, 0, 10}, 0.0, 4, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pelt(c.values, c.penalty, c.min_dist), c.expected)
            << "n " << c.values.size() << " penalty " << c.penalty << " min_dist " << c.min_dist;
    }
}

TEST(Pelt, SegmentsWithNanOrBothInfinitiesCostNothing) {
    // Without the free segments, a split at 3 would pay off.
    const std::vector<double> v{0, 0, 0, 10, 10, 10, INFINITY, -INFINITY};
    const PeltTables t = pelt_tables(v, 1.0, 1);
    EXPECT_EQ(t.F[8], 0.0);  // -1 + 0 + 1: one segment over everything
    EXPECT_EQ(pelt(v, 1.0, 1), Points{});
}

TEST(Pelt, NoCandidateFarEnoughKeepsTheLargestFiniteDouble) {
    const std::vector<double> v{1, 2, 3, 4};
    // F[2] comes from the single segment 1, 2: the mean of squares 2.5 minus 1.5 squared is 0.25,
    // and times 2 that is 0.5.
    const PeltTables t = pelt_tables(v, 1.0, 2);
    EXPECT_EQ(t.F[0], -1.0);
    EXPECT_EQ(t.F[1], 1.7976931348623157e308);
    EXPECT_EQ(t.last[1], 0u);
    EXPECT_EQ(t.F[2], 0.5);  // (-1 + 0.5) + 1
}

// The running sums give the same F, last and change points, bit for bit, as
// summing every candidate's segment afresh.
TEST(Pelt, RunningSumsMatchTheLiteralSearch) {
    std::mt19937_64 rng(19);
    // The pool mixes zeros, ties, huge finite values, both infinities and NaN; the penalties
    // include negatives, infinity and NaN.
    const double pool[] = {0.0, 0.0, 1.0, 1.0, 2.0, -3.5, 10.0, 10.0, 1e-3, 1e300,
                           -1e300, INFINITY, -INFINITY, std::numeric_limits<double>::quiet_NaN()};
    const double penalties[] = {0.0, -1.0, -0.25, 0.5, 1.0, 3.0, 25.0, 1e9,
                                INFINITY, std::numeric_limits<double>::quiet_NaN()};
    std::normal_distribution<double> noise(0.0, 1.0);
    int compared = 0;
    int with_points = 0;
    for (int iter = 0; iter < 3000; ++iter) {
        const std::size_t n = rng() % 48;
        std::vector<double> v(n);
        // Kind 0 draws from the pool and kind 1 from three small integers; kinds 2 and 3 make
        // level shifts with low or high noise and occasional pool values.
        const int kind = static_cast<int>(rng() % 4);
        double level = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            if (kind == 0) {
                v[i] = pool[rng() % std::size(pool)];
            } else if (kind == 1) {
                v[i] = static_cast<double>(rng() % 3);  // many ties
            } else {
                if (rng() % 8 == 0) level = static_cast<double>(rng() % 20) - 10.0;
                v[i] = level + noise(rng) * (kind == 2 ? 0.1 : 2.0);
                if (rng() % 40 == 0) v[i] = pool[rng() % std::size(pool)];
            }
        }
        const double penalty = penalties[rng() % std::size(penalties)];
        const std::uint64_t min_dist = rng() % 5;
        const Literal want = literal_pelt(v, penalty, min_dist);
        const PeltTables got = pelt_tables(v, penalty, min_dist);
        ASSERT_TRUE(same_bits(got.F, want.F)) << "iteration " << iter;
        ASSERT_EQ(got.last, want.last) << "iteration " << iter;
        ASSERT_EQ(pelt(v, penalty, min_dist), want.points) << "iteration " << iter;
        ++compared;
        if (!want.points.empty()) ++with_points;
    }
    EXPECT_EQ(compared, 3000);
    // Requiring more than 600 cases with points keeps the comparison from resting mostly on empty
    // results.
    EXPECT_GT(with_points, 600);
}

TEST(Pelt, LongLevelShiftSeriesMatchesTheLiteralSearch) {
    std::mt19937_64 rng(7);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<double> v;
    for (int seg = 0; seg < 6; ++seg) {
        // Six segments of 50 at levels 0, 4, 8, 0, 4, 8, so there are five shifts.
        const double level = static_cast<double>(seg % 3) * 4.0;
        for (int i = 0; i < 50; ++i) v.push_back(level + noise(rng));
    }
    const Literal want = literal_pelt(v, 10.0, 3);
    EXPECT_TRUE(same_bits(pelt_tables(v, 10.0, 3).F, want.F));
    const Points got = pelt(v, 10.0, 3);
    EXPECT_EQ(got, want.points);
    ASSERT_EQ(got.size(), 5u);
    for (std::size_t k = 0; k < got.size(); ++k) {
        // Each point must fall within 2 of its true boundary, 50 * (k + 1).
        EXPECT_LE(got[k], 50 * (k + 1) + 2);
        EXPECT_GE(got[k] + 2, 50 * (k + 1));
    }
}
