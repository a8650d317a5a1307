#include "core/src/indicators/incremental/overlap_ta.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace trelvan {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}  // namespace

Dema::Dema(std::uint64_t p) : first(p), second(p), period(p) {}

namespace {
TRELVAN_INLINE double dema_step(Dema& s, double x) {
    double e1 = s.first.step(x);
    if (std::isnan(e1)) return kNaN;
    double e2 = s.second.step(e1);
    if (std::isnan(e2)) return kNaN;
    return e1 + e1 - e2;
}
}  // namespace

TRELVAN_FMA_TARGET double Dema::next_fused(double x) { return dema_step(*this, x); }
double Dema::next_plain(double x) { return dema_step(*this, x); }

T3::T3(std::uint64_t p, double v)
    : stages{EmaStage(p), EmaStage(p), EmaStage(p), EmaStage(p), EmaStage(p), EmaStage(p)},
      period(p),
      v_factor(v) {}

namespace {
TRELVAN_INLINE double t3_step(T3& s, double x) {
    double e[6];
    double in = x;
    for (int i = 0; i < 6; ++i) {
        e[i] = s.stages[i].step(in);
        if (std::isnan(e[i])) return kNaN;
        in = e[i];
    }
    const double v = s.v_factor;
    const double v3 = (v * v) * v;
    const double three_v = 3.0 * v;
    const double three_v2 = v * three_v;
    const double three_v3 = 3.0 * v3;
    const double c3 = three_v + 1.0 + v3 + three_v2;
    const double c4 = -6.0 * v * v - three_v - three_v3;
    const double c5 = three_v2 + three_v3;
    return e[2] * c3 + (e[3] * c4 + (e[4] * c5 - e[5] * v3));
}
}  // namespace

TRELVAN_FMA_TARGET double T3::next_fused(double x) { return t3_step(*this, x); }
double T3::next_plain(double x) { return t3_step(*this, x); }

Kama::Kama(std::uint64_t p) : period(p) {}

double Kama::next(double x) {
    // The first bar would read the input before the first one.
    if (period == 0)
        throw std::out_of_range("index out of bounds: the len is 1 but the index is 18446744073709551615");
    history.push(x);
    const std::uint64_t n = history.size();
    const std::uint64_t i = n - 1;
    if (n <= period) return kNaN;
    if (n == period + 1) last = history.at(i - 1);
    double direction = std::fabs(x - history.at(i - period));
    double volatility = 0.0;
    for (std::uint64_t j = i - period + 1; j <= i; ++j)
        volatility += std::fabs(history.at(j) - history.at(j - 1));
    double er = volatility == 0.0 ? 0.0 : direction / volatility;
    double sc = (fast - slow) * er + slow;
    sc = sc * sc;
    last = (x - last) * sc + last;
    // The next bar reads from position i + 1 - period on.
    history.drop_before(i + 1 - period);
    return last;
}

namespace {
std::uint64_t trima_first(std::uint64_t p) { return p % 2 == 1 ? p / 2 + 1 : p / 2; }
std::uint64_t trima_second(std::uint64_t p) { return p % 2 == 1 ? p / 2 + 1 : p / 2 + 1; }
}  // namespace

Trima::Trima(std::uint64_t p) : first(trima_first(p)), second(trima_second(p)), period(p) {}

double Trima::next(double x) {
    double a = first.next(x);
    if (std::isnan(a)) return kNaN;
    return second.next(a);
}

}  // namespace trelvan
