// Hidden semi-Markov model with per-state run-length laws, the Poisson mass
// function it uses, and the two-state score-driven filter HmmGas.
#pragma once

#include <cstdint>
#include <vector>

#include "core/src/regimes/ms_garch.hpp"
#include "core/src/regimes/regime.hpp"

namespace trelvan {

// ln d! as the ascending sum ln 2 + ... + ln d from 0.0 (0.0 for d <= 1).
double ln_factorial(std::uint64_t d) noexcept;

// Poisson mass exp(((d * ln lambda) - lambda) - ln_fact) with ln_fact = ln d!;
// lambda^d and d! are never formed. A lambda not above 0 (or NaN) has no
// mass function and throws std::domain_error.
double poisson_pmf(double lambda, std::uint64_t d, double ln_fact);
double poisson_pmf(double lambda, std::uint64_t d);

// Run-length law of one Hsmm state.
struct DurationLaw {
    enum Tag : std::uint8_t { Poisson = 0, Fixed = 1 };

    Tag tag = Poisson;
    double lambda = 0.0;       // Poisson mean
    std::uint64_t length = 0;  // the only run length of a Fixed law

    static constexpr DurationLaw poisson(double lambda) noexcept { return {Poisson, lambda, 0}; }
    static constexpr DurationLaw fixed(std::uint64_t length) noexcept { return {Fixed, 0.0, length}; }

    // P(law, d); `ln_fact` is ln d! (ln_factorial(d)), kept by the caller.
    double probability(std::uint64_t d, double ln_fact) const;
    double probability(std::uint64_t d) const;
};

struct Hsmm {
    // The built-in two-state model: runs alternate between state 0
    // (Poisson 5.0) and state 1 (Poisson 2.0).
    Hsmm();

    // The first call only answers Low. A current state or a list index
    // outside the lists throws std::out_of_range.
    Regime next(double x);

    std::vector<std::vector<double>> transition;  // transition[c][i]: from c to i when a run ends
    std::vector<double> means;
    std::vector<double> stds;
    std::vector<DurationLaw> durations;
    std::uint64_t n_states;
    std::uint64_t duration = 0;  // length of the current run so far
    std::uint64_t current = 0;
    bool started = false;

    // ln(duration!), grown by ln d as the run grows and reset on a switch;
    // `ln_factorial_of` is the run length it belongs to (a duration set by
    // hand is summed afresh once).
    double ln_duration_factorial = 0.0;
    std::uint64_t ln_factorial_of = 0;
};

// Two-state hidden Markov filter whose stay probabilities 1 / (1 + exp(-f_i))
// follow a score-driven recursion on the change of the filtered probabilities.
struct HmmGas {
    // The built-in model.
    HmmGas();

    // Low when the new probability of state 0 is above that of state 1, else High.
    Regime next(double x);

    GarchParams gas[2];  // alpha weighs the change of the filtered probability
    double factors[2];
    double means[2];
    double stds[2];
    double probs[2];
};

}  // namespace trelvan
