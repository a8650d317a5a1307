#include "core/src/indicators/incremental/sma.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include "core/src/indicators/incremental/block_runs.hpp"
#include "core/src/utils/convert.hpp"

namespace trelvan {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}  // namespace

// In the block steps below the bars see the window as the sequence of the
// values it held before the block followed by x[0..n): once a bar finds the
// window at its period, the value leaving on bar i is the one p bars before
// x[i], in the held values for i < p and x[i - p] after that. The window
// itself is brought up to date once, after the block.

namespace {

// The block step of both simple averages. While the window fills, each bar
// adds its value and `filling(sum, values held)` gives its output; then each
// bar's sum is `update(sum, entering, leaving)` and its output the sum over
// the period. The sum and the window change only when no input is NaN.
template <class Filling, class Update>
TRELVAN_INLINE bool simple_average_run(RingBuffer& window, double& sum, std::uint64_t p, const double* x,
                                       double* out, std::uint64_t n, Filling filling, Update update) {
    const std::uint64_t held = window.len();
    const std::uint64_t full_at = p - held;  // the first bar after which the window is full
    const std::uint64_t warm = full_at < n ? full_at : n;
    const std::uint64_t from_window = p < n ? p : n;
    const double pd = static_cast<double>(p);
    double s = sum;
    bool nan = false;
    std::uint64_t i = 0;
    for (; i < warm; ++i) {
        nan |= x[i] != x[i];
        s = s + x[i];
        out[i] = filling(s, held + i + 1);
    }
    for (; i < from_window; ++i) {
        nan |= x[i] != x[i];
        s = update(s, x[i], window.at(held + i - p));
        out[i] = s / pd;
    }
    for (; i < n; ++i) {
        nan |= x[i] != x[i];
        s = update(s, x[i], x[i - p]);
        out[i] = s / pd;
    }
    if (nan) return false;
    sum = s;
    slide_window(window, x, n, n - warm);
    return true;
}

}  // namespace

Sma::Sma(std::uint64_t p) : window(p), period(p) {}

double Sma::next(double value) {
    double s = sum + value;
    if (window.len() == period && period != 0) {
        double oldest = window.replace_oldest(value);
        s = s - oldest;
    } else {
        window.push(value);
        if (window.len() > period) {
            double oldest = *window.pop();
            s = s - oldest;
        }
    }
    sum = s;
    return s / static_cast<double>(window.len());
}

bool Sma::next_run(const double* x, double* out, std::uint64_t n) {
    // As `next`: the running mean of the values held, the new value added
    // before the leaving one is subtracted.
    return simple_average_run(
        window, sum, period, x, out, n,
        [](double s, std::uint64_t held) TRELVAN_INLINE_LAMBDA { return s / static_cast<double>(held); },
        [](double s, double entering, double leaving) TRELVAN_INLINE_LAMBDA { return (s + entering) - leaving; });
}

SmaStage::SmaStage(std::uint64_t p) : window(p), period(p) {}

bool SmaStage::next_run(const double* x, double* out, std::uint64_t n) {
    const std::uint64_t p = period;
    if (p == 0) {
        for (std::uint64_t i = 0; i < n; ++i) out[i] = kNaN;
        return !has_nan(x, n);
    }
    // As `step`: NaN until the window is full, the leaving value subtracted
    // before the new one is added.
    const double pd = static_cast<double>(p);
    return simple_average_run(
        window, sum, p, x, out, n,
        [p, pd](double s, std::uint64_t held) TRELVAN_INLINE_LAMBDA { return held == p ? s / pd : kNaN; },
        [](double s, double entering, double leaving) TRELVAN_INLINE_LAMBDA {
            return add_to_sum(s - leaving, entering);
        });
}

namespace {

// The weighted mean of the k window values v(0) (oldest) .. v(k - 1).
template <class Value>
inline double weighted_window_mean(Value v, std::uint64_t k) {
    double weighted = 0.0;
    double total = 0.0;
    for (std::uint64_t j = 0; j < k; ++j) {
        const double w = static_cast<double>(j + 1);
        weighted += w * v(j);
        total += w;
    }
    if (total == 0.0) return 0.0;
    return weighted / total;
}

// The held window values followed by a block's inputs, kept per thread.
thread_local std::vector<double> wma_scratch;

}  // namespace

Wma::Wma(std::uint64_t p) : window(p), period(p) {}

double Wma::next(double value) {
    window.push(value);
    if (window.len() > period) {
        window.pop();
        filling = false;
    }
    if (filling) {
        const double w = static_cast<double>(window.len());
        fill_weighted += w * value;
        fill_total += w;
        return fill_weighted / fill_total;
    }
    return weighted_window_mean([this](std::uint64_t j) { return window.at(j); }, window.len());
}

// The block is read once: bar i >= warm rescans the window of the held
// values followed by the block, which is x[i + 1 - p .. i] once i + 1 >= p
// (the earlier bars read a copy of the held values followed by the block's
// first inputs). A NaN in a bar's window makes its average NaN, so the block
// is scanned only when an average is NaN (infinite inputs give NaN too).
bool Wma::next_run(const double* x, double* out, std::uint64_t n) {
    const std::uint64_t p = period;
    const std::uint64_t held = window.len();
    const std::uint64_t full_at = p - held;  // the first bar whose push overfills the window
    const std::uint64_t warm = full_at < n ? full_at : n;
    double fw = fill_weighted;
    double ft = fill_total;
    bool nan = p == 0;  // period 0 reads no input
    std::uint64_t i = 0;
    for (; i < warm; ++i) {
        const double w = static_cast<double>(held + i + 1);
        fw += w * x[i];
        ft += w;
        out[i] = fw / ft;
        nan |= out[i] != out[i];
    }
    const std::uint64_t head = p - 1 < n ? p - 1 : n;  // the bars whose window starts before the block
    if (p > 0 && i < head) {
        std::vector<double>& v = wma_scratch;
        v.resize(held + head);
        for (std::uint64_t k = 0; k < held; ++k) v[k] = window.at(k);
        for (std::uint64_t k = 0; k < head; ++k) v[held + k] = x[k];
        for (; i < head; ++i) {
            const double* w = v.data() + (held + i + 1 - p);
            out[i] = weighted_window_mean([w](std::uint64_t j) { return w[j]; }, p);
            nan |= out[i] != out[i];
        }
    }
    for (; i < n; ++i) {
        const double* w = x + (i + 1 - p);
        out[i] = weighted_window_mean([w](std::uint64_t j) { return w[j]; }, p);
        nan |= out[i] != out[i];
    }
    if (nan && has_nan(x, n)) return false;
    fill_weighted = fw;
    fill_total = ft;
    if (warm < n) filling = false;
    slide_window(window, x, n, n - warm);
    return true;
}

Hma::Hma(std::uint64_t p)
    : half(p / 2), full(p), root(saturating_u64(std::sqrt(static_cast<double>(p)))) {}

double Hma::next(double value) {
    double h = half.next(value);
    double f = full.next(value);
    return root.next(2.0 * h - f);
}

}  // namespace trelvan
