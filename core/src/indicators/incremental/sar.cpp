#include "core/src/indicators/incremental/sar.hpp"

#include <cmath>
#include <limits>

#include "core/src/utils/block_driver.hpp"
#include "core/src/utils/fma_dispatch.hpp"
#include "core/src/utils/nan_extremes.hpp"

namespace trelvan {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Extremes that pass over a NaN operand.
TRELVAN_INLINE double max_of(double a, double b) { return fmax_inline(a, b); }
TRELVAN_INLINE double min_of(double a, double b) { return fmin_inline(a, b); }

TRELVAN_INLINE void count_bar(std::uint64_t& count) {
    count += count != std::numeric_limits<std::uint64_t>::max();
}

// The block driver shared by both states: `step` (the state's one-bar step,
// the one `next` runs) over a copy of the state, committed when no high or
// low of the block is NaN.
template <class State, class Step>
TRELVAN_INLINE bool run_block(State& state, const double* high, const double* low, double* out, std::uint64_t n,
                              Step step) {
    return drive_on_copy(state, n, [&](State& s, std::uint64_t i) TRELVAN_INLINE_LAMBDA {
        const double h = high[i];
        const double l = low[i];
        if (h != h || l != l) return false;
        out[i] = step(s, h, l);
        return true;
    });
}
}  // namespace

Sar::Sar(double acc, double max) : acceleration(acc), maximum(max), af(acc) {}

namespace {
// One bar of `Sar`. Bars from the third on come first: they run the general
// step with the stored previous bar.
TRELVAN_INLINE double sar_step(Sar& st, double high, double low) {
    std::uint64_t& count = st.count;
    double& sar = st.sar;
    double& ep = st.ep;
    double& af = st.af;
    bool& is_long = st.is_long;
    const double acceleration = st.acceleration;
    const double maximum = st.maximum;
    double p_low = st.prev_low;
    double p_high = st.prev_high;
    if (count >= 2) [[likely]] {
        count_bar(count);
    } else if (count == 0) {
        st.first_high = high;
        st.first_low = low;
        count = 1;
        return kNaN;
    } else {
        const double first_high = st.first_high;
        const double first_low = st.first_low;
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
    st.prev_low = low;
    st.prev_high = high;
    return result;
}
}  // namespace

double Sar::next(double high, double low) { return sar_step(*this, high, low); }

bool Sar::next_run(const double* high, const double* low, double* out, std::uint64_t n) {
    return run_block(*this, high, low, out, n,
                     [](Sar& s, double h, double l) TRELVAN_INLINE_LAMBDA { return sar_step(s, h, l); });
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

namespace {
// One bar of `SarExt`, ordered as `sar_step`.
TRELVAN_INLINE double sar_ext_step(SarExt& st, double high, double low) {
    std::uint64_t& count = st.count;
    double& sar = st.sar;
    double& ep = st.ep;
    double& af_long = st.af_long;
    double& af_short = st.af_short;
    bool& is_long = st.is_long;
    const double offsetonreverse = st.offsetonreverse;
    double p_low = st.prev_low;
    double p_high = st.prev_high;
    if (count >= 2) [[likely]] {
        count_bar(count);
    } else if (count == 0) {
        st.first_high = high;
        st.first_low = low;
        count = 1;
        return kNaN;
    } else {
        const double startvalue = st.startvalue;
        const double first_high = st.first_high;
        const double first_low = st.first_low;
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
        af_long = st.accelerationinitlong;
        af_short = st.accelerationinitshort;
        p_low = low;
        p_high = high;
    }

    double result;
    if (is_long) {
        if (low <= sar) {
            double s = max_of(max_of(ep, p_high), high);
            if (offsetonreverse != 0.0) s = s * offsetonreverse + s;
            is_long = false;
            af_short = st.accelerationinitshort;
            ep = low;
            sar = (low - s) * af_short + s;
            sar = max_of(max_of(sar, p_high), high);
            result = -s;
        } else {
            result = sar;
            if (high > ep) {
                ep = high;
                af_long = min_of(af_long + st.accelerationlong, st.accelerationmaxlong);
            }
            sar = (ep - sar) * af_long + sar;
            sar = min_of(min_of(sar, p_low), low);
        }
    } else {
        if (high >= sar) {
            double s = min_of(min_of(ep, p_low), low);
            if (offsetonreverse != 0.0) s = s - s * offsetonreverse;
            is_long = true;
            af_long = st.accelerationinitlong;
            ep = high;
            sar = (high - s) * af_long + s;
            sar = min_of(min_of(sar, p_low), low);
            result = s;
        } else {
            result = -sar;
            if (low < ep) {
                ep = low;
                af_short = min_of(af_short + st.accelerationshort, st.accelerationmaxshort);
            }
            sar = (ep - sar) * af_short + sar;
            sar = max_of(max_of(sar, p_high), high);
        }
    }
    st.prev_low = low;
    st.prev_high = high;
    return result;
}
}  // namespace

double SarExt::next(double high, double low) { return sar_ext_step(*this, high, low); }

bool SarExt::next_run(const double* high, const double* low, double* out, std::uint64_t n) {
    return run_block(*this, high, low, out, n,
                     [](SarExt& s, double h, double l) TRELVAN_INLINE_LAMBDA { return sar_ext_step(s, h, l); });
}

}  // namespace trelvan
