// The stochastic states as they were before their steps were compiled into
// block steps: the differential test runs them side by side with the
// library's states, bit for bit.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <variant>

#include "core/src/indicators/incremental/rolling.hpp"
#include "core/src/indicators/incremental/stoch.hpp"
#include "core/src/indicators/incremental/tail_list.hpp"
#include "core/tests/reference_states/streaming_states.hpp"

namespace trelvan::reference_states {

// The average stage by type code: 1 exponential, any other simple.
struct StochStage {
    // Code 1 builds an exponential stage and every other code a simple one, so the monostate
    // alternative is never left in place after construction.
    StochStage(std::uint64_t period, std::uint8_t code) {
        if (code == 1) stage.emplace<EmaStage>(period);
        else stage.emplace<SmaStage>(period);
    }
    // Both alternatives return NaN until a full period of values has been taken.
    double next(double v) {
        if (auto* e = std::get_if<EmaStage>(&stage)) return e->next(v);
        return std::get<SmaStage>(stage).next(v);
    }
    std::variant<std::monostate, SmaStage, EmaStage> stage;
};

// Rolling high/low range over the last p bars: nullopt until p bars have arrived, then the highest
// high, the lowest low and their difference.
struct StochWindow {
    explicit StochWindow(std::uint64_t p) : highs(p), lows(p), fastk_period(p), highest(p), lowest(p) {}
    std::optional<StochRange> next(double high, double low) {
        // The oldest pair leaves before the new one joins, so the rings never hold more than p
        // entries; the len != 0 check keeps an empty ring from being popped when p is 0.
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
    RingBuffer highs;
    RingBuffer lows;
    std::uint64_t fastk_period;
    ExtremeBlocks<Extreme::Highest, false> highest;
    ExtremeBlocks<Extreme::Lowest, false> lowest;
};

// Reads the k at position t - start - 1 + d_period, or NaN if that position is not held. With
// fastk 5, slowk 3 and slowd 3 in Stoch, start is 8 and the first slow k lands at position 0 on
// bar 6, so bar 8 reads position 2, the k that bar itself pushed.
inline double k_output(const TailList& list, std::uint64_t t, std::uint64_t start, std::uint64_t d_period) {
    std::uint64_t i = t - start - 1 + d_period;
    auto v = list.get(i);
    return v ? *v : kNaN;
}
// Keeps only the newest entry, the only one k_output reads.
inline void keep_newest(TailList& list) { list.drop_before(list.size() - 1); }

struct Stoch {
    Stoch(std::uint64_t fastk, std::uint64_t slowk, std::uint8_t kc, std::uint64_t slowd, std::uint8_t dc)
        : window(fastk), slowk_stage(slowk, kc), slowd_stage(slowd, dc), slowd_period(slowd),
          output_start(slowd + fastk + slowk - 3) {}
    StochValues next(double high, double low, double close) {
        // t is the zero-based bar index, taken before any early return so that every bar counts.
        std::uint64_t t = bar_count;
        bar_count += 1;
        auto w = window.next(high, low);
        if (!w) return {kNaN, kNaN};
        double k = slowk_stage.next(raw_k(close, *w));
        double d = kNaN;
        // A NaN slow k is neither stored nor fed to the %D stage.
        if (!std::isnan(k)) {
            k_list.push(k);
            keep_newest(k_list);
            d = slowd_stage.next(k);
        }
        // The stages keep advancing on early bars; only the outputs are held back until %D can
        // first exist, on bar slowd + fastk + slowk - 3.
        if (t < output_start) return {kNaN, kNaN};
        return {k_output(k_list, t, output_start, slowd_period), d};
    }
    StochWindow window;
    TailList k_list;
    StochStage slowk_stage;
    StochStage slowd_stage;
    std::uint64_t slowd_period;
    std::uint64_t bar_count = 0;
    std::uint64_t output_start;
};

// Raw k first exists on bar fastk - 1 and %D needs fastd of them, hence output_start fastk + fastd
// - 2; with fastk 5 and fastd 3 that is bar 6, where k_output reads position 2.
struct Stochf {
    Stochf(std::uint64_t fastk, std::uint64_t fastd, std::uint8_t dc)
        : window(fastk), fastd_stage(fastd, dc), fastd_period(fastd), output_start(fastk + fastd - 2) {}
    StochValues next(double high, double low, double close) {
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
    StochWindow window;
    TailList k_list;
    StochStage fastd_stage;
    std::uint64_t fastd_period;
    std::uint64_t bar_count = 0;
    std::uint64_t output_start;
};

struct Stochrsi {
    Stochrsi(std::uint64_t tp, std::uint64_t fastk, std::uint64_t fastd, std::uint8_t dc)
        : timeperiod(tp), timeperiod_f(static_cast<double>(tp)), rsi_highest(fastk), rsi_lowest(fastk),
          fastd_stage(fastd, dc), fastk_period(fastk), fastd_period(fastd), output_start(fastd + tp + fastk - 2) {}
    StochValues next(double x) {
        std::uint64_t t = bar_count;
        bar_count += 1;
        // With timeperiod 0 or 1 no RSI is ever formed, so the RSI list stays empty.
        if (timeperiod > 1) {
            // The first price is only stored; changes start on the second bar.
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
                // The first timeperiod changes are summed and their plain means seed both averages
                // on the timeperiod-th change; every later change goes through Wilder smoothing.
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
                    // A zero average loss gives 100 directly instead of dividing by it.
                    double rsi = avg_loss != 0.0 ? 100.0 - 100.0 / (avg_gain / avg_loss + 1.0) : 100.0;
                    if (!std::isnan(rsi)) {
                        rsi_list.push(rsi);
                        const std::uint64_t n = rsi_list.size();
                        // The extremes are given a window of at most `block` newest RSI values.
                        const TailWindow w{&rsi_list, n < rsi_highest.block ? n : rsi_highest.block};
                        rsi_highest.update(w, rsi);
                        rsi_lowest.update(w, rsi);
                    }
                }
            }
        }
        std::uint64_t n = rsi_list.size();
        if (n < fastk_period) return {kNaN, kNaN};
        // Reached only when fastk_period is 0 and no RSI exists yet.
        if (n == 0) throw std::out_of_range("Stochrsi needs fastk_period >= 1");
        const double highest = rsi_highest.best_value();
        const double lowest = rsi_lowest.best_value();
        double newest = rsi_list.back();
        double range = highest - lowest;
        // A flat RSI window, where highest equals lowest, gives k 50.
        double k = range > 0.0 ? (newest - lowest) * 100.0 / range : 50.0;
        // Keeps the newest fastk_period RSI values for the next bar.
        rsi_list.drop_before(n - fastk_period);
        k_list.push(k);
        keep_newest(k_list);
        double d = fastd_stage.next(k);
        // With timeperiod 14, fastk 5 and fastd 3: the first RSI comes on bar 14, the first k on
        // bar 18 and the first %D on bar 20, which is output_start.
        if (t < output_start) return {kNaN, kNaN};
        return {k_output(k_list, t, output_start, fastd_period), d};
    }
    std::optional<double> prev;
    std::uint64_t timeperiod;
    double timeperiod_f;
    double avg_gain = 0.0;
    double avg_loss = 0.0;
    std::uint64_t seed_count = 0;
    double seed_gain_sum = 0.0;
    double seed_loss_sum = 0.0;
    TailList rsi_list;
    ExtremeBlocks<Extreme::Highest, false> rsi_highest;
    ExtremeBlocks<Extreme::Lowest, false> rsi_lowest;
    TailList k_list;
    StochStage fastd_stage;
    std::uint64_t fastk_period;
    std::uint64_t fastd_period;
    std::uint64_t bar_count = 0;
    std::uint64_t output_start;
};

}  // namespace trelvan::reference_states
