#include "core/src/indicators/homodyne_discriminator.hpp"

#include <cmath>

namespace trelvan {

namespace {
constexpr double kRadToDeg = 57.29577951308232;
}  // namespace

double HomodyneCore::step(double smooth) {
    const double p = period;
    const double det = detrender.next(smooth, p);
    detrender_history.pop_back();
    detrender_history.push_front(det);
    const double q1v = q1.next(det, p);
    const double i1 = detrender_history.at(3);
    const double jiv = ji.next(i1, p);
    const double jqv = jq.next(q1v, p);

    const double i2p = i2;
    const double q2p = q2;
    i2 = 0.2 * (i1 - jqv) + 0.8 * i2p;
    q2 = 0.2 * (q1v + jiv) + 0.8 * q2p;
    re = 0.2 * (i2 * i2p + q2 * q2p) + 0.8 * re;
    im = 0.2 * (i2 * q2p - q2 * i2p) + 0.8 * im;

    // A NaN re or im counts as non-zero and reaches the estimate.
    double raw = p;
    if (im != 0.0 && re != 0.0) raw = 360.0 / (std::atan(im / re) * kRadToDeg);

    // Each bound replaces c only when the comparison holds, so a NaN c stays.
    double c = raw;
    const double hi = 1.5 * p;
    if (hi < c) c = hi;
    const double lo = 0.67 * p;
    if (lo > c) c = lo;
    if (6.0 > c) c = 6.0;
    if (50.0 < c) c = 50.0;

    period = 0.2 * c + 0.8 * p;
    return period;
}

double HomodyneDiscriminator::next(double x) {
    ++count;
    const double smooth = smoother.next(x);
    if (count < 7) return 0.0;
    return core.step(smooth);
}

}  // namespace trelvan
