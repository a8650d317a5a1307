/*
 * Tracks on-balance volume one bar at a time through `next`, or over a block through `next_run`,
 * with both sharing `obv_step`. The first bar seeds the total with its volume; later bars add or
 * subtract their volume against the previous price.
 */
#include "core/src/indicators/incremental/simple.hpp"

#include "core/src/utils/fma_dispatch.hpp"
#include "core/src/utils/nan_scan.hpp"

namespace trelvan {

namespace {
// The total after a bar at `price` with the previous bar's price `prev`.
TRELVAN_INLINE double obv_step(double obv, double prev, double price, double volume) {
    // An equal price leaves the total unchanged; for example, obv 100, prev 10, price 12, volume 5
    // gives 105.
    if (price > prev) {
        obv += volume;
    } else if (price < prev) {
        obv -= volume;
    }
    return obv;
}
}  // namespace

double Obv::next(double price, double volume) {
    if (!started) {
        obv = volume;
        prev_price = price;
        started = true;
        return volume;
    }
    obv = obv_step(obv, *prev_price, price, volume);
    prev_price = price;
    return obv;
}

bool Obv::next_run(const double* price, const double* volume, double* out, std::uint64_t n) {
    if (n == 0) return true;
    // This check comes before any state change, so returning false leaves the state untouched.
    if (has_nan_in(n, price, volume)) return false;
    std::uint64_t i = 0;
    // The first bar goes through `next` so that `prev_price` is set before the loop dereferences
    // it.
    if (!started) {
        out[0] = next(price[0], volume[0]);
        i = 1;
    }
    double total = obv;
    double prev = *prev_price;
    for (; i < n; ++i) {
        total = obv_step(total, prev, price[i], volume[i]);
        prev = price[i];
        out[i] = total;
    }
    obv = total;
    prev_price = prev;
    return true;
}

}  // namespace trelvan
