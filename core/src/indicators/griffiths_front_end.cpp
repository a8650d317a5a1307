#include "core/src/indicators/griffiths_front_end.hpp"

#include <cmath>

#include "core/src/indicators/fourier_transform.hpp"
#include "core/src/utils/sizes.hpp"

namespace trelvan {

namespace {
double griffiths_angle(std::uint64_t k, std::uint64_t p) {
    return kTwoPi * static_cast<double>(k) / static_cast<double>(p);
}
}  // namespace

GriffithsFrontEnd::GriffithsFrontEnd(std::uint64_t lower_bound, std::uint64_t upper_bound, std::uint64_t length_)
    : window(size_sum(length_, 1)),
      length(list_len(length_)),
      mu(1.0 / static_cast<double>(length_)),
      hp(upper_bound),
      lp(lower_bound) {}

bool GriffithsFrontEnd::step(double x) {
    const double v = lp.next(hp.next(x));
    peak = std::fmax(std::fabs(v), 0.991 * peak);  // a NaN |v| is passed over
    const double signal = peak != 0.0 ? v / peak : 0.0;
    window.push_front(signal);
    if (window.len() > length) window.pop_back();
    if (window.len() < length) return false;

    const std::uint64_t n = length;
    if (coef.size() != n + 1) coef.assign(static_cast<std::size_t>(n + 1), 0.0);
    double xbar = 0.0;
    for (std::uint64_t j = 1; j <= n; ++j) xbar += coef[static_cast<std::size_t>(j)] * xx(n - j);
    const double newest = xx(n);
    for (std::uint64_t k = 1; k <= n; ++k) {
        double& c = coef[static_cast<std::size_t>(k)];
        c += mu * (newest - xbar) * xx(n - k);
    }
    return true;
}

void GriffithsFrontEnd::prepare_table(std::uint64_t first, std::uint64_t last) {
    if (table_checked) return;
    table_checked = true;
    const std::uint64_t n = length;
    const std::uint64_t span = last - first;  // rows - 1, no wrap for first <= last
    const std::uint64_t per_table = kSpectralTableBytes / (2 * sizeof(double));
    if (n == 0 || span >= per_table / n) return;
    const std::uint64_t rows = span + 1;
    if (rows * n > per_table) return;
    cos_table.resize(static_cast<std::size_t>(rows * n));
    sin_table.resize(static_cast<std::size_t>(rows * n));
    for (std::uint64_t r = 0; r < rows; ++r) {
        for (std::uint64_t k = 1; k <= n; ++k) {
            const double a = griffiths_angle(k, first + r);
            cos_table[static_cast<std::size_t>(r * n + k - 1)] = std::cos(a);
            sin_table[static_cast<std::size_t>(r * n + k - 1)] = std::sin(a);
        }
    }
}

double GriffithsFrontEnd::power(std::uint64_t p, std::uint64_t row) const {
    const std::uint64_t n = length;
    double re = 0.0;
    double im = 0.0;
    if (coef.size() != n + 1) {
        // Before the first full window every coefficient is still 0.
        for (std::uint64_t k = 1; k <= n; ++k) {
            const double a = griffiths_angle(k, p);
            re += 0.0 * std::cos(a);
            im += 0.0 * std::sin(a);
        }
    } else if (!cos_table.empty() && row < cos_table.size() / n) {
        const double* ct = cos_table.data() + row * n;
        const double* st = sin_table.data() + row * n;
        for (std::uint64_t k = 1; k <= n; ++k) {
            const double c = coef[static_cast<std::size_t>(k)];
            re += c * ct[k - 1];
            im += c * st[k - 1];
        }
    } else {
        for (std::uint64_t k = 1; k <= n; ++k) {
            const double c = coef[static_cast<std::size_t>(k)];
            const double a = griffiths_angle(k, p);
            re += c * std::cos(a);
            im += c * std::sin(a);
        }
    }
    return 0.1 / ((1.0 - re) * (1.0 - re) + im * im);
}

}  // namespace trelvan
