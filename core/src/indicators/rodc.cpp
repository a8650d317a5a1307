/*
 * Counts direction changes across a sliding window of window_size + 1 prices, scales the count to
 * 100 per window_size bars, and smooths it with a running mean.
 */
#include "core/src/indicators/rodc.hpp"

namespace trelvan {

Rodc::Rodc(std::uint64_t ws, double th, std::uint64_t smooth_period)
    : sma(smooth_period), prices_window(ws + 1), window_size(ws), threshold(th) {}

double Rodc::next(double x) {
    prices_window.push(x);
    // The window is checked before it is trimmed, so nothing is computed until it holds
    // window_size + 1 values.
    if (prices_window.len() <= window_size) return 0.0;
    if (prices_window.len() > window_size + 1) prices_window.pop();

    // The count is 64-bit: it is bounded by the window length and cannot
    // overflow.
    std::int64_t c = 1;
    bool up = true;
    // The walk starts in an up run at front; ref tracks the extreme of the current run.
    double ref = prices_window.front();
    const std::uint64_t n = prices_window.len();
    for (std::uint64_t i = 1; i < n; ++i) {
        const double v = prices_window.at(i);
        if (up) {
            if (v > ref) {
                ref = v;
            } else if (ref - v >= threshold) {
                c += 1;
                up = false;
                ref = v;
            }
        } else {
            if (v < ref) {
                ref = v;
            } else if (v - ref >= threshold) {
                c += 1;
                up = true;
                ref = v;
            }
        }
    }
    // c starts at 1 for the first run. Example: window_size 10 with two reversals gives c 3 and
    // raw 30.
    const double raw = (static_cast<double>(c) * 100.0) / static_cast<double>(window_size);
    return sma.next(raw);
}

}  // namespace trelvan
