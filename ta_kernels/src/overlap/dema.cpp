/*
 * Checks the period and length for the whole-series double exponential average, then runs its
 * two-stage cascade over the series.
 */
#include "ta_kernels/src/overlap/dema.hpp"

#include <string>

namespace trelvan {

TaResult<std::vector<double>> dema(std::span<const double> values, std::uint64_t timeperiod) {
    const std::uint64_t n = timeperiod;
    if (n < 2) return TaError::invalid_parameter(std::to_string(n), "timeperiod", "must be >= 2 for DEMA");
    // The first output index, 2(n-1) saturating: n = 5 needs 9 values.
    const std::uint64_t first = sat_mul(2, n - 1);
    if (values.size() <= first) return TaError::insufficient_data(sat_add(first, 1), values.size());
    DemaKernelState state(n, 2.0 / (1.0 + static_cast<double>(n)), DemaOutput{});
    return run_kernel_state(values, state);
}

}  // namespace trelvan
