/*
 * Out-of-line wrappers over lane_sum_by for a plain sum and for a sum of squared deviations from a
 * centre.
 */
#include "ta_kernels/src/overlap/simd.hpp"

namespace trelvan {

double lane_sum(const double* p, std::uint64_t n) {
    return lane_sum_by(n, [p](std::uint64_t j) { return p[j]; });
}

double lane_sum_sq_dev(const double* p, std::uint64_t n, double centre) {
    return lane_sum_by(n, [p, centre](std::uint64_t j) {
        double d = p[j] - centre;
        return d * d;
    });
}

}  // namespace trelvan
