#include "core/src/indicators/incremental/bands.hpp"

#include <cmath>
#include <limits>

#include "core/src/indicators/incremental/block_runs.hpp"
#include "core/src/utils/block_driver.hpp"
#include "core/src/utils/nan_scan.hpp"

namespace trelvan {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMaxFinite = 1.7976931348623157e308;
constexpr std::uint64_t kNeverDrop = std::numeric_limits<std::uint64_t>::max();

// 2 x bands_period - 1; 0 gives the largest value (the window never drops a
// range), and so does a period whose window does not fit in 64 bits.
std::uint64_t sve_range_window(std::uint64_t bands_period) {
    if (bands_period == 0 || bands_period > (kNeverDrop / 2)) return kNeverDrop;
    return 2 * bands_period - 1;
}
}  // namespace

Ema::Ema(std::uint64_t p) : period(p), alpha(2.0 / (static_cast<double>(p) + 1.0)) {}

namespace {
// One bar of `Ema`, shared by `next` and the block step.
TRELVAN_INLINE double ema_step(Ema& e, double x) {
    if (!e.value) {
        e.value = x;
    } else {
        e.value = Ema::smooth(e.alpha, x, *e.value);
    }
    return *e.value;
}
}  // namespace

double Ema::next(double x) { return ema_step(*this, x); }

bool Ema::next_run(const double* x, double* out, std::uint64_t n) {
    return drive_on_copy(*this, n, [&](Ema& e, std::uint64_t i) TRELVAN_INLINE_LAMBDA {
        if (x[i] != x[i]) return false;
        out[i] = ema_step(e, x[i]);
        return true;
    });
}

RollingStd::RollingStd(std::uint64_t p) : window(p), period(p) {}

double RollingStd::next(double x) {
    window.push(x);
    sum += x;
    sum_sq += x * x;
    if (window.len() > period) {
        const double o = *window.pop();
        sum -= o;
        sum_sq -= o * o;
    }
    const double k = static_cast<double>(window.len());
    const double mean = sum / k;
    const double variance = sum_sq / k - mean * mean;
    return std::sqrt(variance > 0.0 ? variance : 0.0);
}

namespace {
// Periods whose position sums are added up at construction; a longer one
// adds them when its window first fills (no result reads them before).
constexpr std::uint64_t kEagerPositionSums = 4096;
}  // namespace

RollingLinReg::RollingLinReg(std::uint64_t p) : window(p), period(p), sum_x(0.0), sum_x2(0.0) {
    if (p <= kEagerPositionSums) add_position_sums();
}

void RollingLinReg::add_position_sums() {
    for (std::uint64_t i = 0; i < period; ++i) {
        const double d = static_cast<double>(i);
        sum_x += d;
        sum_x2 += d * d;
    }
    position_sums = true;
}

double RollingLinReg::next(double x) {
    window.push(x);
    if (window.len() > period) window.pop();
    const std::uint64_t k = window.len();
    double n = static_cast<double>(k);
    double sx = 0.0, sy = 0.0, sx2 = 0.0, sxy = 0.0;
    if (k < period) {
        // Filling (nothing has left the window): the new value at position k - 1.
        const double pos = static_cast<double>(k - 1);
        fill_sx += pos;
        fill_sy += x;
        fill_sx2 += pos * pos;
        fill_sxy += pos * x;
        sx = fill_sx;
        sy = fill_sy;
        sx2 = fill_sx2;
        sxy = fill_sxy;
    } else {
        if (!position_sums) add_position_sums();
        for (std::uint64_t i = 0; i < k; ++i) {
            const double y = window.at(i);
            sy += y;
            sxy += static_cast<double>(i) * y;
        }
        sx = sum_x;
        sx2 = sum_x2;
        n = static_cast<double>(period);
    }
    const double denominator = n * sx2 - sx * sx;
    if (denominator == 0.0) return x;
    const double slope = (n * sxy - sy * sx) / denominator;
    const double intercept = (sy - sx * slope) / n;
    return (n - 1.0) * slope + intercept;
}

Bbands::Bbands(std::uint64_t tp, double up, double dn, std::uint32_t code)
    : window(tp > 0 ? tp : 1),
      timeperiod(tp),
      inv_timeperiod(tp > 0 ? 1.0 / static_cast<double>(tp) : 0.0),
      nbdevup(up),
      nbdevdn(dn),
      matype(code) {
    if (code != 0) stream.emplace(tp, up, dn, ma_type_from_code(code));
}

namespace {

// The running sums and flatness of the code-0 window in locals, shared by
// `next` and the block step. A bar is: the oldest price leaves (when the
// window is full), the price joins, then the bands.
struct BbandsSums {
    explicit BbandsSums(const Bbands& b) : sum(b.sum), sum_sq(b.sum_sq), changes(b.changes), shed(b.shed) {}

    // `o` leaves the window; `after` is the price after it when one is left.
    TRELVAN_INLINE void leave(double o, const double* after) {
        shed = true;
        if (after != nullptr) changes.leave(o, *after);
        sum -= o;
        sum_sq -= o * o;
    }
    // `price` joins the window after `newest` when the window holds one.
    TRELVAN_INLINE void join(const double* newest, double price) {
        if (newest != nullptr) changes.join(*newest, price);
        sum += price;
        sum_sq += price * price;
    }
    // The bands of a full window of timeperiod prices (r = 1 / timeperiod).
    TRELVAN_INLINE BandsValue bands(double r, double nbdevup, double nbdevdn) const {
        const double mean = r * sum;
        const double variance = sum_sq * r - mean * mean;
        // Flat after prices have left: exactly 0, whatever residue the finite
        // sums carry (sums that are no longer finite keep their arithmetic).
        const bool residue_flat = shed && changes.flat_over(sum, sum_sq);
        const double sd = std::sqrt(!residue_flat && variance > 0.0 ? variance : 0.0);
        return {nbdevup * sd + mean, mean, mean - sd * nbdevdn};
    }
    void store(Bbands& b) const {
        b.sum = sum;
        b.sum_sq = sum_sq;
        b.changes = changes;
        b.shed = shed;
    }

    double sum;
    double sum_sq;
    ChangeCount changes;
    bool shed;
};

}  // namespace

BandsValue Bbands::next(double price) {
    if (stream) {
        const BbandsValue b = stream->next(price);
        return {b.upper, b.middle, b.lower};
    }
    if (timeperiod == 0) return {kNaN, kNaN, kNaN};
    BbandsSums s(*this);
    if (window.len() == timeperiod) {
        const double o = *window.pop();
        const double after = window.front();
        s.leave(o, window.is_empty() ? nullptr : &after);
    }
    const double newest = window.back();
    s.join(window.is_empty() ? nullptr : &newest, price);
    window.push(price);
    s.store(*this);
    if (window.len() < timeperiod) return {kNaN, kNaN, kNaN};
    return s.bands(inv_timeperiod, nbdevup, nbdevdn);
}

bool Bbands::next_run(const double* x, double* upper, double* middle, double* lower, std::uint64_t n) {
    if (stream) return false;
    const std::uint64_t p = timeperiod;
    if (p == 0) {
        for (std::uint64_t i = 0; i < n; ++i) upper[i] = middle[i] = lower[i] = kNaN;
        return !has_nan(x, n);
    }
    // Bar i sees the window as the held prices followed by x[0..i): price k
    // of that sequence is v(k). The bar's window is full before it from bar
    // full_at on; then v(held + i - p) leaves, followed by v(held + i - p + 1)
    // (none when p is 1), and x[i] joins after v(held + i - 1). The sums run
    // in locals and are kept only when no x was NaN.
    const std::uint64_t held = window.len();
    const std::uint64_t full_at = p - held;
    const std::uint64_t warm = full_at < n ? full_at : n;
    const double r = inv_timeperiod;
    const auto v = [&](std::uint64_t k) TRELVAN_INLINE_LAMBDA { return k < held ? window.at(k) : x[k - held]; };
    const auto emit = [&](std::uint64_t i, const BandsValue& b) TRELVAN_INLINE_LAMBDA {
        upper[i] = b.upper;
        middle[i] = b.middle;
        lower[i] = b.lower;
    };
    BbandsSums s(*this);
    bool nan = false;
    std::uint64_t i = 0;
    for (; i < warm; ++i) {
        nan |= x[i] != x[i];
        const double newest = held + i == 0 ? 0.0 : v(held + i - 1);
        s.join(held + i == 0 ? nullptr : &newest, x[i]);
        if (held + i + 1 < p) {
            upper[i] = middle[i] = lower[i] = kNaN;
        } else {
            emit(i, s.bands(r, nbdevup, nbdevdn));
        }
    }
    // Bars whose leaving or preceding prices may still be held ones.
    const std::uint64_t from_block = p < n ? p : n;
    for (; i < from_block; ++i) {
        nan |= x[i] != x[i];
        const double o = v(held + i - p);
        const double after = v(held + i - p + 1);
        const double newest = v(held + i - 1);
        s.leave(o, p == 1 ? nullptr : &after);
        s.join(p == 1 ? nullptr : &newest, x[i]);
        emit(i, s.bands(r, nbdevup, nbdevdn));
    }
    if (p == 1) {
        for (; i < n; ++i) {
            nan |= x[i] != x[i];
            s.leave(x[i - 1], nullptr);
            s.join(nullptr, x[i]);
            emit(i, s.bands(r, nbdevup, nbdevdn));
        }
    } else {
        for (; i < n; ++i) {
            nan |= x[i] != x[i];
            s.leave(x[i - p], &x[i - p + 1]);
            s.join(&x[i - 1], x[i]);
            emit(i, s.bands(r, nbdevup, nbdevdn));
        }
    }
    if (nan) return false;
    s.store(*this);
    slide_window(window, x, n, n - warm);
    return true;
}

Keltner::Keltner(std::uint64_t ema_period, std::uint64_t atr_period, double mult)
    : ema(ema_period), atr_state(atr_period), multiplier(mult) {}

BandsValue Keltner::next(double high, double low, double close) {
    const double typical = (high + low + close) / 3.0;
    const double mid = ema.next(typical);
    const double a = atr_state.next(high, low, close);
    const double w = a * multiplier;
    return {mid + w, mid, mid - w};
}

Donchian::Donchian(std::uint64_t p) : highs(p), lows(p), period(p), highest(p), lowest(p) {}

BandsValue Donchian::next(double high, double low) {
    highs.push(high);
    lows.push(low);
    if (highs.len() > period) {
        highs.pop();
        lows.pop();
    }
    // The window's extremes from -/+infinity (NaN never taken, the oldest of
    // equal values kept); the start values -/+1.7976931348623157e308 win
    // unless strictly passed. Period 0 keeps no value.
    double upper = -kMaxFinite;
    double lower = kMaxFinite;
    if (period != 0) {
        highest.update(highs, high);
        lowest.update(lows, low);
        const double h = highest.current_value();
        const double l = lowest.current_value();
        if (h > upper) upper = h;
        if (l < lower) lower = l;
    }
    return {upper, (upper + lower) * 0.5, lower};
}

Ichimoku::Ichimoku(std::uint64_t t, std::uint64_t k, std::uint64_t s) : tenkan(t), kijun(k), senkou_b(s) {}

// The rows that fill the window (or all rows, for period 0) through next;
// over a full window both block extremes step in their own loop, the window
// sliding after them, as `update` steps them (NaN and the start values are
// never taken, the same comparisons).
bool Donchian::next_run(const double* high, const double* low, double* upper, double* middle, double* lower,
                        std::uint64_t n) {
    std::uint64_t i = 0;
    for (; i < n && (period == 0 || highs.len() < period); ++i) {
        const BandsValue v = next(high[i], low[i]);
        upper[i] = v.upper;
        middle[i] = v.middle;
        lower[i] = v.lower;
    }
    if (i == n) return true;
    const double* h = high + i;
    const double* l = low + i;
    double* up = upper + i;
    double* mid = middle + i;
    double* lo = lower + i;
    const std::uint64_t m = n - i;
    highest.run_full(
        h, m, highs.head(), [this](std::uint64_t k) { return highs.at(k); },
        [up](std::uint64_t j, double v, std::uint64_t) TRELVAN_INLINE_LAMBDA { up[j] = v > -kMaxFinite ? v : -kMaxFinite; });
    lowest.run_full(
        l, m, lows.head(), [this](std::uint64_t k) { return lows.at(k); },
        [up, mid, lo](std::uint64_t j, double v, std::uint64_t) TRELVAN_INLINE_LAMBDA {
            const double w = v < kMaxFinite ? v : kMaxFinite;
            lo[j] = w;
            mid[j] = (up[j] + w) * 0.5;
        });
    slide_window(highs, h, m, m);
    slide_window(lows, l, m, m);
    return true;
}

IchimokuValue Ichimoku::next(double high, double low) {
    const double t = tenkan.next(high, low).middle;
    const double k = kijun.next(high, low).middle;
    const double b = senkou_b.next(high, low).middle;
    return {t, k, (t + k) * 0.5, b};
}

// The three channels' block steps over chunks of the block, their upper
// and lower lines into local arrays.
bool Ichimoku::next_run(const double* high, const double* low, double* tenkan_line, double* kijun_line,
                        double* senkou_a_line, double* senkou_b_line, std::uint64_t n) {
    if (has_nan_in(n, high, low)) return false;
    double uppers[kStageChunk];
    double lowers[kStageChunk];
    for (std::uint64_t c = 0; c < n; c += kStageChunk) {
        const std::uint64_t m = n - c < kStageChunk ? n - c : kStageChunk;
        tenkan.next_run(high + c, low + c, uppers, tenkan_line + c, lowers, m);
        kijun.next_run(high + c, low + c, uppers, kijun_line + c, lowers, m);
        senkou_b.next_run(high + c, low + c, uppers, senkou_b_line + c, lowers, m);
        for (std::uint64_t j = c; j < c + m; ++j) senkou_a_line[j] = (tenkan_line[j] + kijun_line[j]) * 0.5;
    }
    return true;
}

TtmSqueeze::TtmSqueeze(std::uint64_t period, double bb, double kc)
    : atr_state(period), sma(period), std(period), donchian(period), linreg(period), mult_bb(bb), mult_kc(kc) {}

TtmSqueezeValue TtmSqueeze::next(double high, double low, double close) {
    const double s = sma.next(close);
    const double d = std.next(close);
    const double a = atr_state.next(high, low, close);
    const double m = donchian.next(high, low).middle;
    const double bb_upper = s + mult_bb * d;
    const double bb_lower = s - mult_bb * d;
    const double kc_upper = s + mult_kc * a;
    const double kc_lower = s - mult_kc * a;
    const bool squeezed = (kc_lower < bb_lower) && (bb_upper < kc_upper);
    const double histogram = linreg.next(close + (s + m) * (-0.5));
    return {histogram, squeezed};
}

SveVolatilityBands::SveVolatilityBands(std::uint64_t bands_period, double deviation, double adjust,
                                       std::uint64_t mid_line_length)
    : close_wma(bands_period),
      range_window(sve_range_window(bands_period)),
      // A window that never drops a range is never read: its slots are only
      // overwritten, so the smallest buffer serves.
      ranges(range_window == kNeverDrop ? 0 : range_window),
      mid_wma(mid_line_length),
      bands_deviation(deviation),
      low_band_adjust(adjust) {}

BandsValue SveVolatilityBands::next(double high, double low, double close) {
    double range;
    if (prev_close) {
        range = std::fmax(high, *prev_close) - std::fmin(low, *prev_close);
    } else {
        range = high - low;
    }
    prev_close = close;
    ranges.push(range);
    range_sum += range;
    if (ranges.len() > range_window) range_sum -= *ranges.pop();
    const double avg = range_sum / static_cast<double>(ranges.len());
    const double c = close_wma.next(close);
    const double mid = mid_wma.next((high + low + close) / 3.0);
    const double o = avg * bands_deviation;
    return {(o / close) * c + c, mid, c - ((o * low_band_adjust) / close) * c};
}

ExpDevBands::ExpDevBands(std::uint64_t period, double mult, bool use_sma)
    : dev_ema(period),
      middle(use_sma ? std::variant<Sma, Ema>(std::in_place_type<Sma>, period)
                     : std::variant<Sma, Ema>(std::in_place_type<Ema>, period)),
      multiplier(mult) {}

BandsValue ExpDevBands::next(double x) {
    const double mid = std::visit([x](auto& avg) { return avg.next(x); }, middle);
    const double d = std::fabs(mid - x);
    const double e = dev_ema.next(d);
    const double w = e * multiplier;
    return {mid + w, mid, mid - w};
}

}  // namespace trelvan
