/*
 * Validates the MAMA limits, formatting a rejected one with shortest_fixed_text, then steps
 * MamaKernelState over every index. From index 12 on, main_step feeds four MamaHilbertStage
 * transforms, derives a smoothed period and a phase, and turns them into the adaptive alpha that
 * moves MAMA and FAMA.
 */
#include "ta_kernels/src/overlap/mama.hpp"

#include <charconv>

namespace trelvan {

std::string shortest_fixed_text(double x) {
    // The longest fixed text of a double (the smallest subnormal) has 325
    // fraction digits; the largest finite double has 309 integer digits.
    char buf[400];
    // Fixed format with no precision gives the shortest text that reads back exactly; if that
    // fails, std::to_string is used instead.
    auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
    if (res.ec != std::errc()) return std::to_string(x);
    return std::string(buf, res.ptr);
}

void MamaKernelState::main_step(std::uint64_t t, double price, double s) {
    constexpr double kDeg = 57.29577951308232;
    const double adj = 0.075 * period + 0.54;
    const bool odd = (t % 2) == 1;
    const double det = detrender.transform(s, adj, odd, slot);
    const double q1 = q1_stage.transform(det, adj, odd, slot);
    // Through the two parity pairs updated below, i1 is always the detrender output of index t-3,
    // and 0.0 before that exists.
    const double i1 = odd ? i1_odd_prev3 : i1_even_prev3;
    const double ji = ji_stage.transform(i1, adj, odd, slot);
    const double jq = jq_stage.transform(q1, adj, odd, slot);
    if (!odd) {
        slot = slot == 2 ? 0 : slot + 1;
        i1_odd_prev3 = i1_odd_prev2;
        i1_odd_prev2 = det;
    } else {
        i1_even_prev3 = i1_even_prev2;
        i1_even_prev2 = det;
    }
    const double q2 = 0.8 * prev_q2 + 0.2 * (q1 + ji);
    const double i2 = 0.8 * prev_i2 + 0.2 * (i1 - jq);
    re = 0.2 * (i2 * prev_i2 + q2 * prev_q2) + 0.8 * re;
    im = 0.2 * (i2 * prev_q2 - q2 * prev_i2) + 0.8 * im;

    const double q = period;
    double c = (re != 0.0 && im != 0.0) ? 360.0 / (std::atan(im / re) * kDeg) : period;
    // The new cycle is held within 0.67 to 1.5 times the previous period, then within 6 to 50; the
    // first call, with period 0, gets 6, and period becomes 1.2.
    if (1.5 * q < c) c = 1.5 * q;
    if (0.67 * q > c) c = 0.67 * q;
    if (6.0 > c) {
        c = 6.0;
    } else if (c > 50.0) {
        c = 50.0;
    }

    const double phase = i1 != 0.0 ? std::atan(q1 / i1) * kDeg : 0.0;
    double delta = prev_phase - phase;
    if (1.0 > delta) delta = 1.0;
    // Because delta is at least 1, alpha starts at most fastlimit; for example fastlimit 0.5 and
    // delta 20 give 0.025, which is raised to a slowlimit of 0.05.
    double alpha = fastlimit / delta;
    if (slowlimit > alpha) alpha = slowlimit;
    if (fastlimit < alpha) alpha = fastlimit;

    mama_value = mama_value * (1.0 - alpha) + price * alpha;
    fama_value = fama_value * (1.0 - 0.5 * alpha) + (0.5 * alpha) * mama_value;

    prev_phase = phase;
    prev_i2 = i2;
    prev_q2 = q2;
    period = 0.8 * q + 0.2 * c;
}

TaResult<MamaLines> mama(std::span<const double> values, double fastlimit, double slowlimit) {
    if (values.size() < 33) return TaError::insufficient_data(33, values.size());
    if (fastlimit <= 0.0 || fastlimit > 1.0)
        return TaError::invalid_parameter(shortest_fixed_text(fastlimit), "fastlimit", "must be in (0, 1]");
    if (slowlimit <= 0.0 || slowlimit >= fastlimit)
        return TaError::invalid_parameter(shortest_fixed_text(slowlimit), "slowlimit",
                                          "must be in (0, fastlimit)");
    MamaKernelState state(fastlimit, slowlimit);
    MamaLines lines{std::vector<double>(values.size()), std::vector<double>(values.size())};
    const double* p = values.data();
    auto src = [p](std::uint64_t j) { return p[j]; };
    for (std::uint64_t t = 0; t < values.size(); ++t) {
        lines.mama[t] = state.step(t, src);
        // step sets fama as a side effect, so it is read after the call.
        lines.fama[t] = state.fama;
    }
    return lines;
}

}  // namespace trelvan
