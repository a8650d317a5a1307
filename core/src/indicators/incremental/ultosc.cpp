#include "core/src/indicators/incremental/ultosc.hpp"

#include <cmath>
#include <limits>

#include "core/src/utils/nan_extremes.hpp"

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
    double true_high = fmax_inline(high, *prev_close);
    double true_low = fmin_inline(low, *prev_close);
    double bp = close - true_low;
    double tr = true_high - true_low;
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
        bp_sum1 += bp - bp_list.at(j - timeperiod1);
        tr_sum1 += tr - tr_list.at(j - timeperiod1);
        bp_sum2 += bp - bp_list.at(j - timeperiod2);
        tr_sum2 += tr - tr_list.at(j - timeperiod2);
        bp_sum3 += bp - bp_list.at(j - timeperiod3);
        tr_sum3 += tr - tr_list.at(j - timeperiod3);
        tr_nonzero1 = tr_nonzero1 + nonzero(tr) - nonzero(tr_list.at(j - timeperiod1));
        tr_nonzero2 = tr_nonzero2 + nonzero(tr) - nonzero(tr_list.at(j - timeperiod2));
        tr_nonzero3 = tr_nonzero3 + nonzero(tr) - nonzero(tr_list.at(j - timeperiod3));
    }
    // The next bar reads back at most `longest` entries from j + 1.
    bp_list.drop_before(j + 1 - longest);
    tr_list.drop_before(j + 1 - longest);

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

}  // namespace trelvan
