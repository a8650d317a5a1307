#include "core/src/indicators/incremental/ema_stage.hpp"

#include "core/src/indicators/incremental/block_runs.hpp"

namespace trelvan {

EmaStage::EmaStage(std::uint64_t p)
    : period(p),
      alpha(2.0 / (static_cast<double>(p) + 1.0)),
      warmup(p == 0 ? 0 : p - 1),
      last(std::numeric_limits<double>::quiet_NaN()) {}

TRELVAN_FMA_TARGET double EmaStage::next_fused(double x) { return step(x); }
double EmaStage::next_plain(double x) { return step(x); }

namespace {
// The seed bars step one by one (after a check of the whole block, since
// they change the stage); once seeded, the average stays in a local until
// every input is known not to be NaN.
TRELVAN_INLINE bool ema_stage_run(EmaStage& s, const double* x, double* out, std::uint64_t n) {
    std::uint64_t i = 0;
    if (!s.seeded()) {
        if (has_nan(x, n)) return false;
        for (; i < n && !s.seeded(); ++i) out[i] = s.step(x[i]);
    }
    const std::uint64_t from = i;
    const double alpha = s.alpha;
    double last = s.last;
    bool nan = false;
    for (; i < n; ++i) {
        nan |= x[i] != x[i];
        last = EmaStage::smooth(alpha, x[i], last);
        out[i] = last;
    }
    if (nan) return false;
    s.last = last;
    s.seen += n - from;
    return true;
}
}  // namespace

TRELVAN_FMA_TARGET bool EmaStage::next_run_fused(const double* x, double* out, std::uint64_t n) {
    return ema_stage_run(*this, x, out, n);
}
bool EmaStage::next_run_plain(const double* x, double* out, std::uint64_t n) { return ema_stage_run(*this, x, out, n); }

}  // namespace trelvan
