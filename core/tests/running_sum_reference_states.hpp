// Reference copies of the window states that decide a flat window from their
// running sums alone (the sums tested against 0, no count of changes beside
// them). The flat-window tests run them side by side with the library states:
// both must agree bit for bit on every bar whose window is not exactly flat.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "core/src/indicators/incremental/tail_list.hpp"
#include "core/src/utils/ring_buffer.hpp"

namespace trelvan::running_sum_reference {

// Returned during warm-up and for periods that produce no value.
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Population variance from a running sum and sum of squares, floored at 0.0;
// with `deviation`, its square root times nbdev.
struct Dispersion {
    Dispersion(std::uint64_t period, double nbdev, bool deviation)
        : window(period), period(period), nbdev(nbdev), deviation(deviation) {}
    // Once the window is full, the oldest value is popped and taken out of both sums before x goes
    // in. The len() != 0 guard keeps a period of 0 from popping an empty buffer.
    double next(double x) {
        if (window.len() >= period && window.len() != 0) {
            const double d = *window.pop();
            sum -= d;
            sum_sq -= d * d;
        }
        window.push(x);
        sum += x;
        sum_sq += x * x;
        if (window.len() < period) return kNaN;
        const double p = static_cast<double>(period);
        const double mean = sum / p;
        const double mean_sq = sum_sq / p;
        // E[x²] − E[x]². Window {2, 4}: mean 3, mean_sq 10, variance 1; with deviation and nbdev 2
        // the result is 2.
        const double variance = mean_sq - mean * mean;
        // Cancellation can leave a tiny negative variance, which is floored to 0 before any sqrt.
        const double floored = variance > 0.0 ? variance : 0.0;
        return deviation ? std::sqrt(floored) * nbdev : floored;
    }
    // Holds the last period inputs; sum and sum_sq always cover exactly its contents.
    RingBuffer window;
    std::uint64_t period;
    double nbdev;
    bool deviation;
    double sum = 0.0;
    double sum_sq = 0.0;
};

// Slope of the second series' one-bar returns on the first's, from running sums.
struct Beta {
    explicit Beta(std::uint64_t period) : x_window(period), y_window(period), period(period) {}
    // Both previous prices are replaced before the checks, so each return is measured against the
    // bar just before it.
    double next(double a, double b) {
        const std::optional<double> pa = prev_first;
        const std::optional<double> pb = prev_second;
        prev_first = a;
        prev_second = b;
        // On the first bar, or when a prior price is zero, NaN is returned and nothing enters the
        // windows.
        if (!pa || !pb || *pa == 0.0 || *pb == 0.0) return kNaN;
        if (x_window.len() >= period) {
            double x0 = 0.0, y0 = 0.0;
            bool popped = false;
            if (auto v = x_window.pop()) { x0 = *v; popped = true; }
            if (auto v = y_window.pop()) { y0 = *v; }
            // Sums are reduced only when a value was actually popped.
            if (popped) {
                sx -= x0;
                sy -= y0;
                sxx -= x0 * x0;
                sxy -= x0 * y0;
            }
        }
        // One-bar fractional return, e.g. 100 to 101 gives 0.01.
        const double x = (a - *pa) / *pa;
        const double y = (b - *pb) / *pb;
        x_window.push(x);
        y_window.push(y);
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
        if (x_window.len() < period) return kNaN;
        const double p = static_cast<double>(period);
        // d is p·Σx² − (Σx)², p² times the variance of x. A flat or rounded-down value of d
        // returns 0.0 instead of dividing.
        const double d = sxx * p - sx * sx;
        if (d > 0.0) return (sxy * p - sy * sx) / d;
        return 0.0;
    }
    std::optional<double> prev_first;
    std::optional<double> prev_second;
    RingBuffer x_window;
    RingBuffer y_window;
    std::uint64_t period;
    double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
};

// Pearson correlation recomputed from the windows every bar.
struct Correl {
    explicit Correl(std::uint64_t period) : x_window(period), y_window(period), period(period) {}
    // Sums are rebuilt from the windows on every bar, so no rounding carries over between bars.
    double next(double a, double b) {
        if (x_window.len() >= period) {
            x_window.pop();
            y_window.pop();
        }
        x_window.push(a);
        y_window.push(b);
        if (x_window.len() < period) return kNaN;
        const std::uint64_t k = x_window.len();
        const double n = static_cast<double>(k);
        double sxx = 0.0, sx = 0.0, sy = 0.0, sxy = 0.0, syy = 0.0;
        for (std::uint64_t i = 0; i < k; ++i) {
            const double x = x_window.at(i);
            const double y = y_window.at(i);
            sxx += x * x;
            sx += x;
            sy += y;
            sxy += x * y;
            syy += y * y;
        }
        // fma forms n·Σx² − (Σx)² with a single rounding.
        const double vx = std::fma(n, sxx, -(sx * sx));
        const double vy = std::fma(n, syy, -(sy * sy));
        // If either window is flat, NaN is returned.
        if (vy != 0.0 && vx != 0.0) return std::fma(n, sxy, -(sy * sx)) / (std::sqrt(vy) * std::sqrt(vx));
        return kNaN;
    }
    RingBuffer x_window;
    RingBuffer y_window;
    std::uint64_t period;
};

// Commodity channel index with the mean from a running total.
struct Cci {
    explicit Cci(std::uint64_t period) : period(period) {}
    // The first period typical prices are appended and totalled. After that, write_pos cycles
    // through the vector, overwriting the oldest slot and adjusting total by the difference.
    double next(double high, double low, double close) {
        if (period < 2) return kNaN;
        const double tp = ((high + low) + close) / 3.0;
        const std::uint64_t t = count;
        count += 1;
        const double period_f = static_cast<double>(period);
        double mean;
        if (t < period) {
            typical.push_back(tp);
            total += tp;
            // The first value comes on bar period, when t = period − 1.
            if (t < period - 1) return kNaN;
            mean = total / period_f;
        } else {
            double& slot = typical[static_cast<std::size_t>(write_pos)];
            total = (tp - slot) + total;
            slot = tp;
            mean = total / period_f;
            write_pos += 1;
            if (write_pos == period) write_pos = 0;
        }
        double dev = 0.0;
        // Mean deviation is recomputed from every stored typical price.
        for (double v : typical) dev += std::fabs(v - mean);
        const double md = dev / period_f;
        // Example with period 2 and typicals 1 then 3: mean 2, md 1, result (3 − 2)/0.015 ≈ 66.67.
        // A flat window gives 0.0.
        if (md > 0.0) return (tp - mean) / (md * 0.015);
        return 0.0;
    }
    std::vector<double> typical;
    std::uint64_t period;
    std::uint64_t write_pos = 0;
    double total = 0.0;
    std::uint64_t count = 0;
};

// Money flow index from running positive and negative flow sums.
struct Mfi {
    explicit Mfi(std::uint64_t period) : pos_flows(period), neg_flows(period), period(period) {}
    // Flow volume·tp counts as positive when tp rose and as negative when it fell; a tie counts as
    // neither.
    double next(double high, double low, double close, double volume) {
        if (period < 2) return kNaN;
        const double tp = (high + low + close) / 3.0;
        // The first bar only stores tp. Flows start on bar 2, so the first value comes after
        // period flows, on bar period + 1.
        if (!prev_tp) {
            prev_tp = tp;
            return kNaN;
        }
        const double mf = volume * tp;
        const double pos = tp > *prev_tp ? mf : 0.0;
        const double neg = tp < *prev_tp ? mf : 0.0;
        prev_tp = tp;
        ++count;
        if (pos_flows.len() == period) {
            pos_sum -= *pos_flows.pop();
            neg_sum -= *neg_flows.pop();
        }
        pos_flows.push(pos);
        neg_flows.push(neg);
        pos_sum += pos;
        neg_sum += neg;
        if (count < period) return kNaN;
        // pos 300 and neg 100 give 100 − 100/4 = 75; with no negative flow the result is 100.
        if (neg_sum > 0.0) return 100.0 - 100.0 / (pos_sum / neg_sum + 1.0);
        return 100.0;
    }
    std::optional<double> prev_tp;
    RingBuffer pos_flows;
    RingBuffer neg_flows;
    std::uint64_t period;
    double pos_sum = 0.0;
    double neg_sum = 0.0;
    std::uint64_t count = 0;
};

// Ultimate oscillator with six running sums updated by differences.
struct Ultosc {
    // The 0.0 pushed into each list makes the j-th flow sit at index j, so j is both the flow
    // count and the newest index.
    Ultosc(std::uint64_t p1, std::uint64_t p2, std::uint64_t p3) : p{p1, p2, p3} {
        longest = p1;
        if (p2 > longest) longest = p2;
        if (p3 > longest) longest = p3;
        bp_list.push(0.0);
        tr_list.push(0.0);
    }
    // Sums indices j−n+1 through j, the last n flows; n = 0 returns −0.0.
    static double tail_sum(const TailList& list, std::uint64_t j, std::uint64_t n) {
        double s = -0.0;
        if (n == 0) return s;
        for (std::uint64_t m = j - n + 1; m <= j; ++m) s += list.at(m);
        return s;
    }
    double next(double high, double low, double close) {
        if (!prev_close) {
            prev_close = close;
            return kNaN;
        }
        // True high and true low reach back to the previous close.
        const double true_high = std::fmax(high, *prev_close);
        const double true_low = std::fmin(low, *prev_close);
        const double bp = close - true_low;
        const double tr = true_high - true_low;
        const std::uint64_t j = bp_list.size();
        bp_list.push(bp);
        tr_list.push(tr);
        prev_close = close;
        // Values start once longest flows exist.
        if (j < longest) return kNaN;
        for (int i = 0; i < 3; ++i) {
            // The first value primes each sum directly. Later bars add the new flow and subtract
            // the one p[i] back.
            if (!primed) {
                bp_sum[i] = tail_sum(bp_list, j, p[i]);
                tr_sum[i] = tail_sum(tr_list, j, p[i]);
            } else {
                bp_sum[i] += bp - bp_list.at(j - p[i]);
                tr_sum[i] += tr - tr_list.at(j - p[i]);
            }
        }
        primed = true;
        // Keeps indices j+1−longest through j, which covers every at(j+1−p[i]) the next bar can
        // ask for.
        bp_list.drop_before(j + 1 - longest);
        tr_list.drop_before(j + 1 - longest);
        // The shortest-named window p[0] is weighted 4, p[1] 2 and p[2] 1, all over 7. A zero
        // true-range sum contributes 0.
        const double a1 = tr_sum[0] > 0.0 ? bp_sum[0] / tr_sum[0] * 4.0 : 0.0;
        const double a2 = tr_sum[1] > 0.0 ? bp_sum[1] / tr_sum[1] * 2.0 : 0.0;
        const double a3 = tr_sum[2] > 0.0 ? bp_sum[2] / tr_sum[2] : 0.0;
        return ((a2 + a1) + a3) * 100.0 / 7.0;
    }
    std::optional<double> prev_close;
    TailList bp_list;
    TailList tr_list;
    std::uint64_t p[3];
    std::uint64_t longest;
    double bp_sum[3] = {0.0, 0.0, 0.0};
    double tr_sum[3] = {0.0, 0.0, 0.0};
    bool primed = false;
};

// Bollinger bands over a simple average (code 0) from running sums.
struct SimpleBands {
    // The buffer gets capacity 1 when timeperiod is 0, though next never uses it in that case.
    SimpleBands(std::uint64_t timeperiod, double up, double dn)
        : window(timeperiod > 0 ? timeperiod : 1), timeperiod(timeperiod), nbdevup(up), nbdevdn(dn) {}
    struct Value {
        double upper, middle, lower;
    };
    Value next(double price) {
        if (timeperiod == 0) return {kNaN, kNaN, kNaN};
        if (window.len() == timeperiod) {
            const double o = *window.pop();
            sum -= o;
            sum_sq -= o * o;
        }
        window.push(price);
        sum += price;
        sum_sq += price * price;
        if (window.len() < timeperiod) return {kNaN, kNaN, kNaN};
        // Example: prices 1, 3 with timeperiod 2 and both deviations 2 give mean 2, variance 1,
        // bands 4 / 2 / 0.
        const double r = 1.0 / static_cast<double>(timeperiod);
        const double mean = r * sum;
        const double variance = sum_sq * r - mean * mean;
        // A slightly negative variance from cancellation is floored before the square root.
        const double sd = std::sqrt(variance > 0.0 ? variance : 0.0);
        return {nbdevup * sd + mean, mean, mean - sd * nbdevdn};
    }
    RingBuffer window;
    std::uint64_t timeperiod;
    double nbdevup, nbdevdn;
    double sum = 0.0, sum_sq = 0.0;
};

}  // namespace trelvan::running_sum_reference
