#include "core/src/indicators/incremental/ema_stage.hpp"

#include <cmath>
#include <limits>

#include "core/src/utils/fma_dispatch.hpp"

namespace trelvan {

EmaStage::EmaStage(std::uint64_t p)
    : period(p),
      alpha(2.0 / (static_cast<double>(p) + 1.0)),
      warmup(p == 0 ? 0 : p - 1),
      last(std::numeric_limits<double>::quiet_NaN()) {}

namespace {
// One value of `EmaStage`, compiled for the fused and the plain path.
TRELVAN_INLINE double ema_stage_step(EmaStage& s, double x) {
    if (s.period == 0 || std::isnan(x)) return std::numeric_limits<double>::quiet_NaN();
    std::uint64_t k = s.seen;
    s.seen = k + 1;
    if (k < s.warmup) {
        s.seed_sum += x;
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (k == s.warmup) {
        s.seed_sum += x;
        s.last = s.seed_sum / static_cast<double>(s.period);
        return s.last;
    }
    s.last = std::fma(s.alpha, x - s.last, s.last);
    return s.last;
}
}  // namespace

TRELVAN_FMA_TARGET double EmaStage::next_fused(double x) { return ema_stage_step(*this, x); }
double EmaStage::next_plain(double x) { return ema_stage_step(*this, x); }

}  // namespace trelvan
