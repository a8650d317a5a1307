// The streaming stochastics (per-bar next and the block step) beside minimal
// reference loops (see reference_pair_support.hpp).
#include "bench/reference_pair_support.hpp"
#include "core/src/indicators/incremental/stoch.hpp"

namespace {

using namespace trelvan::reference_bench;

// Slow stochastic with simple slow-K and slow-D stages.
void ref_stoch(const Bars& b, u64 fastk, u64 slowk, u64 slowd, Lines& out) {
    // Raw %K rescans the last fastk highs and lows on every bar, and is 50 on a flat window.
    // Slow-K averages the last slowk raw values, and slow-D averages the last slowd slow-K values.
    // With 5, 3, 3, the first raw value is at t = 4, the first slow-K at t = 6, and start = 3 + 5
    // + 3 − 3 = 8.
    const u64 len = b.high.size();
    double *ok = out.a.data(), *od = out.b.data();
    const double* hi = b.high.data();
    const double* lo = b.low.data();
    std::vector<double> kring(slowk), dring(slowd);
    double ksum = 0.0, dsum = 0.0;
    u64 kcount = 0, dcount = 0, ks = 0, ds = 0;
    const u64 start = slowd + fastk + slowk - 3;
    for (u64 t = 0; t < len; ++t) {
        // Every bar is first set to NaN, and it is overwritten only once the output has started.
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
        if (kcount >= slowk) ksum = ksum - kring[ks];
        kring[ks] = raw;
        ksum = ksum + raw;
        // A branch wraps the ring index instead of using a modulo.
        ks = ks + 1 == slowk ? 0 : ks + 1;
        ++kcount;
        if (kcount < slowk) continue;
        const double k = ksum / static_cast<double>(slowk);
        // D uses the same leave-then-enter order as slow-K, one ring over the slow-K values.
        if (dcount >= slowd) dsum = dsum - dring[ds];
        dring[ds] = k;
        dsum = dsum + k;
        ds = ds + 1 == slowd ? 0 : ds + 1;
        ++dcount;
        // D is gathered before start, so the first output already averages a full window.
        if (t < start) continue;
        ok[t] = k;
        od[t] = dsum / static_cast<double>(slowd);
    }
}

void BM_StochStream(benchmark::State& s) {
    auto lib = [](Lines& out) {
        // The reference's 5, 3 and 3 are the first, second and fourth arguments here.
        trelvan::Stoch st(5, 3, 0, 3, 0);
        const Bars& b = bars();
        for (std::size_t i = 0; i < kBars; ++i) {
            const trelvan::StochValues v = st.next(b.high[i], b.low[i], b.close[i]);
            out.a[i] = v.k;
            out.b[i] = v.d;
        }
    };
    // Lines a and b are both compared, holding K and D.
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

// Fast stochastic with a simple fast-D stage.
void ref_stochf(const Bars& b, u64 fastk, u64 fastd, Lines& out) {
    // Raw %K is not smoothed; D averages the last fastd raw values. With 5 and 3, raw begins at t
    // = 4, and start = 5 + 3 − 2 = 6, the first bar with a full D window.
    const u64 len = b.high.size();
    double *ok = out.a.data(), *od = out.b.data();
    const double* hi = b.high.data();
    const double* lo = b.low.data();
    std::vector<double> dring(fastd);
    double dsum = 0.0;
    u64 dcount = 0, ds = 0;
    const u64 start = fastk + fastd - 2;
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
        if (dcount >= fastd) dsum = dsum - dring[ds];
        dring[ds] = raw;
        dsum = dsum + raw;
        ds = ds + 1 == fastd ? 0 : ds + 1;
        ++dcount;
        if (t < start) continue;
        // K is raw %K itself, not an average.
        ok[t] = raw;
        od[t] = dsum / static_cast<double>(fastd);
    }
}

// Stochastic RSI: Wilder RSI, its window of the last fastk values, a simple
// fast-D stage.
void ref_stochrsi(const Vec& x, u64 tp, u64 fastk, u64 fastd, Lines& out) {
    // Changes begin at t = 1. The first tp gains and losses are averaged plainly, then Wilder
    // smoothing takes over: the new value plus tp − 1 times the old, over tp. With 14, 5, 3, the
    // first RSI is at t = 14, the first full window at t = 18, and start = 3 + 14 + 5 − 2 = 20.
    const u64 len = x.size();
    double *ok = out.a.data(), *od = out.b.data();
    const double tpf = static_cast<double>(tp);
    std::vector<double> rring(fastk), dring(fastd);
    u64 rcount = 0, rs = 0, dcount = 0, ds = 0, seed = 0;
    double avg_gain = 0.0, avg_loss = 0.0, seed_gain = 0.0, seed_loss = 0.0, dsum = 0.0;
    const u64 start = fastd + tp + fastk - 2;
    for (u64 t = 0; t < len; ++t) {
        ok[t] = od[t] = kNaN;
        if (t == 0) continue;
        const double change = x[t] - x[t - 1];
        double gain = 0.0, loss = 0.0;
        if (change > 0.0) gain = change;
        else loss = -change;
        if (seed < tp) {
            ++seed;
            seed_gain += gain;
            seed_loss += loss;
            // The average exists only once tp changes are in, so the RSI waits until then.
            if (seed < tp) continue;
            avg_gain = seed_gain / tpf;
            avg_loss = seed_loss / tpf;
        } else {
            avg_gain = (gain + (tpf - 1.0) * avg_gain) / tpf;
            avg_loss = (loss + (tpf - 1.0) * avg_loss) / tpf;
        }
        // RSI is 100 − 100 / (gain/loss + 1). Equal averages give 50, and a zero average loss
        // gives 100, even when the gain is zero too.
        const double rsi = avg_loss != 0.0 ? 100.0 - 100.0 / (avg_gain / avg_loss + 1.0) : 100.0;
        rring[rs] = rsi;
        rs = rs + 1 == fastk ? 0 : rs + 1;
        ++rcount;
        if (rcount < fastk) continue;
        // The window from its oldest value (at rs) to the newest.
        double highest = -std::numeric_limits<double>::infinity();
        double lowest = std::numeric_limits<double>::infinity();
        // rs already points past the newest value, which is the oldest slot, so the scan runs
        // oldest to newest around the ring.
        for (u64 j = 0, q = rs; j < fastk; ++j, q = q + 1 == fastk ? 0 : q + 1) {
            if (rring[q] > highest) highest = rring[q];
            if (rring[q] < lowest) lowest = rring[q];
        }
        const double range = highest - lowest;
        // A flat RSI window gives 50, as raw %K does for flat prices.
        const double k = range > 0.0 ? (rsi - lowest) * 100.0 / range : 50.0;
        if (dcount >= fastd) dsum = dsum - dring[ds];
        dring[ds] = k;
        dsum = dsum + k;
        ds = ds + 1 == fastd ? 0 : ds + 1;
        ++dcount;
        if (t < start) continue;
        ok[t] = k;
        od[t] = dsum / static_cast<double>(fastd);
    }
}

void BM_StochfStream(benchmark::State& s) {
    auto lib = [](Lines& out) {
        trelvan::Stochf st(5, 3, 0);
        const Bars& b = bars();
        for (std::size_t i = 0; i < kBars; ++i) {
            const trelvan::StochValues v = st.next(b.high[i], b.low[i], b.close[i]);
            out.a[i] = v.k;
            out.b[i] = v.d;
        }
    };
    stream_pair(s, lib, [](Lines& out) { ref_stochf(bars(), 5, 3, out); });
}
void BM_StochfRun(benchmark::State& s) {
    auto lib = [](Lines& out) {
        trelvan::Stochf st(5, 3, 0);
        const Bars& b = bars();
        if (!st.next_run(b.high.data(), b.low.data(), b.close.data(), out.a.data(), out.b.data(), kBars)) std::abort();
    };
    stream_pair(s, lib, [](Lines& out) { ref_stochf(bars(), 5, 3, out); });
}

void BM_StochrsiStream(benchmark::State& s) {
    auto lib = [](Lines& out) {
        // The reference's 14, 5 and 3 are the first three arguments here.
        trelvan::Stochrsi st(14, 5, 3, 0);
        const Vec& x = closes();
        for (std::size_t i = 0; i < kBars; ++i) {
            const trelvan::StochValues v = st.next(x[i]);
            out.a[i] = v.k;
            out.b[i] = v.d;
        }
    };
    stream_pair(s, lib, [](Lines& out) { ref_stochrsi(closes(), 14, 5, 3, out); });
}
void BM_StochrsiRun(benchmark::State& s) {
    auto lib = [](Lines& out) {
        trelvan::Stochrsi st(14, 5, 3, 0);
        // The block step reads closes only and fills lines a and b.
        if (!st.next_run(closes().data(), out.a.data(), out.b.data(), kBars)) std::abort();
    };
    stream_pair(s, lib, [](Lines& out) { ref_stochrsi(closes(), 14, 5, 3, out); });
}

// Three indicators, each with a per-bar pair and a block-step pair.
REFERENCE_PAIR(BM_StochStream);
REFERENCE_PAIR(BM_StochRun);
REFERENCE_PAIR(BM_StochfStream);
REFERENCE_PAIR(BM_StochfRun);
REFERENCE_PAIR(BM_StochrsiStream);
REFERENCE_PAIR(BM_StochrsiRun);

}  // namespace
