#include "core/src/indicators/incremental/sar.hpp"

#include <cmath>
#include <limits>

#include "core/src/utils/fma_dispatch.hpp"
#include "core/src/utils/nan_extremes.hpp"

// The steps use no fused multiply-add, so one compilation serves both the
// fused and the plain path.
namespace trelvan {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Extremes that pass over a NaN operand.
TRELVAN_INLINE double max_of(double a, double b) { return fmax_inline(a, b); }
TRELVAN_INLINE double min_of(double a, double b) { return fmin_inline(a, b); }

TRELVAN_INLINE void count_bar(std::uint64_t& count) {
    count += count != std::numeric_limits<std::uint64_t>::max();
}

// The block driver shared by both states, on a copy of the state held in
// locals and committed when no high or low of the block is NaN: `step` (the
// one-bar step `next` runs) until the run has started, then `general` (the
// step's branch for bars from the third on, without the count), the count
// added at the end.
template <class State, class Step, class General>
TRELVAN_INLINE bool run_block(State& state, const double* high, const double* low, double* out, std::uint64_t n,
                              Step step, General general) {
    State s = state;
    std::uint64_t i = 0;
    for (; i < n && s.count < 2; ++i) {
        const double h = high[i];
        const double l = low[i];
        if (h != h || l != l) return false;
        out[i] = step(s, h, l);
    }
    const std::uint64_t steady_from = i;
    for (; i < n; ++i) {
        const double h = high[i];
        const double l = low[i];
        if (h != h || l != l) return false;
        out[i] = general(s, h, l);
    }
    const std::uint64_t counted = s.count + (n - steady_from);
    s.count = counted < s.count ? std::numeric_limits<std::uint64_t>::max() : counted;
    state = s;
    return true;
}

// One bar of either state: bars from the third on run the general step with
// the stored previous bar; bar 2 starts the run (`start`) and is its own
// previous bar.
template <class State, class Start, class General>
TRELVAN_INLINE double one_bar(State& st, double high, double low, Start start, General general) {
    double p_low = st.prev_low;
    double p_high = st.prev_high;
    if (st.count >= 2) [[likely]] {
        count_bar(st.count);
    } else if (st.count == 0) {
        st.first_high = high;
        st.first_low = low;
        st.count = 1;
        return kNaN;
    } else {
        st.count = 2;
        start(st, high, low);
        p_low = low;
        p_high = high;
    }
    return general(st, high, low, p_low, p_high);
}

}  // namespace

Sar::Sar(double acc, double max) : acceleration(acc), maximum(max), af(acc) {}

namespace {
// Bar 2 of `Sar`: the direction and the first stop.
TRELVAN_INLINE void sar_start(Sar& st, double high, double low) {
    const double up = high - st.first_high;
    const double down = st.first_low - low;
    st.af = st.acceleration;
    if (down > up && down > 0.0) {
        st.is_long = false;
        st.sar = st.first_high;
        st.ep = low;
    } else {
        st.is_long = true;
        st.sar = st.first_low;
        st.ep = high;
    }
}

// The general step of `Sar` from bar 2 on, with the previous bar (p_low,
// p_high).
TRELVAN_INLINE double sar_general(Sar& st, double high, double low, double p_low, double p_high) {
    double& sar = st.sar;
    double& ep = st.ep;
    double& af = st.af;
    bool& is_long = st.is_long;
    const double acceleration = st.acceleration;
    const double maximum = st.maximum;
    double result;
    if (is_long) {
        if (low <= sar) [[unlikely]] {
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
        if (high >= sar) [[unlikely]] {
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

// One bar of `Sar`.
TRELVAN_INLINE double sar_step(Sar& st, double high, double low) {
    return one_bar(
        st, high, low, [](Sar& s, double h, double l) TRELVAN_INLINE_LAMBDA { sar_start(s, h, l); },
        [](Sar& s, double h, double l, double pl, double ph)
            TRELVAN_INLINE_LAMBDA { return sar_general(s, h, l, pl, ph); });
}
}  // namespace

double Sar::next(double high, double low) { return sar_step(*this, high, low); }

bool Sar::next_run(const double* high, const double* low, double* out, std::uint64_t n) {
    return run_block(*this, high, low, out, n,
                     [](Sar& s, double h, double l) TRELVAN_INLINE_LAMBDA { return sar_step(s, h, l); },
                     [](Sar& s, double h, double l) TRELVAN_INLINE_LAMBDA {
                         return sar_general(s, h, l, s.prev_low, s.prev_high);
                     });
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
// Bar 2 of `SarExt`: the direction and the first stop, forced by a non-zero
// start value.
TRELVAN_INLINE void sar_ext_start(SarExt& st, double high, double low) {
    const double startvalue = st.startvalue;
    if (startvalue == 0.0) {
        const double up = high - st.first_high;
        const double down = st.first_low - low;
        if (down > up && down > 0.0) {
            st.is_long = false;
            st.sar = st.first_high;
            st.ep = low;
        } else {
            st.is_long = true;
            st.sar = st.first_low;
            st.ep = high;
        }
    } else if (startvalue > 0.0) {
        st.is_long = true;
        st.sar = startvalue;
        st.ep = high;
    } else {
        // Negative or NaN start value.
        st.is_long = false;
        st.sar = std::fabs(startvalue);
        st.ep = low;
    }
    st.af_long = st.accelerationinitlong;
    st.af_short = st.accelerationinitshort;
}

// The general step of `SarExt`, as `sar_general`.
TRELVAN_INLINE double sar_ext_general(SarExt& st, double high, double low, double p_low, double p_high) {
    double& sar = st.sar;
    double& ep = st.ep;
    double& af_long = st.af_long;
    double& af_short = st.af_short;
    bool& is_long = st.is_long;
    const double offsetonreverse = st.offsetonreverse;
    double result;
    if (is_long) {
        if (low <= sar) [[unlikely]] {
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
        if (high >= sar) [[unlikely]] {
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

// One bar of `SarExt`.
TRELVAN_INLINE double sar_ext_step(SarExt& st, double high, double low) {
    return one_bar(
        st, high, low, [](SarExt& s, double h, double l) TRELVAN_INLINE_LAMBDA { sar_ext_start(s, h, l); },
        [](SarExt& s, double h, double l, double pl, double ph)
            TRELVAN_INLINE_LAMBDA { return sar_ext_general(s, h, l, pl, ph); });
}
}  // namespace

double SarExt::next(double high, double low) { return sar_ext_step(*this, high, low); }

bool SarExt::next_run(const double* high, const double* low, double* out, std::uint64_t n) {
    return run_block(*this, high, low, out, n,
                     [](SarExt& s, double h, double l) TRELVAN_INLINE_LAMBDA { return sar_ext_step(s, h, l); },
                     [](SarExt& s, double h, double l) TRELVAN_INLINE_LAMBDA {
                         return sar_ext_general(s, h, l, s.prev_low, s.prev_high);
                     });
}

}  // namespace trelvan
