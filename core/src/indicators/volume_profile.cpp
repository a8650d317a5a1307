#include "core/src/indicators/volume_profile.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "core/src/indicators/window_extremes.hpp"
#include "core/src/utils/convert.hpp"
#include "core/src/utils/sizes.hpp"

namespace trelvan {

std::uint64_t VolumeProfile::sparse_poc(double lo, double width) {
    // The bins the window's prices fall in, each with its volumes in window
    // order (a stable sort by bin), summed from 0.0 as the histogram sums.
    const std::uint64_t last = bins - 1;
    touched.clear();
    for (std::uint64_t i = 0; i < prices.len(); ++i) {
        std::uint64_t k = saturating_u64((prices.at(i) - lo) / width);
        if (k > last) k = last;
        touched.push_back({k, volumes.at(i)});
    }
    std::stable_sort(touched.begin(), touched.end(),
                     [](const BinVolume& a, const BinVolume& b) { return a.bin < b.bin; });
    // The histogram scan in bin order: the bins no price fell in hold 0.0,
    // and of those only the first can be taken (0.0 is never above the best
    // once it has been seen).
    double best = -1.0;
    std::uint64_t poc = 0;
    std::uint64_t empty = 0;  // the first bin not yet known to hold a price
    bool empty_seen = false;
    auto take = [&](std::uint64_t k, double v) {
        if (v > best) {
            best = v;
            poc = k;
        }
    };
    for (std::size_t j = 0; j < touched.size();) {
        const std::uint64_t k = touched[j].bin;
        double sum = 0.0;
        for (; j < touched.size() && touched[j].bin == k; ++j) sum += touched[j].volume;
        if (!empty_seen && empty < k) {
            take(empty, 0.0);
            empty_seen = true;
        }
        take(k, sum);
        if (empty == k) ++empty;
    }
    if (!empty_seen && empty <= last) take(empty, 0.0);
    return poc;
}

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
    if (bins > kDenseBins) {
        // As many bins as a histogram could address, summed where prices fall.
        if (bins > histogram.max_size()) throw_capacity_overflow();
        return lo + width * (static_cast<double>(sparse_poc(lo, width)) + 0.5);
    }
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
