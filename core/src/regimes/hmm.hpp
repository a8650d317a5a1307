// Bull/bear hidden Markov model: a max-product (Viterbi) step in log space
// per bar, one Gaussian emission per state.
#pragma once

#include <cstdint>
#include <vector>

#include "core/src/regimes/regime.hpp"

namespace trelvan {

struct BullBearHMM {
    // Takes the four lists over; n_states is the number of rows of `transition`.
    BullBearHMM(std::vector<std::vector<double>> transition, std::vector<double> means,
                std::vector<double> stds, std::vector<double> initial);
    // The built-in two-state model (state 0 bull, state 1 bear).
    static BullBearHMM bull_bear();

    // The state ending the most likely path so far: Bull for 0, Bear for 1,
    // State with the number otherwise. Lists shorter than n_states throw
    // std::out_of_range.
    Regime next(double x);

    std::vector<std::vector<double>> transition;  // transition[j][i]: from j to i
    std::vector<double> means;
    std::vector<double> stds;
    std::vector<double> initial;
    std::vector<double> log_scores;  // previous bar's log score per state
    std::uint64_t n_states;
    bool started = false;

    // Scratch list the new scores are built in; swapped with log_scores.
    std::vector<double> scratch;
};

}  // namespace trelvan
