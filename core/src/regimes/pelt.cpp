/*
 * Implements the PELT search: pelt_tables runs a forward pass over prefix lengths t, scoring each
 * surviving candidate start by its best earlier cost plus its segment cost plus the penalty, and
 * prunes the candidates after each step; pelt then walks the last table back from n to 0 to list
 * the change points.
 */
#include "core/src/regimes/pelt.hpp"

#include <algorithm>
#include <cmath>

namespace trelvan {

namespace {

// Start value of the minimum at each t; when every candidate is shorter than min_dist, F[t] keeps
// it and last[t] stays 0.
constexpr double kLargestFinite = 1.7976931348623157e308;

// Cost from the sums of a segment of m values.
double cost_from_sums(double s1, double s2, std::uint64_t m) {
    if (m == 0) return 0.0;
    const double count = static_cast<double>(m);
    const double mean_sq = s2 / count;
    const double mean = s1 / count;
    const double var = mean_sq - mean * mean;
    // fmax turns a NaN variance, or a small negative rounding residue, into 0.0; for values 1, 1
    // the sums are 2 and 2, so the mean is 1, the mean square is 1, and the cost is 0.
    return std::fmax(var, 0.0) * count;
}

struct Candidate {
    std::uint64_t start;
    double s1;  // sum of values[start .. t - 1]
    double s2;  // sum of their squares
};

}  // namespace

PeltTables pelt_tables(std::span<const double> values, double penalty, std::uint64_t min_dist) {
    const std::uint64_t n = values.size();
    PeltTables tables;
    tables.F.assign(n + 1, 0.0);
    tables.last.assign(n + 1, 0);
    std::vector<double>& F = tables.F;
    std::vector<std::uint64_t>& last = tables.last;

    // With F[0] = -penalty, a segment starting at 0 pays roughly no penalty, so only later
    // segments are charged.
    F[0] = -penalty;
    std::vector<Candidate> candidates{{0, 0.0, 0.0}};
    std::vector<double> costs;

    for (std::uint64_t t = 1; t <= n; ++t) {
        const double x = values[t - 1];
        const double xx = x * x;
        costs.resize(candidates.size());

        double best = kLargestFinite;
        std::uint64_t arg = 0;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            Candidate& c = candidates[i];
            c.s1 += x;
            c.s2 += xx;
            const double cost = cost_from_sums(c.s1, c.s2, t - c.start);
            costs[i] = cost;
            // The cost is still kept for the pruning below, even though a segment this short may
            // not close a split.
            if (t - c.start < min_dist) continue;
            const double total = (F[c.start] + cost) + penalty;
            if (best > total) {
                best = total;
                arg = c.start;
            }
        }
        F[t] = best;
        last[t] = arg;

        // Position 0 stays first; the others survive while they could still
        // beat the best split; t joins at the end.
        std::size_t kept = 1;
        // A candidate survives only while F[start] + cost <= best. Start 0 at position 0 is always
        // kept, whatever its cost.
        for (std::size_t i = 1; i < candidates.size(); ++i) {
            const Candidate& c = candidates[i];
            if (F[c.start] + costs[i] <= best) candidates[kept++] = c;
        }
        candidates.resize(kept);
        // The new candidate starts at t with empty sums; it gets its first value at step t + 1.
        candidates.push_back({t, 0.0, 0.0});
    }
    return tables;
}

std::vector<std::uint64_t> pelt(std::span<const double> values, double penalty, std::uint64_t min_dist) {
    const std::uint64_t n = values.size();
    std::vector<std::uint64_t> points;
    if (min_dist > n / 2) return points;  // n < 2 * min_dist, without forming 2 * min_dist
    const PeltTables tables = pelt_tables(values, penalty, min_dist);
    std::uint64_t j = n;
    for (;;) {
        // Each step jumps to the start of the final segment of the best split of values[0 .. j -
        // 1]; reaching 0 ends the walk.
        j = tables.last[j];
        if (j == 0) break;
        points.push_back(j);
    }
    std::reverse(points.begin(), points.end());
    return points;
}

}  // namespace trelvan
