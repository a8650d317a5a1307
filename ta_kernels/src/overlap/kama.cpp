/*
 * Validates the period and the input length, then runs KamaKernelState over the whole series
 * through run_kernel_state.
 */
#include "ta_kernels/src/overlap/kama.hpp"

#include <string>

namespace trelvan {

TaResult<std::vector<double>> kama(std::span<const double> values, std::uint64_t timeperiod) {
    const std::uint64_t n = timeperiod;
    if (n < 2) return TaError::invalid_parameter(std::to_string(n), "timeperiod", "must be >= 2");
    // The first value is at index n, so n+1 values are needed (n = 10 needs 11); sat_add keeps
    // that count from wrapping.
    if (values.size() <= n) return TaError::insufficient_data(sat_add(n, 1), values.size());
    KamaKernelState state(n);
    return run_kernel_state(values, state);
}

}  // namespace trelvan
