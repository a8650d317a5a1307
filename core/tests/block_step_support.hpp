// Checks of a state's block step (`next_run`, see block_driver.hpp): over any
// split of a series into blocks and single steps it gives, bit for bit, what
// `next` gives row by row and leaves the state where `next` leaves it; a
// block holding a NaN is refused and leaves the state untouched.
//
// `make()` builds a fresh state; `lines(next_result)` gives the M outputs of
// one `next` call in the block step's output order.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace trelvan::testing {

template <std::size_t N>
using InputSeries = std::array<std::vector<double>, N>;

namespace block_step_detail {

template <std::size_t N, std::size_t M, class State>
bool run(State& s, const InputSeries<N>& in, std::size_t at, std::array<std::vector<double>, M>& out,
         std::size_t len) {
    return [&]<std::size_t... I, std::size_t... J>(std::index_sequence<I...>, std::index_sequence<J...>) {
        return s.next_run((in[I].data() + at)..., (out[J].data() + at)..., static_cast<std::uint64_t>(len));
    }(std::make_index_sequence<N>{}, std::make_index_sequence<M>{});
}

template <std::size_t N, class State>
auto step(State& s, const InputSeries<N>& in, std::size_t i) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) { return s.next(in[I][i]...); }(
        std::make_index_sequence<N>{});
}

inline std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

}  // namespace block_step_detail

// A walk with flat stretches, zeros, signed zeros, +-inf and far values
// (no NaN): the inputs a block step must take exactly as `next` does.
inline std::vector<double> rough_series(std::size_t n, unsigned seed, double start = 100.0) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> d(0.0, 1.0);
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const double specials[] = {0.0, -0.0, kInf, -kInf, 1e308, -1e-310, 3.0};
    std::vector<double> xs;
    double p = start;
    while (xs.size() < n) {
        const auto pick = rng() % 40;
        if (pick == 0) {
            for (auto k = rng() % 30; k > 0 && xs.size() < n; --k) xs.push_back(p);  // flat stretch
        } else if (pick == 1) {
            xs.push_back(specials[rng() % 7]);
        } else {
            p += d(rng);
            xs.push_back(p);
        }
    }
    return xs;
}

// A walk like rough_series without its infinities and far values (flat
// stretches, zeros of both signs, a subnormal), every value times `scale`: a
// state's running sums stay finite unless the scale takes squares past the
// largest double (values near 1e154 and above), and then they overflow by
// their own arithmetic.
inline std::vector<double> tame_series(std::size_t n, unsigned seed, double scale = 1.0, double start = 100.0) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> d(0.0, 1.0);
    const double specials[] = {0.0, -0.0, -1e-310, 3.0};
    std::vector<double> xs;
    double p = start;
    while (xs.size() < n) {
        const auto pick = rng() % 40;
        if (pick == 0) {
            for (auto k = rng() % 30; k > 0 && xs.size() < n; --k) xs.push_back(p * scale);  // flat stretch
        } else if (pick == 1) {
            xs.push_back(specials[rng() % 4] * scale);
        } else {
            p += d(rng);
            xs.push_back(p * scale);
        }
    }
    return xs;
}

// Block steps over random splits of `in` (no NaN in it) equal row-by-row
// steps; `probe` (no NaN) stepped one by one afterwards agrees as well.
template <std::size_t N, std::size_t M, class Make, class Lines>
void expect_block_step_matches_rows(Make make, Lines lines, const InputSeries<N>& in, const InputSeries<N>& probe,
                                    unsigned seed) {
    using namespace block_step_detail;
    const std::size_t len = in[0].size();
    auto by_row = make();
    auto by_run = make();
    std::array<std::vector<double>, M> want, got;
    for (auto& w : want) w.resize(len);
    for (auto& g : got) g.resize(len);
    for (std::size_t i = 0; i < len; ++i) {
        const std::array<double, M> r = lines(step<N>(by_row, in, i));
        for (std::size_t j = 0; j < M; ++j) want[j][i] = r[j];
    }
    std::mt19937_64 rng(seed);
    std::size_t at = 0;
    while (at < len) {
        std::size_t n = rng() % 3 == 0 ? rng() % 4 : rng() % 700;
        if (n > len - at) n = len - at;
        if (rng() % 4 == 0 && n > 0) {
            const std::array<double, M> r = lines(step<N>(by_run, in, at));
            for (std::size_t j = 0; j < M; ++j) got[j][at] = r[j];
            at += 1;
            continue;
        }
        const bool whole = run<N, M>(by_run, in, at, got, n);
        ASSERT_TRUE(whole) << "block at " << at;
        at += n;
    }
    for (std::size_t j = 0; j < M; ++j) {
        for (std::size_t i = 0; i < len; ++i) {
            ASSERT_EQ(bits(got[j][i]), bits(want[j][i])) << "output " << j << " row " << i;
        }
    }
    for (std::size_t i = 0; i < probe[0].size(); ++i) {
        const std::array<double, M> a = lines(step<N>(by_run, probe, i));
        const std::array<double, M> b = lines(step<N>(by_row, probe, i));
        for (std::size_t j = 0; j < M; ++j) ASSERT_EQ(bits(a[j]), bits(b[j])) << "probe " << j << " row " << i;
    }
}

// After `warm` rows, a block of `in` with a NaN put in input k at each of a
// few places is refused; the state then steps `probe` as a twin that never
// saw the block does.
template <std::size_t N, std::size_t M, class Make, class Lines>
void expect_block_with_nan_refused(Make make, Lines lines, const InputSeries<N>& in, std::size_t warm,
                                   const InputSeries<N>& probe) {
    using namespace block_step_detail;
    const std::size_t len = in[0].size();
    for (std::size_t k = 0; k < N; ++k) {
        for (std::size_t at : {warm, warm + 1, (warm + len) / 2, len - 1}) {
            if (at >= len) continue;
            auto s = make();
            auto twin = make();
            for (std::size_t i = 0; i < warm; ++i) {
                (void)step<N>(s, in, i);
                (void)step<N>(twin, in, i);
            }
            InputSeries<N> spoiled = in;
            spoiled[k][at] = std::numeric_limits<double>::quiet_NaN();
            std::array<std::vector<double>, M> out;
            for (auto& o : out) o.resize(len);
            const bool whole = run<N, M>(s, spoiled, warm, out, len - warm);
            EXPECT_FALSE(whole) << "input " << k << " NaN at " << at;
            for (std::size_t i = 0; i < probe[0].size(); ++i) {
                const std::array<double, M> a = lines(step<N>(s, probe, i));
                const std::array<double, M> b = lines(step<N>(twin, probe, i));
                for (std::size_t j = 0; j < M; ++j) {
                    ASSERT_EQ(bits(a[j]), bits(b[j])) << "input " << k << " NaN at " << at << " probe row " << i;
                }
            }
        }
    }
}

}  // namespace trelvan::testing
