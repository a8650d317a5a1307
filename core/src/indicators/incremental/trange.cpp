#include "core/src/indicators/incremental/trange.hpp"

#include <limits>

#include "core/src/utils/nan_scan.hpp"

namespace trelvan {

namespace {

// out[j] = true_range(high[j], low[j], close[j - 1]) for j in [from, n)
// (from >= 1); whether any high, low or close of those rows is NaN. Two
// rows per step where the processor has SSE2 (true_range_lanes).
bool true_ranges_from_closes(const double* high, const double* low, const double* close, double* out,
                             std::uint64_t n, std::uint64_t from) {
    std::uint64_t j = from;
    bool nan = false;
#if defined(__SSE2__)
    __m128d acc = _mm_setzero_pd();
    for (; j + 2 <= n; j += 2) {
        const __m128d h = _mm_loadu_pd(high + j);
        const __m128d l = _mm_loadu_pd(low + j);
        const __m128d c = _mm_loadu_pd(close + j);
        acc = _mm_or_pd(acc, _mm_or_pd(_mm_cmpunord_pd(h, l), _mm_cmpunord_pd(c, c)));
        _mm_storeu_pd(out + j, true_range_lanes(h, l, _mm_loadu_pd(close + j - 1)));
    }
    nan = _mm_movemask_pd(acc) != 0;
#endif
    NanMark mark;
    for (; j < n; ++j) {
        mark.note(high[j], low[j]);
        mark.note(close[j]);
        out[j] = true_range(high[j], low[j], close[j - 1]);
    }
    return nan || mark.seen();
}

}  // namespace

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
    // after it. The rows are read once, a NaN input noted in the same loop;
    // the state changes only when none was found.
    out[0] = true_range(high[0], low[0], *prev_close);
    const bool nan = true_ranges_from_closes(high, low, close, out, n, 1);
    if (nan | (high[0] != high[0]) | (low[0] != low[0]) | (close[0] != close[0])) return false;
    prev_close = close[n - 1];
    count += n;
    return true;
}

}  // namespace trelvan
