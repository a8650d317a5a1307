#include "core/src/indicators/incremental/volume.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/src/indicators/incremental/block_runs.hpp"
#include "core/src/utils/change_count.hpp"
#include "core/src/utils/nan_scan.hpp"

namespace trelvan {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}

Adosc::Adosc(std::uint64_t f, std::uint64_t s) : fast_stage(f), slow_stage(s), fast(f), slow(s) {}

namespace {
// The oscillator of the two averages.
TRELVAN_INLINE double adosc_of(double f, double s) {
    if (std::isnan(f) || std::isnan(s)) return kNaN;
    return f - s;
}
}  // namespace

double Adosc::next(double high, double low, double close, double volume) {
    ad = ad_step(ad, high, low, close, volume);
    const double f = fast_stage.next(ad);
    const double s = slow_stage.next(ad);
    return adosc_of(f, s);
}

namespace {
// The block step: rows through next until both averages are seeded, then
// the line and both averages in locals. A NaN line value (an infinite input
// leaves the line NaN for good) is not taken by the averages, as in next.
TRELVAN_INLINE bool adosc_run(Adosc& st, const double* high, const double* low, const double* close,
                              const double* volume, double* out, std::uint64_t n) {
    if (has_nan_in(n, high, low, close, volume)) return false;
    std::uint64_t i = 0;
    for (; i < n && !(st.fast_stage.seeded() && st.slow_stage.seeded()); ++i) {
        out[i] = st.next(high[i], low[i], close[i], volume[i]);
    }
    if (i == n) return true;
    double a = st.ad;
    EmaStageSteady fast = steady_form(st.fast_stage, nullptr);
    EmaStageSteady slow = steady_form(st.slow_stage, nullptr);
    std::uint64_t taken = 0;
    for (; i < n; ++i) {
        a = ad_step(a, high[i], low[i], close[i], volume[i]);
        if (a != a) {
            out[i] = kNaN;
            continue;
        }
        const double f = fast.look<true>(i, a);
        fast.take();
        const double s = slow.look<true>(i, a);
        slow.take();
        ++taken;
        out[i] = adosc_of(f, s);
    }
    st.ad = a;
    fast.finish(taken);
    slow.finish(taken);
    return true;
}
}  // namespace

TRELVAN_FMA_TARGET bool Adosc::next_run_fused(const double* high, const double* low, const double* close,
                                              const double* volume, double* out, std::uint64_t n) {
    return adosc_run(*this, high, low, close, volume, out, n);
}

bool Adosc::next_run_plain(const double* high, const double* low, const double* close, const double* volume,
                           double* out, std::uint64_t n) {
    return adosc_run(*this, high, low, close, volume, out, n);
}

Mfi::Mfi(std::uint64_t p) : pos_flows(p), neg_flows(p), period(p) {}

namespace {

// A bar's money flow, volume x typical price, as positive flow when the
// typical price rose above `prev`, as negative flow when it fell below
// (both 0 when equal or NaN), and whether each is not 0 (1 or 0; a NaN is
// not 0).
struct MoneyFlow {
    double pos;
    double neg;
    std::uint64_t pos_nonzero;
    std::uint64_t neg_nonzero;
};
TRELVAN_INLINE double typical_price(double high, double low, double close) { return (high + low + close) / 3.0; }
// 1 when v is not 0 (a NaN is not), else 0: the bits without the sign.
TRELVAN_INLINE std::uint64_t nonzero(double v) {
    return (std::bit_cast<std::uint64_t>(v) << 1) != 0 ? 1 : 0;
}
// The flows by masks, not branches, since on a walk which side a move takes
// cannot be predicted: a flow not taken has all bits clear (0.0).
TRELVAN_INLINE MoneyFlow money_flow(double tp, double prev, double volume) {
    const double mf = volume * tp;
#if defined(__SSE2__)
    const __m128d m = _mm_set_sd(mf);
    const __m128d up = _mm_cmpgt_sd(_mm_set_sd(tp), _mm_set_sd(prev));
    const __m128d down = _mm_cmplt_sd(_mm_set_sd(tp), _mm_set_sd(prev));
    const double pos = _mm_cvtsd_f64(_mm_and_pd(up, m));
    const double neg = _mm_cvtsd_f64(_mm_and_pd(down, m));
#else
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(mf);
    const double pos = std::bit_cast<double>(bits & (std::uint64_t{0} - (tp > prev ? 1 : 0)));
    const double neg = std::bit_cast<double>(bits & (std::uint64_t{0} - (tp < prev ? 1 : 0)));
#endif
    return {pos, neg, nonzero(pos), nonzero(neg)};
}

// The index of a full window from its flow sums and its counts of flows that
// are not 0. A window without a non-zero flow has the sum 0 exactly,
// whatever residue a finite running sum carries; a sum that is not finite (a
// NaN or an infinity entered it) keeps its arithmetic.
TRELVAN_INLINE double mfi_of(double pos_sum, double neg_sum, std::uint64_t pos_nonzero, std::uint64_t neg_nonzero) {
    if (neg_nonzero == 0 && finite_sums(neg_sum)) return 100.0;
    const double pos_total = pos_nonzero == 0 && finite_sums(pos_sum) ? 0.0 : pos_sum;
    if (neg_sum > 0.0) return 100.0 - 100.0 / (pos_total / neg_sum + 1.0);
    return 100.0;
}

}  // namespace

double Mfi::next(double high, double low, double close, double volume) {
    if (period < 2) return kNaN;
    const double tp = typical_price(high, low, close);
    if (!prev_tp) {
        prev_tp = tp;
        return kNaN;
    }
    const MoneyFlow f = money_flow(tp, *prev_tp, volume);
    prev_tp = tp;
    ++count;
    if (pos_flows.len() == period) {
        const double old_pos = *pos_flows.pop();
        const double old_neg = *neg_flows.pop();
        pos_sum -= old_pos;
        neg_sum -= old_neg;
        pos_nonzero -= nonzero(old_pos);
        neg_nonzero -= nonzero(old_neg);
    }
    pos_flows.push(f.pos);
    neg_flows.push(f.neg);
    pos_sum = add_to_sum(pos_sum, f.pos);
    neg_sum = add_to_sum(neg_sum, f.neg);
    pos_nonzero += f.pos_nonzero;
    neg_nonzero += f.neg_nonzero;
    if (count < period) return kNaN;
    return mfi_of(pos_sum, neg_sum, pos_nonzero, neg_nonzero);
}

// Rows through next until `period` flows are held (every row, for periods
// below 2, which change nothing); then the rows in chunks, with the typical
// price, the sums and the counts in locals: row j of a chunk drops the
// window's flows j (held before the chunk) for j below the period, else the
// chunk's own flows j - period, and the chunk's flows then slide into the
// windows. A NaN among the inputs, found by a scan of each chunk after its
// rows (while they are in the cache), puts back the state kept before the
// block (or, where that copy would cost more than a scan, the block is
// scanned first).
bool Mfi::next_run(const double* high, const double* low, const double* close, const double* volume, double* out,
                   std::uint64_t n) {
    BlockRefusal<Mfi, 4> refusal(*this, {high, low, close, volume}, n);
    if (!refusal.prepare(pos_flows.slot_count() + neg_flows.slot_count())) return false;
    const bool scan = !refusal.scanned;  // a block scanned already holds no NaN
    bool nan = false;
    std::uint64_t i = 0;
    for (; i < n && !(period >= 2 && prev_tp && pos_flows.len() == period); ++i) {
        if (scan) nan |= has_nan_in(1, high + i, low + i, close + i, volume + i);
        out[i] = next(high[i], low[i], close[i], volume[i]);
    }
    if (i < n) {
        const std::uint64_t p = period;
        double prev = *prev_tp;
        double ps = pos_sum;
        double ns = neg_sum;
        std::uint64_t pnz = pos_nonzero;
        std::uint64_t nnz = neg_nonzero;
        count += n - i;
        double pos_new[kStageChunk];
        double neg_new[kStageChunk];
        while (i < n) {
            const std::uint64_t c = n - i < kStageChunk ? n - i : kStageChunk;
            const double* h = high + i;
            const double* l = low + i;
            const double* cl = close + i;
            const double* v = volume + i;
            double* o = out + i;
            // The chunk's rows. A sum keeps its own NaN when a NaN flow joins
            // it (`add_to_sum`, as in next). That choice matters only while
            // a sum carries a NaN from before the block: the block's inputs
            // hold no NaN, so every NaN that arises in it (0 x infinity,
            // infinity - infinity) is the processor's one default NaN, and
            // a sum that is not NaN at the chunk's start holds no older flow
            // that is (a NaN flow makes its sum NaN for good). Such a chunk
            // adds plainly, whichever operand the compiler puts first.
            const auto rows = [&](auto keeps_sum_nan) TRELVAN_INLINE_LAMBDA {
                const auto row = [&](std::uint64_t j, double old_pos, double old_neg) TRELVAN_INLINE_LAMBDA {
                    const double tp = typical_price(h[j], l[j], cl[j]);
                    const MoneyFlow f = money_flow(tp, prev, v[j]);
                    prev = tp;
                    pos_new[j] = f.pos;
                    neg_new[j] = f.neg;
                    ps -= old_pos;
                    ns -= old_neg;
                    pnz -= nonzero(old_pos);
                    nnz -= nonzero(old_neg);
                    if constexpr (decltype(keeps_sum_nan)::value) {
                        ps = add_to_sum(ps, f.pos);
                        ns = add_to_sum(ns, f.neg);
                    } else {
                        ps += f.pos;
                        ns += f.neg;
                    }
                    pnz += f.pos_nonzero;
                    nnz += f.neg_nonzero;
                    o[j] = mfi_of(ps, ns, pnz, nnz);
                };
                const std::uint64_t near = c < p ? c : p;
                std::uint64_t j = 0;
                for (; j < near; ++j) row(j, pos_flows.at(j), neg_flows.at(j));
                for (; j < c; ++j) row(j, pos_new[j - p], neg_new[j - p]);
            };
            if (ps != ps || ns != ns) {
                rows(std::true_type{});
            } else {
                rows(std::false_type{});
            }
            // The chunk's inputs are still in the cache.
            if (scan) nan |= has_nan_in(c, h, l, cl, v);
            slide_window(pos_flows, pos_new, c, c);
            slide_window(neg_flows, neg_new, c, c);
            i += c;
        }
        prev_tp = prev;
        pos_sum = ps;
        neg_sum = ns;
        pos_nonzero = pnz;
        neg_nonzero = nnz;
    }
    if (nan) {
        refusal.restore();
        return false;
    }
    return true;
}

Vfi::Vfi(std::uint64_t p, double c, double vc, std::uint64_t smoothing_period)
    : smoother(smoothing_period), inter_std(30), volume_sma(p), vcp_window(p), period(p), coef(c), vcoef(vc) {}

double Vfi::next(double high, double low, double close, double volume) {
    const double tp = (high + low + close) / 3.0;
    const double inter = (tp > 0.0 && prev_tp && *prev_tp > 0.0) ? std::log(tp) - std::log(*prev_tp) : 0.0;
    const double s = inter_std.next(inter);
    const double cutoff = close * (s * coef);
    double v;
    if (vave == 0.0) {
        v = volume_sma.next(volume);
    } else {
        v = vave;
    }
    vave = volume_sma.next(volume);
    const double vmax = v * vcoef;
    const double vc = std::fmin(volume, vmax);
    const double mf = prev_tp ? tp - *prev_tp : 0.0;
    double vcp = 0.0;
    if (mf > cutoff) {
        vcp = vc;
    } else if (mf < -cutoff) {
        vcp = -vc;
    }
    vcp_window.push(vcp);
    vcp_sum += vcp;
    if (vcp_window.len() > period) vcp_sum -= *vcp_window.pop();
    const double raw = v != 0.0 ? vcp_sum / v : 0.0;
    prev_tp = tp;
    return smoother.next(raw);
}

Vpn::Vpn(std::uint64_t p, std::uint64_t smooth_period)
    : atr_state(p), up_sma(p), down_sma(p), volume_sma(p), period(p), smoother(smooth_period) {}

double Vpn::next(double high, double low, double close, double volume) {
    const double a = atr_state.next(high, low, close);
    const double tp = (high + low + close) / 3.0;
    double up = 0.0;
    double down = 0.0;
    if (prev_tp) {
        const double d = tp - *prev_tp;
        const double t = a * 0.1;
        if (d > t) up = volume;
        if (d < -t) down = volume;
    }
    prev_tp = tp;
    const double mu = up_sma.next(up);
    const double md = down_sma.next(down);
    const double mv = volume_sma.next(volume);
    const double divisor = (mv > 0.0 || std::isnan(mv)) ? mv : 1.0;
    const double raw = (mu - md) / divisor * 100.0;
    return smoother.next(raw);
}

}  // namespace trelvan
