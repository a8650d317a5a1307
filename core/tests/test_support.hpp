// Small helpers shared by the indicator tests.
#pragma once

#include <cstddef>
#include <cstring>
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

}  // namespace trelvan::testing
