/*
 * Turns a series of regime labels into whole-series statistics: adjacent pairs counted and
 * normalised per row into a transition matrix, a matrix power applied to a one-hot state for
 * forecasts, the share of unchanged neighbours, and per-label run-length summaries. For forecasts,
 * square_from_rows flattens the caller's rows into a SquareMatrix, matrix_power raises it, and
 * one_hot_times multiplies a one-hot vector through it. NextStateCache does the same work lazily,
 * storing each state's product in its flat `rows` buffer and marking it in `computed`. The free
 * functions share no state.
 */
#include "core/src/regimes/analytics.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <utility>

#include "core/src/utils/convert.hpp"

namespace trelvan {

namespace {

// The rows concatenated into an n x n matrix, n being the row count.
SquareMatrix square_from_rows(const std::vector<std::vector<double>>& rows) {
    // Row sizes are summed with overflow checks, so a huge input cannot wrap into a total that
    // happens to equal n * n.
    const std::uint64_t n = rows.size();
    std::uint64_t cells = 0;
    std::uint64_t total = 0;
    for (const auto& r : rows) {
        if (add_overflows(total, r.size(), &total)) throw std::invalid_argument("matrix is not square");
    }
    // Only the total is compared: rows of 3 and 1 values give 4 = 2 * 2 and pass, while two rows
    // of 3 give 6 and throw.
    if (mul_overflows(n, n, &cells) || total != cells) throw std::invalid_argument("matrix is not square");
    std::vector<double> values;
    values.reserve(static_cast<std::size_t>(cells));
    for (const auto& r : rows) values.insert(values.end(), r.begin(), r.end());
    return SquareMatrix::from_row_major(n, std::move(values));
}

// Precondition: state < p.n, because e[state] is not bounds-checked; both callers test this first.
std::vector<double> one_hot_times(const SquareMatrix& p, std::uint32_t state) {
    std::vector<double> e(static_cast<std::size_t>(p.n), 0.0);
    e[state] = 1.0;
    return vector_matrix_product(e, p);
}

}  // namespace

std::vector<std::vector<double>> transition_matrix(std::span<const std::uint32_t> labels, std::uint64_t num_states) {
    const std::uint64_t n = num_states;
    // Counts are kept row-major: counts[a * n + b] is the number of a-to-b steps.
    const std::uint64_t cells = square_cell_count(n);
    std::vector<std::uint64_t> counts(cells, 0);
    std::vector<std::uint64_t> totals(n, 0);
    // The i + 1 < size form cannot underflow on an empty span. Example: labels 0, 0, 1 with n = 2
    // count 0-to-0 once and 0-to-1 once, so row 0 becomes 0.5, 0.5 and row 1 stays zeros.
    for (std::size_t i = 0; i + 1 < labels.size(); ++i) {
        const std::uint64_t a = labels[i];
        const std::uint64_t b = labels[i + 1];
        if (a < n && b < n) {
            ++counts[a * n + b];
            ++totals[a];
        }
    }
    std::vector<std::vector<double>> result(n);
    for (std::uint64_t a = 0; a < n; ++a) {
        std::vector<double>& row = result[a];
        row.assign(n, 0.0);
        if (totals[a] == 0) continue;
        const double total = static_cast<double>(totals[a]);
        for (std::uint64_t b = 0; b < n; ++b) row[b] = static_cast<double>(counts[a * n + b]) / total;
    }
    return result;
}

std::vector<double> next_state_probabilities(const std::vector<std::vector<double>>& matrix,
                                              std::uint32_t current_state, std::uint64_t steps) {
    // Returning here keeps an empty matrix away from square_from_rows and matrix_power.
    if (matrix.empty()) return {};
    const SquareMatrix p = matrix_power(square_from_rows(matrix), steps);
    // The range check comes after the power is formed, so a non-square matrix throws even for an
    // out-of-range state.
    if (current_state >= p.n) return std::vector<double>(static_cast<std::size_t>(p.n), 0.0);
    return one_hot_times(p, current_state);
}

// `rows`, `computed` and `zeros` are sized from `power`, which relies on `power` being declared
// before them; a non-square matrix throws before any buffer is allocated.
NextStateCache::NextStateCache(const std::vector<std::vector<double>>& matrix, std::uint64_t steps)
    : power(matrix_power(square_from_rows(matrix), steps)),
      rows(power.cells.size(), 0.0),
      computed(static_cast<std::size_t>(power.n), 0),
      zeros(static_cast<std::size_t>(power.n), 0.0) {}

std::span<const double> NextStateCache::row(std::uint32_t state) {
    const std::uint64_t n = power.n;
    if (state >= n) return zeros;
    double* slot = rows.data() + static_cast<std::size_t>(state) * n;
    // The first request runs the same one_hot_times product as next_state_probabilities; later
    // requests return the stored copy.
    if (computed[state] == 0) {
        const std::vector<double> r = one_hot_times(power, state);
        std::copy(r.begin(), r.end(), slot);
        computed[state] = 1;
    }
    // The span points into `rows`, which is never resized after construction, so earlier spans
    // stay valid.
    return {slot, static_cast<std::size_t>(n)};
}

// Example: labels 1, 1, 2, 2 have one change over three pairs, giving 1 - 1/3 ≈ 0.667.
double compute_stability_score(std::span<const std::uint32_t> labels) {
    if (labels.size() < 2) return 1.0;
    std::uint64_t changes = 0;
    for (std::size_t i = 1; i < labels.size(); ++i) {
        if (labels[i] != labels[i - 1]) ++changes;
    }
    return 1.0 - static_cast<double>(changes) / static_cast<double>(labels.size() - 1);
}

std::vector<RegimeDurationStats> compute_duration_stats(std::span<const std::uint32_t> labels,
                                                        std::uint64_t num_states) {
    std::vector<RegimeDurationStats> out;
    if (labels.empty()) return out;

    // Run lengths per label in order of occurrence. Labels of num_states or
    // more only end runs: their own lengths are never reported, so they are
    // not kept.
    std::map<std::uint32_t, std::vector<std::uint64_t>> runs;
    // A run is finished only when the label changes; example: 0, 0, 1, 0 gives runs[0] = {2, 1}
    // and runs[1] = {1}.
    std::uint32_t current = labels[0];
    std::uint64_t length = 1;
    auto finish = [&](std::uint32_t label, std::uint64_t len) {
        if (label < num_states) runs[label].push_back(len);
    };
    for (std::size_t i = 1; i < labels.size(); ++i) {
        if (labels[i] == current) {
            ++length;
        } else {
            finish(current, length);
            current = labels[i];
            length = 1;
        }
    }
    // The loop never finishes the last run, so it is flushed here.
    finish(current, length);

    out.reserve(runs.size());
    std::vector<std::uint64_t> sorted;
    for (const auto& [label, lengths] : runs) {
        const std::size_t count = lengths.size();
        std::uint64_t total = 0;
        for (std::uint64_t len : lengths) total += len;
        const double n = static_cast<double>(count);
        const double mean = static_cast<double>(total) / n;
        // The element at count / 2 of the ascending order and the largest,
        // each found in linear time (no full sort).
        sorted.assign(lengths.begin(), lengths.end());
        // Each map entry holds at least one length, so count >= 1 and `middle` is valid; for {2,
        // 1}, count / 2 = 1 picks 2.
        const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(count / 2);
        std::nth_element(sorted.begin(), middle, sorted.end());
        const std::uint64_t median = *middle;
        // The maximum is taken over the original order, since nth_element only partitioned the
        // copy.
        const std::uint64_t longest = *std::max_element(lengths.begin(), lengths.end());
        double squares = 0.0;
        // For {2, 1}: mean 1.5, squares 0.5, deviation sqrt(0.5 / 2) = 0.5.
        for (std::uint64_t len : lengths) {
            const double d = static_cast<double>(len) - mean;
            squares += d * d;
        }
        out.push_back(RegimeDurationStats{
            label,
            mean,
            static_cast<double>(median),
            std::sqrt(squares / n),
            longest,
            total,
        });
    }
    return out;
}

}  // namespace trelvan
