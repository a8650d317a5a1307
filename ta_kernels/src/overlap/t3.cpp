/*
 * Validates the T3 period and the input length, then runs six chained exponential stages with k =
 * 2/(1+n).
 */
#include "ta_kernels/src/overlap/t3.hpp"

#include <string>

namespace trelvan {

TaResult<std::vector<double>> t3(std::span<const double> values, std::uint64_t timeperiod, double vfactor) {
    const std::uint64_t n = timeperiod;
    if (n < 2) return TaError::invalid_parameter(std::to_string(n), "timeperiod", "must be >= 2 for T3");
    // Each stage waits n-1 values, so the first output is at 6(n-1); n = 5 needs 25 values, and
    // saturation keeps huge periods from wrapping.
    const std::uint64_t first = sat_mul(6, n - 1);
    if (values.size() <= first) return TaError::insufficient_data(sat_add(first, 1), values.size());
    T3KernelState state(n, 2.0 / (1.0 + static_cast<double>(n)), T3Output(vfactor));
    return run_kernel_state(values, state);
}

}  // namespace trelvan
