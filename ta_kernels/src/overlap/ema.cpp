/*
 * Validates period and length, then runs one exponential stage over the series with the caller's
 * k.
 */
#include "ta_kernels/src/overlap/ema.hpp"

namespace trelvan {

TaResult<std::vector<double>> ema(std::span<const double> values, std::uint64_t timeperiod, double k) {
    if (timeperiod == 0) return TaError::invalid_parameter("0", "timeperiod", "must be >= 1");
    // n values are needed for the seed mean at n - 1.
    if (values.size() < timeperiod) return TaError::insufficient_data(timeperiod, values.size());
    EmaKernelState state(timeperiod, k, EmaOutput{});
    return run_kernel_state(values, state);
}

}  // namespace trelvan
