#include "core/src/indicators/incremental/ema_stage.hpp"

#include "core/src/utils/block_driver.hpp"

namespace trelvan {

EmaStage::EmaStage(std::uint64_t p)
    : period(p),
      alpha(2.0 / (static_cast<double>(p) + 1.0)),
      warmup(p == 0 ? 0 : p - 1),
      last(std::numeric_limits<double>::quiet_NaN()) {}

TRELVAN_FMA_TARGET double EmaStage::next_fused(double x) { return step(x); }
double EmaStage::next_plain(double x) { return step(x); }

namespace {
TRELVAN_INLINE bool ema_stage_run(EmaStage& s, const double* x, double* out, std::uint64_t n) {
    return drive_on_copy(s, n, [&](EmaStage& e, std::uint64_t i) TRELVAN_INLINE_LAMBDA {
        if (x[i] != x[i]) return false;
        out[i] = e.step(x[i]);
        return true;
    });
}
}  // namespace

TRELVAN_FMA_TARGET bool EmaStage::next_run_fused(const double* x, double* out, std::uint64_t n) {
    return ema_stage_run(*this, x, out, n);
}
bool EmaStage::next_run_plain(const double* x, double* out, std::uint64_t n) { return ema_stage_run(*this, x, out, n); }

}  // namespace trelvan
