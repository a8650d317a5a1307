#include "core/src/indicators/incremental/ema_stage.hpp"

namespace trelvan {

EmaStage::EmaStage(std::uint64_t p)
    : period(p),
      alpha(2.0 / (static_cast<double>(p) + 1.0)),
      warmup(p == 0 ? 0 : p - 1),
      last(std::numeric_limits<double>::quiet_NaN()) {}

TRELVAN_FMA_TARGET double EmaStage::next_fused(double x) { return step(x); }
double EmaStage::next_plain(double x) { return step(x); }

}  // namespace trelvan
