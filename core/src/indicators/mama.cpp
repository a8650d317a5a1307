/*
 * Each bar shifts the price into a four-value window, smooths it, and passes it through the
 * seven-tap Hilbert transform via the smooth, detrender, in-phase and quadrature windows. The
 * homodyne products give a cycle period, and the drop in phase gives the adaptive alpha for MAMA
 * and FAMA. Each window is shifted once per bar in this order, so equal positions refer to equal
 * bars.
 */
#include "core/src/indicators/mama.hpp"

#include <cmath>
#include <stdexcept>
#include <vector>

namespace trelvan {

namespace {
constexpr double kRadToDeg = 57.29577951308232;

void step(RingBuffer& w, double v) {
    w.pop_back();
    w.push_front(v);
}

// Hilbert transform over a front-pushed window of seven values.
double hilbert(const RingBuffer& w) {
    return w.at(6) * -0.0962 + (w.at(4) * -0.5769 + (w.at(2) * 0.5769 + w.at(0) * 0.0962));
}

// Raises v to lo, then cuts it to hi. Bounds that cannot be ordered (lo
// above hi, or either NaN: crossed limits, or a period made NaN by an
// infinite input) are a failure.
double bound(double v, double lo, double hi) {
    if (!(lo <= hi)) throw std::invalid_argument("Mama: bounds out of order (lower above upper, or NaN)");
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    return v;
}
}  // namespace

Mama::Mama(double fast, double slow)
    : price(RingBuffer::from_vec(std::vector<double>(4, 0.0))),
      smooth(RingBuffer::from_vec(std::vector<double>(7, 0.0))),
      detrender(RingBuffer::from_vec(std::vector<double>(7, 0.0))),
      in_phase(RingBuffer::from_vec(std::vector<double>(7, 0.0))),
      quadrature(RingBuffer::from_vec(std::vector<double>(7, 0.0))),
      fastlimit(fast),
      slowlimit(slow) {}

MamaOutput Mama::next(double x) {
    bar_count += 1;
    step(price, x);
    if (bar_count < 6) {
        mama = x;
        fama = x;
        return {x, x};
    }
    // factor uses the previous bar's period; period starts at 0, so factor is 0.54 on bar 6.
    const double p = period;
    const double factor = 0.075 * p + 0.54;

    // Weights 4, 3, 2, 1 from newest to oldest, which sum to 10.
    const double sm = (2.0 * price.at(2) + (3.0 * price.at(1) + 4.0 * price.at(0)) + price.at(3)) / 10.0;
    step(smooth, sm);
    const double det = factor * hilbert(smooth);
    step(detrender, det);
    // The in-phase part is the detrender three bars back, the centre of the seven-tap transform.
    const double i1 = detrender.at(3);
    const double q1 = factor * hilbert(detrender);
    step(in_phase, i1);
    step(quadrature, q1);
    const double ji = factor * hilbert(in_phase);
    const double jq = factor * hilbert(quadrature);

    const double i2_prev = i2;
    const double q2_prev = q2;
    const double i2_new = 0.2 * (i1 - jq) + 0.8 * i2_prev;
    const double q2_new = 0.2 * (q1 + ji) + 0.8 * q2_prev;
    re = 0.2 * (i2_new * i2_prev + q2_new * q2_prev) + 0.8 * re;
    im = 0.2 * (i2_new * q2_prev - q2_new * i2_prev) + 0.8 * im;
    i2 = i2_new;
    q2 = q2_new;

    double candidate = p;
    if (im != 0.0 && re != 0.0) candidate = 360.0 / (std::atan(im / re) * kRadToDeg);
    // The first bound is relative to the last period and the second is absolute. On bar 6, with p
    // = 0, the range 0..0 gives 0, the 6..50 bound raises it to 6, and period becomes 0.2 * 6 =
    // 1.2.
    candidate = bound(candidate, 0.67 * p, 1.5 * p);
    candidate = bound(candidate, 6.0, 50.0);
    period = 0.8 * p + 0.2 * candidate;

    const double phase = i1 != 0.0 ? std::atan(q1 / i1) * kRadToDeg : 0.0;
    // The phase drop is held at least 1, so fastlimit / delta never exceeds a non-negative
    // fastlimit.
    const double delta = std::fmax(prev_phase - phase, 1.0);
    prev_phase = phase;

    const double alpha = bound(fastlimit / delta, slowlimit, fastlimit);
    mama = (1.0 - alpha) * mama + x * alpha;
    fama = (1.0 - 0.5 * alpha) * fama + 0.5 * alpha * mama;
    return {mama, fama};
}

}  // namespace trelvan
