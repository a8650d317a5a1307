// Head-and-shoulders detection over the scanner's pivots, its score and the
// neckline breakout watch.
#include <cmath>

#include "core/src/indicators/geometric_patterns.hpp"

namespace trelvan {
namespace {

// Floors the difference at 0, so a smaller first operand gives 0 rather than wrapping.
std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) noexcept { return a > b ? a - b : 0; }

constexpr double kDegreesPerRadian = 57.29577951308232;

}  // namespace

// The score adds shoulder price match (up to 30), time symmetry, neckline flatness (up to 20) and
// height in ATR (up to 30), and caps the sum at 100.
double GeometricPatternScanner::score_hs(double left_price, double right_price, double head_price,
                                         std::uint64_t left_bar, std::uint64_t head_bar,
                                         std::uint64_t right_bar, double slope, double height) const {
    const ScannerConfig& c = config;
    // s falls linearly from 1 at equal shoulders to 0 when their gap, as a fraction of |head|,
    // reaches shoulder_tolerance. E.g. shoulders 98 and 100, head 110 and tolerance 0.05 give
    // about 0.64.
    const double s = std::fmax(
        1.0 - std::fabs(left_price - right_price) / std::fmax(std::fabs(head_price), 1e-8) / c.shoulder_tolerance,
        0.0);
    const double part_a = 30.0 * s;

    double t = 0.0;
    // t is the shorter shoulder-to-head span over the longer, e.g. 10 and 15 bars give 0.667; bars
    // out of order leave t at 0.
    if (head_bar > left_bar && right_bar > head_bar) {
        const std::uint64_t dl = head_bar - left_bar;
        const std::uint64_t dr = right_bar - head_bar;
        const double lo = static_cast<double>(dl < dr ? dl : dr);
        const double hi = static_cast<double>(dl < dr ? dr : dl);
        t = lo / hi;
    }
    // A weight of 0 grants the full 20 rather than a symmetry-based share.
    const double part_b = c.time_symmetry_weight != 0
                              ? static_cast<double>(c.time_symmetry_weight) / 100.0 * t * 20.0
                              : 20.0;

    const double angle = std::fabs(std::atan(slope) * kDegreesPerRadian);
    const double part_c = angle <= c.max_neckline_angle ? (1.0 - angle / c.max_neckline_angle) * 20.0 : 0.0;

    // Reaching min_height_atr ATRs earns the full 30, e.g. 3 ATR against a minimum of 2 gives
    // min(45, 30) = 30.
    const double part_d = std::fmin(height / atr / c.min_height_atr * 30.0, 30.0);

    return std::fmin(part_a + part_b + part_c + part_d, 100.0);
}

std::optional<HsPattern> GeometricPatternScanner::step_head_and_shoulders() {
    const ScannerConfig& c = config;
    // Detection over every window of five consecutive pivots, oldest first.
    if (pivots.size() >= 5) {
        // Every window of pivots is rescanned on each call.
        for (std::size_t w = 0; w + 5 <= pivots.size(); ++w) {
            const SwingPoint& p0 = pivots[w];
            const SwingPoint& p1 = pivots[w + 1];
            const SwingPoint& p2 = pivots[w + 2];
            const SwingPoint& p3 = pivots[w + 3];
            const SwingPoint& p4 = pivots[w + 4];
            // Pivots must alternate: high, low, high, low, high for a top, and the mirror for a
            // bottom.
            const bool top = p0.is_high && !p1.is_high && p2.is_high && !p3.is_high && p4.is_high;
            const bool bottom = !p0.is_high && p1.is_high && !p2.is_high && p3.is_high && !p4.is_high;
            if (!top && !bottom) continue;
            if (saturating_sub(p4.bar, p0.bar) < c.min_pattern_bars) continue;
            const double ls = p0.price;
            const double head = p2.price;
            const double rs = p4.price;
            if (top) {
                // The head must lie strictly beyond both shoulders.
                if (ls >= head || rs >= head) continue;
                // Divided by the signed head price itself.
                if (std::fabs(ls - rs) / head > c.shoulder_tolerance) continue;
            } else {
                if (head >= ls || head >= rs) continue;
                if (std::fabs(ls - rs) / std::fmax(std::fabs(head), 1e-8) > c.shoulder_tolerance) continue;
            }

            const double x1 = static_cast<double>(p1.bar);
            const double x3 = static_cast<double>(p3.bar);
            const double dx = x3 - x1;
            // Two neckline pivots on the same bar would give a vertical line, so the window is
            // skipped.
            if (std::fabs(dx) < 1e-8) continue;
            const double slope = (p3.price - p1.price) / dx;
            // The neckline runs through p1 and p3 as price = slope * bar + intercept; height is
            // the head's distance past it at the head bar.
            const double intercept = p1.price - x1 * slope;
            const double v = static_cast<double>(p2.bar) * slope + intercept;
            const double height = top ? head - v : v - head;
            if (c.min_height_atr * atr > height) continue;

            const double score = score_hs(ls, rs, head, p0.bar, p2.bar, p4.bar, slope, height);
            if (c.min_score > score) continue;

            // Each test above only skips the window, so the membership test,
            // the costliest, comes last.
            const std::array<std::uint64_t, 3> triple{p0.bar, p2.bar, p4.bar};
            // The key is the three extreme bars, so the same shape found again on a later call is
            // not added twice.
            if (reported_hs.count(triple) != 0) continue;
            reported_hs.insert(triple);
            HsSetup setup;
            setup.id = next_id;
            next_id += 1;
            setup.left_shoulder_bar = p0.bar;
            setup.head_bar = p2.bar;
            setup.right_shoulder_bar = p4.bar;
            setup.neckline_slope = slope;
            setup.neckline_intercept = intercept;
            setup.height = height;
            setup.height_atr = height / atr;
            setup.score = score;
            setup.is_bearish = top;
            // The stamp keeps the breakout watch from testing the setup on the bar it was found.
            setup.last_seen_count = bars_seen;
            hs_setups.push_back(setup);
        }
    }

    // Breakout watch.
    std::optional<HsPattern> result;
    // With no bars seen there is no mid price to test.
    if (hs_setups.empty() || bars_seen == 0) return result;
    const double mid = mid_at(bars_seen - 1);
    // The neckline is evaluated at x = bars_seen, while the price comes from mid_at(bars_seen -
    // 1).
    const double x = static_cast<double>(bars_seen);
    std::size_t kept = 0;
    // Compacts hs_setups in place, keeping their order: kept setups are written forward and the
    // tail is dropped by resize.
    for (std::size_t k = 0; k < hs_setups.size(); ++k) {
        HsSetup s = hs_setups[k];
        // Already checked at this bar count, so it is kept unchanged.
        if (bars_seen <= s.last_seen_count) {
            hs_setups[kept++] = s;
            continue;
        }
        s.last_seen_count = bars_seen;
        const double neckline = s.neckline_slope * x + s.neckline_intercept;
        const bool broke = s.is_bearish ? mid < neckline : mid > neckline;
        // A break removes the setup and reports it; when several break on one bar, the last one in
        // the list is returned.
        if (broke) {
            result = HsPattern{s.id, s.is_bearish, s.height, s.height_atr, s.score, true};
            continue;
        }
        // An unbroken setup expires once more than 60 bars have passed since its right shoulder.
        if (saturating_sub(bars_seen, s.right_shoulder_bar) > 60) continue;
        hs_setups[kept++] = s;
    }
    hs_setups.resize(kept);
    return result;
}

}  // namespace trelvan
