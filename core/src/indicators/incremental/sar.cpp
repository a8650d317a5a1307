#include "core/src/indicators/incremental/sar.hpp"

#include <cmath>
#include <limits>

#include "core/src/utils/nan_extremes.hpp"

namespace trelvan {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Extremes that pass over a NaN operand.
inline double max_of(double a, double b) { return fmax_inline(a, b); }
inline double min_of(double a, double b) { return fmin_inline(a, b); }

inline void count_bar(std::uint64_t& count) {
    if (count < std::numeric_limits<std::uint64_t>::max()) count += 1;
}
}  // namespace

Sar::Sar(double acc, double max) : acceleration(acc), maximum(max), af(acc) {}

double Sar::next(double high, double low) {
    if (count == 0) {
        first_high = high;
        first_low = low;
        count = 1;
        return kNaN;
    }
    double p_low = prev_low;
    double p_high = prev_high;
    if (count == 1) {
        count = 2;
        const double up = high - first_high;
        const double down = first_low - low;
        af = acceleration;
        if (down > up && down > 0.0) {
            is_long = false;
            sar = first_high;
            ep = low;
        } else {
            is_long = true;
            sar = first_low;
            ep = high;
        }
        p_low = low;
        p_high = high;
    } else {
        count_bar(count);
    }

    double result;
    if (is_long) {
        if (low <= sar) {
            const double s = max_of(max_of(ep, p_high), high);
            is_long = false;
            af = acceleration;
            ep = low;
            sar = (low - s) * af + s;
            sar = max_of(max_of(sar, p_high), high);
            result = s;
        } else {
            result = sar;
            if (high > ep) {
                ep = high;
                af = min_of(af + acceleration, maximum);
            }
            sar = (ep - sar) * af + sar;
            sar = min_of(min_of(sar, p_low), low);
        }
    } else {
        if (high >= sar) {
            const double s = min_of(min_of(ep, p_low), low);
            is_long = true;
            af = acceleration;
            ep = high;
            sar = (high - s) * af + s;
            sar = min_of(min_of(sar, p_low), low);
            result = s;
        } else {
            result = sar;
            if (low < ep) {
                ep = low;
                af = min_of(af + acceleration, maximum);
            }
            sar = (ep - sar) * af + sar;
            sar = max_of(max_of(sar, p_high), high);
        }
    }
    prev_low = low;
    prev_high = high;
    return result;
}

SarExt::SarExt(double sv, double off, double ail, double al, double aml, double ais, double as,
               double ams)
    : startvalue(sv),
      offsetonreverse(off),
      accelerationinitlong(ail),
      accelerationlong(al),
      accelerationmaxlong(aml),
      accelerationinitshort(ais),
      accelerationshort(as),
      accelerationmaxshort(ams),
      af_long(ail),
      af_short(ais) {}

double SarExt::next(double high, double low) {
    if (count == 0) {
        first_high = high;
        first_low = low;
        count = 1;
        return kNaN;
    }
    double p_low = prev_low;
    double p_high = prev_high;
    if (count == 1) {
        count = 2;
        if (startvalue == 0.0) {
            const double up = high - first_high;
            const double down = first_low - low;
            if (down > up && down > 0.0) {
                is_long = false;
                sar = first_high;
                ep = low;
            } else {
                is_long = true;
                sar = first_low;
                ep = high;
            }
        } else if (startvalue > 0.0) {
            is_long = true;
            sar = startvalue;
            ep = high;
        } else {
            // Negative or NaN start value.
            is_long = false;
            sar = std::fabs(startvalue);
            ep = low;
        }
        af_long = accelerationinitlong;
        af_short = accelerationinitshort;
        p_low = low;
        p_high = high;
    } else {
        count_bar(count);
    }

    double result;
    if (is_long) {
        if (low <= sar) {
            double s = max_of(max_of(ep, p_high), high);
            if (offsetonreverse != 0.0) s = s * offsetonreverse + s;
            is_long = false;
            af_short = accelerationinitshort;
            ep = low;
            sar = (low - s) * af_short + s;
            sar = max_of(max_of(sar, p_high), high);
            result = -s;
        } else {
            result = sar;
            if (high > ep) {
                ep = high;
                af_long = min_of(af_long + accelerationlong, accelerationmaxlong);
            }
            sar = (ep - sar) * af_long + sar;
            sar = min_of(min_of(sar, p_low), low);
        }
    } else {
        if (high >= sar) {
            double s = min_of(min_of(ep, p_low), low);
            if (offsetonreverse != 0.0) s = s - s * offsetonreverse;
            is_long = true;
            af_long = accelerationinitlong;
            ep = high;
            sar = (high - s) * af_long + s;
            sar = min_of(min_of(sar, p_low), low);
            result = s;
        } else {
            result = -sar;
            if (low < ep) {
                ep = low;
                af_short = min_of(af_short + accelerationshort, accelerationmaxshort);
            }
            sar = (ep - sar) * af_short + sar;
            sar = max_of(max_of(sar, p_high), high);
        }
    }
    prev_low = low;
    prev_high = high;
    return result;
}

}  // namespace trelvan
