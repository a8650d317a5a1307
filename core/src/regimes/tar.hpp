// Threshold regimes and the weighted ensemble vote.
#pragma once

#include <vector>

#include "core/src/regimes/regime.hpp"

namespace trelvan {

// Buckets cut by sorted thresholds: below all Low, above all High, in
// between (or equal to a threshold) State with the bucket number.
struct Tar {
    // Takes the list over and sorts it (sort_thresholds).
    explicit Tar(std::vector<double> thresholds);

    // Stable ascending sort; a NaN among two or more thresholds has no order
    // and throws std::invalid_argument. Lists of 0 or 1 values are left as they are.
    static void sort_thresholds(std::vector<double>& thresholds);

    // With no thresholds every x (NaN included) gives Low; otherwise a NaN x,
    // or a NaN threshold met by the search, throws std::invalid_argument.
    Regime next(double x) const;

    std::vector<double> thresholds;
};

// Weighted vote over the regimes of several models for one bar: regime i
// weighs weights[i] (1.0 past the end of `weights`); totals are kept per
// distinct regime in order of first appearance, and the walk over them
// replaces the winner unless the winner's total is >= the entry's, so the
// highest total wins, an exact tie goes to the regime that appeared first
// and a NaN total lets the later entry win. No regimes gives Low.
Regime ensemble_vote(const std::vector<double>& weights, const std::vector<Regime>& regimes);

}  // namespace trelvan
