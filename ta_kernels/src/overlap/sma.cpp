/*
 * Checks the period and the length, then runs SmaKernelState.
 */
#include "ta_kernels/src/overlap/sma.hpp"

namespace trelvan {

TaResult<std::vector<double>> sma(std::span<const double> values, std::uint64_t timeperiod) {
    if (timeperiod == 0) return TaError::invalid_parameter("0", "timeperiod", "must be >= 1");
    // The first average lands at index n-1, so exactly n values suffice.
    if (values.size() < timeperiod) return TaError::insufficient_data(timeperiod, values.size());
    SmaKernelState state(timeperiod);
    return run_kernel_state(values, state);
}

}  // namespace trelvan
