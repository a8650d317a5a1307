// Option analytics: nanoseconds per Black-Scholes price or greek, per
// implied volatility averaged over a grid of strikes, volatilities and
// expiries, and one max-pain scan over 2,000 strikes (quadratic by
// definition).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "core/src/options_india/black_scholes.hpp"
#include "core/src/options_india/chain_analytics.hpp"
#include "core/src/options_india/implied_volatility.hpp"

namespace {
using namespace trelvan;

struct Inputs {
    double s, k, r, t, sigma;
};

// Built once, on first call, from a fixed seed, so every run times the same 1024 cases. Spot is
// 100, strike 60 .. 140, rate 0.065, expiry 0.01 .. 2.01 and volatility 0.05 .. 0.85.
const std::vector<Inputs>& inputs() {
    static const std::vector<Inputs> v = [] {
        std::mt19937_64 rng(99);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        std::vector<Inputs> out(1024);
        for (auto& in : out) in = {100.0, 60.0 + 80.0 * u(rng), 0.065, 0.01 + 2.0 * u(rng), 0.05 + 0.8 * u(rng)};
        return out;
    }();
    return v;
}

template <class F>
void per_call(benchmark::State& st, F f) {
    const auto& in = inputs();
    std::size_t i = 0;
    for (auto _ : st) {
        const Inputs& a = in[i];
        benchmark::DoNotOptimize(f(a));
        // Cycles through all 1024 cases so that no single case is timed repeatedly. The mask works
        // because 1024 is a power of two.
        i = (i + 1) & 1023;
    }
}

void BM_CallPrice(benchmark::State& st) { per_call(st, [](const Inputs& a) { return bs_call_price(a.s, a.k, a.r, a.t, a.sigma); }); }
void BM_PutPrice(benchmark::State& st) { per_call(st, [](const Inputs& a) { return bs_put_price(a.s, a.k, a.r, a.t, a.sigma); }); }
void BM_Delta(benchmark::State& st) { per_call(st, [](const Inputs& a) { return bs_delta(a.s, a.k, a.r, a.t, a.sigma, true); }); }
void BM_Gamma(benchmark::State& st) { per_call(st, [](const Inputs& a) { return bs_gamma(a.s, a.k, a.r, a.t, a.sigma); }); }
void BM_Vega(benchmark::State& st) { per_call(st, [](const Inputs& a) { return bs_vega(a.s, a.k, a.r, a.t, a.sigma); }); }
void BM_Theta(benchmark::State& st) { per_call(st, [](const Inputs& a) { return bs_theta(a.s, a.k, a.r, a.t, a.sigma, false); }); }
void BM_Rho(benchmark::State& st) { per_call(st, [](const Inputs& a) { return bs_rho(a.s, a.k, a.r, a.t, a.sigma, true); }); }
BENCHMARK(BM_CallPrice);
BENCHMARK(BM_PutPrice);
BENCHMARK(BM_Delta);
BENCHMARK(BM_Gamma);
BENCHMARK(BM_Vega);
BENCHMARK(BM_Theta);
BENCHMARK(BM_Rho);

// Out-of-the-money premia on ln(K/F) from -5 to 5, volatilities 0.01 to 3
// and expiries of a week to five years.
void BM_ImpliedVol(benchmark::State& st) {
    struct Case {
        double price, k, t;
        bool call;
    };
    std::vector<Case> cases;
    for (int m = -10; m <= 10; ++m)
        for (double sigma : {0.01, 0.05, 0.2, 0.5, 1.0, 3.0})
            for (double t : {0.02, 0.25, 1.0, 5.0}) {
                // The forward is 100 e^(0.065 t), so ln(K/F) = 0.5 m, running from -5 at m = -10
                // to 5 at m = 10.
                const double k = 100.0 * std::exp(0.065 * t) * std::exp(0.5 * m);
                // Calls are priced at or above the forward and puts below it, so every premium is
                // out of the money.
                const bool call = m >= 0;
                const double price = call ? bs_call_price(100, k, 0.065, t, sigma) : bs_put_price(100, k, 0.065, t, sigma);
                // Of the 21 × 6 × 4 = 504 grid points, any whose premium is 1e-300 or less is
                // dropped.
                if (price > 1e-300) cases.push_back({price, k, t, call});
            }
    std::size_t i = 0;
    for (auto _ : st) {
        const Case& c = cases[i];
        benchmark::DoNotOptimize(implied_vol(c.price, 100.0, c.k, 0.065, c.t, c.call));
        // The case count need not be a power of two, so the index wraps by comparison rather than
        // by mask.
        i = i + 1 == cases.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_ImpliedVol);

void BM_MaxPain2000(benchmark::State& st) {
    std::mt19937_64 rng(5);
    std::vector<double> strikes(2000);
    std::vector<std::uint64_t> ce(2000), pe(2000);
    for (std::size_t i = 0; i < 2000; ++i) {
        // This gives 2,000 strikes from 15,000 to 114,950 in steps of 50. Call and put counts are
        // below 100,000 and come from a fixed seed.
        strikes[i] = 15000.0 + 50.0 * static_cast<double>(i);
        ce[i] = rng() % 100000;
        pe[i] = rng() % 100000;
    }
    for (auto _ : st) benchmark::DoNotOptimize(max_pain(strikes, ce, pe, 50));
}
BENCHMARK(BM_MaxPain2000)->Unit(benchmark::kMillisecond);

}  // namespace
