/*
 * Extrapolates the normalised signal bars_fwd bars ahead. Each prediction is fed back as the
 * newest value of a scratch copy of the window, so the front end's own window and coefficients are
 * left unchanged.
 */
#include "core/src/indicators/griffiths_predictor.hpp"

#include "core/src/utils/sizes.hpp"

namespace trelvan {

double GriffithsPredictor::next(double x) {
    if (!front.step(x)) return 0.0;
    per_bar_count(bars_fwd);  // the steps ahead taken on every bar
    const std::uint64_t n = front.length;
    scratch.resize(static_cast<std::size_t>(n + 1));
    double* yy = scratch.data();
    for (std::uint64_t m = 0; m <= n; ++m) yy[m] = front.xx(m);
    const double* coef = front.coef.data();
    double pred = 0.0;
    for (std::uint64_t step = 0; step < bars_fwd; ++step) {
        pred = 0.0;
        // coef[j] multiplies the value j bars before the one being predicted; at j = 1 that value
        // is the newest, yy[n].
        for (std::uint64_t j = 1; j <= n; ++j) pred += yy[n + 1 - j] * coef[j];
        for (std::uint64_t k = 1; k < n; ++k) yy[k] = yy[k + 1];
        if (n > 0) yy[n] = pred;
    }
    return pred;
}

}  // namespace trelvan
