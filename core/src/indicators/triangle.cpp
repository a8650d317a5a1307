/*
 * Returns the raw input until the window fills, then the window's weighted sum divided by the
 * total of the triangle weights, which are built once.
 */
#include "core/src/indicators/triangle.hpp"

#include <cmath>

namespace trelvan {

double TriangleFilter::next(double x) {
    if (!w.push(x)) return x;
    const double n = static_cast<double>(w.n);
    // With n = 4, j = 1..4 gives weights 1, 2 (j equals h), 2, 1; with n = 5 it gives 1, 2, 3, 2,
    // 1.
    w.ensure_weights([n](std::uint64_t i) {
        const double j = static_cast<double>(i) + 1.0;
        const double h = 0.5 * n;
        if (j < h) return j;
        if (j == h) return h;
        return n + 1.0 - j;
    });
    const double sum = w.weighted_sum();
    if (!(std::fabs(w.weight_sum) > 1e-10)) return x;
    return sum / w.weight_sum;
}

}  // namespace trelvan
