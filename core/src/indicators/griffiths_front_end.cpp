/*
 * Turns raw input into a normalised signal and adapts a linear predictor on it. step chains the
 * high-pass into the super smoother, divides by a slowly decaying peak and keeps the newest
 * `length` values. It then moves each coefficient by the prediction error. power evaluates the
 * predictor's response at one period with fresh trigonometry. prepare_table and table_powers cache
 * the cosines and sines once and evaluate four periods per pass; they are meant to run after step
 * has filled the coefficients.
 */
#include "core/src/indicators/griffiths_front_end.hpp"

#include <cmath>

#include "core/src/indicators/fourier_transform.hpp"
#include "core/src/utils/sizes.hpp"

namespace trelvan {

namespace {
// Angle in radians of lag k for a cycle of p bars, e.g. k 5 and p 20 give pi / 2.
double griffiths_angle(std::uint64_t k, std::uint64_t p) {
    return kTwoPi * static_cast<double>(k) / static_cast<double>(p);
}
}  // namespace

// mu = 1 / length is the step size of the coefficient update; hp takes upper_bound and lp takes
// lower_bound as periods.
GriffithsFrontEnd::GriffithsFrontEnd(std::uint64_t lower_bound, std::uint64_t upper_bound, std::uint64_t length_)
    : window(size_sum(length_, 1)),
      length(list_len(length_)),
      mu(1.0 / static_cast<double>(length_)),
      hp(upper_bound),
      lp(lower_bound) {}

bool GriffithsFrontEnd::step(double x) {
    const double v = lp.next(hp.next(x));
    // Unless |v| exceeds it, the peak shrinks by 0.9% per bar, so old swings fade from the
    // normalisation.
    peak = std::fmax(std::fabs(v), 0.991 * peak);  // a NaN |v| is passed over
    const double signal = peak != 0.0 ? v / peak : 0.0;
    window.push_front(signal);
    // Once full, the window stays at exactly length values by dropping the oldest.
    if (window.len() > length) window.pop_back();
    if (window.len() < length) return false;

    const std::uint64_t n = length;
    if (coef.size() != n + 1) coef.assign(static_cast<std::size_t>(n + 1), 0.0);
    double xbar = 0.0;
    // xbar estimates the newest value from older ones: coef[j] weights the value j bars back. At j
    // = n, xx(0) is 0, so coef[n] adds nothing here.
    for (std::uint64_t j = 1; j <= n; ++j) xbar += coef[static_cast<std::size_t>(j)] * xx(n - j);
    const double newest = xx(n);
    for (std::uint64_t k = 1; k <= n; ++k) {
        double& c = coef[static_cast<std::size_t>(k)];
        // Each weight moves by mu times the error times its own input, all using the xbar computed
        // before any weight changed.
        c += mu * (newest - xbar) * xx(n - k);
    }
    return true;
}

void GriffithsFrontEnd::prepare_table(std::uint64_t first, std::uint64_t last) {
    // Runs once per instance: later calls, even with other bounds, keep the first outcome.
    if (table_checked) return;
    table_checked = true;
    const std::uint64_t n = length;
    const std::uint64_t span = last - first;  // periods - 1, no wrap for first <= last
    // The cosine and sine tables share kSpectralTableBytes, so each gets half of it.
    const std::uint64_t per_table = kSpectralTableBytes / (2 * sizeof(double));
    // Dividing per_table by n, instead of multiplying span by n, keeps the size test from
    // overflowing; a length of 0 gets no table.
    if (n == 0 || span >= per_table / n) return;
    const std::uint64_t rows = span + 1;
    // Rows are padded to a multiple of 4 for the four-column pass in table_powers, e.g. 39 periods
    // give a stride of 40; the padding stays 0.
    const std::uint64_t stride = (rows + 3) / 4 * 4;
    // The size is checked again because rounding up can push it past the budget.
    if (stride * n > per_table) return;
    cos_table.assign(static_cast<std::size_t>(stride * n), 0.0);
    sin_table.assign(static_cast<std::size_t>(stride * n), 0.0);
    for (std::uint64_t k = 1; k <= n; ++k) {
        for (std::uint64_t r = 0; r < rows; ++r) {
            const double a = griffiths_angle(k, first + r);
            cos_table[static_cast<std::size_t>((k - 1) * stride + r)] = std::cos(a);
            sin_table[static_cast<std::size_t>((k - 1) * stride + r)] = std::sin(a);
        }
    }
    table_rows = rows;
    table_stride = stride;
}

void GriffithsFrontEnd::table_powers(std::vector<double>& out) {
    const std::uint64_t n = length;
    const std::size_t stride = static_cast<std::size_t>(table_stride);
    const std::size_t rows = static_cast<std::size_t>(table_rows);
    out.resize(rows);
    const double* coefs = coef.data();
    const bool have_coef = coef.size() == n + 1;
    // Four periods at a time, their sums held in registers over every k.
    for (std::size_t r = 0; r < stride; r += 4) {
        double re0 = 0.0, re1 = 0.0, re2 = 0.0, re3 = 0.0;
        double im0 = 0.0, im1 = 0.0, im2 = 0.0, im3 = 0.0;
        const double* ct = cos_table.data() + r;
        const double* st = sin_table.data() + r;
        for (std::uint64_t k = 1; k <= n; ++k, ct += stride, st += stride) {
            // Without sized coefficients every term adds 0, matching power.
            const double c = have_coef ? coefs[k] : 0.0;
            re0 += c * ct[0];
            re1 += c * ct[1];
            re2 += c * ct[2];
            re3 += c * ct[3];
            im0 += c * st[0];
            im1 += c * st[1];
            im2 += c * st[2];
            im3 += c * st[3];
        }
        const double re[4] = {re0, re1, re2, re3};
        const double im[4] = {im0, im1, im2, im3};
        for (std::size_t j = 0; j < 4 && r + j < rows; ++j)
            out[r + j] = 0.1 / ((1.0 - re[j]) * (1.0 - re[j]) + im[j] * im[j]);
    }
}

double GriffithsFrontEnd::power(std::uint64_t p) const {
    const std::uint64_t n = length;
    double re = 0.0;
    double im = 0.0;
    for (std::uint64_t k = 1; k <= n; ++k) {
        // Before the first full window every coefficient is still 0.
        const double c = k < coef.size() ? coef[static_cast<std::size_t>(k)] : 0.0;
        const double a = griffiths_angle(k, p);
        re += c * std::cos(a);
        im += c * std::sin(a);
    }
    // 0.1 over the squared distance of the response from 1, so a response near 1 gives a tall
    // peak, e.g. re 0.9 and im 0 give 10.
    return 0.1 / ((1.0 - re) * (1.0 - re) + im * im);
}

}  // namespace trelvan
