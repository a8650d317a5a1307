// Moving-average differences, bands and channels around smoothers, the
// undersampled double average and the alligator.
#pragma once

#include <cstdint>
#include <optional>

#include "core/src/indicators/hann.hpp"
#include "core/src/indicators/iir_filters.hpp"
#include "core/src/indicators/incremental/sma.hpp"
#include "core/src/utils/ring_buffer.hpp"

namespace trelvan {

// (short mean - long mean) x 100 / long mean of two running means; 0.0 when
// the long mean is exactly 0.
struct Mad {
    Mad(std::uint64_t short_period, std::uint64_t long_period) : short_mean(short_period), long_mean(long_period) {}
    double next(double x);

    Sma short_mean;
    Sma long_mean;
};

// The same difference between two Hann averages (periods short_length and
// short_length + dominant_cycle / 2); 0.0 when |long| <= 1e-10.
struct Madh {
    Madh(std::uint64_t short_length, std::uint64_t dominant_cycle);
    double next(double x);

    Hann short_hann;
    Hann long_hann;
    std::uint64_t short_length;
    std::uint64_t dominant_cycle;
};

struct UltimateBandsOutput {
    double upper, middle, lower;
};

// Ultimate smoother with bands num_sds RMS deviations away.
struct UltimateBands {
    UltimateBands(std::uint64_t length, double num_sds_) : squares(length), smoother(length), num_sds(num_sds_) {}
    UltimateBandsOutput next(double x);

    Sma squares;  // running sum of squared deviations over `length` bars
    UltimateSmoother smoother;
    double num_sds;
};

struct UltimateChannelOutput {
    double upper, center, lower;
};

// Ultimate smoother of the close with a channel of num_strs smoothed true ranges.
struct UltimateChannel {
    UltimateChannel(std::uint64_t length, std::uint64_t str_length, double num_strs_)
        : close_smoother(length), range_smoother(str_length), num_strs(num_strs_) {}
    UltimateChannelOutput next(double high, double low, double close);

    std::optional<double> previous_close;
    UltimateSmoother close_smoother;
    UltimateSmoother range_smoother;
    double num_strs;
};

struct UndersampledDoubleMaOutput {
    double fast, slow;
};

// Two Hann averages of the input sampled every samp_per bars.
struct UndersampledDoubleMa {
    UndersampledDoubleMa(std::uint64_t fast_len, std::uint64_t slow_len, std::uint64_t samp_per_)
        : fast(fast_len), slow(slow_len), samp_per(samp_per_) {}
    UndersampledDoubleMaOutput next(double x);

    Hann fast;
    Hann slow;
    double held = 0.0;
    std::uint64_t samp_per;
    std::uint64_t count = 0;
};

// One alligator line: a smoothed average started at the input of bar
// `period`, delayed by `shift` bars; NaN until both have filled.
struct AlligatorLine {
    AlligatorLine(std::uint64_t period, std::uint64_t shift);
    double next(double x);

    std::optional<double> smoothed;
    RingBuffer delay;  // newest first
    std::uint64_t period;
    std::uint64_t shift;
    std::uint64_t count = 0;
};

struct AlligatorOutput {
    double jaw, teeth, lips;
};

struct Alligator {
    Alligator() : jaw(13, 8), teeth(8, 5), lips(5, 3) {}
    AlligatorOutput next(double x);

    AlligatorLine jaw;
    AlligatorLine teeth;
    AlligatorLine lips;
};

}  // namespace trelvan
