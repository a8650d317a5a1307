#include "core/src/indicators/incremental/trange.hpp"

#include <limits>

#include "core/src/utils/nan_scan.hpp"

namespace trelvan {

double Trange::next(double high, double low, double close) {
    if (count == 0) {
        prev_close = close;
        count = 1;
        return std::numeric_limits<double>::quiet_NaN();
    }
    double tr = true_range(high, low, *prev_close);
    prev_close = close;
    count += 1;
    return tr;
}

bool Trange::next_run(const double* high, const double* low, const double* close, double* out, std::uint64_t n) {
    if (n == 0) return true;
    if (count == 0) {
        // The first row sets the previous close: the block is scanned first.
        if (has_nan_in(n, high, low, close)) return false;
        out[0] = next(high[0], low[0], close[0]);
        n -= 1;
        high += 1;
        low += 1;
        close += 1;
        out += 1;
        if (n == 0) return true;
    }
    // Row j's previous close is the state's for the first row, close[j - 1]
    // after it. The rows go in chunks, each scanned for NaN while it is in
    // the cache; the state changes once every chunk is found clean.
    constexpr std::uint64_t kChunk = 512;
    for (std::uint64_t a = 0; a < n; a += kChunk) {
        const std::uint64_t m = n - a < kChunk ? n - a : kChunk;
        if (has_nan_in(m, high + a, low + a, close + a)) return false;
        std::uint64_t j = a;
        if (a == 0) {
            out[0] = true_range(high[0], low[0], *prev_close);
            j = 1;
        }
        for (; j < a + m; ++j) out[j] = true_range(high[j], low[j], close[j - 1]);
    }
    prev_close = close[n - 1];
    count += n;
    return true;
}

}  // namespace trelvan
