// The streaming average true range and directional index beside minimal
// reference loops (see reference_pair_support.hpp).
#include "bench/reference_pair_support.hpp"
#include "core/src/indicators/incremental/dmi.hpp"
#include "core/src/indicators/incremental/ta_atr.hpp"

namespace {

using namespace trelvan::reference_bench;

inline double true_range(double h, double l, double pc) {
    return nan_passing_max(nan_passing_max(h - l, std::fabs(h - pc)), std::fabs(l - pc));
}

void ref_atr(const Bars& b, u64 n, Vec& out) {
    const u64 len = b.high.size();
    double* o = out.data();
    const double nf = static_cast<double>(n);
    double sum = 0.0;
    o[0] = kNaN;
    for (u64 i = 1; i <= n; ++i) {
        sum += true_range(b.high[i], b.low[i], b.close[i - 1]);
        o[i] = kNaN;
    }
    double atr = sum / nf;
    o[n] = atr;
    for (u64 i = n + 1; i < len; ++i) {
        atr = ((nf - 1.0) * atr + true_range(b.high[i], b.low[i], b.close[i - 1])) / nf;
        o[i] = atr;
    }
}

void ref_adx(const Bars& b, u64 n, Vec& out) {
    const u64 len = b.high.size();
    double* o = out.data();
    const double nf = static_cast<double>(n);
    double tr_sum = 0.0, p_sum = 0.0, m_sum = 0.0, dx_sum = 0.0, adx = 0.0;
    o[0] = kNaN;
    for (u64 i = 1; i < len; ++i) {
        const double h = b.high[i], l = b.low[i], ph = b.high[i - 1], pl = b.low[i - 1];
        const double tr = true_range(h, l, b.close[i - 1]);
        const double upm = h - ph, downm = pl - l;
        const double pdm = (upm > downm && upm > 0.0) ? upm : 0.0;
        const double mdm = (downm > upm && downm > 0.0) ? downm : 0.0;
        if (i < n) {
            tr_sum += tr;
            p_sum += pdm;
            m_sum += mdm;
            o[i] = kNaN;
            continue;
        }
        tr_sum = tr_sum - tr_sum / nf + tr;
        p_sum = p_sum - p_sum / nf + pdm;
        m_sum = m_sum - m_sum / nf + mdm;
        const double pdi = (100.0 * p_sum) / tr_sum;
        const double mdi = (100.0 * m_sum) / tr_sum;
        const double s = pdi + mdi;
        const double dx = s > 0.0 ? (std::fabs(pdi - mdi) * 100.0) / s : 0.0;
        if (i < 2 * n - 1) {
            dx_sum += dx;
            o[i] = kNaN;
        } else if (i == 2 * n - 1) {
            dx_sum += dx;
            adx = dx_sum / nf;
            o[i] = adx;
        } else {
            adx = (dx + static_cast<double>(n - 1) * adx) / nf;
            o[i] = adx;
        }
    }
}

void BM_AtrStream(benchmark::State& s) {
    auto lib = [](Lines& out) {
        trelvan::Atr st(14);
        const Bars& b = bars();
        for (std::size_t i = 0; i < kBars; ++i) out.a[i] = st.next(b.high[i], b.low[i], b.close[i]);
    };
    stream_pair(s, lib, [](Lines& out) { ref_atr(bars(), 14, out.a); });
}
void BM_AdxStream(benchmark::State& s) {
    auto lib = [](Lines& out) {
        trelvan::Adx st(14);
        const Bars& b = bars();
        for (std::size_t i = 0; i < kBars; ++i) out.a[i] = st.next(b.high[i], b.low[i], b.close[i]);
    };
    stream_pair(s, lib, [](Lines& out) { ref_adx(bars(), 14, out.a); });
}
REFERENCE_PAIR(BM_AtrStream);
REFERENCE_PAIR(BM_AdxStream);

}  // namespace
