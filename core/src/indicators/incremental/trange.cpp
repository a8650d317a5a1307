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
    if (has_nan_in(n, high, low, close)) return false;
    std::uint64_t i = 0;
    if (count == 0) {
        out[0] = next(high[0], low[0], close[0]);
        i = 1;
    }
    if (i == n) return true;
    // Row j's previous close is the state's for the first row, close[j - 1] after it.
    out[i] = true_range(high[i], low[i], *prev_close);
    for (std::uint64_t j = i + 1; j < n; ++j) out[j] = true_range(high[j], low[j], close[j - 1]);
    prev_close = close[n - 1];
    count += n - i;
    return true;
}

}  // namespace trelvan
