#include "core/src/indicators/ehlers_autocorrelation.hpp"

#include <cmath>

#include "core/src/utils/sizes.hpp"

namespace trelvan {

EhlersAutocorrelation::EhlersAutocorrelation(std::uint64_t length_, std::uint64_t num_lags_)
    : window(size_sum(length_, num_lags_)),
      length(length_),
      num_lags(list_len(num_lags_)),
      smoother(20) {}

const std::vector<double>& EhlersAutocorrelation::next(double x) {
    const double f = smoother.next(x);
    // The window of length + num_lags values starts as zeros; only the
    // values computed are held, the positions past them read 0.0. Where both
    // values of a term are such zeros the term adds +0.0 to sums that are
    // never -0.0, so the terms stop at the values held.
    if (window.len() != 0 && window.len() >= length + num_lags) window.pop_back();
    window.push_front(f);
    if (result.size() != num_lags) result.resize(static_cast<std::size_t>(per_bar_count(num_lags)));

    const double n = static_cast<double>(length);
    const std::uint64_t held = window.len();
    const std::uint64_t terms = length < held ? length : held;
    for (std::uint64_t lag = 0; lag < num_lags; ++lag) {
        double sx = 0.0, sy = 0.0, sxx = 0.0, syy = 0.0, sxy = 0.0;
        for (std::uint64_t j = 0; j < terms; ++j) {
            const double a = window.at(j);
            const double b = lag + j < held ? window.at(lag + j) : 0.0;
            sx += a;
            sy += b;
            sxx += a * a;
            syy += b * b;
            sxy += a * b;
        }
        const double var_y = n * syy - sy * sy;
        const double var_x = n * sxx - sx * sx;
        double corr = lag == 0 ? 1.0 : 0.0;
        if (var_y > 0.0 && var_x > 0.0) corr = (n * sxy - sx * sy) / std::sqrt(var_y * var_x);
        result[static_cast<std::size_t>(lag)] = corr;
    }
    return result;
}

}  // namespace trelvan
