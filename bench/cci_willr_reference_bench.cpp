// The streaming commodity channel index, Williams' %R and Aroon beside
// minimal reference loops (see reference_pair_support.hpp).
#include "bench/reference_pair_support.hpp"
#include "core/src/indicators/incremental/aroon.hpp"
#include "core/src/indicators/incremental/cci.hpp"
#include "core/src/indicators/incremental/willr.hpp"

namespace {

using namespace trelvan::reference_bench;

// Every benchmark in this file uses this one period, so each library state and its reference loop
// see the same windows over the same bars.
constexpr u64 kPeriod = 14;

// Typical prices in a circular store, a running total, the mean deviation
// summed over the store in storage order every bar.
void ref_cci(const Bars& b, u64 p, Vec& out) {
    // The low and close arrays are read at every index of high, and out must hold at least as many
    // values, so all of them must be as long as high.
    const u64 len = b.high.size();
    const double *hi = b.high.data(), *lo = b.low.data(), *cl = b.close.data();
    double* o = out.data();
    Vec store(p);
    double* ring = store.data();
    const double pf = static_cast<double>(p);
    double total = 0.0;
    u64 w = 0;
    for (u64 t = 0; t < len; ++t) {
        // The sum is grouped as (high + low) + close. Floating-point addition is not associative,
        // so grouping it another way can change the last bits of the typical price.
        const double tp = ((hi[t] + lo[t]) + cl[t]) / 3.0;
        double mean;
        // During warm-up the first p typical prices fill the store in order and add to the total.
        // Bars 0 to p-2 give NaN, and bar p-1 is the first with a full window; with p = 14, bars 0
        // to 12 are NaN and bar 13 gives the first value.
        if (t < p) {
            ring[t] = tp;
            total += tp;
            if (t < p - 1) {
                o[t] = kNaN;
                continue;
            }
            mean = total / pf;
        } else {
            // The new price replaces the oldest one at ring[w], and the total changes by their
            // difference. Because warm-up filled the slots from 0 up, the oldest price is at slot
            // 0 at first: with p = 14, bar 14 overwrites bar 0's slot, bar 15 overwrites bar 1's,
            // and w wraps back to 0 after slot 13.
            total = (tp - ring[w]) + total;
            ring[w] = tp;
            mean = total / pf;
            w = w + 1 == p ? 0 : w + 1;
        }
        double dev = 0.0;
        // The mean deviation is summed again over all p stored prices every bar, in slot order
        // rather than age order, so each bar costs O(p) and the rounding follows the order of the
        // slots.
        for (u64 k = 0; k < p; ++k) dev += std::fabs(ring[k] - mean);
        const double md = dev / pf;
        // If all p typical prices are equal, md is zero and the output is 0 rather than a division
        // by zero.
        o[t] = md > 0.0 ? (tp - mean) / (md * 0.015) : 0.0;
    }
}

// The extremes tracked with their positions, rescanned from the oldest bar
// of the window when the tracked one leaves it.
void ref_willr(const Bars& b, u64 p, Vec& out) {
    const u64 len = b.high.size();
    const double *hi = b.high.data(), *lo = b.low.data(), *cl = b.close.data();
    double* o = out.data();
    // Both extremes start at bar 0 and keep their positions. Bars 0 to p-2 only update them and
    // give NaN.
    double hh = hi[0], ll = lo[0];
    u64 hx = 0, lx = 0;
    o[0] = kNaN;
    for (u64 e = 1; e + 1 < p; ++e) {
        // The comparisons use >= and <=, so an equal value moves the tracked position to the newer
        // bar. The extreme then stays in the window longer and needs fewer rescans.
        if (hi[e] >= hh) hh = hi[e], hx = e;
        if (lo[e] <= ll) ll = lo[e], lx = e;
        o[e] = kNaN;
    }
    for (u64 e = p - 1; e < len; ++e) {
        // f is the oldest bar of the window f..e, which holds p bars; with p = 14 and e = 13, f is
        // 0.
        const u64 f = e + 1 - p;
        // When the tracked high has left the window, the window is scanned again from f to e, at
        // O(p) cost. Otherwise only the newest bar is compared.
        if (hx < f) {
            hh = hi[f], hx = f;
            for (u64 m = f + 1; m <= e; ++m)
                if (hi[m] >= hh) hh = hi[m], hx = m;
        } else if (hi[e] >= hh) {
            hh = hi[e], hx = e;
        }
        if (lx < f) {
            ll = lo[f], lx = f;
            for (u64 m = f + 1; m <= e; ++m)
                if (lo[m] <= ll) ll = lo[m], lx = m;
        } else if (lo[e] <= ll) {
            ll = lo[e], lx = e;
        }
        const double range = hh - ll;
        // The result lies between -100 (close at the low) and 0 (close at the high). A window with
        // zero range gives 0.
        o[e] = range > 0.0 ? (hh - cl[e]) * -100.0 / range : 0.0;
    }
}

// One Aroon side over windows of p + 1 bars: the bars since the extreme.
template <bool Upper>
void ref_aroon_side(const double* v, u64 len, u64 p, double* o) {
    // The lambda picks >= for highs and <= for lows. Ties move the extreme to the newer bar.
    auto reaches = [](double x, double ext) { return Upper ? x >= ext : x <= ext; };
    const double factor = 100.0 / static_cast<double>(p);
    // Each window holds p + 1 bars, so bars 0 to p-1 only track the extreme and give NaN, and bar
    // p is the first output.
    double ext = v[0];
    u64 x = 0;
    o[0] = kNaN;
    for (u64 i = 1; i < p; ++i) {
        if (reaches(v[i], ext)) ext = v[i], x = i;
        o[i] = kNaN;
    }
    if (reaches(v[p], ext)) ext = v[p], x = p;
    // At bar p the window is 0..p, and p minus the bars since the extreme is x itself. With p =
    // 14, an extreme at bar 14 gives 100 and one at bar 0 gives 0.
    o[p] = static_cast<double>(x) * factor;
    for (u64 i = p + 1; i < len; ++i) {
        // f is the oldest bar of the window f..i, which holds p + 1 bars. Rescanning from f
        // happens only when the tracked extreme falls out of it.
        const u64 f = i - p;
        if (x < f) {
            ext = v[f], x = f;
            for (u64 m = f + 1; m <= i; ++m)
                if (reaches(v[m], ext)) ext = v[m], x = m;
        } else if (reaches(v[i], ext)) {
            ext = v[i], x = i;
        }
        // The output is 100 when the extreme is the newest bar and 0 when it is the oldest, in
        // steps of 100/p.
        o[i] = static_cast<double>(p - (i - x)) * factor;
    }
}

// The down line comes from the lows into out.a and the up line from the highs into out.b, the same
// order in which the library lambdas store v.down and v.up.
void ref_aroon(const Bars& b, u64 p, Lines& out) {
    ref_aroon_side<false>(b.low.data(), b.low.size(), p, out.a.data());
    ref_aroon_side<true>(b.high.data(), b.high.size(), p, out.b.data());
}

// Both sides are kept in one loop. Each is scaled by the factor before the subtraction, rather
// than subtracting the positions first, and that decides how the result rounds.
void ref_aroonosc(const Bars& b, u64 p, Vec& out) {
    const u64 len = b.high.size();
    const double *hi = b.high.data(), *lo = b.low.data();
    double* o = out.data();
    const double factor = 100.0 / static_cast<double>(p);
    double hh = hi[0], ll = lo[0];
    u64 hx = 0, lx = 0;
    o[0] = kNaN;
    for (u64 i = 1; i < p; ++i) {
        if (lo[i] <= ll) ll = lo[i], lx = i;
        if (hi[i] >= hh) hh = hi[i], hx = i;
        o[i] = kNaN;
    }
    if (lo[p] <= ll) ll = lo[p], lx = p;
    if (hi[p] >= hh) hh = hi[p], hx = p;
    // Up minus down at the first full window. With p = 14, a high at bar 14 and a low at bar 0
    // give 100.
    o[p] = static_cast<double>(hx) * factor - static_cast<double>(lx) * factor;
    for (u64 i = p + 1; i < len; ++i) {
        const u64 f = i - p;
        if (lx < f) {
            ll = lo[f], lx = f;
            for (u64 m = f + 1; m <= i; ++m)
                if (lo[m] <= ll) ll = lo[m], lx = m;
        } else if (lo[i] <= ll) {
            ll = lo[i], lx = i;
        }
        if (hx < f) {
            hh = hi[f], hx = f;
            for (u64 m = f + 1; m <= i; ++m)
                if (hi[m] >= hh) hh = hi[m], hx = m;
        } else if (hi[i] >= hh) {
            hh = hi[i], hx = i;
        }
        o[i] = static_cast<double>(p - (i - hx)) * factor - static_cast<double>(p - (i - lx)) * factor;
    }
}

void BM_CciStream(benchmark::State& s) {
    auto lib = [](Lines& out) {
        trelvan::Cci st(kPeriod);
        const Bars& b = bars();
        for (std::size_t i = 0; i < kBars; ++i) out.a[i] = st.next(b.high[i], b.low[i], b.close[i]);
    };
    stream_pair(s, lib, [](Lines& out) { ref_cci(bars(), kPeriod, out.a); });
}

void BM_CciRun(benchmark::State& s) {
    auto lib = [](Lines& out) {
        trelvan::Cci st(kPeriod);
        const Bars& b = bars();
        // next_run fills all kBars outputs in one call. A false return ends the process, so no run
        // without output is ever compared with the reference.
        if (!st.next_run(b.high.data(), b.low.data(), b.close.data(), out.a.data(), kBars)) std::abort();
    };
    stream_pair(s, lib, [](Lines& out) { ref_cci(bars(), kPeriod, out.a); });
}

void BM_WillrStream(benchmark::State& s) {
    auto lib = [](Lines& out) {
        trelvan::Willr st(kPeriod);
        const Bars& b = bars();
        for (std::size_t i = 0; i < kBars; ++i) out.a[i] = st.next(b.high[i], b.low[i], b.close[i]);
    };
    stream_pair(s, lib, [](Lines& out) { ref_willr(bars(), kPeriod, out.a); });
}
void BM_WillrRun(benchmark::State& s) {
    auto lib = [](Lines& out) {
        trelvan::Willr st(kPeriod);
        const Bars& b = bars();
        if (!st.next_run(b.high.data(), b.low.data(), b.close.data(), out.a.data(), kBars)) std::abort();
    };
    stream_pair(s, lib, [](Lines& out) { ref_willr(bars(), kPeriod, out.a); });
}

void BM_AroonStream(benchmark::State& s) {
    auto lib = [](Lines& out) {
        trelvan::Aroon st(kPeriod);
        const Bars& b = bars();
        for (std::size_t i = 0; i < kBars; ++i) {
            // Each step returns both Aroon lines at once.
            const trelvan::AroonValues v = st.next(b.high[i], b.low[i]);
            out.a[i] = v.down;
            out.b[i] = v.up;
        }
    };
    stream_pair(s, lib, [](Lines& out) { ref_aroon(bars(), kPeriod, out); });
}

void BM_AroonRun(benchmark::State& s) {
    auto lib = [](Lines& out) {
        trelvan::Aroon st(kPeriod);
        const Bars& b = bars();
        if (!st.next_run(b.high.data(), b.low.data(), out.a.data(), out.b.data(), kBars)) std::abort();
    };
    stream_pair(s, lib, [](Lines& out) { ref_aroon(bars(), kPeriod, out); });
}

void BM_AroonoscStream(benchmark::State& s) {
    auto lib = [](Lines& out) {
        trelvan::Aroonosc st(kPeriod);
        const Bars& b = bars();
        for (std::size_t i = 0; i < kBars; ++i) out.a[i] = st.next(b.high[i], b.low[i]);
    };
    stream_pair(s, lib, [](Lines& out) { ref_aroonosc(bars(), kPeriod, out.a); });
}

void BM_AroonoscRun(benchmark::State& s) {
    auto lib = [](Lines& out) {
        trelvan::Aroonosc st(kPeriod);
        const Bars& b = bars();
        if (!st.next_run(b.high.data(), b.low.data(), out.a.data(), kBars)) std::abort();
    };
    stream_pair(s, lib, [](Lines& out) { ref_aroonosc(bars(), kPeriod, out.a); });
}

// Each indicator is registered twice, as the per-bar next loop and as the whole-array next_run.
// Both forms of an indicator are set against the same reference loop.
REFERENCE_PAIR(BM_CciStream);
REFERENCE_PAIR(BM_CciRun);
REFERENCE_PAIR(BM_WillrStream);
REFERENCE_PAIR(BM_WillrRun);
REFERENCE_PAIR(BM_AroonStream);
REFERENCE_PAIR(BM_AroonRun);
REFERENCE_PAIR(BM_AroonoscStream);
REFERENCE_PAIR(BM_AroonoscRun);

}  // namespace
