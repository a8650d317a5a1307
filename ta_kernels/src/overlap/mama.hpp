// MESA adaptive moving average over a whole series.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ta_kernels/src/cycle/mod.hpp"
#include "ta_kernels/src/overlap/stepping.hpp"
#include "ta_kernels/src/ta_error.hpp"

namespace trelvan {

// A double as its shortest decimal text that reads back to the same double,
// in positional notation (2.0 gives "2", 0.05 gives "0.05").
std::string shortest_fixed_text(double x);

// Running state of `mama` with the given limits. `step` returns the MAMA
// value (NaN before index 32); `fama` holds the FAMA value of the same index.
struct MamaKernelState {
    MamaKernelState(double fastlimit, double slowlimit) : fastlimit(fastlimit), slowlimit(slowlimit) {}

    template <class Src>
    double step(std::uint64_t t, const Src& v) {
        const double x = v(t);
        if (t < 3) {
            if (t == 0) {
                sub = x;
                sum = x;
            } else if (t == 1) {
                sub = sub + x;
                sum = sum + 2.0 * x;
            } else {
                sub = sub + x;
                sum = sum + 3.0 * x;
                trailing = 0.0;
            }
            fama = kKernelNaN;
            return kKernelNaN;
        }
        if (t < 12) {
            smooth(t, v);
            fama = kKernelNaN;
            return kKernelNaN;
        }
        main_step(t, x, smooth(t, v));
        if (t < 32) {
            fama = kKernelNaN;
            return kKernelNaN;
        }
        fama = fama_value;
        return mama_value;
    }

    template <class Src>
    double smooth(std::uint64_t t, const Src& v) {
        const double x = v(t);
        sub = (sub + x) - trailing;
        sum = sum + 4.0 * x;
        const double smoothed = sum * 0.1;
        trailing = v(t - 3);
        sum = sum - sub;
        return smoothed;
    }

    void main_step(std::uint64_t t, double price, double s);

    double fastlimit, slowlimit;
    double sub = 0.0, sum = 0.0, trailing = 0.0;
    MamaHilbertStage detrender, q1_stage, ji_stage, jq_stage;
    std::uint32_t slot = 0;
    double i1_even_prev2 = 0.0, i1_even_prev3 = 0.0, i1_odd_prev2 = 0.0, i1_odd_prev3 = 0.0;
    double prev_i2 = 0.0, prev_q2 = 0.0, re = 0.0, im = 0.0, period = 0.0, prev_phase = 0.0;
    double mama_value = 0.0, fama_value = 0.0;
    double fama = kKernelNaN;
};

struct MamaLines {
    std::vector<double> mama;
    std::vector<double> fama;
};

// The MAMA and FAMA lines, NaN at 0 .. 31.
// Errors, in this order: len < 33 (33, len); fastlimit <= 0 or > 1
// ("fastlimit", "must be in (0, 1]"); slowlimit <= 0 or >= fastlimit
// ("slowlimit", "must be in (0, fastlimit)"). A NaN limit is accepted.
TaResult<MamaLines> mama(std::span<const double> values, double fastlimit, double slowlimit);

}  // namespace trelvan
