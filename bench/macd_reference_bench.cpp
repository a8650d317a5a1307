// The streaming MACD beside a minimal reference loop (see
// reference_pair_support.hpp).
#include "bench/reference_pair_support.hpp"
#include "core/src/indicators/incremental/macd.hpp"
#include "core/src/indicators/incremental/macd_ext.hpp"

namespace {

using namespace trelvan::reference_bench;

// Averages over m < big_m prices with smoothing constants af and as.
void ref_macd_with(const Vec& x, u64 m, u64 big_m, u64 signal, double af, double as, Lines& out) {
    // Both averages are aligned at index big_m-1, and the signal is seeded with the mean of the
    // first `signal` MACD values. With 12, 26, 9: the MACD values at indices 25..33 are summed,
    // and the first output is at index 33.
    const u64 len = x.size();
    // Signal constant 2/(signal+1); for 9 it is 0.2.
    const double ag = 2.0 / (static_cast<double>(signal) + 1.0);
    double *o1 = out.a.data(), *o2 = out.b.data(), *o3 = out.c.data();
    const double* p = x.data();
    run_reference([&]() REF_BODY {
        double price_sum = 0.0, fast_sum = 0.0;
        for (u64 i = 0; i < big_m; ++i) {
            price_sum += p[i];
            // The fast seed is the mean of the last m of the first big_m prices (indices 14..25
            // for 12/26), so both seeds sit at index big_m-1.
            if (i >= big_m - m) fast_sum += p[i];
            o1[i] = o2[i] = o3[i] = kNaN;
        }
        double slow_avg = price_sum / static_cast<double>(big_m);
        double fast_avg = fast_sum / static_cast<double>(m);
        double macd_sum = fast_avg - slow_avg;
        // First index with all three outputs; the loop below adds signal-2 more MACD values to the
        // seed one (7 for signal 9), and the step after it adds the last.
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
            // After its simple-mean seed the signal continues as an exponential average.
            sig = std::fma(ag, macd - sig, sig);
            o1[i] = macd;
            o2[i] = sig;
            o3[i] = macd - sig;
        }
    });
}

void ref_macd(const Vec& x, u64 fast, u64 slow, u64 signal, Lines& out) {
    // The shorter period takes the faster constant whatever order fast and slow are given in.
    const u64 m = fast < slow ? fast : slow;
    const u64 big_m = fast < slow ? slow : fast;
    ref_macd_with(x, m, big_m, signal, 2.0 / (static_cast<double>(m) + 1.0),
                  2.0 / (static_cast<double>(big_m) + 1.0), out);
}

// The MACD values wait for the signal stage in a ring of a power-of-two size.
struct MacdRing {
    // Ring storage; its size is a power of two, so index & mask wraps.
    std::vector<double> v;
    u64 mask;
    // Smallest power of two of at least g+1 slots; g=9 gives 16, mask 15.
    explicit MacdRing(u64 g) {
        u64 size = 1;
        while (size < g + 1) size *= 2;
        v.assign(size, 0.0);
        mask = size - 1;
    }
};

// Codes (0, 0, 0): three simple stages (fast f < slow s, signal g >= 2).
void ref_macdext_simple(const Vec& x, u64 f, u64 s, u64 g, Lines& out) {
    const u64 len = x.size();
    const double fd = static_cast<double>(f), sd = static_cast<double>(s), gd = static_cast<double>(g);
    double *o1 = out.a.data(), *o2 = out.b.data(), *o3 = out.c.data();
    const double* p = x.data();
    MacdRing ring(g);
    double* r = ring.v.data();
    const u64 mask = ring.mask;
    double sf = 0.0, ss = 0.0, sg = 0.0;
    u64 i = 0;
    // Until index s-2 the fast sum slides once i reaches f, the slow sum only accumulates, and all
    // outputs are NaN.
    for (; i + 1 < s; ++i) {
        if (i >= f) sf = sf - p[i - f];
        sf = sf + p[i];
        ss = ss + p[i];
        o1[i] = o2[i] = o3[i] = kNaN;
    }
    // The signal stage fills.
    for (; i + 2 < s + g; ++i) {
        // Unconditional because i is at least s-1, which is at least f when f < s.
        sf = sf - p[i - f];
        sf = sf + p[i];
        // The slow sum slides only from i=s; at s-1 it already holds exactly s prices.
        if (i >= s) ss = ss - p[i - s];
        ss = ss + p[i];
        const double macd = sf / fd - ss / sd;
        r[i & mask] = macd;
        sg = sg + macd;
        o1[i] = o2[i] = o3[i] = kNaN;
    }
    for (; i < len; ++i) {
        sf = sf - p[i - f];
        sf = sf + p[i];
        ss = ss - p[i - s];
        ss = ss + p[i];
        const double macd = sf / fd - ss / sd;
        // At i = s+g-2 the g-th value completes the window with nothing dropped; from then on each
        // step drops the value from g bars back.
        if (i + 2 > s + g) sg = sg - r[(i - g) & mask];
        r[i & mask] = macd;
        sg = sg + macd;
        const double sig = sg / gd;
        o1[i] = macd;
        o2[i] = sig;
        o3[i] = macd - sig;
    }
}

// Codes (1, 1, 0): exponential fast (f) and slow (s > f) stages seeded with
// their simple means, a simple signal stage (g >= 2).
void ref_macdext_exponential(const Vec& x, u64 f, u64 s, u64 g, Lines& out) {
    const u64 len = x.size();
    const double fd = static_cast<double>(f), sd = static_cast<double>(s), gd = static_cast<double>(g);
    const double af = 2.0 / (fd + 1.0), as = 2.0 / (sd + 1.0);
    double *o1 = out.a.data(), *o2 = out.b.data(), *o3 = out.c.data();
    const double* p = x.data();
    MacdRing ring(g);
    double* r = ring.v.data();
    const u64 mask = ring.mask;
    run_reference([&]() REF_BODY {
        double fs = 0.0, ss = 0.0, ef = 0.0, es = 0.0, sg = 0.0;
        u64 i = 0;
        // Both sums accumulate up to index f-2.
        for (; i + 1 < f; ++i) {
            fs += p[i];
            ss += p[i];
            o1[i] = o2[i] = o3[i] = kNaN;
        }
        // At index f-1 the fast exponential average is seeded with the mean of the first f prices.
        fs += p[i];
        ef = fs / fd;
        ss += p[i];
        o1[i] = o2[i] = o3[i] = kNaN;
        // Between f and s-2 only the fast average advances while the slow sum keeps accumulating.
        for (++i; i + 1 < s; ++i) {
            ef = std::fma(af, p[i] - ef, ef);
            ss += p[i];
            o1[i] = o2[i] = o3[i] = kNaN;
        }
        ef = std::fma(af, p[i] - ef, ef);
        ss += p[i];
        // At index s-1 the slow average is seeded with the mean of the first s prices, giving the
        // first MACD value.
        es = ss / sd;
        double macd = ef - es;
        r[i & mask] = macd;
        sg = sg + macd;
        o1[i] = o2[i] = o3[i] = kNaN;
        // Collects the remaining values of the simple signal's first window, as in the simple
        // version.
        for (++i; i + 2 < s + g; ++i) {
            ef = std::fma(af, p[i] - ef, ef);
            es = std::fma(as, p[i] - es, es);
            macd = ef - es;
            r[i & mask] = macd;
            sg = sg + macd;
            o1[i] = o2[i] = o3[i] = kNaN;
        }
        for (; i < len; ++i) {
            ef = std::fma(af, p[i] - ef, ef);
            es = std::fma(as, p[i] - es, es);
            macd = ef - es;
            if (i + 2 > s + g) sg = sg - r[(i - g) & mask];
            r[i & mask] = macd;
            sg = sg + macd;
            const double sig = sg / gd;
            o1[i] = macd;
            o2[i] = sig;
            o3[i] = macd - sig;
        }
    });
}

// Per-bar `next` of a three-output state into the lines.
template <class State>
void stream_lines(State& st, Lines& out) {
    // One next call per bar over the kBars closes, copying the three outputs into the matching
    // lines.
    const Vec& x = closes();
    for (std::size_t i = 0; i < kBars; ++i) {
        const trelvan::MacdOutput o = st.next(x[i]);
        out.a[i] = o.macd;
        out.b[i] = o.signal;
        out.c[i] = o.histogram;
    }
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
        // A failed block call aborts the benchmark rather than timing a partial result.
        if (!m.next_run(closes().data(), out.a.data(), out.b.data(), out.c.data(), kBars)) std::abort();
    };
    stream_pair(s, lib, [](Lines& out) { ref_macd(closes(), 12, 26, 9, out); });
}

void BM_MacdExtSimpleStream(benchmark::State& s) {
    auto lib = [](Lines& out) {
        // Periods 12, 26 and 9, each followed by its type code, here all 0, as in
        // ref_macdext_simple.
        trelvan::MacdExt m(12, 0, 26, 0, 9, 0);
        stream_lines(m, out);
    };
    stream_pair(s, lib, [](Lines& out) { ref_macdext_simple(closes(), 12, 26, 9, out); });
}
void BM_MacdExtExponentialStream(benchmark::State& s) {
    auto lib = [](Lines& out) {
        trelvan::MacdExt m(12, 1, 26, 1, 9, 0);
        stream_lines(m, out);
    };
    stream_pair(s, lib, [](Lines& out) { ref_macdext_exponential(closes(), 12, 26, 9, out); });
}
void BM_MacdFixStream(benchmark::State& s) {
    auto lib = [](Lines& out) {
        // Only the signal period is given; the reference uses fixed windows of 12 and 26 with
        // constants 0.15 and 0.075 instead of 2/13 and 2/27.
        trelvan::MacdFix m(9);
        stream_lines(m, out);
    };
    stream_pair(s, lib, [](Lines& out) { ref_macd_with(closes(), 12, 26, 9, 0.15, 0.075, out); });
}

// The block step of a three-output state into the lines.
template <class State>
void run_lines(State& st, Lines& out) {
    if (!st.next_run(closes().data(), out.a.data(), out.b.data(), out.c.data(), kBars)) std::abort();
}
void BM_MacdExtSimpleRun(benchmark::State& s) {
    auto lib = [](Lines& out) {
        trelvan::MacdExt m(12, 0, 26, 0, 9, 0);
        run_lines(m, out);
    };
    stream_pair(s, lib, [](Lines& out) { ref_macdext_simple(closes(), 12, 26, 9, out); });
}
void BM_MacdExtExponentialRun(benchmark::State& s) {
    auto lib = [](Lines& out) {
        trelvan::MacdExt m(12, 1, 26, 1, 9, 0);
        run_lines(m, out);
    };
    stream_pair(s, lib, [](Lines& out) { ref_macdext_exponential(closes(), 12, 26, 9, out); });
}
void BM_MacdFixRun(benchmark::State& s) {
    auto lib = [](Lines& out) {
        trelvan::MacdFix m(9);
        run_lines(m, out);
    };
    stream_pair(s, lib, [](Lines& out) { ref_macd_with(closes(), 12, 26, 9, 0.15, 0.075, out); });
}

REFERENCE_PAIR(BM_MacdStream);
REFERENCE_PAIR(BM_MacdExtSimpleStream);
REFERENCE_PAIR(BM_MacdExtExponentialStream);
REFERENCE_PAIR(BM_MacdFixStream);
REFERENCE_PAIR(BM_MacdExtSimpleRun);
REFERENCE_PAIR(BM_MacdExtExponentialRun);
REFERENCE_PAIR(BM_MacdFixRun);
REFERENCE_PAIR(BM_MacdRun);

}  // namespace
