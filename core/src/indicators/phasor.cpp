/*
 * Steps the shared phasor state one bar. The smoother runs on every input, but the detrender and
 * quadrature stages start only at bar 7, so Phasor returns zeros until then.
 */
#include "core/src/indicators/phasor.hpp"

namespace trelvan {

bool PhasorState::step(double x, PhasorOutput* out) {
    ++count;
    const double smooth = smoother.next(x);
    if (count < 7) return false;
    const double det = detrender.next(smooth, period);
    detrender_history.pop_back();
    detrender_history.push_front(det);
    const double q = q1.next(det, period);
    *out = {detrender_history.at(3), q};
    return true;
}

PhasorOutput Phasor::next(double x) {
    PhasorOutput out{0.0, 0.0};
    state.step(x, &out);
    return out;
}

}  // namespace trelvan
