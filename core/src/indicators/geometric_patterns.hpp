// Chart-pattern scanner: flags (a sharp three-bar pole, then a shallow drift
// against it, confirmed when price leaves the pole's far end) and
// head-and-shoulders tops and bottoms (confirmed when price crosses the
// neckline), reported once, on the bar of their breakout, beside the bar's
// market structure.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/src/indicators/head_and_shoulders.hpp"
#include "core/src/indicators/market_structure.hpp"
#include "core/src/indicators/pending_poles.hpp"

namespace trelvan {

// Settings of the scanner; `GeometricPatternScanner(swing_strength)` always
// uses these values.
struct ScannerConfig {
    double min_pole_atr = 1.0;
    double max_retracement_pct = 61.8;
    std::uint64_t min_flag_bars = 4;
    double shoulder_tolerance = 0.02;
    double min_height_atr = 1.5;
    double min_score = 60.0;
    std::uint64_t min_pattern_bars = 10;
    double max_neckline_angle = 30.0;
    std::uint64_t atr_period = 14;
    std::uint32_t time_symmetry_weight = 50;
};

// A flag under watch.
struct FlagSetup {
    std::uint64_t pole_start = 0;
    std::uint64_t pole_end = 0;
    std::uint64_t flag_start = 0;
    std::uint64_t flag_end = 0;
    double pole_top = 0.0;
    double pole_bottom = 0.0;
    double pole_height = 0.0;
    double flag_extreme = 0.0;
    std::int64_t counter_steps = 0;
    std::int64_t trend_steps = 0;
    bool is_bull = false;
};

// A confirmed flag. `flag_end_bar` is the count of bars processed on the
// breakout bar (its index + 1); the other bars are indexes.
struct FlagPattern {
    std::uint32_t id = 0;
    bool is_bull = false;
    std::uint64_t pole_start_bar = 0;
    std::uint64_t pole_end_bar = 0;
    std::uint64_t flag_start_bar = 0;
    std::uint64_t flag_end_bar = 0;
    double pole_length = 0.0;
    double pole_length_atr = 0.0;
    bool breakout_confirmed = true;
    double breakout_price = 0.0;
};

struct GeometricNext {
    MarketStructureState market_structure;
    std::optional<FlagPattern> flag;
    std::optional<HsPattern> hs;
};

// ---- Pieces of the step shared by every form of the flag search ----------

// The bar's true range against the previous bar's midpoint `pm`, a NaN term
// passed over.
double scanner_true_range(double high, double low, double pm) noexcept;
// The range average after bar number `k` (1 on the first bar), floored at 1e-8.
double scanner_atr_step(double atr, double r, std::uint64_t k, std::uint64_t atr_period) noexcept;
// The pole test on three consecutive bars starting at `start`.
std::optional<PoleCandidate> evaluate_pole(std::uint64_t start, const std::array<double, 3>& high,
                                           const std::array<double, 3>& low,
                                           const std::array<double, 3>& mid, double atr,
                                           const ScannerConfig& config) noexcept;
// Counts the pair (previous bar, bar) into a flag's counter and trend steps.
void count_flag_pair(bool is_bull, double prev_high, double prev_low, double high, double low,
                     std::int64_t& counter_steps, std::int64_t& trend_steps) noexcept;
// The pullback into the pole in percent of its height.
double flag_retracement_pct(bool is_bull, double pole_top, double pole_bottom, double extreme,
                            double height) noexcept;

enum class FlagUpdate { Kept, BrokeOut, Removed };
// Updates a setup on the current bar `cur` (pair (cur - 1, cur)).
FlagUpdate update_flag_setup(FlagSetup& setup, std::uint64_t cur, double high, double low,
                             double mid, double prev_high, double prev_low,
                             const ScannerConfig& config) noexcept;
FlagPattern flag_breakout(const FlagSetup& setup, std::uint32_t id, std::uint64_t bars_seen,
                          double atr, double mid) noexcept;
// Offers a swing to the pivot list (at most 80 entries).
void offer_pivot(std::vector<SwingPoint>& pivots, const SwingPoint& p);

struct PolePairHash {
    std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& k) const noexcept;
};
struct HsTripleHash {
    std::size_t operator()(const std::array<std::uint64_t, 3>& k) const noexcept;
};

struct GeometricPatternScanner {
    explicit GeometricPatternScanner(std::uint64_t swing_strength);
    static GeometricPatternScanner build_scanner(std::uint64_t swing_strength, const ScannerConfig& config);

    GeometricNext next(double high, double low);

    // The step in its parts, in the order `next` runs them.
    MarketStructureState step_bars(double high, double low);          // bar store, atr, structure, pivots
    void search_poles();                                              // best pole of the last ten starts
    void offer_pole(const PoleCandidate& pole);                       // joins the pending poles
    void form_flags();                                                // at most one flag per bar
    std::optional<FlagPattern> update_flags();                        // breakouts and failures
    std::optional<HsPattern> step_head_and_shoulders();               // detection, breakout watch

    // Reads bars i, i + 1, i + 2 (nothing unless all three are among the
    // last twelve bars).
    std::optional<PoleCandidate> pole_at(std::uint64_t i) const;
    double score_hs(double left_price, double right_price, double head_price, std::uint64_t left_bar,
                    std::uint64_t head_bar, std::uint64_t right_bar, double slope, double height) const;

    // The last kTail bars: high, low, midpoint, and the running counts of
    // lower highs and higher lows over consecutive pairs up to each bar.
    static constexpr std::uint64_t kTail = 16;
    double high_at(std::uint64_t i) const noexcept { return tail_high[i % kTail]; }
    double low_at(std::uint64_t i) const noexcept { return tail_low[i % kTail]; }
    double mid_at(std::uint64_t i) const noexcept { return tail_mid[i % kTail]; }

    MarketStructure structure;
    std::array<double, kTail> tail_high{};
    std::array<double, kTail> tail_low{};
    std::array<double, kTail> tail_mid{};
    std::array<std::int64_t, kTail> tail_lower_highs{};
    std::array<std::int64_t, kTail> tail_higher_lows{};
    // Monotonic stacks (bar, value) of the non-NaN lows (ascending) and highs
    // (descending): the lowest low and highest high since any bar.
    std::vector<std::pair<std::uint64_t, double>> low_stack;
    std::vector<std::pair<std::uint64_t, double>> high_stack;

    std::vector<SwingPoint> pivots;
    std::vector<FlagSetup> active_flags;
    std::vector<HsSetup> hs_setups;
    PendingPoles pending_poles;
    std::unordered_set<std::pair<std::uint64_t, std::uint64_t>, PolePairHash> consumed_poles;
    std::unordered_set<std::array<std::uint64_t, 3>, HsTripleHash> reported_hs;
    ScannerConfig config;
    std::uint64_t bars_seen = 0;
    double atr = 1.0;
    std::uint32_t next_id = 1;

private:
    GeometricPatternScanner(std::uint64_t swing_strength, const ScannerConfig& config);
    double extreme_since(bool is_bull, std::uint64_t first_bar) const noexcept;
    void make_eligible(PendingPole pole);
};

}  // namespace trelvan
