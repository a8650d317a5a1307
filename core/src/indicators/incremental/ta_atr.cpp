#include "core/src/indicators/incremental/ta_atr.hpp"

#include <cmath>
#include <limits>

#include "core/src/indicators/incremental/trange.hpp"

namespace trelvan {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}

Atr::Atr(std::uint64_t p) : period(p), period_f(static_cast<double>(p)) {}

double Atr::next(double high, double low, double close) {
    if (period == 0) return kNaN;
    if (count == 0) {
        prev_close = close;
        count = 1;
        return kNaN;
    }
    double tr = true_range(high, low, *prev_close);
    prev_close = close;
    count += 1;
    if (seed_count < period) {
        seed_count += 1;
        tr_sum += tr;
        if (seed_count < period) return kNaN;
        atr = tr_sum / period_f;
        return atr;
    }
    atr = ((period_f - 1.0) * atr + tr) / period_f;
    return atr;
}

Natr::Natr(std::uint64_t p) : inner(p) {}

double Natr::next(double high, double low, double close) {
    double a = inner.next(high, low, close);
    if (std::isnan(a)) return kNaN;
    if (close == 0.0) return 0.0;
    return (a / close) * 100.0;
}

EmaAtr::EmaAtr(std::uint64_t p)
    : period(p), alpha(2.0 / (static_cast<double>(p) + 1.0)) {}

double EmaAtr::next(double high, double low, double close) {
    double tr = prev_close ? true_range(high, low, *prev_close) : high - low;
    prev_close = close;
    if (!atr) {
        atr = tr;
    } else {
        atr = tr * alpha + (1.0 - alpha) * *atr;
    }
    return *atr;
}

}  // namespace trelvan
