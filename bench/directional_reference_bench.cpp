// The streaming average true range and the directional family beside
// minimal reference loops (see reference_pair_support.hpp): per-bar next
// (Stream) and the block step over the whole series (Run).
#include "bench/reference_pair_support.hpp"
#include "core/src/indicators/incremental/dm.hpp"
#include "core/src/indicators/incremental/dmi.hpp"
#include "core/src/indicators/incremental/ta_atr.hpp"

namespace {

using namespace trelvan::reference_bench;

inline double true_range(double h, double l, double pc) {
    return nan_passing_max(nan_passing_max(h - l, std::fabs(h - pc)), std::fabs(l - pc));
}

// Wilder's average true range; `emit(i, atr)` from bar n on.
template <class Emit>
REF_BODY inline void atr_loop(const Bars& b, u64 n, double* o, Emit emit) {
    const u64 len = b.high.size();
    const double nf = static_cast<double>(n);
    double sum = 0.0;
    o[0] = kNaN;
    for (u64 i = 1; i < n; ++i) {
        sum += true_range(b.high[i], b.low[i], b.close[i - 1]);
        o[i] = kNaN;
    }
    sum += true_range(b.high[n], b.low[n], b.close[n - 1]);
    double atr = sum / nf;
    emit(n, atr);
    for (u64 i = n + 1; i < len; ++i) {
        atr = ((nf - 1.0) * atr + true_range(b.high[i], b.low[i], b.close[i - 1])) / nf;
        emit(i, atr);
    }
}

void ref_atr(const Bars& b, u64 n, Vec& out) {
    double* o = out.data();
    atr_loop(b, n, o, [o](u64 i, double atr) REF_BODY { o[i] = atr; });
}

void ref_natr(const Bars& b, u64 n, Vec& out) {
    double* o = out.data();
    const double* c = b.close.data();
    atr_loop(b, n, o, [o, c](u64 i, double atr) REF_BODY { o[i] = c[i] == 0.0 ? 0.0 : (atr / c[i]) * 100.0; });
}

// The directional state: TR, +DM and -DM summed over bars 1 .. n - 1, then
// Wilder-smoothed; `emit(i, pdi, mdi, dx)` from bar n on (NaN where the
// smoothed true range is not above 0).
template <class Emit>
REF_BODY inline void directional_loop(const Bars& b, u64 n, double* o, Emit emit) {
    const u64 len = b.high.size();
    const double nf = static_cast<double>(n);
    double tr_sum = 0.0, p_sum = 0.0, m_sum = 0.0;
    o[0] = kNaN;
    for (u64 i = 1; i < n; ++i) {
        const double h = b.high[i], l = b.low[i];
        const double upm = h - b.high[i - 1], downm = b.low[i - 1] - l;
        tr_sum += true_range(h, l, b.close[i - 1]);
        p_sum += (upm > downm && upm > 0.0) ? upm : 0.0;
        m_sum += (downm > upm && downm > 0.0) ? downm : 0.0;
        o[i] = kNaN;
    }
    for (u64 i = n; i < len; ++i) {
        const double h = b.high[i], l = b.low[i];
        const double upm = h - b.high[i - 1], downm = b.low[i - 1] - l;
        const double tr = true_range(h, l, b.close[i - 1]);
        const double pdm = (upm > downm && upm > 0.0) ? upm : 0.0;
        const double mdm = (downm > upm && downm > 0.0) ? downm : 0.0;
        tr_sum = tr_sum - tr_sum / nf + tr;
        p_sum = p_sum - p_sum / nf + pdm;
        m_sum = m_sum - m_sum / nf + mdm;
        if (tr_sum <= 0.0) {
            o[i] = kNaN;
            continue;
        }
        const double pdi = (100.0 * p_sum) / tr_sum;
        const double mdi = (100.0 * m_sum) / tr_sum;
        const double s = pdi + mdi;
        emit(i, pdi, mdi, s > 0.0 ? (std::fabs(pdi - mdi) * 100.0) / s : 0.0);
    }
}

// ADX on top: the mean of the DX of bars n .. 2n - 1, then Wilder-smoothed;
// `emit(i, adx)` (NaN before bar 2n - 1).
template <class Emit>
REF_BODY inline void adx_loop(const Bars& b, u64 n, double* o, Emit emit) {
    const double nf = static_cast<double>(n);
    const double n1 = static_cast<double>(n - 1);
    double dx_sum = 0.0, adx = 0.0;
    directional_loop(b, n, o, [&](u64 i, double, double, double dx) REF_BODY {
        if (i < 2 * n - 1) {
            dx_sum += dx;
            emit(i, kNaN);
        } else if (i == 2 * n - 1) {
            dx_sum += dx;
            adx = dx_sum / nf;
            emit(i, adx);
        } else {
            adx = (dx + n1 * adx) / nf;
            emit(i, adx);
        }
    });
}

void ref_dx(const Bars& b, u64 n, Vec& out) {
    double* o = out.data();
    directional_loop(b, n, o, [o](u64 i, double, double, double dx) REF_BODY { o[i] = dx; });
}

void ref_adx(const Bars& b, u64 n, Vec& out) {
    double* o = out.data();
    adx_loop(b, n, o, [o](u64 i, double adx) REF_BODY { o[i] = adx; });
}

// ADXR: the mean of this bar's ADX and that of n - 1 bars earlier, from bar
// 3n - 2 on; the last n ADX values in a ring.
void ref_adxr(const Bars& b, u64 n, Vec& out) {
    double* o = out.data();
    static Vec ring;
    ring.assign(n, kNaN);
    double* r = ring.data();
    u64 slot = 0;  // holds the ADX of n bars back, then this bar's
    adx_loop(b, n, o, [&](u64 i, double adx) REF_BODY {
        const double e = r[slot == n - 1 ? 0 : slot + 1];
        r[slot] = adx;
        slot = slot == n - 1 ? 0 : slot + 1;
        o[i] = i < 3 * n - 2 ? kNaN : (adx + e) * 0.5;
    });
}

void ref_plus_dm(const Bars& b, u64 n, Vec& out) {
    const u64 len = b.high.size();
    double* o = out.data();
    const double nf = static_cast<double>(n);
    double sum = 0.0;
    o[0] = kNaN;
    for (u64 i = 1; i < n; ++i) {
        const double upm = b.high[i] - b.high[i - 1], downm = b.low[i - 1] - b.low[i];
        sum += (upm > downm && upm > 0.0) ? upm : 0.0;
        o[i] = kNaN;
    }
    o[n - 1] = sum;
    for (u64 i = n; i < len; ++i) {
        const double upm = b.high[i] - b.high[i - 1], downm = b.low[i - 1] - b.low[i];
        sum = sum - sum / nf + ((upm > downm && upm > 0.0) ? upm : 0.0);
        o[i] = sum;
    }
}

constexpr u64 kPeriod = 14;

template <class State>
constexpr bool kTakesClose = requires(State s) { s.next(0.0, 0.0, 0.0); };

// A state's per-bar next over the bars (Stream), or its block step over the
// whole series (Run).
template <class State>
void by_row(Lines& out) {
    State st(kPeriod);
    const Bars& b = bars();
    for (std::size_t i = 0; i < kBars; ++i) {
        if constexpr (kTakesClose<State>) out.a[i] = st.next(b.high[i], b.low[i], b.close[i]);
        else out.a[i] = st.next(b.high[i], b.low[i]);
    }
}
template <class State>
void by_run(Lines& out) {
    State st(kPeriod);
    const Bars& b = bars();
    bool whole;
    if constexpr (kTakesClose<State>) {
        whole = st.next_run(b.high.data(), b.low.data(), b.close.data(), out.a.data(), kBars);
    } else {
        whole = st.next_run(b.high.data(), b.low.data(), out.a.data(), kBars);
    }
    if (!whole) std::abort();
}

#define DIRECTIONAL_PAIRS(NAME, STATE, REF)                                             \
    void BM_##NAME##Stream(benchmark::State& s) {                                       \
        stream_pair(s, by_row<STATE>, [](Lines& out) { REF(bars(), kPeriod, out.a); }); \
    }                                                                                   \
    void BM_##NAME##Run(benchmark::State& s) {                                          \
        stream_pair(s, by_run<STATE>, [](Lines& out) { REF(bars(), kPeriod, out.a); }); \
    }                                                                                   \
    REFERENCE_PAIR(BM_##NAME##Stream);                                                  \
    REFERENCE_PAIR(BM_##NAME##Run);

DIRECTIONAL_PAIRS(Atr, trelvan::Atr, ref_atr)
DIRECTIONAL_PAIRS(Natr, trelvan::Natr, ref_natr)
DIRECTIONAL_PAIRS(Adx, trelvan::Adx, ref_adx)
DIRECTIONAL_PAIRS(Adxr, trelvan::Adxr, ref_adxr)
DIRECTIONAL_PAIRS(Dx, trelvan::Dx, ref_dx)
DIRECTIONAL_PAIRS(PlusDm, trelvan::PlusDm, ref_plus_dm)

}  // namespace
