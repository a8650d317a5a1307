// The streaming parabolic SAR beside a minimal reference loop (see
// reference_pair_support.hpp).
#include "bench/reference_pair_support.hpp"
#include "core/src/indicators/incremental/sar.hpp"

namespace {

using namespace trelvan::reference_bench;

void ref_sar(const Vec& hi, const Vec& lo, double acc, double maximum, Vec& out) {
    const u64 len = hi.size();
    double* o = out.data();
    o[0] = kNaN;
    const double up = hi[1] - hi[0];
    const double down = lo[0] - lo[1];
    bool is_long = !(down > up && down > 0.0);
    double sar = is_long ? lo[0] : hi[0];
    double ep = is_long ? hi[1] : lo[1];
    double af = acc;
    double p_low = lo[1], p_high = hi[1];
    for (u64 i = 1; i < len; ++i) {
        const double high = hi[i], low = lo[i];
        if (is_long) {
            if (low <= sar) {
                const double s = nan_passing_max(nan_passing_max(ep, p_high), high);
                is_long = false;
                af = acc;
                ep = low;
                sar = (low - s) * af + s;
                sar = nan_passing_max(nan_passing_max(sar, p_high), high);
                o[i] = s;
            } else {
                o[i] = sar;
                if (high > ep) {
                    ep = high;
                    af = nan_passing_min(af + acc, maximum);
                }
                sar = (ep - sar) * af + sar;
                sar = nan_passing_min(nan_passing_min(sar, p_low), low);
            }
        } else {
            if (high >= sar) {
                const double s = nan_passing_min(nan_passing_min(ep, p_low), low);
                is_long = true;
                af = acc;
                ep = high;
                sar = (high - s) * af + s;
                sar = nan_passing_min(nan_passing_min(sar, p_low), low);
                o[i] = s;
            } else {
                o[i] = sar;
                if (low < ep) {
                    ep = low;
                    af = nan_passing_min(af + acc, maximum);
                }
                sar = (ep - sar) * af + sar;
                sar = nan_passing_max(nan_passing_max(sar, p_high), high);
            }
        }
        p_low = low;
        p_high = high;
    }
}

void BM_SarStream(benchmark::State& s) {
    auto lib = [](Lines& out) {
        trelvan::Sar st(0.02, 0.2);
        const Bars& b = bars();
        for (std::size_t i = 0; i < kBars; ++i) out.a[i] = st.next(b.high[i], b.low[i]);
    };
    stream_pair(s, lib, [](Lines& out) { ref_sar(bars().high, bars().low, 0.02, 0.2, out.a); });
}
REFERENCE_PAIR(BM_SarStream);

}  // namespace
