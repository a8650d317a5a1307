/*
 * Runs the Viterbi recursion one observation at a time. next() gives each state the best
 * predecessor's log score plus the log transition, adds the log emission density, keeps the scores
 * for the following call and reports the argmax. The previous bar's scores are read from
 * log_scores while the new ones are written to scratch; the two buffers are then swapped.
 */
#include "core/src/regimes/hmm.hpp"

#include <cmath>
#include <limits>
#include <utility>

namespace trelvan {

namespace {
constexpr double kNegInf = -std::numeric_limits<double>::infinity();
}

BullBearHMM::BullBearHMM(std::vector<std::vector<double>> t, std::vector<double> m,
                         std::vector<double> s, std::vector<double> init)
    : transition(std::move(t)), means(std::move(m)), stds(std::move(s)), initial(std::move(init)),
      log_scores(transition.size(), 0.0), n_states(transition.size()),
      scratch(transition.size(), 0.0) {}

BullBearHMM BullBearHMM::bull_bear() {
    return BullBearHMM({{0.95, 0.05}, {0.10, 0.90}}, {0.001, -0.002}, {0.01, 0.02}, {0.5, 0.5});
}

Regime BullBearHMM::next(double x) {
    const std::uint64_t n = n_states;
    // Both buffers are resized to n_states on every call, so they match the loops even if n_states
    // was changed after construction.
    scratch.resize(static_cast<std::size_t>(n));
    log_scores.resize(static_cast<std::size_t>(n), 0.0);
    auto pdf = [&](std::uint64_t i) {
        double d = x - model_at(means, i, "BullBearHMM means");
        return gaussian_density(d, model_at(stds, i, "BullBearHMM stds"));
    };
    if (!started) {
        for (std::uint64_t i = 0; i < n; ++i) {
            // The first bar uses the initial probabilities instead of transitions; a zero
            // probability gives log 0 = -infinity.
            scratch[i] = std::log(pdf(i) * model_at(initial, i, "BullBearHMM initial"));
        }
        started = true;
    } else {
        for (std::uint64_t i = 0; i < n; ++i) {
            double best_in = kNegInf;
            for (std::uint64_t j = 0; j < n; ++j) {
                const auto& row = model_at(transition, j, "BullBearHMM transition");
                // transition is indexed [from][to], so row j column i is the step from j into i.
                double candidate = std::log(model_at(row, i, "BullBearHMM transition row")) + log_scores[j];
                if (candidate > best_in) best_in = candidate;
            }
            scratch[i] = best_in + std::log(pdf(i));
        }
    }
    double best = kNegInf;
    std::uint64_t index = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
        // Strict > sends ties to the lower index; if every score is -infinity or NaN, index stays
        // 0.
        if (scratch[i] > best) {
            best = scratch[i];
            index = i;
        }
    }
    // After the swap, log_scores holds this bar's scores for the next call.
    std::swap(log_scores, scratch);
    if (index == 0) return Regime::Bull;
    if (index == 1) return Regime::Bear;
    return Regime::state(index);
}

}  // namespace trelvan
