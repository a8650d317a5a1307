// The stochastic states keep only the recent part of their %K and RSI
// histories. These tests replay long series against plain growing lists read
// at the same positions, including series on which the %K list falls behind
// the bar count, and require bit-identical results.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "core/src/indicators/incremental/ma_state.hpp"
#include "core/src/indicators/incremental/stoch.hpp"

using namespace trelvan;

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Any two NaNs count as equal whatever their payload; every other pair must match bit for bit, so
// 0.0 and -0.0 differ.
bool same_bits(double a, double b) {
    if (std::isnan(a) && std::isnan(b)) return true;
    return std::memcmp(&a, &b, sizeof a) == 0;
}

struct Bar {
    double high, low, close;
};

// Random walk; every `nan_every`-th close is NaN (0 = never).
std::vector<Bar> walk(int n, std::uint64_t seed, int nan_every) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<Bar> out;
    double mid = 40.0;
    for (int i = 0; i < n; ++i) {
        mid += u(rng) - 0.5;
        double half = 0.1 + u(rng);
        double close = mid - half + 2 * half * u(rng);
        // With nan_every 97 the NaN closes fall on indices 96, 193, 290 and onward; highs and lows
        // stay numbers, so only the %K input goes NaN.
        if (nan_every > 0 && i % nan_every == nan_every - 1) close = kNaN;
        out.push_back({mid + half, mid - half, close});
    }
    return out;
}

// Slow stochastic with every slowed %K kept in a plain list.
struct StochWithFullList {
    // t counts bars taken; S is the bar index from which outputs may be numbers, the same sum the
    // other tests expect as output_start.
    std::uint64_t fk, sdp, S, t = 0;
    MaState sk, sd;
    std::vector<double> highs, lows, k_list;
    StochWithFullList(std::uint64_t fk_, std::uint64_t skp, std::uint8_t code, std::uint64_t sdp_)
        : fk(fk_), sdp(sdp_), S(sdp_ + fk_ + skp - 3), sk(skp, code), sd(sdp_, code) {}
    StochValues next(const Bar& b) {
        std::uint64_t tt = t++;
        highs.push_back(b.high);
        lows.push_back(b.low);
        // Until fk bars are held there is no window, so neither stage is stepped.
        if (highs.size() < fk) return {kNaN, kNaN};
        double hi = -INFINITY, lo = INFINITY;
        for (std::size_t j = highs.size() - fk; j < highs.size(); ++j) {
            if (highs[j] > hi) hi = highs[j];
            if (lows[j] < lo) lo = lows[j];
        }
        double range = hi - lo;
        // A flat window gives 50; a NaN close over a positive range gives a NaN raw %K, which the
        // stage still receives.
        double k = sk.next(range > 0 ? (b.close - lo) * 100 / range : 50.0);
        double d = kNaN;
        // Only numeric slowed %K values enter the list and the %D stage, so each NaN from the
        // stage leaves k_list one shorter.
        if (!std::isnan(k)) {
            k_list.push_back(k);
            d = sd.next(k);
        }
        if (tt < S) return {kNaN, kNaN};
        // At tt == S the unsigned tt - S - 1 wraps and adding sdp brings it back to sdp - 1. With
        // simple stages and fk 5, skp 3, sdp 3, S is 8, k_list[0] comes at tt 6, and at tt 8 i is
        // 2, the newest entry. When the list is too short for i, %K reads NaN while %D keeps its
        // own value.
        std::uint64_t i = tt - S - 1 + sdp;
        return {i < k_list.size() ? k_list[i] : kNaN, d};
    }
};
}  // namespace

TEST(StochHistory, LongSeriesWithSkippedSlowKMatchFullList) {
    // Exponential stages pass over a NaN close, so the %K list falls one entry
    // behind the bar count at each of them; simple stages keep the NaN.
    for (std::uint8_t code : {std::uint8_t{0}, std::uint8_t{1}}) {
        for (int nan_every : {0, 97, 501}) {
            auto bs = walk(3000, 7 + nan_every, nan_every);
            struct P {
                std::uint64_t fk, sk, sd;
            } ps[] = {{5, 3, 3}, {1, 1, 1}, {14, 1, 40}, {2, 9, 1}};
            for (auto p : ps) {
                Stoch s(p.fk, p.sk, code, p.sd, code);
                StochWithFullList ref(p.fk, p.sk, code, p.sd);
                int numbers = 0;
                for (int i = 0; i < 3000; ++i) {
                    auto v = s.next(bs[i].high, bs[i].low, bs[i].close);
                    auto r = ref.next(bs[i]);
                    ASSERT_TRUE(same_bits(v.k, r.k) && same_bits(v.d, r.d))
                        << "code " << int(code) << " nan_every " << nan_every << " periods " << p.fk << ","
                        << p.sk << "," << p.sd << " bar " << i + 1;
                    numbers += !std::isnan(v.k);
                }
                // A numeric %K on at least one bar keeps the comparison from passing on all-NaN
                // output alone.
                EXPECT_GT(numbers, 0);
            }
        }
    }
}

TEST(StochrsiHistory, LongSeriesMatchFullLists) {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> xs;
    double x = 100.0;
    for (int i = 0; i < 4000; ++i) xs.push_back(x += u(rng));
    for (std::uint64_t fk : {1u, 3u, 45u}) {
        const std::uint64_t tp = 6, fd = 4;
        Stochrsi s(tp, fk, fd, 0);
        // Reference: Wilder RSI of the whole series, %K over the last fk RSI.
        std::vector<double> rsi, k_list;
        MaState d_stage(fd, 0);
        double g = 0, l = 0, sg = 0, sl = 0;
        for (int i = 0; i < 4000; ++i) {
            if (i >= 1) {
                double ch = xs[i] - xs[i - 1];
                double gain = ch > 0 ? ch : 0.0, loss = ch > 0 ? 0.0 : -ch;
                // The first tp changes are summed and their mean seeds the averages at i == tp;
                // later changes use (change + (tp - 1) * average) / tp.
                if (static_cast<std::uint64_t>(i) <= tp) {
                    sg += gain;
                    sl += loss;
                    if (static_cast<std::uint64_t>(i) == tp) {
                        g = sg / static_cast<double>(tp);
                        l = sl / static_cast<double>(tp);
                    }
                } else {
                    g = (gain + (static_cast<double>(tp) - 1.0) * g) / static_cast<double>(tp);
                    l = (loss + (static_cast<double>(tp) - 1.0) * l) / static_cast<double>(tp);
                }
                // One RSI per bar from i == tp on; a zero average loss gives 100.
                if (static_cast<std::uint64_t>(i) >= tp) rsi.push_back(l != 0.0 ? 100.0 - 100.0 / (g / l + 1.0) : 100.0);
            }
            StochValues r{kNaN, kNaN};
            if (rsi.size() >= fk) {
                double hi = -INFINITY, lo = INFINITY;
                for (std::size_t j = rsi.size() - fk; j < rsi.size(); ++j) {
                    if (rsi[j] > hi) hi = rsi[j];
                    if (rsi[j] < lo) lo = rsi[j];
                }
                double k = hi - lo > 0 ? (rsi.back() - lo) * 100.0 / (hi - lo) : 50.0;
                k_list.push_back(k);
                double d = d_stage.next(k);
                // With tp 6, fk 3, fd 4, S is 11: the first RSI comes at i 6 and k_list[0] at i 8,
                // and at t 11 pos is 3, the entry pushed on that bar.
                std::uint64_t S = fd + tp + fk - 2, t = static_cast<std::uint64_t>(i);
                if (t >= S) {
                    std::uint64_t pos = t - S - 1 + fd;
                    r = {pos < k_list.size() ? k_list[pos] : kNaN, d};
                }
            }
            auto v = s.next(xs[i]);
            // Warm-up bars are compared as well, so both sides must give NaN on exactly the same
            // bars.
            ASSERT_TRUE(same_bits(v.k, r.k) && same_bits(v.d, r.d)) << "fastk " << fk << " bar " << i + 1;
        }
    }
}
