// The block-step checks of block_step_support.hpp for one-input, one-output
// averages, over two series: a rough one (flat stretches, signed zeros,
// infinities, far values) and the same with its infinite and far values
// replaced by 0.0, since those make a running sum NaN for good early on.
#pragma once

#include <array>
#include <cmath>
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

}  // namespace trelvan::testing
