// Whole-series analytics of regime labels: the empirical transition matrix,
// next-state probabilities, a stability score and run-length statistics.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/src/utils/matrix.hpp"

namespace trelvan {

// Run-length statistics of one regime; a run is a maximal stretch of
// consecutive equal labels.
struct RegimeDurationStats {
    std::uint32_t regime_id;
    double mean_duration;
    double median_duration;  // sorted lengths at count / 2: the upper middle for an even count
    double std_duration;     // population deviation (divides by the run count)
    std::uint64_t max_duration;
    std::uint64_t total_observations;
};

// num_states rows of num_states doubles: entry [a][b] is the share of the
// counted pairs (labels[i], labels[i + 1]) leaving a that go to b. A pair with
// a label of num_states or more is skipped; a row without pairs stays 0.0.
// A num_states whose square wraps throws std::length_error
// ("capacity overflow"); memory that cannot be had throws std::bad_alloc.
std::vector<std::vector<double>> transition_matrix(std::span<const std::uint32_t> labels, std::uint64_t num_states);

// With n = the number of rows: entry k = the sum over j of e[j] * P[j][k],
// ascending from 0.0, where e is the one-hot vector of current_state and P the
// matrix raised to `steps` (the identity for 0). n zeros when current_state is
// n or more; empty when n is 0. Rows that do not hold n * n values in total
// throw std::invalid_argument ("matrix is not square"); rows of uneven length
// that add up to n * n are read row-major.
std::vector<double> next_state_probabilities(const std::vector<std::vector<double>>& matrix,
                                              std::uint32_t current_state, std::uint64_t steps);

// The results of next_state_probabilities for one matrix and step count, for
// any number of states: the power is formed once, and each state's product at
// most once (on first use). Every row is bit-identical to the function's.
struct NextStateCache {
    NextStateCache(const std::vector<std::vector<double>>& matrix, std::uint64_t steps);

    // The n probabilities for `state` (zeros for a state of n or more). The
    // view stays valid as long as the cache.
    std::span<const double> row(std::uint32_t state);

    SquareMatrix power;
    std::vector<double> rows;           // n * n: the products computed so far
    std::vector<std::uint8_t> computed;  // per state: 1 once its row is in `rows`
    std::vector<double> zeros;          // n zeros
};

// 1.0 for fewer than two labels; otherwise 1 - changes / (count - 1), where
// changes counts the positions whose label differs from the one before.
double compute_stability_score(std::span<const std::uint32_t> labels);

// One record per regime below num_states that occurs, ascending by id. Labels
// of num_states or more cut runs but get no record; every label is below a
// num_states of 2^32 or more.
std::vector<RegimeDurationStats> compute_duration_stats(std::span<const std::uint32_t> labels,
                                                        std::uint64_t num_states);

}  // namespace trelvan
