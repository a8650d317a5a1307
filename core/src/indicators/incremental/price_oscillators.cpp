#include "core/src/indicators/incremental/price_oscillators.hpp"

#include <cmath>
#include <limits>

#include "core/src/indicators/incremental/block_runs.hpp"
#include "core/src/utils/fma_dispatch.hpp"
#include "core/src/utils/nan_scan.hpp"

namespace trelvan {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The one-bar percentage change of the triple average from `previous`.
TRELVAN_INLINE double trix_change(double e3, double previous) {
    if (previous == 0.0) return 0.0;
    return (e3 - previous) / previous * 100.0;
}
}  // namespace

namespace {
// The oscillator of the fast average a and the slow one b.
template <PriceOscillatorKind Kind>
TRELVAN_INLINE double oscillator_of(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return kNaN;
    if constexpr (Kind == PriceOscillatorKind::Absolute) {
        return a - b;
    } else {
        if (b == 0.0) return kNaN;
        return (a - b) / b * 100.0;
    }
}
}  // namespace

template <PriceOscillatorKind Kind>
double PriceOscillator<Kind>::next(double x) {
    const double a = fast.next(x);
    const double b = slow.next(x);
    return oscillator_of<Kind>(a, b);
}

// Chunk by chunk, each average through its own block step (neither refuses
// a block without NaN), then the oscillator of the two lines.
template <PriceOscillatorKind Kind>
bool PriceOscillator<Kind>::next_run(const double* x, double* out, std::uint64_t n) {
    if (has_nan(x, n)) return false;
    double slow_line[kStageChunk];
    for (std::uint64_t b = 0; b < n; b += kStageChunk) {
        const std::uint64_t m = n - b < kStageChunk ? n - b : kStageChunk;
        double* const o = out + b;
        (void)fast.next_run(x + b, o, m);
        (void)slow.next_run(x + b, slow_line, m);
        for (std::uint64_t k = 0; k < m; ++k) o[k] = oscillator_of<Kind>(o[k], slow_line[k]);
    }
    return true;
}

template struct PriceOscillator<PriceOscillatorKind::Absolute>;
template struct PriceOscillator<PriceOscillatorKind::Percent>;

Trix::Trix(std::uint64_t p) : period(p), stages{EmaStage(p), EmaStage(p), EmaStage(p)} {}

double Trix::next(double x) {
    if (period < 2) return kNaN;
    double in = x;
    for (auto& s : stages) {
        in = s.next(in);
        if (std::isnan(in)) return kNaN;
    }
    const double e3 = in;
    const double result = previous ? trix_change(e3, *previous) : kNaN;
    previous = e3;
    return result;
}

namespace {
// The block step: rows through next until the three averages are seeded and
// a previous average is held, then the averages in locals through their
// steady form. As in next, a NaN average ends the row: the later stages do
// not take it.
TRELVAN_INLINE bool trix_run(Trix& st, const double* x, double* out, std::uint64_t n) {
    if (has_nan(x, n)) return false;
    auto steady = [&st] {
        return st.period >= 2 && st.previous && st.stages[0].seeded() && st.stages[1].seeded() &&
               st.stages[2].seeded();
    };
    std::uint64_t i = 0;
    for (; i < n && !steady(); ++i) out[i] = st.next(x[i]);
    if (i == n) return true;
    EmaStageSteady e1 = steady_form(st.stages[0], nullptr);
    EmaStageSteady e2 = steady_form(st.stages[1], nullptr);
    EmaStageSteady e3 = steady_form(st.stages[2], nullptr);
    std::uint64_t taken[3] = {0, 0, 0};
    double prev = *st.previous;
    for (; i < n; ++i) {
        out[i] = kNaN;
        const double a = e1.look<true>(i, x[i]);
        e1.take();
        ++taken[0];
        if (std::isnan(a)) continue;
        const double b = e2.look<true>(i, a);
        e2.take();
        ++taken[1];
        if (std::isnan(b)) continue;
        const double c = e3.look<true>(i, b);
        e3.take();
        ++taken[2];
        if (std::isnan(c)) continue;
        out[i] = trix_change(c, prev);
        prev = c;
    }
    e1.finish(taken[0]);
    e2.finish(taken[1]);
    e3.finish(taken[2]);
    st.previous = prev;
    return true;
}
}  // namespace

TRELVAN_FMA_TARGET bool Trix::next_run_fused(const double* x, double* out, std::uint64_t n) {
    return trix_run(*this, x, out, n);
}

bool Trix::next_run_plain(const double* x, double* out, std::uint64_t n) { return trix_run(*this, x, out, n); }

}  // namespace trelvan
