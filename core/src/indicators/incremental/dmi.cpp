#include "core/src/indicators/incremental/dmi.hpp"

#include <cmath>
#include <limits>

#include "core/src/indicators/incremental/dm.hpp"
#include "core/src/indicators/incremental/trange.hpp"
#include "core/src/utils/convert.hpp"

namespace trelvan {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// a * b - c, saturating at the largest value (and at 0) instead of wrapping.
std::uint64_t saturating_mul_sub(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    std::uint64_t prod;
    if (mul_overflows(a, b, &prod)) return std::numeric_limits<std::uint64_t>::max();
    return prod < c ? 0 : prod - c;
}
}  // namespace

Dmi::Dmi(std::uint64_t p) : period(p), period_f(static_cast<double>(p)) {}

std::optional<DmiValues> Dmi::next(double high, double low, double close) {
    if (period == 0) return std::nullopt;
    if (!prev_high) {
        prev_high = high;
        prev_low = low;
        prev_close = close;
        count = 1;
        return std::nullopt;
    }
    double tr = true_range(high, low, *prev_close);
    double pdm = plus_dm(high, low, *prev_high, *prev_low);
    double mdm = minus_dm(high, low, *prev_high, *prev_low);
    prev_high = high;
    prev_low = low;
    prev_close = close;
    std::uint64_t k = count;
    count += 1;
    if (!warmed) {
        if (k < period) {
            tr_sum += tr;
            plus_dm_sum += pdm;
            minus_dm_sum += mdm;
            return std::nullopt;
        }
        warmed = true;
    }
    tr_sum = tr_sum - tr_sum / period_f + tr;
    plus_dm_sum = plus_dm_sum - plus_dm_sum / period_f + pdm;
    minus_dm_sum = minus_dm_sum - minus_dm_sum / period_f + mdm;
    if (tr_sum <= 0.0) return std::nullopt;
    double pdi = (100.0 * plus_dm_sum) / tr_sum;
    double mdi = (100.0 * minus_dm_sum) / tr_sum;
    double s = pdi + mdi;
    double dx = s > 0.0 ? (std::fabs(pdi - mdi) * 100.0) / s : 0.0;
    return DmiValues{pdi, mdi, dx};
}

template <double DmiValues::*Field>
double DmiLine<Field>::next(double high, double low, double close) {
    auto v = dmi.next(high, low, close);
    return v ? (*v).*Field : kNaN;
}

template struct DmiLine<&DmiValues::plus_di>;
template struct DmiLine<&DmiValues::minus_di>;
template struct DmiLine<&DmiValues::dx>;

Adx::Adx(std::uint64_t p) : dmi(p), period(p) {}

double Adx::next(double high, double low, double close) {
    if (period < 2) return kNaN;
    auto v = dmi.next(high, low, close);
    if (!v) return kNaN;
    std::uint64_t b = dmi.count - 1;
    if (b < period) return kNaN;
    std::uint64_t seed_bar = saturating_mul_sub(2, period, 1);
    if (b < seed_bar) {
        dx_sum += v->dx;
        dx_count += 1;
        return kNaN;
    }
    if (b == seed_bar) {
        dx_sum += v->dx;
        dx_count += 1;
        adx = dx_sum / static_cast<double>(period);
        seeded = true;
        return adx;
    }
    if (!seeded) return kNaN;
    adx = (v->dx + static_cast<double>(period - 1) * adx) / static_cast<double>(period);
    return adx;
}

Adxr::Adxr(std::uint64_t p) : adx(p), period(p) {}

double Adxr::next(double high, double low, double close) {
    double a = adx.next(high, low, close);
    adx_history.push(a);
    std::uint64_t i = adx_history.size() - 1;
    double result = kNaN;
    if (!std::isnan(a) && i >= saturating_mul_sub(3, period, 2)) {
        double e = adx_history.at(i - period + 1);  // the ADX of period - 1 bars earlier
        if (!std::isnan(e)) result = (a + e) * 0.5;
    }
    // The next bar reads position i + 2 - period at the earliest; with a
    // period below 2 no ADX is ever formed and nothing is read.
    if (period < 2) adx_history.drop_before(i + 1);
    else if (i + 2 > period) adx_history.drop_before(i + 2 - period);
    return result;
}

}  // namespace trelvan
