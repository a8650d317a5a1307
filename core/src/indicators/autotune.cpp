/*
 * Each bar high-passes the price into a newest-first window of 2 * window values. It then finds
 * the lag with the most negative autocorrelation and steps the dominant cycle toward twice that
 * lag. A two-pole band-pass of the raw price, centred on that cycle, gives the output.
 */
#include "core/src/indicators/autotune.hpp"

#include <cmath>
#include <stdexcept>

#include "core/src/utils/sizes.hpp"

namespace trelvan {

AutoTuneFilter::AutoTuneFilter(std::uint64_t w, double bw)
    : hp_window(size_product(w, 2)),
      window(w),
      bandwidth(bw),
      hp(w),
      dominant_cycle(static_cast<double>(w)),
      span(size_product(w, 2)) {}

double AutoTuneFilter::next(double x) {
    const double h = hp.next(x);
    hp_window.push_front(h);
    if (hp_window.len() > span) hp_window.pop_back();
    // While filling, the raw-price history still shifts, so the first band-pass bar sees real
    // inputs from two bars back.
    if (hp_window.len() < span) {
        bp_in2 = bp_in1;
        bp_in1 = x;
        return 0.0;
    }

    // Lag of the most negative autocorrelation; the first of equals wins.
    double best = 1.0;
    // best starts at 1.0 and candidate at the current cycle, so the cycle stays put when no lag
    // gives a defined correlation below 1.
    double candidate = dominant_cycle;
    const double n = static_cast<double>(window);
    for (std::uint64_t lag = 1; lag <= window; ++lag) {
        double sa = 0.0, sb = 0.0, saa = 0.0, sbb = 0.0, sab = 0.0;
        for (std::uint64_t j = 0; j < window; ++j) {
            const double a = hp_window.at(j);
            // j + lag reaches at most 2 * window - 1, the oldest value held.
            const double b = hp_window.at(j + lag);
            sa += a;
            sb += b;
            saa += a * a;
            sbb += b * b;
            sab += a * b;
        }
        const double da = n * saa - sa * sa;
        const double db = n * sbb - sb * sb;
        if (da > 0.0 && db > 0.0) {
            const double corr = (n * sab - sb * sa) / std::sqrt(db * da);
            if (corr < best) {
                best = corr;
                candidate = 2.0 * static_cast<double>(lag);
            }
        }
    }
    // The cycle moves at most 2 per bar and never goes below 2: from 20, a candidate of 30 gives
    // 22 and a candidate of 4 gives 18.
    dominant_cycle =
        std::fmax(2.0, std::fmax(dominant_cycle - 2.0, std::fmin(dominant_cycle + 2.0, candidate)));

    const double beta = std::cos(kTwoPi / dominant_cycle);
    const double gamma = std::cos(kTwoPi * bandwidth / dominant_cycle);
    double alpha = 1.0;
    // When gamma is near zero, 1 / gamma would blow up, so alpha stays 1.
    if (std::fabs(gamma) > 1e-10) {
        alpha = 1.0 / gamma - std::sqrt(std::fmax(1.0 / (gamma * gamma) - 1.0, 0.0));
    }
    const double bp =
        (x - bp_in2) * ((1.0 - alpha) * 0.5) + (beta * (1.0 + alpha)) * bp1 - alpha * bp2;
    bp2 = bp1;
    bp1 = bp;
    bp_in2 = bp_in1;
    bp_in1 = x;
    return bp;
}

}  // namespace trelvan
