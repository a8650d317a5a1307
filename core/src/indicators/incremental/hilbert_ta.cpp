#include "core/src/indicators/incremental/hilbert_ta.hpp"

#include <cmath>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

#include "core/src/utils/convert.hpp"
#include "core/src/utils/fma_dispatch.hpp"
#include "core/src/utils/nan_scan.hpp"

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

// ---------------------------------------------------------------------------
// The one-bar pieces, shared by `next` and the block steps.

// The smoother's running sums for the newest price x, once `ps` (the
// smoother's price list) holds it; gives the smoothed price.
TRELVAN_INLINE double smoother_sums(double& sub, double& sum, double& trailing, std::uint64_t& trailing_index,
                                    const double* ps, double x) {
    sub = (sub + x) - trailing;
    sum = sum + 4.0 * x;
    // trailing_index counts the smoothed steps and stays three behind the end.
    trailing = ps[trailing_index];
    trailing_index += 1;
    const double s = sum * 0.1;
    sum = sum - sub;
    return s;
}

TRELVAN_INLINE double stage_run(HilbertStage::Half& h, std::uint64_t slot, double u, double adj) {
    const double w = 0.0962 * u;
    double out = w - h.ring[slot];
    h.ring[slot] = w;
    out = out - h.prev;
    h.prev = 0.5769 * h.prev_in;
    h.prev_in = u;
    out = (out + h.prev) * adj;
    return out;
}

// One transform step for a bar index of the given parity.
template <bool Odd>
TRELVAN_INLINE HilbertStepOutput core_step(HilbertCore& c, double s, double adj) {
    double det;
    double q;
    double i2;
    double q2;
    if constexpr (!Odd) {
        det = stage_run(c.detrender.even, c.slot, s, adj);
        q = stage_run(c.q1.even, c.slot, det, adj);
        const double j_i = stage_run(c.ji.even, c.slot, c.i1_even_prev3, adj);
        const double j_q = stage_run(c.jq.even, c.slot, q, adj);
        c.slot += 1;
        if (c.slot == 3) c.slot = 0;
        q2 = 0.8 * c.prev_q2 + 0.2 * (q + j_i);
        i2 = 0.8 * c.prev_i2 + 0.2 * (c.i1_even_prev3 - j_q);
        c.i1_odd_prev3 = c.i1_odd_prev2;
        c.i1_odd_prev2 = det;
    } else {
        det = stage_run(c.detrender.odd, c.slot, s, adj);
        q = stage_run(c.q1.odd, c.slot, det, adj);
        const double j_i = stage_run(c.ji.odd, c.slot, c.i1_odd_prev3, adj);
        const double j_q = stage_run(c.jq.odd, c.slot, q, adj);
        q2 = 0.8 * c.prev_q2 + 0.2 * (q + j_i);
        i2 = 0.8 * c.prev_i2 + 0.2 * (c.i1_odd_prev3 - j_q);
        c.i1_even_prev3 = c.i1_even_prev2;
        c.i1_even_prev2 = det;
    }
    c.re = 0.2 * (i2 * c.prev_i2 + q2 * c.prev_q2) + 0.8 * c.re;
    c.im = 0.8 * c.im + 0.2 * (i2 * c.prev_q2 - q2 * c.prev_i2);
    c.prev_i2 = i2;
    c.prev_q2 = q2;
    return {det, q};
}

TRELVAN_INLINE void core_update_period(HilbertCore& c) {
    const double p = c.period;
    double v = p;
    // A NaN counts as non-zero here.
    if (!(c.im == 0.0) && !(c.re == 0.0)) v = 360.0 / (std::atan(c.im / c.re) * kRadToDeg);
    if (1.5 * p < v) v = 1.5 * p;
    if (0.67 * p > v) v = 0.67 * p;
    if (v < 6.0) v = 6.0;
    if (v > 50.0) v = 50.0;
    c.period = 0.8 * p + 0.2 * v;
    c.smoothed_period = 0.67 * c.smoothed_period + 0.33 * c.period;
}

// The transform step and the period update for smoothed price s.
template <bool Odd>
TRELVAN_INLINE HilbertStepOutput core_bar(HilbertCore& c, double s) {
    const double adj = c.adjustment();
    const HilbertStepOutput out = core_step<Odd>(c, s, adj);
    core_update_period(c);
    return out;
}

// The in-phase value of a step: the detrender delay line of its parity.
template <bool Odd>
TRELVAN_INLINE double in_phase_of(const HilbertCore& c) {
    return Odd ? c.i1_odd_prev3 : c.i1_even_prev3;
}

// The phase of the step (cycle length n from smoothed period sp): the
// phase sums over the smoothed prices, the phase and its sines.
TRELVAN_INLINE void phase_of_cycle(HtDcPhase& f, double sp, std::int32_t n) {
    f.prev_dc_phase = f.dc_phase;
    double old = f.dc_phase;

    // Phase from the discrete Fourier sums over one dominant cycle of
    // smoothed prices, newest first (slot smooth_index down to 0, then
    // from 49 down).
    double real = 0.0;
    double imag = 0.0;
    if (n > 0 && static_cast<std::uint64_t>(n) <= kSmoothSlots) {
        const PhaseTable& tab = phase_table();
        const std::uint64_t nn = static_cast<std::uint64_t>(n);
        const double* sn = tab.sin_v[nn].data();
        const double* cs = tab.cos_v[nn].data();
        const double* v = f.smooth_prices.data();
        const std::uint64_t k = f.smooth_index;
        const std::uint64_t first = nn < k + 1 ? nn : k + 1;
        std::uint64_t i = 0;
        for (; i < first; ++i) {
            real += sn[i] * v[k - i];
            imag += cs[i] * v[k - i];
        }
        for (std::uint64_t j = kSmoothSlots - 1; i < nn; ++i, --j) {
            real += sn[i] * v[j];
            imag += cs[i] * v[j];
        }
    } else if (n > 0) {
        // Not reachable with the clamped period; kept general.
        const double nf = static_cast<double>(n);
        std::uint64_t k = f.smooth_index;
        for (std::int32_t i = 0; i < n; ++i) {
            const double a = static_cast<double>(i) * kTwoPi / nf;
            const double v = f.smooth_prices[k];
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
    f.dc_phase = ph;

    f.prev_sine = f.sine;
    f.prev_leadsine = f.leadsine;
    f.sine = std::sin(ph * kDegToRad);
    f.leadsine = std::sin((ph + 45.0) * kDegToRad);

    f.smooth_index += 1;
    if (f.smooth_index == kSmoothSlots) f.smooth_index = 0;
}

// The cycle length of the step: the smoothed period rounded (a NaN gives 0).
TRELVAN_INLINE std::int32_t cycle_length(double smoothed_period) { return saturating_i32(smoothed_period + 0.5); }

// Instantaneous trendline: average price over one dominant cycle (of
// length n, newest first, `newest` the newest of the `have` prices in the
// history; 0 when n is not above 0), smoothed by a 4-3-2-1 weighting of the
// last four averages.
TRELVAN_INLINE std::uint64_t cycle_count(std::int32_t n, std::uint64_t have) {
    if (n <= 0) return 0;
    const std::uint64_t nn = static_cast<std::uint64_t>(n);
    return nn < have ? nn : have;
}

TRELVAN_INLINE double cycle_average(std::int32_t n, double total) {
    return n > 0 ? total / static_cast<double>(n) : 0.0;
}

TRELVAN_INLINE void trendline_of(HtDcPhase& f, double a) {
    f.trendline = ((2.0 * f.i_trend2 + (3.0 * f.i_trend1 + 4.0 * a)) + f.i_trend3) / 10.0;
    f.i_trend3 = f.i_trend2;
    f.i_trend2 = f.i_trend1;
    f.i_trend1 = a;
}

TRELVAN_INLINE void trendline_bar(HtDcPhase& f, std::int32_t n, const double* newest, std::uint64_t have) {
    const std::uint64_t count = cycle_count(n, have);
    double total = 0.0;
    for (std::uint64_t i = 0; i < count; ++i) total += *(newest - i);
    trendline_of(f, cycle_average(n, total));
}

// The trend mode of the step, after the phase and the trendline.
TRELVAN_INLINE void trend_mode(HtDcPhase& f, double sp) {
    // Trend or cycle mode.
    const bool crossing = (f.sine > f.leadsine && f.prev_sine <= f.prev_leadsine) ||
                          (f.sine < f.leadsine && f.prev_sine >= f.prev_leadsine);
    bool in_trend;
    if (crossing) {
        f.days_in_trend = 1;
        in_trend = false;
    } else {
        if (f.days_in_trend < std::numeric_limits<std::int64_t>::max()) f.days_in_trend += 1;
        in_trend = true;
    }
    if (static_cast<double>(f.days_in_trend) < 0.5 * sp) in_trend = false;
    const double d = f.dc_phase - f.prev_dc_phase;
    if (sp != 0.0 && 241.20000000000002 / sp < d && d < 540.0 / sp) in_trend = false;
    if (!(f.trendline == 0.0) && std::fabs((f.smoothed - f.trendline) / f.trendline) >= 0.015) in_trend = true;
    f.trend = in_trend ? 1.0 : 0.0;
}

// The full phase-shape step after smoothed price s, with `c` the state's
// core (the state's own, or a copy the caller writes back) and `newest`
// the newest of the `have` prices in the history. Without `Phase`, the step
// as far as the trendline needs it: the trendline is formed from the
// prices, the cycle length n (from the smoothed period) and the earlier
// averages only, so the phase sums, the phase, the sines and the trend mode
// are left out and their fields keep what they held.
template <bool Odd, bool Phase = true>
TRELVAN_INLINE void phase_bar(HtDcPhase& f, HilbertCore& c, double s, const double* newest, std::uint64_t have) {
    if constexpr (Phase) {
        f.smoothed = s;
        f.smooth_prices[f.smooth_index] = s;
    }

    core_bar<Odd>(c, s);

    const double sp = c.smoothed_period;
    const std::int32_t n = cycle_length(sp);
    if constexpr (Phase) phase_of_cycle(f, sp, n);
    trendline_bar(f, n, newest, have);
    if constexpr (Phase) trend_mode(f, sp);
}

// The smoother's step, inlined into the states' steps.
TRELVAN_INLINE std::optional<double> smoother_next(PriceSmoother& sm, const std::vector<double>& history) {
    if (history.size() < 3) return std::nullopt;
    if (!sm.prices) {
        const double p0 = history[0];
        const double p1 = history[1];
        const double p2 = history[2];
        sm.prices.emplace(std::vector<double>{p0, p1, p2});
        sm.sub = p0 + p1 + p2;
        sm.sum = (2.0 * p1 + p0) + 3.0 * p2;
        sm.trailing = 0.0;
        sm.trailing_index = 0;
        return std::nullopt;
    }
    const double x = history.back();
    std::vector<double>& ps = *sm.prices;
    ps.push_back(x);
    const double s = smoother_sums(sm.sub, sm.sum, sm.trailing, sm.trailing_index, ps.data(), x);
    if (sm.warmup > 0) {
        sm.warmup -= 1;
        return std::nullopt;
    }
    return s;
}

// ---------------------------------------------------------------------------
// The block driver of both shapes.

// Room for `extra` more values, growing geometrically as push_back does.
void make_room(std::vector<double>& v, std::uint64_t extra) {
    if (extra > v.max_size() - v.size()) throw std::bad_alloc();
    const std::size_t need = v.size() + static_cast<std::size_t>(extra);
    if (need <= v.capacity()) return;
    const std::size_t doubled = v.capacity() <= v.max_size() / 2 ? 2 * v.capacity() : v.max_size();
    v.reserve(need < doubled ? doubled : need);
}

// The smoothed prices and bars of rows i .. n - 1 of x (no NaN in rows a
// chunk is taken from, unless `checked` says the block holds none): the rows
// are appended to both price lists and `bar(parity, c, s, i, newest, t)`
// takes bar i (index t in the history, `newest` its price there) with
// smoothed price s and the core c held in a local. Unless `checked`, the
// rows go in chunks, each checked for NaN first and then taken while it is
// in the cache; a NaN gives false with the lists and the smoother and
// core as they were (so `bar` must then change nothing else of the state).
template <class State, class Bar>
TRELVAN_INLINE bool block_bars(State& st, const double* x, std::uint64_t i, std::uint64_t n, bool checked,
                               Bar&& bar) {
    constexpr std::uint64_t kChunk = 4096;
    std::vector<double>& ps = *st.smoother.prices;
    make_room(st.history, n - i);
    make_room(ps, n - i);
    const std::size_t history_size = st.history.size();
    const std::size_t prices_size = ps.size();
    std::uint64_t t = history_size;

    PriceSmoother& sm = st.smoother;
    double sub = sm.sub;
    double sum = sm.sum;
    double trailing = sm.trailing;
    std::uint64_t trailing_index = sm.trailing_index;
    HilbertCore c = st.core;
    // Room was made above: appending moves neither list. Each price joins
    // both lists in its bar's step, where the stores cost next to nothing
    // beside the step's arithmetic.
    std::vector<double>& history = st.history;
    const double* p = ps.data();
    const double* h = history.data();
    auto one = [&](auto odd) TRELVAN_INLINE_LAMBDA {
        const double xi = x[i];
        history.push_back(xi);
        ps.push_back(xi);
        const double s = smoother_sums(sub, sum, trailing, trailing_index, p, xi);
        bar(odd, c, s, i, h + t, t);
        ++i;
        ++t;
    };
    while (i < n) {
        const std::uint64_t end = checked || n - i <= kChunk ? n : i + kChunk;
        if (!checked && has_nan(x + i, end - i)) {
            st.history.resize(history_size);
            ps.resize(prices_size);
            return false;
        }
        if (t % 2 == 1) one(std::true_type{});
        while (i + 1 < end) {
            one(std::false_type{});
            one(std::true_type{});
        }
        if (i < end) one(std::false_type{});
    }

    sm.sub = sub;
    sm.sum = sum;
    sm.trailing = trailing;
    sm.trailing_index = trailing_index;
    st.core = c;
    return true;
}

// Steps x[0..n) for a state of either shape (`State` holds `history`,
// `smoother` and `core`); false, the state untouched, when an x is NaN.
// Bars before the first output (`first_out` prices seen) go through
// `row(i)`, the state's next; from there on the smoother is warm and every
// bar gives outputs, taken by block_bars with `bar`. `in_chunks`: `bar`
// changes nothing of the state but the core it is given, so the block is
// checked for NaN chunk by chunk as it is taken (read once while in the
// cache) rather than whole before.
template <class State, class Row, class Bar>
TRELVAN_INLINE bool drive_block(State& st, std::uint64_t first_out, const double* x, std::uint64_t n,
                                bool in_chunks, Row&& row, Bar&& bar) {
    auto warm = [&] { return st.smoother.prices && st.smoother.warmup == 0 && st.history.size() >= first_out; };
    if (!in_chunks) {
        if (has_nan(x, n)) return false;
        std::uint64_t i = 0;
        for (; i < n && !warm(); ++i) row(i);
        return i == n || block_bars(st, x, i, n, true, bar);
    }
    if (warm()) return block_bars(st, x, 0, n, false, bar);
    // Before the first output the state holds fewer prices than the
    // smoother's warm-up and first_out: a copy of it is cheap to keep, to be
    // put back should a NaN turn up.
    State saved = st;
    std::uint64_t i = 0;
    for (; i < n && !warm(); ++i) {
        if (x[i] != x[i]) {
            st = std::move(saved);
            return false;
        }
        row(i);
    }
    if (i == n || block_bars(st, x, i, n, false, bar)) return true;
    st = std::move(saved);
    return false;
}

// The phase-shape driver: `emit(i)` writes bar i's outputs from the state.
template <class Row, class Emit>
TRELVAN_INLINE bool drive_phase(HtDcPhase& st, const double* x, std::uint64_t n, Row&& row, Emit&& emit) {
    return drive_block(st, 63, x, n, false, row,
                       [&](auto odd, HilbertCore& c, double s, std::uint64_t i, const double* newest, std::uint64_t t)
                           TRELVAN_INLINE_LAMBDA {
                               phase_bar<decltype(odd)::value>(st, c, s, newest, t + 1);
                               emit(i);
                           });
}

// HtDcPhase::step (`Phase` as phase_bar's).
template <bool Phase>
TRELVAN_INLINE bool phase_step(HtDcPhase& st, double price) {
    st.history.push_back(price);
    const std::uint64_t t = st.history.size() - 1;
    const std::optional<double> sm = smoother_next(st.smoother, st.history);
    if (!sm) return false;
    if (t % 2 == 0) {
        phase_bar<false, Phase>(st, st.core, *sm, st.history.data() + t, st.history.size());
    } else {
        phase_bar<true, Phase>(st, st.core, *sm, st.history.data() + t, st.history.size());
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// PriceSmoother

PriceSmoother::PriceSmoother(std::uint8_t w) : warmup(w) {}

std::optional<double> PriceSmoother::next(const std::vector<double>& history) {
    return smoother_next(*this, history);
}

// ---------------------------------------------------------------------------
// HilbertCore

double HilbertStage::run(Half& h, std::uint64_t slot, double u, double adj) { return stage_run(h, slot, u, adj); }

HilbertStepOutput HilbertCore::step(std::uint64_t t, double s, double adj) {
    return t % 2 == 0 ? core_step<false>(*this, s, adj) : core_step<true>(*this, s, adj);
}

void HilbertCore::update_period() { core_update_period(*this); }

// ---------------------------------------------------------------------------
// Period shape

HtDcPeriod::HtDcPeriod() : smoother(9) {}

std::optional<HtDcPeriod::Step> HtDcPeriod::step(double price) {
    history.push_back(price);
    const std::uint64_t t = history.size() - 1;
    const std::optional<double> s = smoother_next(smoother, history);
    if (!s) return std::nullopt;
    if (t % 2 == 0) {
        const HilbertStepOutput out = core_bar<false>(core, *s);
        return Step{t, in_phase_of<false>(core), out.q1};
    }
    const HilbertStepOutput out = core_bar<true>(core, *s);
    return Step{t, in_phase_of<true>(core), out.q1};
}

double HtDcPeriod::next(double price) {
    const std::optional<Step> st = step(price);
    if (!st || st->t < 32) return kNaN;
    return core.smoothed_period;
}

bool HtDcPeriod::next_run(const double* x, double* out, std::uint64_t n) {
    return drive_block(
        *this, 32, x, n, true, [&](std::uint64_t i) { out[i] = next(x[i]); },
        [&](auto odd, HilbertCore& c, double s, std::uint64_t i, const double*, std::uint64_t)
            TRELVAN_INLINE_LAMBDA {
            core_bar<decltype(odd)::value>(c, s);
            out[i] = c.smoothed_period;
        });
}

HtPhasorOutput HtPhasor::next(double price) {
    const std::optional<HtDcPeriod::Step> st = state.step(price);
    if (!st || st->t < 32) return {kNaN, kNaN};
    return {st->in_phase, st->quadrature};
}

bool HtPhasor::next_run(const double* x, double* in_phase, double* quadrature, std::uint64_t n) {
    return drive_block(
        state, 32, x, n, true,
        [&](std::uint64_t i) {
            const HtPhasorOutput o = next(x[i]);
            in_phase[i] = o.in_phase;
            quadrature[i] = o.quadrature;
        },
        [&](auto odd, HilbertCore& c, double s, std::uint64_t i, const double*, std::uint64_t)
            TRELVAN_INLINE_LAMBDA {
            const HilbertStepOutput o = core_bar<decltype(odd)::value>(c, s);
            in_phase[i] = in_phase_of<decltype(odd)::value>(c);
            quadrature[i] = o.q1;
        });
}

// ---------------------------------------------------------------------------
// Phase shape

HtDcPhase::HtDcPhase() : smoother(34) {}

bool HtDcPhase::step(double price) { return phase_step<true>(*this, price); }

double HtDcPhase::next(double price) {
    const bool stepped = step(price);
    return ready(stepped) ? dc_phase : kNaN;
}

bool HtDcPhase::next_run(const double* x, double* out, std::uint64_t n) {
    return drive_phase(
        *this, x, n, [&](std::uint64_t i) { out[i] = next(x[i]); },
        [&](std::uint64_t i) TRELVAN_INLINE_LAMBDA { out[i] = dc_phase; });
}

HtSineOutput HtSine::next(double price) {
    const bool stepped = state.step(price);
    if (!state.ready(stepped)) return {kNaN, kNaN};
    return {state.sine, state.leadsine};
}

bool HtSine::next_run(const double* x, double* sine, double* leadsine, std::uint64_t n) {
    return drive_phase(
        state, x, n,
        [&](std::uint64_t i) {
            const HtSineOutput o = next(x[i]);
            sine[i] = o.sine;
            leadsine[i] = o.leadsine;
        },
        [&](std::uint64_t i) TRELVAN_INLINE_LAMBDA {
            sine[i] = state.sine;
            leadsine[i] = state.leadsine;
        });
}

// The trendline depends on no part of the phase: both steps leave it out.
double HtTrendline::next(double price) {
    const bool stepped = phase_step<false>(state, price);
    return state.ready(stepped) ? state.trendline : kNaN;
}

// The bars the block loop takes go through the transform first, each
// keeping its cycle length in its output slot; then through the trendline.
// The trendline's sum over the prices of a cycle is a chain of additions
// that no other bar's sum waits on: taken one after another, the sums of
// several bars overlap in the processor, where inside the transform's loop
// each waited on its own bar.
bool HtTrendline::next_run(const double* x, double* out, std::uint64_t n) {
    const std::uint64_t before = state.history.size();
    std::uint64_t by_row = 0;  // rows 0 .. by_row - 1 go through next
    const bool whole = drive_block(
        state, 63, x, n, false,
        [&](std::uint64_t i) {
            out[i] = next(x[i]);
            by_row = i + 1;
        },
        [&](auto odd, HilbertCore& c, double s, std::uint64_t i, const double*, std::uint64_t) TRELVAN_INLINE_LAMBDA {
            core_bar<decltype(odd)::value>(c, s);
            out[i] = static_cast<double>(cycle_length(c.smoothed_period));
        });
    if (!whole) return false;
    // Row i holds price before + i of the history. Four bars at a time, the
    // sums run side by side (each in its own order) while all four have
    // prices left, then each finishes alone.
    const double* h = state.history.data();
    std::uint64_t i = by_row;
    for (; i + 4 <= n; i += 4) {
        const double* p0 = h + before + i;  // bar i + j's newest price is pj[0]
        const double* p1 = p0 + 1;
        const double* p2 = p0 + 2;
        const double* p3 = p0 + 3;
        std::int32_t len[4];
        std::uint64_t count[4];
        for (int j = 0; j < 4; ++j) {
            len[j] = static_cast<std::int32_t>(out[i + j]);
            count[j] = cycle_count(len[j], before + i + j + 1);
        }
        std::uint64_t common = count[0];
        for (int j = 1; j < 4; ++j) common = count[j] < common ? count[j] : common;
        double t0 = 0.0, t1 = 0.0, t2 = 0.0, t3 = 0.0;
        std::uint64_t k = 0;
        for (; k < common; ++k) {
            t0 += *(p0 - k);
            t1 += *(p1 - k);
            t2 += *(p2 - k);
            t3 += *(p3 - k);
        }
        for (std::uint64_t m = k; m < count[0]; ++m) t0 += *(p0 - m);
        for (std::uint64_t m = k; m < count[1]; ++m) t1 += *(p1 - m);
        for (std::uint64_t m = k; m < count[2]; ++m) t2 += *(p2 - m);
        for (std::uint64_t m = k; m < count[3]; ++m) t3 += *(p3 - m);
        const double total[4] = {t0, t1, t2, t3};
        for (int j = 0; j < 4; ++j) {
            trendline_of(state, cycle_average(len[j], total[j]));
            out[i + j] = state.trendline;
        }
    }
    for (; i < n; ++i) {
        const std::uint64_t t = before + i;
        trendline_bar(state, static_cast<std::int32_t>(out[i]), h + t, t + 1);
        out[i] = state.trendline;
    }
    return true;
}

double HtTrendMode::next(double price) {
    const bool stepped = state.step(price);
    return state.ready(stepped) ? state.trend : kNaN;
}

bool HtTrendMode::next_run(const double* x, double* out, std::uint64_t n) {
    return drive_phase(
        state, x, n, [&](std::uint64_t i) { out[i] = next(x[i]); },
        [&](std::uint64_t i) TRELVAN_INLINE_LAMBDA { out[i] = state.trend; });
}

}  // namespace trelvan
