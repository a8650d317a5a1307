#include "core/src/indicators/incremental/ema_stage.hpp"

#include <cmath>
#include <limits>

namespace trelvan {

EmaStage::EmaStage(std::uint64_t p)
    : period(p),
      alpha(2.0 / (static_cast<double>(p) + 1.0)),
      warmup(p == 0 ? 0 : p - 1),
      last(std::numeric_limits<double>::quiet_NaN()) {}

double EmaStage::next(double x) {
    if (period == 0 || std::isnan(x)) return std::numeric_limits<double>::quiet_NaN();
    std::uint64_t k = seen;
    seen = k + 1;
    if (k < warmup) {
        seed_sum += x;
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (k == warmup) {
        seed_sum += x;
        last = seed_sum / static_cast<double>(period);
        return last;
    }
    last = std::fma(alpha, x - last, last);
    return last;
}

}  // namespace trelvan
