#include "core/src/regimes/volatility_clustering.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "core/src/utils/convert.hpp"

namespace trelvan {

namespace {
constexpr double kMaxDouble = std::numeric_limits<double>::max();
// Clusters held from the first next (all k when k is at most this).
constexpr std::uint64_t kHeldAtFirst = 64;

std::uint64_t ready_length(std::uint64_t window_size, std::uint64_t k) {
    std::uint64_t tenfold = 0;
    if (mul_overflows(k, 10, &tenfold)) tenfold = std::numeric_limits<std::uint64_t>::max();
    return window_size > tenfold ? window_size : tenfold;
}
}  // namespace

VolatilityClusterer::VolatilityClusterer(std::uint64_t atr_period, std::uint64_t ws, std::uint64_t kk)
    : atr_state(atr_period), window(0), window_size(ws), k(kk), min_ready(ready_length(ws, kk)) {}

void VolatilityClusterer::sort_window(std::vector<double>& values) {
    for (double v : values) {
        if (std::isnan(v)) throw std::invalid_argument("VolatilityClusterer: a NaN smoothed range cannot be sorted for seeding");
    }
    std::stable_sort(values.begin(), values.end(), [](double a, double b) { return a < b; });
}

void VolatilityClusterer::push_window(double v) {
    if (window.len() >= window_size && window.len() > 0) {
        const double old = *window.pop();
        if (std::isnan(old)) --window_nans;
        else if (old != 0.0) --window_nonzeros;
    }
    window.grow_if_full();
    window.push(v);
    if (std::isnan(v)) ++window_nans;
    else if (v != 0.0) ++window_nonzeros;
}

void VolatilityClusterer::hold_clusters(std::uint64_t n) {
    if (n <= centroids.size()) return;
    std::uint64_t grown = centroids.size() * 2;
    if (grown < n) grown = n;
    if (grown > k) grown = k;
    centroids.resize(static_cast<std::size_t>(grown), 0.0);
    counts.resize(static_cast<std::size_t>(grown), 0);
}

void VolatilityClusterer::seed() {
    if (window_nans != 0) {
        throw std::invalid_argument("VolatilityClusterer: a NaN smoothed range cannot be sorted for seeding");
    }
    // Centroid i takes sorted position (i * (L - 1)) / (k - 1), stepped
    // exactly as a quotient and remainder (no product that could wrap).
    const std::uint64_t span = window.len() - 1;
    const std::uint64_t steps = k - 1;
    const std::uint64_t q_step = span / steps;
    const std::uint64_t r_step = span % steps;
    auto fill = [&](auto&& value_at) {
        std::uint64_t q = 0, r = 0;
        for (std::uint64_t i = 0; i < k; ++i) {
            centroids[i] = value_at(q);
            counts[i] = 1;
            q += q_step;
            r += r_step;
            if (r >= steps) {
                q += 1;
                r -= steps;
            }
        }
    };
    if (window_nonzeros == 0) {
        // Every value compares equal to 0.0, so the stable sort leaves the
        // window in its order: read the positions directly.
        fill([&](std::uint64_t pos) { return window.at(pos); });
        return;
    }
    std::vector<double> sorted = window.to_vec_from(0);
    sort_window(sorted);
    fill([&](std::uint64_t pos) { return sorted[pos]; });
}

Regime VolatilityClusterer::next(double high, double low, double close) {
    if (k < 2) {
        throw std::invalid_argument("VolatilityClusterer: clustering needs at least two clusters (k = " +
                                    std::to_string(k) + ")");
    }
    if (centroids.empty()) {
        // k clusters must be addressable, as a list of k values would be.
        if (k > centroids.max_size() || k > counts.max_size()) throw std::length_error("capacity overflow");
        hold_clusters(k < kHeldAtFirst ? k : kHeldAtFirst);
    }
    const double v = atr_state.next(high, low, close);
    push_window(v);

    if (window.len() >= k) {
        bool all_zero = true;
        for (double c : centroids) {
            if (c != 0.0) {
                all_zero = false;
                break;
            }
        }
        if (all_zero) {
            hold_clusters(k);
            seed();
        }
    }

    // Nearest centre, the lowest number on a tie: of the clusters not held
    // (all 0.0) only the first can be it.
    const std::uint64_t held = centroids.size();
    std::uint64_t h = 0;
    double best = kMaxDouble;
    for (std::uint64_t i = 0; i < held; ++i) {
        const double distance = std::fabs(v - centroids[i]);
        if (best > distance) {
            h = i;
            best = distance;
        }
    }
    if (held < k && best > std::fabs(v - 0.0)) {
        h = held;
        hold_clusters(held + 1);
    }
    counts[h] += 1;
    centroids[h] = (v - centroids[h]) * (1.0 / std::sqrt(static_cast<double>(counts[h]))) + centroids[h];

    if (window.len() < min_ready) return Regime::Low;

    // Position of h in the stable ascending order of the centroids: those
    // below it plus the equal ones with a lower number.
    const double ch = centroids[h];
    std::uint64_t r = 0;
    for (std::uint64_t i = 0; i < centroids.size(); ++i) {
        const double c = centroids[i];
        if (std::isnan(c)) {
            throw std::invalid_argument("VolatilityClusterer: a NaN centroid cannot be ranked");
        }
        if (c < ch || (c == ch && i < h)) ++r;
    }
    // The clusters not held are 0.0 and numbered above h.
    if (0.0 < ch) r += k - centroids.size();
    if (r == 0) return Regime::Low;
    if (r == k - 1) return Regime::High;
    return Regime::state(r);
}

}  // namespace trelvan
