/*
 * Filters a Markov-switching GARCH model. Each call predicts state probabilities through the
 * transition matrix, weighs them by a zero-mean Gaussian density with each state's current
 * variance and normalises. It then advances each state's GARCH variance with the new observation.
 * Returned are the most probable state and the square root of the probability-weighted variance.
 */
#include "core/src/regimes/ms_garch.hpp"

#include <cmath>
#include <utility>

namespace trelvan {

// Every state's variance starts at 0.0001, one per transition row.
MsGarch::MsGarch(std::vector<std::vector<double>> t, std::vector<GarchParams> g, std::vector<double> p)
    : transition(std::move(t)), garch(std::move(g)), variances(transition.size(), 0.0001),
      probs(std::move(p)), n_states(transition.size()), joint(transition.size(), 0.0) {}

MsGarch MsGarch::with_params(std::vector<std::vector<double>> t, std::vector<GarchParams> g,
                             std::vector<double> p) {
    return MsGarch(std::move(t), std::move(g), std::move(p));
}

MsGarch::MsGarch()
    : MsGarch({{0.98, 0.02}, {0.05, 0.95}}, {{0.000001, 0.05, 0.9}, {0.0001, 0.15, 0.8}}, {0.9, 0.1}) {}

MsGarchResult MsGarch::next(double x) {
    // The first call ignores x and returns the volatility of the starting variance of state 0
    // (0.01 by default).
    if (!started) {
        double v0 = model_at(variances, 0, "MsGarch variances");
        started = true;
        return {Regime::Low, std::sqrt(v0)};
    }
    const std::uint64_t n = n_states;
    // Check every list once, so that a short list throws before anything changes.
    for (std::uint64_t k = 0; k < n; ++k) {
        const auto& row = model_at(transition, k, "MsGarch transition");
        (void)model_at(row, n - 1, "MsGarch transition row");
    }
    if (n > 0) {
        (void)model_at(garch, n - 1, "MsGarch garch");
        (void)model_at(variances, n - 1, "MsGarch variances");
        (void)model_at(probs, n - 1, "MsGarch probs");
    }
    joint.resize(static_cast<std::size_t>(n));

    double total = 0.0;
    for (std::uint64_t j = 0; j < n; ++j) {
        double predicted = 0.0;
        // Example with the defaults: state 0 gets 0.9 * 0.98 + 0.1 * 0.05 = 0.887.
        for (std::uint64_t k = 0; k < n; ++k) predicted = predicted + probs[k] * transition[k][j];
        double sigma = std::sqrt(variances[j]);
        joint[j] = predicted * gaussian_density(x, sigma);
        total = total + joint[j];
    }
    // A zero total keeps the previous probabilities.
    if (total > 0.0) {
        for (std::uint64_t j = 0; j < n; ++j) probs[j] = joint[j] / total;
    }
    for (std::uint64_t i = 0; i < n; ++i) {
        const GarchParams& g = garch[i];
        // The variances are updated after the densities, so this bar's density uses the variance
        // from before x.
        variances[i] = (g.omega + g.alpha * x * x) + g.beta * variances[i];
    }
    // best starts at -1, so any probability beats it; ties go to the lower index.
    double best = -1.0;
    std::uint64_t index = 0;
    double sum = 0.0;
    for (std::uint64_t i = 0; i < n; ++i) {
        if (probs[i] > best) {
            best = probs[i];
            index = i;
        }
    }
    // The volatility uses the newly updated variances.
    for (std::uint64_t i = 0; i < n; ++i) sum = sum + probs[i] * variances[i];
    double vol = std::sqrt(sum);
    if (index == 0) return {Regime::Low, vol};
    if (index == 1) return {Regime::High, vol};
    return {Regime::state(index), vol};
}

}  // namespace trelvan
