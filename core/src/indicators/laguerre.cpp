/*
 * Implements the classic cascade step and four filters built on it or on an ultimate smoother.
 * Each one keeps a bar count and seeds its state from the first input, so the first call returns a
 * fixed value instead of a filtered one.
 */
#include "core/src/indicators/laguerre.hpp"

#include <cmath>

namespace trelvan {

bool LaguerreCascade::step(double x) {
    ++count;
    // Seeding every stage with the first input starts the cascade flat, so the stages do not ramp
    // up from zero on the next bar.
    if (count == 1) {
        l0 = l1 = l2 = l3 = x;
        return false;
    }
    const double g = gamma;
    const double n0 = (1.0 - g) * x + g * l0;
    // Each stage mixes its own old value, the old value of the stage before it and that stage's
    // new value, so the stages must be computed in order from n0 to n3.
    const double n1 = g * l1 + l0 - g * n0;
    const double n2 = g * l2 + l1 - g * n1;
    const double n3 = g * l3 + l2 - g * n2;
    l0 = n0;
    l1 = n1;
    l2 = n2;
    l3 = n3;
    return true;
}

double ClassicLaguerre::next(double x) {
    if (!c.step(x)) return x;
    return (c.l0 + 2.0 * c.l1 + 2.0 * c.l2 + c.l3) / 6.0;
}

double LaguerreRsi::next(double x) {
    if (!c.step(x)) return 0.0;
    double up = 0.0;
    double down = 0.0;
    const double pairs[3][2] = {{c.l0, c.l1}, {c.l1, c.l2}, {c.l2, c.l3}};
    for (const auto& p : pairs) {
        // Example: stages 5, 4, 4.5, 3 give up = 1 + 1.5 = 2.5 and down = 0.5, so the RSI is 2.5 /
        // 3 ≈ 0.83.
        if (p[0] >= p[1]) up += p[0] - p[1];
        else down += p[1] - p[0];
    }
    const double total = up + down;
    const double rsi = total == 0.0 ? 0.0 : up / total;
    if (rsi < 0.0) return 0.0;
    if (rsi > 1.0) return 1.0;
    return rsi;
}

double LaguerreFilter::next(double x) {
    const double l0 = smoother.next(x);
    ++count;
    if (count == 1) {
        l1 = l2 = l3 = l4 = l5 = prev_l0 = l0;
        return l0;
    }
    const double g = gamma;
    // The first stage uses prev_l0, the smoothed value of the bar before, rather than this bar's
    // l0.
    const double n1 = g * l1 + prev_l0 - g * prev_l0;
    const double n2 = l1 - g * l1 + g * l2;
    const double n3 = l2 - g * l2 + g * l3;
    const double n4 = l3 - g * l3 + g * l4;
    const double n5 = l4 - g * l4 + g * l5;
    l1 = n1;
    l2 = n2;
    l3 = n3;
    l4 = n4;
    l5 = n5;
    prev_l0 = l0;
    return (l0 + 4.0 * n1 + 6.0 * n2 + 4.0 * n3 + n5) * 0.0625;
}

double LaguerreOscillator::next(double x) {
    const double l0 = smoother.next(x);
    ++count;
    if (count == 1) {
        prev_l0 = l0;
        prev_l1 = l0;
        // A zero square is fed on the first bar too, so the RMS window takes one entry for every
        // bar.
        squares.next(0.0);
        return 0.0;
    }
    const double g = gamma;
    const double l1 = g * prev_l1 + prev_l0 - g * l0;
    const double d = l0 - l1;
    squares.next(d * d);
    const std::uint64_t held = squares.window.len();
    double rms = 0.0;
    if (held != 0) {
        // The running sum can drift below 0 after a volatile stretch turns
        // flat; only the value under the root is held at 0.
        double mean = squares.sum / static_cast<double>(held);
        if (mean < 0.0) mean = 0.0;
        rms = std::sqrt(mean);
    }
    // A zero RMS (a flat stretch) gives 0.0 instead of a division by zero.
    const double result = rms == 0.0 ? 0.0 : d / rms;
    prev_l1 = l1;
    prev_l0 = l0;
    return result;
}

}  // namespace trelvan
