// The streaming MACD beside a minimal reference loop (see
// reference_pair_support.hpp).
#include "bench/reference_pair_support.hpp"
#include "core/src/indicators/incremental/macd.hpp"

namespace {

using namespace trelvan::reference_bench;

void ref_macd(const Vec& x, u64 fast, u64 slow, u64 signal, Lines& out) {
    const u64 len = x.size();
    const u64 m = fast < slow ? fast : slow;
    const u64 big_m = fast < slow ? slow : fast;
    const double af = 2.0 / (static_cast<double>(m) + 1.0);
    const double as = 2.0 / (static_cast<double>(big_m) + 1.0);
    const double ag = 2.0 / (static_cast<double>(signal) + 1.0);
    double *o1 = out.a.data(), *o2 = out.b.data(), *o3 = out.c.data();
    const double* p = x.data();
    run_reference([&]() REF_BODY {
        double price_sum = 0.0, fast_sum = 0.0;
        for (u64 i = 0; i < big_m; ++i) {
            price_sum += p[i];
            if (i >= big_m - m) fast_sum += p[i];
            o1[i] = o2[i] = o3[i] = kNaN;
        }
        double slow_avg = price_sum / static_cast<double>(big_m);
        double fast_avg = fast_sum / static_cast<double>(m);
        double macd_sum = fast_avg - slow_avg;
        const u64 signal_start = signal + big_m - 2;
        u64 i = big_m;
        for (; i < signal_start; ++i) {
            slow_avg = std::fma(as, p[i] - slow_avg, slow_avg);
            fast_avg = std::fma(af, p[i] - fast_avg, fast_avg);
            macd_sum += fast_avg - slow_avg;
            o1[i] = o2[i] = o3[i] = kNaN;
        }
        slow_avg = std::fma(as, p[i] - slow_avg, slow_avg);
        fast_avg = std::fma(af, p[i] - fast_avg, fast_avg);
        double macd = fast_avg - slow_avg;
        macd_sum += macd;
        double sig = macd_sum / static_cast<double>(signal);
        o1[i] = macd;
        o2[i] = sig;
        o3[i] = macd - sig;
        for (++i; i < len; ++i) {
            slow_avg = std::fma(as, p[i] - slow_avg, slow_avg);
            fast_avg = std::fma(af, p[i] - fast_avg, fast_avg);
            macd = fast_avg - slow_avg;
            sig = std::fma(ag, macd - sig, sig);
            o1[i] = macd;
            o2[i] = sig;
            o3[i] = macd - sig;
        }
    });
}

void BM_MacdStream(benchmark::State& s) {
    auto lib = [](Lines& out) {
        trelvan::Macd m(12, 26, 9);
        const Vec& x = closes();
        for (std::size_t i = 0; i < kBars; ++i) {
            const trelvan::MacdOutput o = m.next(x[i]);
            out.a[i] = o.macd;
            out.b[i] = o.signal;
            out.c[i] = o.histogram;
        }
    };
    stream_pair(s, lib, [](Lines& out) { ref_macd(closes(), 12, 26, 9, out); });
}
// The block step over the whole series.
void BM_MacdRun(benchmark::State& s) {
    auto lib = [](Lines& out) {
        trelvan::Macd m(12, 26, 9);
        if (!m.next_run(closes().data(), out.a.data(), out.b.data(), out.c.data(), kBars)) std::abort();
    };
    stream_pair(s, lib, [](Lines& out) { ref_macd(closes(), 12, 26, 9, out); });
}

REFERENCE_PAIR(BM_MacdStream);
REFERENCE_PAIR(BM_MacdRun);

}  // namespace
