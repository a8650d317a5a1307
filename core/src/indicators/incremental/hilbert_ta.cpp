#include "core/src/indicators/incremental/hilbert_ta.hpp"

#include <cmath>
#include <limits>

#include "core/src/utils/convert.hpp"

namespace trelvan {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kDegToRad = 0.017453292519943295;
constexpr double kTwoPi = 6.283185307179586;
constexpr std::uint64_t kSmoothSlots = 50;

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

const PhaseTable& phase_table() {
    static const PhaseTable table;
    return table;
}
}  // namespace

// ---------------------------------------------------------------------------
// PriceSmoother

PriceSmoother::PriceSmoother(std::uint8_t w) : warmup(w) {}

std::optional<double> PriceSmoother::next(const std::vector<double>& history) {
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

double HilbertStage::run(Half& h, std::uint64_t slot, double u, double adj) {
    const double w = 0.0962 * u;
    double out = w - h.ring[slot];
    h.ring[slot] = w;
    out = out - h.prev;
    h.prev = 0.5769 * h.prev_in;
    h.prev_in = u;
    out = (out + h.prev) * adj;
    return out;
}

HilbertStepOutput HilbertCore::step(std::uint64_t t, double s, double adj) {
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

void HilbertCore::update_period() {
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

HtDcPeriod::HtDcPeriod() : smoother(9) {}

std::optional<HtDcPeriod::Step> HtDcPeriod::step(double price) {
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

double HtDcPeriod::next(double price) {
    const std::optional<Step> st = step(price);
    if (!st || st->t < 32) return kNaN;
    return core.smoothed_period;
}

HtPhasorOutput HtPhasor::next(double price) {
    const std::optional<HtDcPeriod::Step> st = state.step(price);
    if (!st || st->t < 32) return {kNaN, kNaN};
    return {st->in_phase, st->quadrature};
}

// ---------------------------------------------------------------------------
// Phase shape

HtDcPhase::HtDcPhase() : smoother(34) {}

bool HtDcPhase::step(double price) {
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

double HtDcPhase::next(double price) {
    const bool stepped = step(price);
    return ready(stepped) ? dc_phase : kNaN;
}

HtSineOutput HtSine::next(double price) {
    const bool stepped = state.step(price);
    if (!state.ready(stepped)) return {kNaN, kNaN};
    return {state.sine, state.leadsine};
}

double HtTrendline::next(double price) {
    const bool stepped = state.step(price);
    return state.ready(stepped) ? state.trendline : kNaN;
}

double HtTrendMode::next(double price) {
    const bool stepped = state.step(price);
    return state.ready(stepped) ? state.trend : kNaN;
}

}  // namespace trelvan
