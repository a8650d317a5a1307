#include "core/src/indicators/incremental/momentum.hpp"

#include <cstdint>
#include <cstring>
#include <limits>

namespace trelvan {

namespace {
std::uint64_t saturating_inc(std::uint64_t p) {
    return p == std::numeric_limits<std::uint64_t>::max() ? p : p + 1;
}

// The value of x against the earlier value d.
template <MomentumKind Kind>
inline double against(double x, double d) noexcept {
    if constexpr (Kind == MomentumKind::Mom) {
        return x - d;
    } else {
        double r;
        if constexpr (Kind == MomentumKind::Roc) r = (x - d) / d * 100.0;
        if constexpr (Kind == MomentumKind::Rocp) r = (x - d) / d;
        if constexpr (Kind == MomentumKind::Rocr) r = x / d;
        if constexpr (Kind == MomentumKind::Rocr100) r = x / d * 100.0;
        return d == 0.0 ? 0.0 : r;
    }
}

// Two rows at a time with the compiler's vector types (the same IEEE
// operations lane by lane; a zero earlier value selects +0.0 through a mask).
using F64x2 = double __attribute__((vector_size(16)));
using I64x2 = std::int64_t __attribute__((vector_size(16)));

template <MomentumKind Kind>
inline F64x2 against2(F64x2 x, F64x2 d) noexcept {
    if constexpr (Kind == MomentumKind::Mom) {
        return x - d;
    } else {
        F64x2 r;
        if constexpr (Kind == MomentumKind::Roc) r = (x - d) / d * 100.0;
        if constexpr (Kind == MomentumKind::Rocp) r = (x - d) / d;
        if constexpr (Kind == MomentumKind::Rocr) r = x / d;
        if constexpr (Kind == MomentumKind::Rocr100) r = x / d * 100.0;
        const F64x2 zero = {0.0, 0.0};
        const I64x2 keep = d != zero;  // all ones where d is not zero (NaN included)
        return reinterpret_cast<F64x2>(reinterpret_cast<I64x2>(r) & keep);
    }
}

// out[i] = against(x[i], earlier[i]) for i < n; whether an x[i] is NaN.
template <MomentumKind Kind>
bool against_run(const double* x, const double* earlier, double* out, std::uint64_t n) noexcept {
    I64x2 nan = {0, 0};
    std::uint64_t i = 0;
    for (; i + 2 <= n; i += 2) {
        F64x2 a, d;
        std::memcpy(&a, x + i, sizeof a);
        std::memcpy(&d, earlier + i, sizeof d);
        nan |= a != a;
        const F64x2 r = against2<Kind>(a, d);
        std::memcpy(out + i, &r, sizeof r);
    }
    bool any = (nan[0] | nan[1]) != 0;
    for (; i < n; ++i) {
        any |= x[i] != x[i];
        out[i] = against<Kind>(x[i], earlier[i]);
    }
    return any;
}
}  // namespace

template <MomentumKind Kind>
Momentum<Kind>::Momentum(std::uint64_t p) : window(saturating_inc(p)), period(p) {}

template <MomentumKind Kind>
double Momentum<Kind>::next(double x) {
    window.push(x);
    const std::uint64_t n = bar_count;
    bar_count = n + 1;
    if (n < period) return std::numeric_limits<double>::quiet_NaN();
    // Newest is position n (the window is never popped); the earlier value
    // sits `period` positions before it.
    return against<Kind>(x, window.at(n - period));
}

template <MomentumKind Kind>
bool Momentum<Kind>::next_run(const double* x, double* out, std::uint64_t n) {
    // Rows whose earlier value precedes the run, or that are in the warm-up.
    const std::uint64_t lead = n < period ? n : period;
    for (std::uint64_t i = 0; i < lead; ++i) {
        if (x[i] != x[i]) return false;
    }
    // Row i >= period: the value `period` rows back is x[i - period], and
    // the warm-up is over once the lead rows are stepped. Nothing of the
    // state is read or changed here, so a NaN found leaves it untouched.
    if (lead < n && against_run<Kind>(x + lead, x, out + lead, n - lead)) return false;
    for (std::uint64_t i = 0; i < lead; ++i) out[i] = next(x[i]);
    if (lead < n) {
        window.push_run(x + lead, n - lead);
        bar_count += n - lead;
    }
    return true;
}

template struct Momentum<MomentumKind::Mom>;
template struct Momentum<MomentumKind::Roc>;
template struct Momentum<MomentumKind::Rocp>;
template struct Momentum<MomentumKind::Rocr>;
template struct Momentum<MomentumKind::Rocr100>;

}  // namespace trelvan
