// The block-step checks of block_step_support.hpp for one-input, one-output
// averages, over two series: a rough one (flat stretches, signed zeros,
// infinities, far values) and the same with its infinite and far values
// replaced by 0.0, since those make a running sum NaN for good early on.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/tests/block_step_support.hpp"

namespace trelvan::testing {

template <class Make>
void expect_average_block_steps(Make make, unsigned seed, std::size_t len = 5000) {
    auto lines = [](double v) { return std::array<double, 1>{v}; };
    const InputSeries<1> probe{{{101.0, 99.5, 0.0, 100.25, 100.25, -3.0}}};
    std::vector<double> rough = rough_series(len, seed);
    std::vector<double> tame = rough;
    for (double& v : tame) {
        if (!(std::fabs(v) < 1e6)) v = 0.0;
    }
    for (const std::vector<double>* s : {&rough, &tame}) {
        const InputSeries<1> in{*s};
        expect_block_step_matches_rows<1, 1>(make, lines, in, probe, seed);
        expect_block_with_nan_refused<1, 1>(make, lines, in, 30, probe);
    }
}

// Rows 0..from one by one, one block of n rows, then rows one by one again
// equal rows only, bit for bit.
template <class Make>
void expect_block_at_matches_rows(Make make, const std::vector<double>& xs, std::size_t from, std::size_t n) {
    auto rows = make();
    auto st = make();
    std::vector<double> block(n);
    for (std::size_t i = 0; i < from; ++i) (void)st.next(xs[i]);
    ASSERT_TRUE(st.next_run(xs.data() + from, block.data(), n)) << "block " << from << "+" << n;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const double want = rows.next(xs[i]);
        if (i < from) continue;
        const double got = i < from + n ? block[i - from] : st.next(xs[i]);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(want))
            << "block " << from << "+" << n << " row " << i;
    }
}

// The boundaries of block steps that read their block once, for an average
// of period p (p < 4500): a block that starts in the warm-up and runs past
// it, or starts past it, refused with a NaN at its first, second, middle or
// last row; blocks of sizes around p and around 1024 starting at 0, p / 2
// and p + 7, on a rough series (whose running values turn NaN within a
// block) and on a finite one.
template <class Make>
void expect_average_block_boundaries(Make make, std::uint64_t p, unsigned seed) {
    SCOPED_TRACE(p);
    auto lines = [](double v) { return std::array<double, 1>{v}; };
    const InputSeries<1> probe{{{101.0, 99.5, 0.0, 100.25}}};
    std::vector<double> rough = rough_series(6000, seed);
    std::vector<double> tame = rough;
    for (double& v : tame) {
        if (!(std::fabs(v) < 1e6)) v = 0.0;
    }
    const std::size_t q = static_cast<std::size_t>(p);
    for (std::size_t warm : {std::size_t{0}, std::size_t{3}, q + 1, std::size_t{4500}}) {
        expect_block_with_nan_refused<1, 1>(make, lines, {tame}, warm, probe);
    }
    for (const std::vector<double>* xs : {&rough, &tame}) {
        for (std::size_t from : {std::size_t{0}, q / 2, q + 7}) {
            for (std::size_t n : {std::size_t{1}, q - q / 3, q + 1, std::size_t{1023}, std::size_t{1025},
                                  std::size_t{5000} - from}) {
                expect_block_at_matches_rows(make, *xs, from, n);
            }
        }
    }
}

}  // namespace trelvan::testing
