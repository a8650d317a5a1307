// The streaming Hilbert-transform family beside minimal reference loops (see
// reference_pair_support.hpp): per-bar `next` (Stream) and the block step
// (Run) of each state, each against one plain loop of its shape written from
// the indicator's definition (the same operations in the same order, state
// in locals, the prices read from the input array).
#include <cstdlib>
#include <type_traits>

#include "bench/reference_pair_support.hpp"
#include "core/src/indicators/incremental/hilbert_ta.hpp"

namespace {

using namespace trelvan::reference_bench;

// Conversion factors: 180/pi, pi/180 and 2pi.
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kDegToRad = 0.017453292519943295;
constexpr double kTwoPi = 6.283185307179586;

// sin and cos of i * 2pi / n for n = 1 .. 50, made once outside the timing.
struct RefPhaseTable {
    // Row n holds the angles for one length n. Only columns 0 .. n - 1 are filled; the rest, and
    // row 0, stay zero.
    double s[51][50];
    double c[51][50];
};
// The lambda-initialised static fills the table on the first call only, so its sin and cos cost
// never lands inside a timed run.
const RefPhaseTable& ref_table() {
    static const RefPhaseTable t = [] {
        RefPhaseTable r{};
        for (int n = 1; n <= 50; ++n) {
            for (int i = 0; i < n; ++i) {
                // Example: n = 4 gives angles 0, pi/2, pi and 3pi/2.
                const double a = static_cast<double>(i) * kTwoPi / static_cast<double>(n);
                r.s[n][i] = std::sin(a);
                r.c[n][i] = std::cos(a);
            }
        }
        return r;
    }();
    return t;
}

// Selects which output the reference loop writes, and with it how much of the chain it computes.
enum class Out { Period, Phasor, Phase, Sine, Trendline, TrendMode };

// The whole family in one loop; `Which` picks the shape (period: warm-up 9,
// period shape: warm-up 34 and the phase step) and the lines written.
template <Out Which>
void ref_hilbert(const Vec& x, Lines& out) {
    // kPhase marks the shapes that need the phase step and the 34-bar warm-up. kCycle further
    // drops the trendline, which needs no DFT, sine or trend-mode state.
    constexpr bool kPhase = Which != Out::Period && Which != Out::Phasor;
    // The trendline depends on no part of the phase, the sines or the trend mode.
    constexpr bool kCycle = kPhase && Which != Out::Trendline;
    const u64 len = x.size();
    const double* p = x.data();
    double *o1 = out.a.data(), *o2 = out.b.data();
    const RefPhaseTable& tab = ref_table();
    // All filter state is declared inside the lambda passed to run_reference, so it starts from
    // zero on every call.
    run_reference([&]() REF_BODY {
        double sub = 0.0, sum = 0.0, trailing = 0.0;
        u64 trailing_index = 0;
        // The number of bars after t = 2 that update the price smoother but emit nothing.
        int warm = kPhase ? 34 : 9;
        // State per filter stage k (0 .. 3) and bar parity: ring is a three-deep delay line, prv
        // and pin hold the previous feedback term and input.
        double ring[4][2][3] = {}, prv[4][2] = {}, pin[4][2] = {};
        u64 slot = 0;
        double period = 0.0, sp = 0.0, prev_i2 = 0.0, prev_q2 = 0.0, re = 0.0, im = 0.0;
        // Together these keep the detrender of three bars earlier: each bar moves the opposite
        // parity's two-bar-old value into prev3 before storing its own, and the next bar reads it.
        double i1_prev2[2] = {0.0, 0.0}, i1_prev3[2] = {0.0, 0.0};  // [0] even, [1] odd
        // A ring of the last 50 smoothed prices, newest at sidx, read by the DFT.
        double smooth[50] = {};
        u64 sidx = 0;
        double dc_phase = 0.0, it1 = 0.0, it2 = 0.0, it3 = 0.0, sine = 0.0, lead = 0.0;
        long long days = 0;
        for (u64 t = 0; t < len; ++t) {
            auto none = [&]() REF_BODY {
                o1[t] = kNaN;
                if constexpr (Which == Out::Phasor || Which == Out::Sine) o2[t] = kNaN;
            };
            if (t < 2) {
                none();
                continue;
            }
            // Seeds the weighted sum as p0 + 2p1 + 3p2 and the plain sum as p0 + p1 + p2.
            if (t == 2) {
                sub = p[0] + p[1] + p[2];
                sum = (2.0 * p[1] + p[0]) + 3.0 * p[2];
                none();
                continue;
            }
            // A 4-3-2-1 weighted mean. At t = 3, sum reaches p0 + 2p1 + 3p2 + 4p3, so s is that
            // over 10. Subtracting sub then leaves p1 + 2p2 + 3p3. trailing is read after the sub
            // update, so it drops p0 one bar later, as needed.
            const double xt = p[t];
            sub = (sub + xt) - trailing;
            sum = sum + 4.0 * xt;
            trailing = p[trailing_index];
            trailing_index += 1;
            const double s = sum * 0.1;
            sum = sum - sub;
            if (warm > 0) {
                warm -= 1;
                none();
                continue;
            }
            if constexpr (kCycle) smooth[sidx] = s;
            // The gain starts at 0.54 while period is 0, and reaches 4.29 at period 50.
            const double adj = 0.075 * period + 0.54;
            const int par = static_cast<int>(t & 1);
            // One stage: 0.0962u minus the same parity's value from three slots back, minus the
            // old feedback, plus the new feedback (0.5769 times the previous same-parity input),
            // scaled by adj.
            auto stage = [&](int k, double u) REF_BODY {
                const double h = 0.0962 * u;
                double o = h - ring[k][par][slot];
                ring[k][par][slot] = h;
                o = o - prv[k][par];
                prv[k][par] = 0.5769 * pin[k][par];
                pin[k][par] = u;
                return (o + prv[k][par]) * adj;
            };
            const double in_phase = i1_prev3[par];
            const double det = stage(0, s);
            const double q1 = stage(1, det);
            const double ji = stage(2, in_phase);
            const double jq = stage(3, q1);
            // slot advances only after even bars, so a parity's slot recurs every six bars.
            if (par == 0) {
                slot += 1;
                if (slot == 3) slot = 0;
            }
            const double q2 = 0.8 * prev_q2 + 0.2 * (q1 + ji);
            const double i2 = 0.8 * prev_i2 + 0.2 * (in_phase - jq);
            i1_prev3[1 - par] = i1_prev2[1 - par];
            i1_prev2[1 - par] = det;
            re = 0.2 * (i2 * prev_i2 + q2 * prev_q2) + 0.8 * re;
            im = 0.8 * im + 0.2 * (i2 * prev_q2 - q2 * prev_i2);
            prev_i2 = i2;
            prev_q2 = q2;
            const double pp = period;
            double c = pp;
            // The period comes from the phase-rate angle. For example, atan(im / re) = 0.2 rad is
            // 11.459 degrees, giving c = 31.4. When either part is 0, c keeps the previous period.
            if (!(im == 0.0) && !(re == 0.0)) c = 360.0 / (std::atan(im / re) * kRadToDeg);
            // Clamps apply in order, and 6 .. 50 is applied last, so it wins. On the first bar, pp
            // = 0 forces c to 0 and then to 6, so period becomes 1.2.
            if (1.5 * pp < c) c = 1.5 * pp;
            if (0.67 * pp > c) c = 0.67 * pp;
            if (c < 6.0) c = 6.0;
            if (c > 50.0) c = 50.0;
            period = 0.8 * pp + 0.2 * c;
            sp = 0.67 * sp + 0.33 * period;
            if constexpr (!kPhase) {
                // Keeps the smoothed-period chain alive for the phasor, which never writes it.
                benchmark::DoNotOptimize(sp);
                // The first computed bar is t = 12; output starts at t = 32.
                if (t < 32) {
                    none();
                } else if constexpr (Which == Out::Period) {
                    o1[t] = sp;
                } else {
                    o1[t] = in_phase;
                    o2[t] = q1;
                }
            } else {
                // Rounds by truncating after adding 0.5: sp = 17.6 gives 18.
                const double nv = sp + 0.5;
                const int n = nv >= 1.0 ? static_cast<int>(nv) : 0;  // sp is NaN or within 0 .. 50
                const double prev_phase = dc_phase;
                const double prev_sine = sine, prev_lead = lead;
                if constexpr (kCycle) {
                    double old = dc_phase;
                    double real = 0.0, imag = 0.0;
                    u64 k = sidx;
                    // A DFT over the last n smoothed prices, newest first, walking the ring
                    // backward from sidx.
                    for (int i = 0; i < n; ++i) {
                        const double v = smooth[k];
                        real += tab.s[n][i] * v;
                        imag += tab.c[n][i] * v;
                        k = k == 0 ? 49 : k - 1;
                    }
                    double ph;
                    // imag == imag is false only for NaN, so a NaN sum takes the fallback branch.
                    if (n > 0 && imag != 0.0 && imag == imag) {
                        ph = std::atan(real / imag) * kRadToDeg + 90.0 + 360.0 / sp;
                        // Adds 180 for a negative imaginary part, which moves the angle into the
                        // other half-plane.
                        if (imag < 0.0) ph += 180.0;
                    } else {
                        // The fallback moves the previous phase by 90 degrees according to the
                        // sign of real, when imag is near zero.
                        if (n > 0 && std::fabs(imag) <= 0.01) {
                            if (real < 0.0) old -= 90.0;
                            else if (real > 0.0) old += 90.0;
                        }
                        ph = old + 90.0 + 360.0 / sp;
                    }
                    // Keeps the phase within -45 .. 315.
                    if (ph > 315.0) ph = ph - 360.0;
                    dc_phase = ph;
                    sine = std::sin(ph * kDegToRad);
                    lead = std::sin((ph + 45.0) * kDegToRad);
                    // sidx advances only after the DFT has read the bar stored at sidx.
                    sidx += 1;
                    if (sidx == 50) sidx = 0;
                }
                double a = 0.0;
                if (n > 0) {
                    // count is capped at t + 1 so p[t - i] stays in range. The divisor stays n, so
                    // early averages come out short.
                    const u64 count = static_cast<u64>(n) < t + 1 ? static_cast<u64>(n) : t + 1;
                    double total = 0.0;
                    for (u64 i = 0; i < count; ++i) total += p[t - i];
                    a = total / static_cast<double>(n);
                }
                // A 4-3-2-1 weighted mean of this bar's average and the three before it.
                const double trendline = ((2.0 * it2 + (3.0 * it1 + 4.0 * a)) + it3) / 10.0;
                it3 = it2;
                it2 = it1;
                it1 = a;
                double trend = 0.0;
                if constexpr (kCycle) {
                    // A crossing of sine and leadsine in either direction restarts the day count
                    // and marks cycle mode.
                    const bool crossing =
                        (sine > lead && prev_sine <= prev_lead) || (sine < lead && prev_sine >= prev_lead);
                    bool in_trend = true;
                    if (crossing) {
                        days = 1;
                        in_trend = false;
                    } else {
                        days += 1;
                    }
                    // Trend mode needs at least half a smoothed period since the last crossing.
                    if (static_cast<double>(days) < 0.5 * sp) in_trend = false;
                    const double d = dc_phase - prev_phase;
                    // A phase advance between 0.67 and 1.5 times 360 / sp marks cycle mode.
                    if (sp != 0.0 && 241.20000000000002 / sp < d && d < 540.0 / sp) in_trend = false;
                    // A smoothed price at least 1.5% away from the trendline forces trend mode,
                    // whatever the earlier tests said.
                    if (!(trendline == 0.0) && std::fabs((s - trendline) / trendline) >= 0.015) in_trend = true;
                    trend = in_trend ? 1.0 : 0.0;
                }
                // Every state of the shape but the trendline runs the whole
                // step: what its own output does not need is kept, not
                // dropped by the compiler.
                benchmark::DoNotOptimize(dc_phase);
                benchmark::DoNotOptimize(lead);
                benchmark::DoNotOptimize(trendline);
                benchmark::DoNotOptimize(trend);
                // Outputs start at t = 63 for every phase shape.
                if (t < 63) {
                    none();
                } else if constexpr (Which == Out::Phase) {
                    o1[t] = dc_phase;
                } else if constexpr (Which == Out::Sine) {
                    o1[t] = sine;
                    o2[t] = lead;
                } else if constexpr (Which == Out::Trendline) {
                    o1[t] = trendline;
                } else {
                    o1[t] = trend;
                }
            }
        }
    });
}

// The library's per-bar next into one or two lines.
template <class State>
void lib_stream(Lines& out) {
    State st;
    const Vec& x = closes();
    for (std::size_t i = 0; i < kBars; ++i) {
        const auto o = st.next(x[i]);
        // o is declared const auto, so decltype(o) is const-qualified, and the comparisons use
        // const output types.
        if constexpr (std::is_same_v<decltype(o), const trelvan::HtPhasorOutput>) {
            out.a[i] = o.in_phase;
            out.b[i] = o.quadrature;
        } else if constexpr (std::is_same_v<decltype(o), const trelvan::HtSineOutput>) {
            out.a[i] = o.sine;
            out.b[i] = o.leadsine;
        } else {
            out.a[i] = o;
        }
    }
}

// The block step over the whole series.
template <class State, int Outputs>
void lib_run(Lines& out) {
    State st;
    bool whole;
    // A two-line state writes its second line through the extra output pointer.
    if constexpr (Outputs == 2) whole = st.next_run(closes().data(), out.a.data(), out.b.data(), kBars);
    else whole = st.next_run(closes().data(), out.a.data(), kBars);
    // A false return aborts the run instead of timing a partial result.
    if (!whole) std::abort();
}

// NAME: per-bar next (Stream) and block step (Run) of STATE, both beside the
// reference loop of output WHICH; LINES: the number of output arrays.
#define TRELVAN_HILBERT_PAIRS(NAME, STATE, WHICH, LINES)                                                       \
    void BM_##NAME##Stream(benchmark::State& s) {                                                              \
        stream_pair(s, lib_stream<trelvan::STATE>, [](Lines& out) { ref_hilbert<WHICH>(closes(), out); });     \
    }                                                                                                          \
    void BM_##NAME##Run(benchmark::State& s) {                                                                 \
        stream_pair(s, lib_run<trelvan::STATE, LINES>, [](Lines& out) { ref_hilbert<WHICH>(closes(), out); }); \
    }                                                                                                          \
    REFERENCE_PAIR(BM_##NAME##Stream);                                                                         \
    REFERENCE_PAIR(BM_##NAME##Run);

// LINES is 2 only for the phasor and the sine, which fill both out.a and out.b.
TRELVAN_HILBERT_PAIRS(HtDcPeriod, HtDcPeriod, Out::Period, 1)
TRELVAN_HILBERT_PAIRS(HtPhasor, HtPhasor, Out::Phasor, 2)
TRELVAN_HILBERT_PAIRS(HtDcPhase, HtDcPhase, Out::Phase, 1)
TRELVAN_HILBERT_PAIRS(HtSine, HtSine, Out::Sine, 2)
TRELVAN_HILBERT_PAIRS(HtTrendline, HtTrendline, Out::Trendline, 1)
TRELVAN_HILBERT_PAIRS(HtTrendMode, HtTrendMode, Out::TrendMode, 1)

}  // namespace
