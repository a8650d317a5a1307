// Fourier cycle tools: the dominant cycle as the centre of gravity of a DFT
// power spectrum over periods 8 to 50, and a wave rebuilt from the
// fundamental and its second and third harmonics.
#pragma once

#include <cstdint>
#include <vector>

#include "core/src/indicators/iir_filters.hpp"
#include "core/src/indicators/incremental/sma.hpp"
#include "core/src/utils/ring_buffer.hpp"

namespace trelvan {

// Largest byte size of the sine and cosine tables a spectral state builds;
// beyond it the sines and cosines are computed every bar (same values).
inline constexpr std::uint64_t kSpectralTableBytes = std::uint64_t{16} << 20;

// Dominant cycle of the high-passed, smoothed price: 0.0 until `window_len`
// cleaned values are held, then the power-weighted mean period of the
// periods 8 .. 50 whose power lies within 3 dB of the peak.
struct FourierDominantCycle {
    explicit FourierDominantCycle(std::uint64_t window_len);
    double next(double x);

    RingBuffer window;  // cleaned values, newest first
    std::uint64_t window_len;
    HighPass hp;
    double h1 = 0.0, h2 = 0.0, h3 = 0.0, h4 = 0.0, h5 = 0.0;
    // cos and sin of 2 pi i / p, row i, column p - 8; built on the first
    // full bar when they fit in kSpectralTableBytes.
    std::vector<double> cos_table, sin_table;
    bool tables_checked = false;
    bool use_tables = false;  // false: the step computes them per bar
};

// Sum of b1 and the two harmonics b2, b3 scaled by the square roots of their
// mean power relative to the fundamental's (b1 alone while that power is 0).
struct FourierSeries {
    explicit FourierSeries(std::uint64_t fundamental);
    double next(double x);

    Sma p1, p2, p3;  // running means of the powers of the last F bars
    std::uint64_t fundamental;
    Bandpass b1, b2, b3;
    double prev1 = 0.0, prev2 = 0.0, prev3 = 0.0;
};

}  // namespace trelvan
