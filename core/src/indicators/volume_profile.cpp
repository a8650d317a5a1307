#include "core/src/indicators/volume_profile.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "core/src/indicators/window_extremes.hpp"
#include "core/src/utils/convert.hpp"
#include "core/src/utils/sizes.hpp"

namespace trelvan {

VolumeProfile::VolumeProfile(std::uint64_t period_, std::uint64_t bins_)
    : prices(period_), volumes(period_), period(period_), bins(bins_ == 0 ? 1 : bins_) {}

double VolumeProfile::next(double price, double volume) {
    prices.push(price);
    volumes.push(volume);
    if (prices.len() > period) {
        prices.pop();
        volumes.pop();
    }
    if (prices.is_empty()) return std::numeric_limits<double>::quiet_NaN();
    const double hi = window_highest(prices, 0, prices.len());
    const double lo = window_lowest(prices, 0, prices.len());
    if (hi == lo) return lo;
    const double width = (hi - lo) / static_cast<double>(bins);
    if (histogram.size() != bins) {
        if (bins > histogram.max_size()) throw_capacity_overflow();
        histogram.assign(static_cast<std::size_t>(bins), 0.0);
    } else {
        std::fill(histogram.begin(), histogram.end(), 0.0);
    }
    const std::uint64_t last = bins - 1;
    for (std::uint64_t i = 0; i < prices.len(); ++i) {
        std::uint64_t k = saturating_u64((prices.at(i) - lo) / width);
        if (k > last) k = last;
        histogram[static_cast<std::size_t>(k)] += volumes.at(i);
    }
    double best = -1.0;
    std::uint64_t poc = 0;
    for (std::uint64_t k = 0; k < bins; ++k) {
        const double v = histogram[static_cast<std::size_t>(k)];
        if (v > best) {
            best = v;
            poc = k;
        }
    }
    return lo + width * (static_cast<double>(poc) + 0.5);
}

}  // namespace trelvan
