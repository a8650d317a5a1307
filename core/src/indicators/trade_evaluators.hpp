// Trade evaluators: running statistics of trade results and a robustness
// score over a set of test results.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace trelvan {

struct SystemEvaluation {
    double average_win_loss_ratio;
    double average_trade;
    double profit_factor;
    double percent_winners;
    double breakeven_profit_factor;
    double weighted_average_trade;
    double theoretical_consecutive_losers;
};

// Accumulates one trade result per `next` (0 and NaN count as no trade).
// With losing trades only, theoretical_consecutive_losers is +inf, the limit
// as the share of winners falls to 0.
struct SystemEvaluator {
    SystemEvaluation next(double r);

    double gross_profit = 0.0;
    double gross_loss = 0.0;
    std::uint64_t wins = 0;
    std::uint64_t losses = 0;
};

// The upper median of the results over the best one (0.0 without results or
// when the best is not positive). Sorting is stable and descending; a NaN
// stays at its position and the values between NaNs are sorted among
// themselves.
struct RobustnessEvaluator {
    void add_test_result(double net_profit);
    double calculate_score();

    std::vector<double> results;
    std::optional<double> score;  // valid until the next result is added
};

// Stable descending sort in which a NaN compares equal to everything; see
// RobustnessEvaluator for where NaNs end up.
void sort_descending_keeping_nan(std::vector<double>& values);

}  // namespace trelvan
