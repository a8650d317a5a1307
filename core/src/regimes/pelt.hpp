// Change-point segmentation of a whole series by pruned exact linear time
// (PELT) search over penalised segment costs.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace trelvan {

// The working lists of the search, n + 1 entries each: F[t] is the best
// penalised cost of values[0 .. t - 1] and last[t] the start of the final
// segment of that best split.
struct PeltTables {
    std::vector<double> F;
    std::vector<std::uint64_t> last;
};

// Fills F and last for the whole series (without the short-series rule of
// `pelt`). The cost of a segment of m values is m times its population
// variance, formed from the sum of the values and the sum of their squares
// (each accumulated in index order from 0.0), a NaN variance counting as 0.0.
// Each live candidate keeps the running sums of its segment, extended by one
// value per step: the same additions, in the same order, as summing the
// segment afresh.
PeltTables pelt_tables(std::span<const double> values, double penalty, std::uint64_t min_dist);

// Change-point positions in ascending order: a position p starts a new
// segment at values[p]; 0 and n are never listed. Empty when
// n < 2 * min_dist. `penalty` is added once per segment; `min_dist` is the
// shortest segment that may end at a change point.
std::vector<std::uint64_t> pelt(std::span<const double> values, double penalty, std::uint64_t min_dist);

}  // namespace trelvan
