// Small helpers shared by the indicator tests.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace trelvan::testing {

// Feeds every value to a fresh copy of the state and collects the results.
template <class S>
std::vector<double> run(S s, const std::vector<double>& xs) {
    std::vector<double> out;
    for (double x : xs) out.push_back(s.next(x));
    return out;
}

// A seeded Gaussian random walk starting at 100.
inline std::vector<double> random_walk(std::size_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> d(0.0, 1.0);
    std::vector<double> v;
    double p = 100.0;
    for (std::size_t i = 0; i < n; ++i) {
        p += d(rng);
        v.push_back(p);
    }
    return v;
}

// Units in the last place between two doubles (0 for equal values, the
// largest count when exactly one is NaN or the two are both NaN).
inline std::uint64_t ulp_distance(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<std::uint64_t>::max();
    if (a == b) return 0;
    auto ordered = [](double v) {
        std::int64_t i;
        std::memcpy(&i, &v, sizeof i);
        return i < 0 ? std::numeric_limits<std::int64_t>::min() - i : i;
    };
    const std::int64_t ia = ordered(a), ib = ordered(b);
    return ia > ib ? static_cast<std::uint64_t>(ia) - static_cast<std::uint64_t>(ib)
                   : static_cast<std::uint64_t>(ib) - static_cast<std::uint64_t>(ia);
}

}  // namespace trelvan::testing
