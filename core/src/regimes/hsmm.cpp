/*
 * Holds the Poisson helpers and two step-by-step regime filters. Hsmm decodes greedily: each bar
 * compares staying in the current state, weighted by its duration law at the grown run length,
 * against jumping to each other state, weighted by the transition, the chance that the run ends
 * and the new law's mass at length 1. HmmGas predicts two state probabilities from logistic stay
 * probabilities and updates them with Bayes' rule. It then moves each factor by the change in its
 * filtered probability.
 */
#include "core/src/regimes/hsmm.hpp"

#include <cmath>
#include <stdexcept>
#include <string>

namespace trelvan {

double ln_factorial(std::uint64_t d) noexcept {
    double s = 0.0;
    // The i != 0 test stops the loop when i wraps past the largest count, so d = UINT64_MAX still
    // terminates.
    for (std::uint64_t i = 2; i <= d && i != 0; ++i) s = s + std::log(static_cast<double>(i));
    return s;
}

double poisson_pmf(double lambda, std::uint64_t d, double ln_fact) {
    if (!(lambda > 0.0)) {
        throw std::domain_error("Poisson duration law: lambda must be greater than 0 (got " +
                                std::to_string(lambda) + ")");
    }
    // Example: lambda 2, d 1, ln_fact 0 gives exp(ln 2 - 2) ≈ 0.271.
    return std::exp(((static_cast<double>(d) * std::log(lambda)) - lambda) - ln_fact);
}

double poisson_pmf(double lambda, std::uint64_t d) { return poisson_pmf(lambda, d, ln_factorial(d)); }

double DurationLaw::probability(std::uint64_t d, double ln_fact) const {
    if (tag == Fixed) return d == length ? 1.0 : 0.0;
    return poisson_pmf(lambda, d, ln_fact);
}

double DurationLaw::probability(std::uint64_t d) const {
    if (tag == Fixed) return d == length ? 1.0 : 0.0;
    return poisson_pmf(lambda, d, ln_factorial(d));
}

Hsmm::Hsmm()
    : transition{{0.0, 1.0}, {1.0, 0.0}}, means{0.001, -0.002}, stds{0.01, 0.02},
      durations{DurationLaw::poisson(5.0), DurationLaw::poisson(2.0)}, n_states(2) {}

Regime Hsmm::next(double x) {
    // The first call ignores x and leaves current at 0 and duration at 0.
    if (!started) {
        started = true;
        return Regime::Low;
    }
    const std::uint64_t cur = current;
    const auto& row = model_at(transition, cur, "Hsmm transition");
    const DurationLaw& law = model_at(durations, cur, "Hsmm durations");
    const double pdf_cur = gaussian_density(x - model_at(means, cur, "Hsmm means"),
                                            model_at(stds, cur, "Hsmm stds"));
    // If duration was changed since the last call, the cached ln d! is summed afresh once.
    if (ln_factorial_of != duration) {
        ln_duration_factorial = ln_factorial(duration);
        ln_factorial_of = duration;
    }
    // The run grows by this bar; ln d! follows it (saturating at the largest count).
    std::uint64_t d = duration + 1;
    double ln_fact = ln_duration_factorial;
    // d wraps to 0 only when duration is already the largest count; the length then stays put and
    // ln_fact is unchanged.
    if (d == 0) {
        d = duration;
    } else {
        ln_fact = ln_fact + std::log(static_cast<double>(d));
    }
    // Example: state 0 with Poisson 5 and duration 4 gives d = 5 and c = exp(5 ln 5 - 5 - ln 120)
    // ≈ 0.175.
    const double c = law.probability(d, ln_fact);

    // Staying is scored as density times c; the loop's strict > keeps the current state on ties.
    double best = pdf_cur * c;
    std::uint64_t choice = cur;
    for (std::uint64_t i = 0; i < n_states; ++i) {
        if (i == cur) continue;
        const double pdf_i = gaussian_density(x - model_at(means, i, "Hsmm means"),
                                              model_at(stds, i, "Hsmm stds"));
        // A fresh run has length 1, and ln 1! = 0.
        const double fresh = model_at(durations, i, "Hsmm durations").probability(1, 0.0);
        const double score = pdf_i * ((model_at(row, i, "Hsmm transition row") * (1.0 - c)) * fresh);
        if (score > best) {
            best = score;
            choice = i;
        }
    }
    if (choice != cur) {
        current = choice;
        duration = 1;
        ln_duration_factorial = 0.0;
    } else {
        duration = d;
        ln_duration_factorial = ln_fact;
    }
    ln_factorial_of = duration;
    if (current == 0) return Regime::Low;
    if (current == 1) return Regime::High;
    return Regime::state(current);
}

HmmGas::HmmGas()
    : gas{{0.1, 0.05, 0.9}, {0.1, 0.05, 0.9}}, factors{2.0, 2.0}, means{0.001, -0.002},
      stds{0.01, 0.02}, probs{0.5, 0.5} {}

Regime HmmGas::next(double x) {
    // Logistic stay probabilities of states 0 and 1.
    const double s0 = 1.0 / (std::exp(-factors[0]) + 1.0);
    const double s1 = 1.0 / (std::exp(-factors[1]) + 1.0);
    const double p0 = probs[0];
    const double p1 = probs[1];
    // Predicted probabilities: staying in a state plus moving in from the other state.
    const double q0 = s0 * p0 + (1.0 - s1) * p1;
    const double q1 = (1.0 - s0) * p0 + s1 * p1;
    const double joint0 = gaussian_density(x - means[0], stds[0]) * q0;
    const double joint1 = gaussian_density(x - means[1], stds[1]) * q1;
    const double total = joint0 + joint1;
    double n0 = p0;
    double n1 = p1;
    // A zero total, e.g. both densities underflowing, keeps the previous probabilities.
    if (total > 0.0) {
        n0 = joint0 / total;
        n1 = joint1 / total;
    }
    // The factors use the old probabilities p0 and p1, so this must come before probs is
    // overwritten.
    factors[0] = gas[0].beta * factors[0] + (gas[0].omega + gas[0].alpha * (n0 - p0));
    factors[1] = gas[1].beta * factors[1] + (gas[1].omega + gas[1].alpha * (n1 - p1));
    probs[0] = n0;
    probs[1] = n1;
    // Equal probabilities answer High.
    return n0 > n1 ? Regime::Low : Regime::High;
}

}  // namespace trelvan
