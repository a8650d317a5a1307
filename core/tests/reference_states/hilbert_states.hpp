// The Hilbert-transform family's states as they were before their steps were
// made faster (block steps, split parity paths): the differential tests run
// them side by side with the library's states, bit for bit.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "core/src/utils/convert.hpp"

namespace trelvan::reference_states::hilbert {


// 4-3-2-1 weighted average of the prices, with a fixed number of smoothed
// values swallowed before the first one is given out.
struct PriceSmoother {
    explicit PriceSmoother(std::uint8_t warmup);
    // `history` holds every price so far, the newest last.
    std::optional<double> next(const std::vector<double>& history);

    std::optional<std::vector<double>> prices;
    double sub = 0.0;
    double sum = 0.0;
    double trailing = 0.0;
    std::uint64_t trailing_index = 0;
    std::uint8_t warmup;
};

// One Hilbert-transform filter stage: a ring of three weighted inputs and
// the one-bar feedback, kept separately for even and odd bar indices.
struct HilbertStage {
    struct Half {
        std::array<double, 3> ring{0.0, 0.0, 0.0};
        double prev = 0.0;
        double prev_in = 0.0;
    };
    Half even;
    Half odd;

    double run(Half& h, std::uint64_t slot, double u, double adj);
};

struct HilbertStepOutput {
    double detrender;
    double q1;
};

// Detrender, quadrature and homodyne discriminator with the dominant-cycle
// period that follows it.
struct HilbertCore {
    HilbertStage detrender;
    HilbertStage q1;
    HilbertStage ji;
    HilbertStage jq;
    std::uint64_t slot = 0;
    double period = 0.0;
    double smoothed_period = 0.0;
    double prev_i2 = 0.0;
    double prev_q2 = 0.0;
    double re = 0.0;
    double im = 0.0;
    double i1_odd_prev2 = 0.0;
    double i1_odd_prev3 = 0.0;
    double i1_even_prev2 = 0.0;
    double i1_even_prev3 = 0.0;

    // Adjustment factor from the period before a step.
    double adjustment() const { return 0.075 * period + 0.54; }
    // One transform step for bar index t with smoothed price s.
    HilbertStepOutput step(std::uint64_t t, double s, double adj);
    // Clamped period update that follows every step.
    void update_period();
};

struct HtPhasorOutput {
    double in_phase;
    double quadrature;
};

// Smoothed dominant-cycle period: NaN for bars 1 to 32, then the period.
// Also the state of `HtPhasor`.
struct HtDcPeriod {
    HtDcPeriod();
    double next(double price);

    struct Step {
        std::uint64_t t;
        double in_phase;
        double quadrature;
    };
    // Appends the price and runs the transform; nothing while the smoother warms up.
    std::optional<Step> step(double price);

    std::vector<double> history;
    PriceSmoother smoother;
    HilbertCore core;
};

// In-phase and quadrature components: NaN pair for bars 1 to 32.
struct HtPhasor {
    HtPhasor() = default;
    HtPhasorOutput next(double price);

    HtDcPeriod state;
};

struct HtSineOutput {
    double sine;
    double leadsine;
};

// Dominant-cycle phase in degrees: NaN for bars 1 to 63. Its full step also
// drives `HtSine`, `HtTrendline` and `HtTrendMode`.
struct HtDcPhase {
    HtDcPhase();
    double next(double price);

    // Appends the price and runs the full step; true when the fields are
    // current for this bar.
    bool step(double price);
    // True once at least 64 prices have been seen and the step ran.
    bool ready(bool stepped) const { return stepped && history.size() >= 64; }

    std::vector<double> history;
    PriceSmoother smoother;
    HilbertCore core;
    std::array<double, 50> smooth_prices{};
    std::uint64_t smooth_index = 0;
    double dc_phase = 0.0;
    double prev_dc_phase = 0.0;
    double i_trend1 = 0.0;
    double i_trend2 = 0.0;
    double i_trend3 = 0.0;
    double prev_sine = 0.0;
    double prev_leadsine = 0.0;
    double sine = 0.0;
    double leadsine = 0.0;
    double smoothed = 0.0;
    double trendline = 0.0;
    double trend = 0.0;
    // Bars since the last sine/lead-sine crossing; 64-bit so that it can
    // never overflow.
    std::int64_t days_in_trend = 0;
};

// Sine of the dominant-cycle phase and of the phase advanced by 45 degrees.
struct HtSine {
    HtSine() = default;
    HtSineOutput next(double price);

    HtDcPhase state;
};

// Instantaneous trendline.
struct HtTrendline {
    HtTrendline() = default;
    double next(double price);

    HtDcPhase state;
};

// 1.0 while the series trends, 0.0 while it cycles.
struct HtTrendMode {
    HtTrendMode() = default;
    double next(double price);

    HtDcPhase state;
};



namespace hilbert_detail {
inline constexpr double kHtNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kRadToDeg = 57.29577951308232;
inline constexpr double kDegToRad = 0.017453292519943295;
inline constexpr double kTwoPi = 6.283185307179586;
inline constexpr std::uint64_t kSmoothSlots = 50;

// sin and cos of i * 2pi / n for every cycle length n = 1 .. 50 the phase
// sum can use (the period is clamped to 50), computed once with the same
// calls the sum would make, so results are unchanged.
struct PhaseTable {
    std::array<std::array<double, kSmoothSlots>, kSmoothSlots + 1> sin_v{};
    std::array<std::array<double, kSmoothSlots>, kSmoothSlots + 1> cos_v{};
    PhaseTable() {
        for (std::uint64_t n = 1; n <= kSmoothSlots; ++n) {
            const double nf = static_cast<double>(n);
            for (std::uint64_t i = 0; i < n; ++i) {
                const double a = static_cast<double>(i) * kTwoPi / nf;
                sin_v[n][i] = std::sin(a);
                cos_v[n][i] = std::cos(a);
            }
        }
    }
};

inline const PhaseTable& phase_table() {
    static const PhaseTable table;
    return table;
}
}  // namespace hilbert_detail
using namespace hilbert_detail;

// ---------------------------------------------------------------------------
// PriceSmoother

inline PriceSmoother::PriceSmoother(std::uint8_t w) : warmup(w) {}

inline std::optional<double> PriceSmoother::next(const std::vector<double>& history) {
    if (history.size() < 3) return std::nullopt;
    if (!prices) {
        const double p0 = history[0];
        const double p1 = history[1];
        const double p2 = history[2];
        prices.emplace(std::vector<double>{p0, p1, p2});
        sub = p0 + p1 + p2;
        sum = (2.0 * p1 + p0) + 3.0 * p2;
        trailing = 0.0;
        trailing_index = 0;
        return std::nullopt;
    }
    const double x = history.back();
    std::vector<double>& ps = *prices;
    ps.push_back(x);
    sub = (sub + x) - trailing;
    sum = sum + 4.0 * x;
    // trailing_index counts the smoothed steps and stays three behind the end.
    trailing = ps[trailing_index];
    trailing_index += 1;
    const double s = sum * 0.1;
    sum = sum - sub;
    if (warmup > 0) {
        warmup -= 1;
        return std::nullopt;
    }
    return s;
}

// ---------------------------------------------------------------------------
// HilbertCore

inline double HilbertStage::run(Half& h, std::uint64_t slot, double u, double adj) {
    const double w = 0.0962 * u;
    double out = w - h.ring[slot];
    h.ring[slot] = w;
    out = out - h.prev;
    h.prev = 0.5769 * h.prev_in;
    h.prev_in = u;
    out = (out + h.prev) * adj;
    return out;
}

inline HilbertStepOutput HilbertCore::step(std::uint64_t t, double s, double adj) {
    double det;
    double q;
    double i2;
    double q2;
    if (t % 2 == 0) {
        det = detrender.run(detrender.even, slot, s, adj);
        q = q1.run(q1.even, slot, det, adj);
        const double j_i = ji.run(ji.even, slot, i1_even_prev3, adj);
        const double j_q = jq.run(jq.even, slot, q, adj);
        slot += 1;
        if (slot == 3) slot = 0;
        q2 = 0.8 * prev_q2 + 0.2 * (q + j_i);
        i2 = 0.8 * prev_i2 + 0.2 * (i1_even_prev3 - j_q);
        i1_odd_prev3 = i1_odd_prev2;
        i1_odd_prev2 = det;
    } else {
        det = detrender.run(detrender.odd, slot, s, adj);
        q = q1.run(q1.odd, slot, det, adj);
        const double j_i = ji.run(ji.odd, slot, i1_odd_prev3, adj);
        const double j_q = jq.run(jq.odd, slot, q, adj);
        q2 = 0.8 * prev_q2 + 0.2 * (q + j_i);
        i2 = 0.8 * prev_i2 + 0.2 * (i1_odd_prev3 - j_q);
        i1_even_prev3 = i1_even_prev2;
        i1_even_prev2 = det;
    }
    re = 0.2 * (i2 * prev_i2 + q2 * prev_q2) + 0.8 * re;
    im = 0.8 * im + 0.2 * (i2 * prev_q2 - q2 * prev_i2);
    prev_i2 = i2;
    prev_q2 = q2;
    return {det, q};
}

inline void HilbertCore::update_period() {
    const double p = period;
    double c = p;
    // A NaN counts as non-zero here.
    if (!(im == 0.0) && !(re == 0.0)) c = 360.0 / (std::atan(im / re) * kRadToDeg);
    if (1.5 * p < c) c = 1.5 * p;
    if (0.67 * p > c) c = 0.67 * p;
    if (c < 6.0) c = 6.0;
    if (c > 50.0) c = 50.0;
    period = 0.8 * p + 0.2 * c;
    smoothed_period = 0.67 * smoothed_period + 0.33 * period;
}

// ---------------------------------------------------------------------------
// Period shape

inline HtDcPeriod::HtDcPeriod() : smoother(9) {}

inline std::optional<HtDcPeriod::Step> HtDcPeriod::step(double price) {
    history.push_back(price);
    const std::uint64_t t = history.size() - 1;
    const std::optional<double> s = smoother.next(history);
    if (!s) return std::nullopt;
    const double adj = core.adjustment();
    const HilbertStepOutput out = core.step(t, *s, adj);
    core.update_period();
    const double in_phase = (t % 2 == 0) ? core.i1_even_prev3 : core.i1_odd_prev3;
    return Step{t, in_phase, out.q1};
}

inline double HtDcPeriod::next(double price) {
    const std::optional<Step> st = step(price);
    if (!st || st->t < 32) return kHtNaN;
    return core.smoothed_period;
}

inline HtPhasorOutput HtPhasor::next(double price) {
    const std::optional<HtDcPeriod::Step> st = state.step(price);
    if (!st || st->t < 32) return {kHtNaN, kHtNaN};
    return {st->in_phase, st->quadrature};
}

// ---------------------------------------------------------------------------
// Phase shape

inline HtDcPhase::HtDcPhase() : smoother(34) {}

inline bool HtDcPhase::step(double price) {
    history.push_back(price);
    const std::uint64_t t = history.size() - 1;
    const std::optional<double> sm = smoother.next(history);
    if (!sm) return false;
    const double s = *sm;
    smoothed = s;
    smooth_prices[smooth_index] = s;

    const double adj = core.adjustment();
    core.step(t, s, adj);
    core.update_period();

    const double sp = core.smoothed_period;
    const std::int32_t n = saturating_i32(sp + 0.5);
    prev_dc_phase = dc_phase;
    double old = dc_phase;

    // Phase from the discrete Fourier sums over one dominant cycle of
    // smoothed prices, newest first.
    double real = 0.0;
    double imag = 0.0;
    if (n > 0 && static_cast<std::uint64_t>(n) <= kSmoothSlots) {
        const PhaseTable& tab = phase_table();
        const auto& sn = tab.sin_v[static_cast<std::size_t>(n)];
        const auto& cs = tab.cos_v[static_cast<std::size_t>(n)];
        std::uint64_t k = smooth_index;
        for (std::int32_t i = 0; i < n; ++i) {
            const double v = smooth_prices[k];
            real += sn[static_cast<std::size_t>(i)] * v;
            imag += cs[static_cast<std::size_t>(i)] * v;
            k = (k == 0) ? kSmoothSlots - 1 : k - 1;
        }
    } else if (n > 0) {
        // Not reachable with the clamped period; kept general.
        const double nf = static_cast<double>(n);
        std::uint64_t k = smooth_index;
        for (std::int32_t i = 0; i < n; ++i) {
            const double a = static_cast<double>(i) * kTwoPi / nf;
            const double v = smooth_prices[k];
            real += std::sin(a) * v;
            imag += std::cos(a) * v;
            k = (k == 0) ? kSmoothSlots - 1 : k - 1;
        }
    }
    double ph;
    if (n > 0 && imag != 0.0 && !std::isnan(imag)) {
        ph = std::atan(real / imag) * kRadToDeg + 90.0 + 360.0 / sp;
        if (imag < 0.0) ph += 180.0;
    } else if (n > 0) {
        if (std::fabs(imag) <= 0.01) {
            if (real < 0.0) {
                old -= 90.0;
            } else if (real > 0.0) {
                old += 90.0;
            }
        }
        ph = old + 90.0 + 360.0 / sp;
    } else {
        ph = old + 90.0 + 360.0 / sp;
    }
    if (ph > 315.0) ph = ph - 360.0;
    dc_phase = ph;

    prev_sine = sine;
    prev_leadsine = leadsine;
    sine = std::sin(ph * kDegToRad);
    leadsine = std::sin((ph + 45.0) * kDegToRad);

    smooth_index += 1;
    if (smooth_index == kSmoothSlots) smooth_index = 0;

    // Instantaneous trendline: average price over one dominant cycle,
    // smoothed by a 4-3-2-1 weighting of the last four averages.
    double a = 0.0;
    if (n > 0) {
        const std::uint64_t nn = static_cast<std::uint64_t>(n);
        const std::uint64_t count = nn < history.size() ? nn : history.size();
        double total = 0.0;
        for (std::uint64_t i = 0; i < count; ++i) total += history[history.size() - 1 - i];
        a = total / static_cast<double>(n);
    }
    trendline = ((2.0 * i_trend2 + (3.0 * i_trend1 + 4.0 * a)) + i_trend3) / 10.0;
    i_trend3 = i_trend2;
    i_trend2 = i_trend1;
    i_trend1 = a;

    // Trend or cycle mode.
    const bool crossing = (sine > leadsine && prev_sine <= prev_leadsine) ||
                          (sine < leadsine && prev_sine >= prev_leadsine);
    bool in_trend;
    if (crossing) {
        days_in_trend = 1;
        in_trend = false;
    } else {
        if (days_in_trend < std::numeric_limits<std::int64_t>::max()) days_in_trend += 1;
        in_trend = true;
    }
    if (static_cast<double>(days_in_trend) < 0.5 * sp) in_trend = false;
    const double d = dc_phase - prev_dc_phase;
    if (sp != 0.0 && 241.20000000000002 / sp < d && d < 540.0 / sp) in_trend = false;
    if (!(trendline == 0.0) && std::fabs((smoothed - trendline) / trendline) >= 0.015) in_trend = true;
    trend = in_trend ? 1.0 : 0.0;
    return true;
}

inline double HtDcPhase::next(double price) {
    const bool stepped = step(price);
    return ready(stepped) ? dc_phase : kHtNaN;
}

inline HtSineOutput HtSine::next(double price) {
    const bool stepped = state.step(price);
    if (!state.ready(stepped)) return {kHtNaN, kHtNaN};
    return {state.sine, state.leadsine};
}

inline double HtTrendline::next(double price) {
    const bool stepped = state.step(price);
    return state.ready(stepped) ? state.trendline : kHtNaN;
}

inline double HtTrendMode::next(double price) {
    const bool stepped = state.step(price);
    return state.ready(stepped) ? state.trend : kHtNaN;
}

}  // namespace trelvan::reference_states::hilbert
