#include "core/src/indicators/trend_indicators.hpp"

#include <cmath>
#include <limits>

namespace trelvan {

namespace {
constexpr double kMaxDouble = std::numeric_limits<double>::max();

double ema_alpha(std::uint64_t period) { return 2.0 / (static_cast<double>(period) + 1.0); }
}  // namespace

// ---------------------------------------------------------------------------

GapMomentum::GapMomentum(std::uint64_t p, std::uint64_t signal_period)
    : up_window(p), down_window(p), period(p), signal(signal_period) {}

GapMomentumOutput GapMomentum::next(double open, double close) {
    const double gap = prev_close ? open - *prev_close : 0.0;
    prev_close = close;
    const double up = gap > 0.0 ? gap : 0.0;
    const double down = gap < 0.0 ? -gap : 0.0;
    up_window.push(up);
    down_window.push(down);
    up_sum = up_sum + up;
    down_sum = down_sum + down;
    if (down != 0.0) ++down_count;
    if (up_window.len() > period) {
        up_sum = up_sum - up_window.pop().value_or(0.0);
        const double left = down_window.pop().value_or(0.0);
        down_sum = down_sum - left;
        if (left != 0.0) --down_count;
    }
    // Without a non-zero down gap in the window the ratio is 1.0, also where
    // the running sum keeps a rounding residue of gaps that have left. A NaN
    // down sum counts as non-zero.
    const bool no_down = down_count == 0 && !std::isnan(down_sum);
    const double ratio = !no_down && !(down_sum == 0.0) ? (up_sum * 100.0) / down_sum : 1.0;
    const double sig = signal.next(ratio);
    return {ratio, sig};
}

// ---------------------------------------------------------------------------

TradjEma::TradjEma(std::uint64_t p, std::uint64_t pd, double m)
    : period(p), pds(pd), mltp(m), alpha(ema_alpha(p)) {}

double TradjEma::next(double high, double low, double close) {
    double true_high = high;
    double true_low = low;
    if (prev_close) {
        const double pc = *prev_close;
        true_high = pc > high ? pc : high;
        true_low = low > pc ? pc : low;
    }
    prev_close = close;

    const double tr = std::fabs(true_high - true_low);
    // The window holds the last min(count, pds) ranges; a NaN range never
    // enters the queues (the scan passes over it).
    const std::uint64_t index = count++;
    if (!std::isnan(tr)) {
        while (!highest.empty() && highest.back().second <= tr) highest.pop_back();
        highest.emplace_back(index, tr);
        while (!lowest.empty() && lowest.back().second >= tr) lowest.pop_back();
        lowest.emplace_back(index, tr);
    }
    const std::uint64_t start = count - (count < pds ? count : pds);
    while (!highest.empty() && highest.front().first < start) highest.pop_front();
    while (!lowest.empty() && lowest.front().first < start) lowest.pop_front();
    // As the scans from the largest finite double give them.
    const double mx = highest.empty() ? -kMaxDouble : std::fmax(-kMaxDouble, highest.front().second);
    const double mn = lowest.empty() ? kMaxDouble : std::fmin(kMaxDouble, lowest.front().second);

    if (!ema) {
        ema = close;
    } else {
        const double r = mx - mn;
        const double h = !(r == 0.0) ? (tr - mn) / r : 0.0;
        ema = (close - *ema) * ((h * mltp + 1.0) * alpha) + *ema;
    }
    return *ema;
}

AdaptiveEma::AdaptiveEma(std::uint64_t p, std::uint64_t pd)
    : highs_window(pd), lows_window(pd), period(p), pds(pd), alpha(ema_alpha(p)), highest(pd), lowest(pd) {}

double AdaptiveEma::next(double high, double low, double close) {
    highs_window.push(high);
    lows_window.push(low);
    if (highs_window.len() > pds) {
        highs_window.pop();
        lows_window.pop();
    }
    // The fmax/fmin fold of the window from -/+1.7976931348623157e308: NaN
    // passed over, the older of equal values kept, the start value kept
    // unless strictly passed.
    double hh = -kMaxDouble;
    double ll = kMaxDouble;
    if (pds != 0) {
        highest.update(highs_window, high);
        lowest.update(lows_window, low);
        const double h = highest.current_value();
        const double l = lowest.current_value();
        if (h > hh) hh = h;
        if (l < ll) ll = l;
    }
    const double range = hh - ll;
    const double g =
        range == 0.0 ? 1.0 : std::fabs((close - ll) - (hh - close)) / range + 1.0;
    if (!ema) {
        ema = close;
    } else {
        ema = (close - *ema) * (g * alpha) + *ema;
    }
    return *ema;
}

// ---------------------------------------------------------------------------

// The window length length + 1 wraps to 0 for the largest length; the
// window then never reaches its length and every result is 0.0.
Rsmk::Rsmk(std::uint64_t len, std::uint64_t ema_length)
    : ema(ema_length), ratios(len + 1), length(len) {}

double Rsmk::next(double price, double reference) {
    if (price <= 0.0 || reference <= 0.0) return 0.0;
    const double r = std::log(price / reference);
    ratios.push(r);
    if (ratios.len() <= length) return 0.0;
    const double o = ratios.pop().value_or(0.0);
    const double m = r - o;
    return 100.0 * ema.next(m);
}

// ---------------------------------------------------------------------------

Vortex::Vortex(std::uint64_t p) : vm_plus(p), vm_minus(p), trs(p), period(p) {}

VortexOutput Vortex::next(double high, double low, double close) {
    double vp = 0.0;
    double vn = 0.0;
    double tr = 0.0;
    if (prev_high && prev_low && prev_close) {
        vp = std::fabs(high - *prev_low);
        vn = std::fabs(low - *prev_high);
        tr = std::fmax(std::fmax(high - low, std::fabs(high - *prev_close)),
                       std::fabs(low - *prev_close));
    }
    vm_plus.push(vp);
    vm_minus.push(vn);
    trs.push(tr);
    plus_sum = plus_sum + vp;
    minus_sum = minus_sum + vn;
    tr_sum = tr_sum + tr;
    if (vm_plus.len() > period) {
        plus_sum = plus_sum - vm_plus.pop().value_or(0.0);
        minus_sum = minus_sum - vm_minus.pop().value_or(0.0);
        tr_sum = tr_sum - trs.pop().value_or(0.0);
    }
    prev_high = high;
    prev_low = low;
    prev_close = close;
    if (tr_sum == 0.0) return {1.0, 1.0};
    return {plus_sum / tr_sum, minus_sum / tr_sum};
}

}  // namespace trelvan
