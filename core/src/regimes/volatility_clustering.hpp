// Online clustering of the smoothed true range into k volatility regimes.
#pragma once

#include <cstdint>
#include <vector>

#include "core/src/indicators/incremental/ta_atr.hpp"
#include "core/src/regimes/regime.hpp"
#include "core/src/utils/ring_buffer.hpp"

namespace trelvan {

// Each bar's smoothed true range joins the nearest of k centroids, which
// moves towards it by (v - c) / sqrt(n); the bar's regime is the rank of
// that centroid (lowest Low, highest High, State in between) once the window
// of recent smoothed values holds min_ready values, Low before. While every
// centroid is exactly 0.0 the centroids are seeded from the window's
// quantiles.
//
// Construction allocates nothing sized by its arguments: the window grows
// with the bars up to window_size values. Until the seeding only the
// centroids a bar has joined can differ from 0.0, and they are always the
// lowest-numbered ones, so `centroids` and `counts` hold the first
// min(k, 64) clusters from the first next on and grow (doubling, at most k)
// when a bar joins the first cluster not held; the clusters not held are
// 0.0 with no members. The seeding, which needs at least k values in the
// window, makes all k. k below 2 cannot cluster and every next throws
// std::invalid_argument; NaN values flow through until the seeding sort or
// the ranking meets them, which throws std::invalid_argument.
struct VolatilityClusterer {
    VolatilityClusterer(std::uint64_t atr_period, std::uint64_t window_size, std::uint64_t k);

    Regime next(double high, double low, double close);

    // Stable ascending sort of the window's values; a NaN throws.
    static void sort_window(std::vector<double>& values);

    EmaAtr atr_state;
    RingBuffer window;                   // most recent smoothed values, oldest first
    std::vector<double> centroids;       // the first clusters' centres (see above)
    std::vector<std::uint64_t> counts;   // their member counts
    std::uint64_t window_size;
    std::uint64_t k;
    std::uint64_t min_ready;  // the larger of window_size and 10 * k (saturated)

    // NaN and non-zero values currently in the window.
    std::uint64_t window_nans = 0;
    std::uint64_t window_nonzeros = 0;

private:
    void push_window(double v);
    void seed();
    void hold_clusters(std::uint64_t n);
};

}  // namespace trelvan
