/*
 * Both stages hold a fixed-length window: each drops the oldest input before pushing the newest,
 * then applies fixed taps. The Hilbert output is also scaled by the period the caller passes.
 */
#include "core/src/indicators/hilbert_transform.hpp"

namespace trelvan {

double EhlersWma4::next(double x) {
    window.pop_back();
    window.push_front(x);
    return (4.0 * window.at(0) + 3.0 * window.at(1) + 2.0 * window.at(2) + window.at(3)) / 10.0;
}

double HilbertTransform::next(double value, double period) {
    window.pop_back();
    window.push_front(value);
    // Taps sit at lags 0, 2, 4 and 6; a period of 20 scales the result by 2.04.
    return (0.0962 * window.at(0) + 0.5769 * window.at(2) - 0.5769 * window.at(4) - 0.0962 * window.at(6)) *
           (0.075 * period + 0.54);
}

}  // namespace trelvan
