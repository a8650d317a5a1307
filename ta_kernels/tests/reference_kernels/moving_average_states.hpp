// The moving-average and Bollinger kernel states as they were before their
// batch forms became tight loops: one `step(i, v)` per element, driven by
// `run_reference`. The differential tests compare the library's kernels and
// streaming bands with these, bit for bit.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "ta_kernels/src/overlap/simd.hpp"
#include "ta_kernels/src/overlap/stepping.hpp"

namespace trelvan::reference_kernels {

struct BbandsValue {
    double upper;
    double middle;
    double lower;
};

// Running state of `sma` (period n >= 1): the first window is a four-lane
// sum, later windows add the difference of the entering and leaving values.
struct SmaKernelState {
    explicit SmaKernelState(std::uint64_t n) : n(n), nd(static_cast<double>(n)) {}

    template <class Src>
    double step(std::uint64_t i, const Src& v) {
        if (i + 1 < n) return kKernelNaN;
        if (i + 1 == n) {
            sum = lane_sum_by(n, [&v](std::uint64_t j) { return v(j); });
        } else {
            sum = sum + (v(i) - v(i - n));
        }
        return sum / nd;
    }

    std::uint64_t n;
    double nd;
    double sum = 0.0;
};


// One exponential step: e + k * (x - e) as a single fused multiply-add.
inline double ema_step(double k, double x, double e) { return std::fma(k, x - e, e); }

// S chained exponential stages with period n and factor k. Stage 1 is seeded
// at index n-1 with the four-lane mean of the first n values; stage s+1 is
// seeded at index (s+1)(n-1) with the mean of the n stage-s values at indices
// s(n-1) .. (s+1)(n-1), summed one at a time from the stage-s seed while the
// earlier stages keep stepping. From index S(n-1) on, `combine` turns the
// stage values into the output; before it the output is NaN.
template <std::size_t S, class Combine>
struct EmaCascadeState {
    EmaCascadeState(std::uint64_t n, double k, Combine combine)
        : n(n), nd(static_cast<double>(n)), k(k), combine(combine) {
        for (std::size_t s = 0; s < S; ++s) seed_at[s] = sat_mul(s + 1, n - 1);
    }

    template <class Src>
    double step(std::uint64_t i, const Src& v) {
        if (i < seed_at[0]) return kKernelNaN;
        if (i == seed_at[0]) {
            e[0] = lane_sum_by(n, [&v](std::uint64_t j) { return v(j); }) / nd;
            if constexpr (S > 1) acc[1] = e[0];
        } else {
            e[0] = ema_step(k, v(i), e[0]);
            for (std::size_t s = 1; s < S; ++s) {
                if (i > seed_at[s]) {
                    e[s] = ema_step(k, e[s - 1], e[s]);
                } else if (i > seed_at[s - 1]) {
                    acc[s] = acc[s] + e[s - 1];
                    if (i == seed_at[s]) {
                        e[s] = acc[s] / nd;
                        if (s + 1 < S) acc[s + 1] = e[s];
                    }
                } else {
                    break;
                }
            }
        }
        return i >= seed_at[S - 1] ? combine(e) : kKernelNaN;
    }

    std::uint64_t n;
    double nd;
    double k;
    Combine combine;
    std::array<double, S> e{};
    std::array<double, S> acc{};
    std::array<std::uint64_t, S> seed_at{};
};

struct EmaOutput {
    double operator()(const std::array<double, 1>& e) const { return e[0]; }
};
using EmaKernelState = EmaCascadeState<1, EmaOutput>;


struct DemaOutput {
    double operator()(const std::array<double, 2>& e) const { return (e[0] + e[0]) - e[1]; }
};
using DemaKernelState = EmaCascadeState<2, DemaOutput>;


struct TemaOutput {
    double operator()(const std::array<double, 3>& e) const {
        return (3.0 * e[0] - 3.0 * e[1]) + e[2];
    }
};
using TemaKernelState = EmaCascadeState<3, TemaOutput>;


// Output of the six stages with volume factor v.
struct T3Output {
    explicit T3Output(double v) {
        v2 = v * v;
        v3 = v * v2;
        c2 = 3.0 * v2 + 3.0 * v3;
        c3 = ((-6.0 * v2) - 3.0 * v) - 3.0 * v3;
        c4 = ((1.0 + 3.0 * v) + v3) + 3.0 * v2;
    }
    double operator()(const std::array<double, 6>& e) const {
        return ((c3 * e[3]) + (c2 * e[4] - v3 * e[5])) + c4 * e[2];
    }
    double v2, v3, c2, c3, c4;
};
using T3KernelState = EmaCascadeState<6, T3Output>;


// Running state of `wma` (weights 1 .. n, newest heaviest): a weighted sum W
// and a plain sum T carried from the first value on.
struct WmaKernelState {
    explicit WmaKernelState(std::uint64_t n)
        : n(n), nd(static_cast<double>(n)), divisor(((1.0 + nd) * nd) * 0.5) {}

    template <class Src>
    double step(std::uint64_t i, const Src& v) {
        const double x = v(i);
        if (i < n) {
            weighted = static_cast<double>(i + 1) * x + weighted;
            total = total + x;
            return i + 1 == n ? weighted / divisor : kKernelNaN;
        }
        weighted = (weighted + x * nd) - total;
        const double out = weighted / divisor;
        total = (x + total) - v(i - n);
        return out;
    }

    std::uint64_t n;
    double nd;
    double divisor;
    double weighted = 0.0;
    double total = 0.0;
};


// 2/31, 2/3 - 2/31 and (2/31)^2 as evaluated in double precision.
inline constexpr double kKamaSlow = 0.06451612903225806;
inline constexpr double kKamaSpan = 0.6021505376344085;
inline constexpr double kKamaFloor = 0.004162330905306971;

// Running state of `kama` (n >= 2): the noise is the sum of the last n
// absolute one-bar changes, updated by differences.
struct KamaKernelState {
    explicit KamaKernelState(std::uint64_t n) : n(n) {}

    double smoothing(double move) const {
        if (noise > 0.0) {
            const double t = (move / noise) * kKamaSpan + kKamaSlow;
            return t * t;
        }
        return kKamaFloor;
    }

    template <class Src>
    double step(std::uint64_t i, const Src& v) {
        const double x = v(i);
        if (i == 0) return kKernelNaN;
        if (i <= n) {
            noise = noise + std::fabs(x - v(i - 1));
            if (i < n) return kKernelNaN;
            const double sc = smoothing(std::fabs(x - v(i - n)));
            const double p = v(n - 1);
            value = (x - p) * sc + p;
            return value;
        }
        noise = noise + (std::fabs(x - v(i - 1)) - std::fabs(v(i - n) - v(i - n - 1)));
        const double sc = smoothing(std::fabs(x - v(i - n)));
        value = value + (x - value) * sc;
        return value;
    }

    std::uint64_t n;
    double noise = 0.0;
    double value = 0.0;
};


// Lengths of the two simple passes: odd n: (n+1)/2 twice; even n: n/2 + 1,
// then n/2 (integer division; (n+1)/2 is n/2 + 1 for odd n).
inline std::uint64_t trima_first_pass(std::uint64_t n) { return n / 2 + 1; }
inline std::uint64_t trima_second_pass(std::uint64_t n) { return n % 2 == 1 ? n / 2 + 1 : n / 2; }

// Running state of `trima`. Period 1 passes each value through.
struct TrimaKernelState {
    explicit TrimaKernelState(std::uint64_t n)
        : n(n),
          m1(trima_first_pass(n)),
          m2(trima_second_pass(n)),
          m1d(static_cast<double>(m1)),
          m2d(static_cast<double>(m2)),
          firsts(sat_add(m2, 1)) {}

    template <class Src>
    double step(std::uint64_t i, const Src& v) {
        const double x = v(i);
        if (n <= 1) return x;
        // First pass: simple average over m1 values.
        double q;
        if (i < m1) {
            sum1 = sum1 + x;
            q = i + 1 == m1 ? sum1 / m1d : kKernelNaN;
        } else {
            sum1 = sum1 + (x - v(i - m1));
            q = sum1 / m1d;
        }
        firsts.push(q);
        // Second pass: simple average over m2 first-pass values.
        if (i + 1 < n) {
            if (i + 1 >= m1) sum2 = sum2 + q;
            return kKernelNaN;
        }
        if (i + 1 == n) {
            sum2 = sum2 + q;
        } else {
            sum2 = sum2 + (q - firsts(i - m2));
        }
        return sum2 / m2d;
    }

    std::uint64_t n, m1, m2;
    double m1d, m2d;
    double sum1 = 0.0;
    double sum2 = 0.0;
    HistoryRing firsts;  // first-pass values by index
};


// Simple-average bands from two running sums (sum and sum of squares) and a
// population variance floored at 0.
struct BollingerSmaState {
    BollingerSmaState(std::uint64_t n, double nbdevup, double nbdevdn)
        : n(n), inv(1.0 / static_cast<double>(n)), nbdevup(nbdevup), nbdevdn(nbdevdn) {}

    template <class Src>
    BbandsValue step(std::uint64_t i, const Src& v) {
        const double x = v(i);
        if (i < n) {
            sumsq = x * x + sumsq;
            sum = x + sum;
            if (i + 1 < n) return {kKernelNaN, kKernelNaN, kKernelNaN};
        } else {
            const double o = v(i - n);
            sumsq = sumsq + (x * x - o * o);
            sum = sum + (x - o);
        }
        const double mean = inv * sum;
        double var = inv * sumsq - mean * mean;
        if (!(var > 0.0)) var = 0.0;
        const double sd = std::sqrt(var);
        return {nbdevup * sd + mean, mean, mean - sd * nbdevdn};
    }

    std::uint64_t n;
    double inv;
    double nbdevup, nbdevdn;
    double sum = 0.0;
    double sumsq = 0.0;
};


// out[i] = state.step(i, values) for every element.
template <class State>
std::vector<double> run_reference(std::span<const double> values, State& state) {
    std::vector<double> out(values.size());
    const double* p = values.data();
    auto src = [p](std::uint64_t j) { return p[j]; };
    for (std::uint64_t i = 0; i < values.size(); ++i) out[i] = state.step(i, src);
    return out;
}

}  // namespace trelvan::reference_kernels
