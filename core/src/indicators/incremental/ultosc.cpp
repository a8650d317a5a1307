#include "core/src/indicators/incremental/ultosc.hpp"

#include <cmath>
#include <limits>

#include "core/src/utils/fma_dispatch.hpp"
#include "core/src/utils/nan_extremes.hpp"
#include "core/src/utils/nan_scan.hpp"

namespace trelvan {

namespace {
// Sum of the entries at positions j - n + 1 .. j, oldest first, from -0.0.
double tail_sum(const TailList& list, std::uint64_t j, std::uint64_t n) {
    double s = -0.0;
    if (n == 0) return s;
    for (std::uint64_t m = j - n + 1; m <= j; ++m) s += list.at(m);
    return s;
}

std::uint64_t nonzero(double v) { return v != 0.0 ? 1 : 0; }

// Entries at positions j - n + 1 .. j that are not 0.
std::uint64_t tail_nonzero(const TailList& list, std::uint64_t j, std::uint64_t n) {
    std::uint64_t c = 0;
    if (n == 0) return c;
    for (std::uint64_t m = j - n + 1; m <= j; ++m) c += nonzero(list.at(m));
    return c;
}

// Buying pressure and true range of a bar after the close `prev`.
TRELVAN_INLINE void pressure(double high, double low, double close, double prev, double& bp, double& tr) {
    double true_high = fmax_inline(high, prev);
    double true_low = fmin_inline(low, prev);
    bp = close - true_low;
    tr = true_high - true_low;
}

// The running part of the state once primed: the six window sums and the
// counts of non-zero true ranges. The per-bar step and the block step both
// move it with `slide` and read the oscillator with `value`; the block step
// holds it in a local.
struct Windows {
    double bp_sum1, tr_sum1;
    double bp_sum2, tr_sum2;
    double bp_sum3, tr_sum3;
    std::uint64_t tr_nonzero1, tr_nonzero2, tr_nonzero3;

    static Windows of(const Ultosc& u) {
        return {u.bp_sum1, u.tr_sum1,     u.bp_sum2,     u.tr_sum2,    u.bp_sum3,
                u.tr_sum3, u.tr_nonzero1, u.tr_nonzero2, u.tr_nonzero3};
    }
    void store(Ultosc& u) const {
        u.bp_sum1 = bp_sum1;
        u.tr_sum1 = tr_sum1;
        u.bp_sum2 = bp_sum2;
        u.tr_sum2 = tr_sum2;
        u.bp_sum3 = bp_sum3;
        u.tr_sum3 = tr_sum3;
        u.tr_nonzero1 = tr_nonzero1;
        u.tr_nonzero2 = tr_nonzero2;
        u.tr_nonzero3 = tr_nonzero3;
    }
    // The entries bp and tr join every window; the entries bp_out_k and
    // tr_out_k (the ones period k back) leave window k.
    TRELVAN_INLINE void slide(double bp, double tr, double bp_out1, double tr_out1, double bp_out2, double tr_out2,
                              double bp_out3, double tr_out3) {
        bp_sum1 += bp - bp_out1;
        tr_sum1 += tr - tr_out1;
        bp_sum2 += bp - bp_out2;
        tr_sum2 += tr - tr_out2;
        bp_sum3 += bp - bp_out3;
        tr_sum3 += tr - tr_out3;
        tr_nonzero1 = tr_nonzero1 + nonzero(tr) - nonzero(tr_out1);
        tr_nonzero2 = tr_nonzero2 + nonzero(tr) - nonzero(tr_out2);
        tr_nonzero3 = tr_nonzero3 + nonzero(tr) - nonzero(tr_out3);
    }
    // The oscillator of the windows (defined after Ultosc::next).
    double value() const;
};
}  // namespace

Ultosc::Ultosc(std::uint64_t p1, std::uint64_t p2, std::uint64_t p3)
    : timeperiod1(p1), timeperiod2(p2), timeperiod3(p3) {
    longest = p1;
    if (p2 > longest) longest = p2;
    if (p3 > longest) longest = p3;
    bp_list.push(0.0);
    tr_list.push(0.0);
}

double Ultosc::next(double high, double low, double close) {
    if (!prev_close) {
        prev_close = close;
        return std::numeric_limits<double>::quiet_NaN();
    }
    double bp;
    double tr;
    pressure(high, low, close, *prev_close, bp, tr);
    std::uint64_t j = bp_list.size();
    bp_list.push(bp);
    tr_list.push(tr);
    prev_close = close;
    if (j < longest) return std::numeric_limits<double>::quiet_NaN();

    if (!primed) {
        bp_sum1 = tail_sum(bp_list, j, timeperiod1);
        tr_sum1 = tail_sum(tr_list, j, timeperiod1);
        bp_sum2 = tail_sum(bp_list, j, timeperiod2);
        tr_sum2 = tail_sum(tr_list, j, timeperiod2);
        bp_sum3 = tail_sum(bp_list, j, timeperiod3);
        tr_sum3 = tail_sum(tr_list, j, timeperiod3);
        tr_nonzero1 = tail_nonzero(tr_list, j, timeperiod1);
        tr_nonzero2 = tail_nonzero(tr_list, j, timeperiod2);
        tr_nonzero3 = tail_nonzero(tr_list, j, timeperiod3);
        primed = true;
    } else {
        Windows w = Windows::of(*this);
        w.slide(bp, tr, bp_list.at(j - timeperiod1), tr_list.at(j - timeperiod1), bp_list.at(j - timeperiod2),
                tr_list.at(j - timeperiod2), bp_list.at(j - timeperiod3), tr_list.at(j - timeperiod3));
        w.store(*this);
    }
    // The next bar reads back at most `longest` entries from j + 1.
    bp_list.drop_before(j + 1 - longest);
    tr_list.drop_before(j + 1 - longest);
    return Windows::of(*this).value();
}

namespace {
TRELVAN_INLINE double Windows::value() const {
    // A period whose true ranges are all 0 has the range sum 0 exactly,
    // whatever residue a finite running sum carries.
    const bool flat1 = tr_nonzero1 == 0 && std::isfinite(tr_sum1);
    const bool flat2 = tr_nonzero2 == 0 && std::isfinite(tr_sum2);
    const bool flat3 = tr_nonzero3 == 0 && std::isfinite(tr_sum3);
    double a1 = !flat1 && tr_sum1 > 0.0 ? bp_sum1 / tr_sum1 * 4.0 : 0.0;
    double a2 = !flat2 && tr_sum2 > 0.0 ? bp_sum2 / tr_sum2 * 2.0 : 0.0;
    double a3 = !flat3 && tr_sum3 > 0.0 ? bp_sum3 / tr_sum3 : 0.0;
    return ((a2 + a1) + a3) * 100.0 / 7.0;
}
}  // namespace

bool Ultosc::next_run(const double* high, const double* low, const double* close, double* out, std::uint64_t n) {
    if (has_nan_in(n, high, low, close)) return false;
    // Until the sums are primed, bar by bar.
    std::uint64_t i = 0;
    for (; i < n && !primed; ++i) out[i] = next(high[i], low[i], close[i]);
    if (i == n) return true;
    // Every later bar slides the windows: the block's entries join both
    // lists at positions j0 .. j0 + m - 1, and bar j reads back to j - longest
    // (j0 > longest: the sums were primed on an earlier bar). With every
    // period 0 a bar reads only its own entry, written before it is read.
    const std::uint64_t m = n - i;
    const std::uint64_t j0 = bp_list.size();
    if (longest != 0) {
        (void)bp_list.at(j0 - longest);  // held (checked); the rest up to j0 - 1 too
        (void)tr_list.at(j0 - longest);
    }
    bp_list.items.resize(bp_list.items.size() + m);
    tr_list.items.resize(tr_list.items.size() + m);
    double* const bp = bp_list.items.data() + (j0 - bp_list.base);
    double* const tr = tr_list.items.data() + (j0 - tr_list.base);
    const double* const bp1 = bp - timeperiod1;
    const double* const tr1 = tr - timeperiod1;
    const double* const bp2 = bp - timeperiod2;
    const double* const tr2 = tr - timeperiod2;
    const double* const bp3 = bp - timeperiod3;
    const double* const tr3 = tr - timeperiod3;
    const double* const h = high + i;
    const double* const l = low + i;
    const double* const c = close + i;
    double* const o = out + i;
    Windows w = Windows::of(*this);
    double prev = *prev_close;
    for (std::uint64_t k = 0; k < m; ++k) {
        double b;
        double t;
        pressure(h[k], l[k], c[k], prev, b, t);
        prev = c[k];
        bp[k] = b;
        tr[k] = t;
        w.slide(b, t, bp1[k], tr1[k], bp2[k], tr2[k], bp3[k], tr3[k]);
        o[k] = w.value();
    }
    w.store(*this);
    prev_close = prev;
    bp_list.drop_before(j0 + m - longest);
    tr_list.drop_before(j0 + m - longest);
    return true;
}

}  // namespace trelvan
