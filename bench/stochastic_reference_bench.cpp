// The streaming stochastic beside a minimal reference loop (see
// reference_pair_support.hpp).
#include "bench/reference_pair_support.hpp"
#include "core/src/indicators/incremental/stoch.hpp"

namespace {

using namespace trelvan::reference_bench;

// Slow stochastic with simple slow-K and slow-D stages.
void ref_stoch(const Bars& b, u64 fastk, u64 slowk, u64 slowd, Lines& out) {
    const u64 len = b.high.size();
    double *ok = out.a.data(), *od = out.b.data();
    const double* hi = b.high.data();
    const double* lo = b.low.data();
    std::vector<double> kring(slowk), dring(slowd);
    double ksum = 0.0, dsum = 0.0;
    u64 kcount = 0, dcount = 0;
    const u64 start = slowd + fastk + slowk - 3;
    for (u64 t = 0; t < len; ++t) {
        ok[t] = od[t] = kNaN;
        if (t + 1 < fastk) continue;
        double highest = -std::numeric_limits<double>::infinity();
        double lowest = std::numeric_limits<double>::infinity();
        for (u64 j = t + 1 - fastk; j <= t; ++j)
            if (hi[j] > highest) highest = hi[j];
        for (u64 j = t + 1 - fastk; j <= t; ++j)
            if (lo[j] < lowest) lowest = lo[j];
        const double range = highest - lowest;
        const double raw = range > 0.0 ? (b.close[t] - lowest) * 100.0 / range : 50.0;
        // Slow-K: leaving value out before the new one goes in.
        const u64 ks = kcount % slowk;
        if (kcount >= slowk) ksum = ksum - kring[ks];
        kring[ks] = raw;
        ksum = ksum + raw;
        ++kcount;
        if (kcount < slowk) continue;
        const double k = ksum / static_cast<double>(slowk);
        const u64 ds = dcount % slowd;
        if (dcount >= slowd) dsum = dsum - dring[ds];
        dring[ds] = k;
        dsum = dsum + k;
        ++dcount;
        if (t < start) continue;
        ok[t] = k;
        od[t] = dsum / static_cast<double>(slowd);
    }
}

void BM_StochStream(benchmark::State& s) {
    auto lib = [](Lines& out) {
        trelvan::Stoch st(5, 3, 0, 3, 0);
        const Bars& b = bars();
        for (std::size_t i = 0; i < kBars; ++i) {
            const trelvan::StochValues v = st.next(b.high[i], b.low[i], b.close[i]);
            out.a[i] = v.k;
            out.b[i] = v.d;
        }
    };
    stream_pair(s, lib, [](Lines& out) { ref_stoch(bars(), 5, 3, 3, out); });
}

// The block step over the whole series.
void BM_StochRun(benchmark::State& s) {
    auto lib = [](Lines& out) {
        trelvan::Stoch st(5, 3, 0, 3, 0);
        const Bars& b = bars();
        if (!st.next_run(b.high.data(), b.low.data(), b.close.data(), out.a.data(), out.b.data(), kBars)) std::abort();
    };
    stream_pair(s, lib, [](Lines& out) { ref_stoch(bars(), 5, 3, 3, out); });
}

REFERENCE_PAIR(BM_StochStream);
REFERENCE_PAIR(BM_StochRun);

}  // namespace
