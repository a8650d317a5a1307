/*
 * Keeps the last length + 1 values, newest first, and on each full call sums the rises and falls
 * between neighbouring values.
 */
#include "core/src/indicators/my_rsi.hpp"

#include "core/src/utils/sizes.hpp"

namespace trelvan {

MyRsi::MyRsi(std::uint64_t length_) : window(size_sum(length_, 1)), length(length_) {}

double MyRsi::next(double value) {
    const std::uint64_t full = length + 1;  // cannot wrap: checked at construction
    window.push_front(value);
    if (window.len() > full) window.pop_back();
    if (window.len() < full) return 0.0;
    double cu = 0.0;
    double cd = 0.0;
    for (std::uint64_t k = 0; k < length; ++k) {
        const double d = window.at(k) - window.at(k + 1);
        if (d > 0.0) cu += d;
        if (d < 0.0) cd -= d;
    }
    // With no move in the window the ratio would be 0 / 0.
    if (cu + cd == 0.0) return 0.0;
    return (cu - cd) / (cu + cd);
}

}  // namespace trelvan
