/*
 * Validates the period, returns a copy of the input for period 1, and otherwise runs
 * TrimaKernelState.
 */
#include "ta_kernels/src/overlap/trima.hpp"

namespace trelvan {

TaResult<std::vector<double>> trima(std::span<const double> values, std::uint64_t timeperiod) {
    if (timeperiod == 0) return TaError::invalid_parameter("0", "timeperiod", "must be >= 1");
    // This returns before the length check, so input of any length, even empty, succeeds.
    if (timeperiod == 1) return std::vector<double>(values.begin(), values.end());
    if (values.size() < timeperiod) return TaError::insufficient_data(timeperiod, values.size());
    TrimaKernelState state(timeperiod);
    return run_kernel_state(values, state);
}

}  // namespace trelvan
