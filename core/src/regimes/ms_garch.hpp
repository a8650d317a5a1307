// Markov-switching GARCH(1,1): per-regime conditional variances and a
// Hamilton filter over the regime probabilities.
#pragma once

#include <cstdint>
#include <vector>

#include "core/src/regimes/regime.hpp"

namespace trelvan {

// One regime's variance recursion: (omega + alpha * x * x) + beta * variance.
struct GarchParams {
    double omega;
    double alpha;
    double beta;
};

struct MsGarchResult {
    Regime regime;
    double estimated_vol;
};

struct MsGarch {
    // Takes the three lists over; every regime's variance starts at 0.0001.
    MsGarch(std::vector<std::vector<double>> transition, std::vector<GarchParams> garch,
            std::vector<double> probs);
    static MsGarch with_params(std::vector<std::vector<double>> transition,
                               std::vector<GarchParams> garch, std::vector<double> probs);
    // The built-in two-regime model (regime 0 Low, regime 1 High).
    MsGarch();

    // The first call only answers (Low, sqrt(variances[0])). Lists shorter
    // than n_states, or no variance at the first call, throw std::out_of_range.
    MsGarchResult next(double x);

    std::vector<std::vector<double>> transition;  // transition[k][j]: from k to j
    std::vector<GarchParams> garch;
    std::vector<double> variances;
    std::vector<double> probs;
    std::uint64_t n_states;
    bool started = false;

    // Scratch list of the joint probabilities.
    std::vector<double> joint;
};

}  // namespace trelvan
