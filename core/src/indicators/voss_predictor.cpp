#include "core/src/indicators/voss_predictor.hpp"

#include <cmath>

#include "core/src/utils/sizes.hpp"

namespace trelvan {

namespace {
constexpr double kHalfPi = 1.5707963267948966;
}  // namespace

Bandpass predictor_bandpass(double angle, std::uint64_t period) {
    return Bandpass::with_coefficients(bandpass_alpha(std::cos(angle)),
                                       std::cos(kTwoPi / static_cast<double>(period)));
}

VossPredictor::VossPredictor(std::uint64_t period, std::uint64_t predict)
    : history(size_sum(size_product(3, predict), 1)),
      band(predictor_bandpass(kHalfPi / static_cast<double>(period), period)),
      order(3 * predict) {}

VossPredictorOutput VossPredictor::next(double x) {
    const double filt = band.next(x);
    const double ord = static_cast<double>(order);
    double sumc = 0.0;
    // Positions past the history are 0.0: their terms add +0.0 to a sum
    // that is never -0.0, so the loop starts at the first held position.
    const std::uint64_t held = history.len();
    for (std::uint64_t j = order > held ? order - held : 0; j < order; ++j) {
        // voss[order - j] sits at history position order - j - 1.
        const std::uint64_t pos = order - j - 1;
        const double v = pos < history.len() ? history.at(pos) : 0.0;
        sumc += static_cast<double>(j + 1) / ord * v;
    }
    const double voss = (3.0 + ord) / 2.0 * filt - sumc;
    history.push_front(voss);
    if (history.len() > order) history.pop_back();
    return {filt, voss};
}

}  // namespace trelvan
