#include "core/src/indicators/incremental/stoch.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace trelvan {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The %K output of bar t: list entry t - start - 1 + d_period (wrapping), or
// NaN when the list is shorter. That position is never below the newest
// entry (the list gains at most one entry per bar and starts no earlier than
// the formula assumes), so the lists keep only their newest entry.
double k_output(const TailList& list, std::uint64_t t, std::uint64_t start, std::uint64_t d_period) {
    std::uint64_t i = t - start - 1 + d_period;
    auto v = list.get(i);
    return v ? *v : kNaN;
}

void keep_newest(TailList& list) { list.drop_before(list.size() - 1); }
}  // namespace

StochWindow::StochWindow(std::uint64_t p) : highs(p), lows(p), fastk_period(p), highest(p), lowest(p) {}

std::optional<StochRange> StochWindow::next(double high, double low) {
    // Period 0 keeps the newest bar alone (a window of one, as the blocks).
    if (highs.len() >= fastk_period && highs.len() != 0) {
        highs.pop();
        lows.pop();
    }
    highs.push(high);
    lows.push(low);
    highest.update(highs, high);
    lowest.update(lows, low);
    if (highs.len() < fastk_period) return std::nullopt;
    const double h = highest.best_value();
    const double l = lowest.best_value();
    return StochRange{h, l, h - l};
}

Stoch::Stoch(std::uint64_t fastk, std::uint64_t slowk, std::uint8_t slowk_type, std::uint64_t slowd,
             std::uint8_t slowd_type)
    : window(fastk),
      slowk_stage(slowk, slowk_type),
      slowd_stage(slowd, slowd_type),
      fastk_period(fastk),
      slowk_period(slowk),
      slowk_matype(slowk_type),
      slowd_period(slowd),
      slowd_matype(slowd_type),
      output_start(slowd + fastk + slowk - 3) {}

StochValues Stoch::next(double high, double low, double close) {
    std::uint64_t t = bar_count;
    bar_count += 1;
    auto w = window.next(high, low);
    if (!w) return {kNaN, kNaN};
    double k = slowk_stage.next(raw_k(close, *w));
    double d = kNaN;
    if (!std::isnan(k)) {
        k_list.push(k);
        keep_newest(k_list);
        d = slowd_stage.next(k);
    }
    if (t < output_start) return {kNaN, kNaN};
    return {k_output(k_list, t, output_start, slowd_period), d};
}

Stochf::Stochf(std::uint64_t fastk, std::uint64_t fastd, std::uint8_t fastd_type)
    : window(fastk),
      fastd_stage(fastd, fastd_type),
      fastk_period(fastk),
      fastd_period(fastd),
      output_start(fastk + fastd - 2),
      fastd_matype(fastd_type) {}

StochValues Stochf::next(double high, double low, double close) {
    std::uint64_t t = bar_count;
    bar_count += 1;
    auto w = window.next(high, low);
    if (!w) return {kNaN, kNaN};
    double k = raw_k(close, *w);
    k_list.push(k);
    keep_newest(k_list);
    double d = fastd_stage.next(k);
    if (t < output_start) return {kNaN, kNaN};
    return {k_output(k_list, t, output_start, fastd_period), d};
}

Stochrsi::Stochrsi(std::uint64_t tp, std::uint64_t fastk, std::uint64_t fastd, std::uint8_t fastd_type)
    : timeperiod(tp),
      timeperiod_f(static_cast<double>(tp)),
      rsi_highest(fastk),
      rsi_lowest(fastk),
      fastd_stage(fastd, fastd_type),
      fastk_period(fastk),
      fastd_period(fastd),
      output_start(fastd + tp + fastk - 2),
      fastd_matype(fastd_type) {}

StochValues Stochrsi::next(double x) {
    std::uint64_t t = bar_count;
    bar_count += 1;
    if (timeperiod > 1) {
        if (!prev) {
            prev = x;
        } else {
            double change = x - *prev;
            prev = x;
            double gain = 0.0;
            double loss = 0.0;
            if (change > 0.0) gain = change;
            else loss = -change;
            bool have_rsi = true;
            if (seed_count < timeperiod) {
                seed_count += 1;
                seed_gain_sum += gain;
                seed_loss_sum += loss;
                if (seed_count == timeperiod) {
                    avg_gain = seed_gain_sum / timeperiod_f;
                    avg_loss = seed_loss_sum / timeperiod_f;
                } else {
                    have_rsi = false;
                }
            } else {
                avg_gain = (gain + (timeperiod_f - 1.0) * avg_gain) / timeperiod_f;
                avg_loss = (loss + (timeperiod_f - 1.0) * avg_loss) / timeperiod_f;
            }
            if (have_rsi) {
                double rsi = avg_loss != 0.0 ? 100.0 - 100.0 / (avg_gain / avg_loss + 1.0) : 100.0;
                if (!std::isnan(rsi)) {
                    rsi_list.push(rsi);
                    // The window of the newest fastk_period entries (all of
                    // them while fewer), as the blocks expect it.
                    const std::uint64_t n = rsi_list.size();
                    const TailWindow w{&rsi_list, n < rsi_highest.block ? n : rsi_highest.block};
                    rsi_highest.update(w, rsi);
                    rsi_lowest.update(w, rsi);
                }
            }
        }
    }
    std::uint64_t n = rsi_list.size();
    if (n < fastk_period) return {kNaN, kNaN};
    if (n == 0) throw std::out_of_range("Stochrsi needs fastk_period >= 1");
    const double highest = rsi_highest.best_value();
    const double lowest = rsi_lowest.best_value();
    double newest = rsi_list.back();
    double range = highest - lowest;
    double k = range > 0.0 ? (newest - lowest) * 100.0 / range : 50.0;
    rsi_list.drop_before(n - fastk_period);
    k_list.push(k);
    keep_newest(k_list);
    double d = fastd_stage.next(k);
    if (t < output_start) return {kNaN, kNaN};
    return {k_output(k_list, t, output_start, fastd_period), d};
}

}  // namespace trelvan
