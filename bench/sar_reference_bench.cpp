// The streaming parabolic SAR beside a minimal reference loop (see
// reference_pair_support.hpp).
#include "bench/reference_pair_support.hpp"
#include "core/src/indicators/incremental/sar.hpp"

namespace {

using namespace trelvan::reference_bench;

// Output 0 is NaN, and at least two bars are read. The direction starts long unless the fall in
// low is positive and larger than the rise in high. For example, high going 10→11 and low going
// 9→8.5 gives up 1 and down 0.5, so the loop starts long with sar 9 and ep 11. The previous bar
// starts as bar 1, so bar 1 is clamped against itself.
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
            // When a long run's low touches the sar, the run reverses. The output is s, the
            // largest of ep, the previous high and this high. The new short sar starts from s,
            // moves toward this low with the acceleration reset, and may not fall below either
            // high.
            if (low <= sar) {
                const double s = nan_passing_max(nan_passing_max(ep, p_high), high);
                is_long = false;
                af = acc;
                ep = low;
                // Kept as (low − s) × af + s, the operation order the comparison needs, because
                // results must match bit for bit.
                sar = (low - s) * af + s;
                sar = nan_passing_max(nan_passing_max(sar, p_high), high);
                o[i] = s;
            } else {
                // Without a reversal, the sar is output before it advances. Each new extreme adds
                // acc to af, up to maximum. With 0.02 and 0.2, af goes 0.04, 0.06 and so on,
                // reaching 0.2 after nine new highs.
                o[i] = sar;
                if (high > ep) {
                    ep = high;
                    af = nan_passing_min(af + acc, maximum);
                }
                sar = (ep - sar) * af + sar;
                // A long sar may not rise above the previous or the current low.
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
        // These are updated after the bar, so the next bar clamps against this one.
        p_low = low;
        p_high = high;
    }
}

// The extended SAR's settings: start value, offset on reverse, then initial,
// step and maximum acceleration of long runs and of short runs.
struct ExtSettings {
    double start, offset, init_long, step_long, max_long, init_short, step_short, max_short;
};
// Start 0 makes ref_sarext choose its direction from the first two bars, as ref_sar does. Short
// runs begin and end with a higher acceleration than long runs.
constexpr ExtSettings kExt{0.0, 0.01, 0.02, 0.02, 0.2, 0.03, 0.02, 0.25};

void ref_sarext(const Vec& hi, const Vec& lo, const ExtSettings& c, Vec& out) {
    const u64 len = hi.size();
    double* o = out.data();
    o[0] = kNaN;
    bool is_long;
    double sar, ep;
    // A nonzero start sets the direction by its sign, and its absolute value becomes the first
    // sar.
    if (c.start == 0.0) {
        const double up = hi[1] - hi[0];
        const double down = lo[0] - lo[1];
        is_long = !(down > up && down > 0.0);
        sar = is_long ? lo[0] : hi[0];
        ep = is_long ? hi[1] : lo[1];
    } else if (c.start > 0.0) {
        is_long = true;
        sar = c.start;
        ep = hi[1];
    } else {
        is_long = false;
        sar = std::fabs(c.start);
        ep = lo[1];
    }
    double af_long = c.init_long, af_short = c.init_short;
    double p_low = lo[1], p_high = hi[1];
    for (u64 i = 1; i < len; ++i) {
        const double high = hi[i], low = lo[i];
        if (is_long) {
            if (low <= sar) {
                double s = nan_passing_max(nan_passing_max(ep, p_high), high);
                // The offset moves the reversal point away from price. With s = 100 and offset
                // 0.01, a reversal to short gives 101, and a reversal to long gives 99.
                if (c.offset != 0.0) s = s * c.offset + s;
                is_long = false;
                af_short = c.init_short;
                ep = low;
                sar = (low - s) * af_short + s;
                sar = nan_passing_max(nan_passing_max(sar, p_high), high);
                // Short-side outputs are negative: −s on turning short, −sar while short.
                // Long-side outputs stay positive, so the sign tells the direction.
                o[i] = -s;
            } else {
                o[i] = sar;
                if (high > ep) {
                    ep = high;
                    // Each direction keeps its own af, reset only when a run of that direction
                    // begins.
                    af_long = nan_passing_min(af_long + c.step_long, c.max_long);
                }
                sar = (ep - sar) * af_long + sar;
                sar = nan_passing_min(nan_passing_min(sar, p_low), low);
            }
        } else {
            if (high >= sar) {
                double s = nan_passing_min(nan_passing_min(ep, p_low), low);
                if (c.offset != 0.0) s = s - s * c.offset;
                is_long = true;
                af_long = c.init_long;
                ep = high;
                sar = (high - s) * af_long + s;
                sar = nan_passing_min(nan_passing_min(sar, p_low), low);
                o[i] = s;
            } else {
                o[i] = -sar;
                if (low < ep) {
                    ep = low;
                    af_short = nan_passing_min(af_short + c.step_short, c.max_short);
                }
                sar = (ep - sar) * af_short + sar;
                sar = nan_passing_max(nan_passing_max(sar, p_high), high);
            }
        }
        p_low = low;
        p_high = high;
    }
}

// Fields pass in the struct's declared order.
trelvan::SarExt make_sarext(const ExtSettings& c) {
    return trelvan::SarExt(c.start, c.offset, c.init_long, c.step_long, c.max_long, c.init_short, c.step_short,
                           c.max_short);
}

void BM_SarStream(benchmark::State& s) {
    auto lib = [](Lines& out) {
        trelvan::Sar st(0.02, 0.2);
        const Bars& b = bars();
        for (std::size_t i = 0; i < kBars; ++i) out.a[i] = st.next(b.high[i], b.low[i]);
    };
    // Only line a is written. Lines b and c keep their first values on both sides, so they compare
    // equal.
    stream_pair(s, lib, [](Lines& out) { ref_sar(bars().high, bars().low, 0.02, 0.2, out.a); });
}
// The block step over the whole series.
void BM_SarRun(benchmark::State& s) {
    auto lib = [](Lines& out) {
        trelvan::Sar st(0.02, 0.2);
        // A false return ends the process instead of timing and comparing a line that was not
        // filled.
        if (!st.next_run(bars().high.data(), bars().low.data(), out.a.data(), kBars)) std::abort();
    };
    stream_pair(s, lib, [](Lines& out) { ref_sar(bars().high, bars().low, 0.02, 0.2, out.a); });
}

void BM_SarExtStream(benchmark::State& s) {
    auto lib = [](Lines& out) {
        trelvan::SarExt st = make_sarext(kExt);
        const Bars& b = bars();
        for (std::size_t i = 0; i < kBars; ++i) out.a[i] = st.next(b.high[i], b.low[i]);
    };
    stream_pair(s, lib, [](Lines& out) { ref_sarext(bars().high, bars().low, kExt, out.a); });
}
void BM_SarExtRun(benchmark::State& s) {
    auto lib = [](Lines& out) {
        trelvan::SarExt st = make_sarext(kExt);
        if (!st.next_run(bars().high.data(), bars().low.data(), out.a.data(), kBars)) std::abort();
    };
    stream_pair(s, lib, [](Lines& out) { ref_sarext(bars().high, bars().low, kExt, out.a); });
}

// Each of the four registrations gets a library run and a reference run.
REFERENCE_PAIR(BM_SarStream);
REFERENCE_PAIR(BM_SarRun);
REFERENCE_PAIR(BM_SarExtStream);
REFERENCE_PAIR(BM_SarExtRun);

}  // namespace
