#include "core/src/indicators/trade_evaluators.hpp"

#include <cmath>
#include <cstddef>
#include <limits>

namespace trelvan {

SystemEvaluation SystemEvaluator::next(double r) {
    if (r > 0.0) {
        gross_profit += r;
        ++wins;
    } else if (r < 0.0) {
        gross_loss += std::fabs(r);
        ++losses;
    }
    if (wins + losses == 0) return {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    const double n = static_cast<double>(wins + losses);
    double profit_factor = 0.0;
    if (gross_loss > 0.0) {
        profit_factor = gross_profit / gross_loss;
    } else if (gross_profit > 0.0) {
        profit_factor = 100.0;
    }
    const double average_win = wins > 0 ? gross_profit / static_cast<double>(wins) : 0.0;
    const double average_loss = losses > 0 ? gross_loss / static_cast<double>(losses) : 0.0;
    const double percent_winners = static_cast<double>(wins) / n;
    const double average_trade = (gross_profit - gross_loss) / n;
    const double ratio = average_loss > 0.0 ? average_win / average_loss : 0.0;
    const double breakeven = percent_winners > 0.0 ? (1.0 - percent_winners) / percent_winners : 100.0;
    const double weighted = average_trade * ratio;
    double losers = 0.0;
    if (percent_winners < 1.0) {
        // ln(1 - w) is 0 when there are no winners (or too few to move 1 - w
        // off 1): the count grows without bound, so the answer is +inf
        // rather than the -inf that dividing by +0.0 gives.
        const double denominator = std::log(1.0 - percent_winners);
        losers = denominator == 0.0 ? std::numeric_limits<double>::infinity() : -5.914503505971854 / denominator;
    }
    return {ratio, average_trade, profit_factor, percent_winners, breakeven, weighted, losers};
}

namespace {

// "a before b": a descending order in which NaN is equal to everything.
inline bool before(double a, double b) { return a > b; }

void insertion_sort(double* v, std::size_t n) {
    for (std::size_t i = 1; i < n; ++i) {
        const double x = v[i];
        std::size_t j = i;
        while (j > 0 && before(x, v[j - 1])) {
            v[j] = v[j - 1];
            --j;
        }
        v[j] = x;
    }
}

// Bottom-up stable merge sort of a NaN-free run, using `scratch` (n slots).
void merge_sort(double* v, std::size_t n, double* scratch) {
    double* from = v;
    double* to = scratch;
    for (std::size_t width = 1; width < n; width *= 2) {
        for (std::size_t lo = 0; lo < n; lo += 2 * width) {
            const std::size_t mid = lo + width < n ? lo + width : n;
            const std::size_t hi = mid + width < n ? mid + width : n;
            std::size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi) to[k++] = before(from[j], from[i]) ? from[j++] : from[i++];
            while (i < mid) to[k++] = from[i++];
            while (j < hi) to[k++] = from[j++];
        }
        double* t = from;
        from = to;
        to = t;
    }
    if (from != v) {
        for (std::size_t i = 0; i < n; ++i) v[i] = from[i];
    }
}

}  // namespace

void sort_descending_keeping_nan(std::vector<double>& values) {
    const std::size_t n = values.size();
    if (n <= 20) {
        // Straight insertion never moves a value past a NaN, so each NaN
        // stays where it is and the values between NaNs are sorted apart.
        insertion_sort(values.data(), n);
        return;
    }
    // The same order for longer lists: each NaN-free run is merge-sorted.
    std::vector<double> scratch(n);
    std::size_t start = 0;
    while (start < n) {
        if (std::isnan(values[start])) {
            ++start;
            continue;
        }
        std::size_t end = start;
        while (end < n && !std::isnan(values[end])) ++end;
        merge_sort(values.data() + start, end - start, scratch.data());
        start = end;
    }
}

void RobustnessEvaluator::add_test_result(double net_profit) {
    results.push_back(net_profit);
    score.reset();
}

double RobustnessEvaluator::calculate_score() {
    if (score) return *score;
    double s = 0.0;
    if (!results.empty()) {
        std::vector<double> sorted = results;
        sort_descending_keeping_nan(sorted);
        const double best = sorted.front();
        if (best > 0.0) s = sorted[sorted.size() / 2] / best;
    }
    score = s;
    return s;
}

}  // namespace trelvan
