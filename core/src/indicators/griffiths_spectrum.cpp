/*
 * Gives, per bar, the predictor power at every period in the bounds, scaled so the largest is 1.
 * It uses the front end's table when the table fits and per-period power otherwise.
 */
#include "core/src/indicators/griffiths_spectrum.hpp"

#include "core/src/utils/sizes.hpp"

namespace trelvan {

GriffithsSpectrum::GriffithsSpectrum(std::uint64_t lower, std::uint64_t upper, std::uint64_t length)
    : front(lower, upper, length),
      lower_bound(lower),
      upper_bound(upper),
      periods(lower > upper ? 0 : list_len(size_sum(upper - lower, 1))) {}

const std::vector<double>& GriffithsSpectrum::next(double x) {
    per_bar_count(periods);  // the result list, written on every bar
    if (!front.step(x) || periods == 0) {
        // Warm-up and empty ranges still return a list of the right length, all zeros.
        result.assign(static_cast<std::size_t>(periods), 0.0);
        return result;
    }
    front.prepare_table(lower_bound, upper_bound);
    if (front.has_table()) {
        front.table_powers(result);
    } else {
        result.resize(static_cast<std::size_t>(periods));
        for (std::uint64_t j = 0; j < periods; ++j) result[static_cast<std::size_t>(j)] = front.power(lower_bound + j);
    }
    // Because max starts at 0, only a positive power can become the divisor.
    double max = 0.0;
    for (double pw : result) {
        if (pw > max) max = pw;  // NaN is passed over
    }
    if (max != 0.0) {
        // For example, powers 2, 5 and 4 become 0.4, 1.0 and 0.8.
        for (double& v : result) v = v / max;
    } else {
        for (double& v : result) v = 0.0;
    }
    return result;
}

}  // namespace trelvan
