#include "core/src/indicators/triple_ema.hpp"

#include "core/src/utils/fma_dispatch.hpp"

namespace trelvan {

namespace {

// The three stages with their running values in locals: one bar is the Ema
// step of each stage in turn (the first value taken as is, later ones
// Ema::smooth), then (a * 3 - b * 3) + c.
struct TemaLocals {
    explicit TemaLocals(const Tema& t)
        : alpha1(t.e1.alpha),
          alpha2(t.e2.alpha),
          alpha3(t.e3.alpha),
          v1(t.e1.value.value_or(0.0)),
          v2(t.e2.value.value_or(0.0)),
          v3(t.e3.value.value_or(0.0)),
          seeded1(t.e1.value.has_value()),
          seeded2(t.e2.value.has_value()),
          seeded3(t.e3.value.has_value()) {}

    bool seeded() const noexcept { return seeded1 && seeded2 && seeded3; }

    // One bar whatever the stages hold.
    TRELVAN_INLINE double step(double x) {
        v1 = seeded1 ? Ema::smooth(alpha1, x, v1) : x;
        seeded1 = true;
        v2 = seeded2 ? Ema::smooth(alpha2, v1, v2) : v1;
        seeded2 = true;
        v3 = seeded3 ? Ema::smooth(alpha3, v2, v3) : v2;
        seeded3 = true;
        return (v1 * 3.0 - v2 * 3.0) + v3;
    }

    // One bar once every stage holds a value.
    TRELVAN_INLINE double steady(double x) {
        v1 = Ema::smooth(alpha1, x, v1);
        v2 = Ema::smooth(alpha2, v1, v2);
        v3 = Ema::smooth(alpha3, v2, v3);
        return (v1 * 3.0 - v2 * 3.0) + v3;
    }

    void store(Tema& t) const {
        if (seeded1) t.e1.value = v1;
        if (seeded2) t.e2.value = v2;
        if (seeded3) t.e3.value = v3;
    }

    double alpha1, alpha2, alpha3;
    double v1, v2, v3;
    bool seeded1, seeded2, seeded3;
};

}  // namespace

double Tema::next(double x) {
    TemaLocals s(*this);
    const double r = s.step(x);
    s.store(*this);
    return r;
}

// The stages run in locals and are kept only when no x was NaN.
bool Tema::next_run(const double* x, double* out, std::uint64_t n) {
    TemaLocals s(*this);
    bool nan = false;
    std::uint64_t i = 0;
    for (; i < n && !s.seeded(); ++i) {
        nan |= x[i] != x[i];
        out[i] = s.step(x[i]);
    }
    for (; i < n; ++i) {
        nan |= x[i] != x[i];
        out[i] = s.steady(x[i]);
    }
    if (nan) return false;
    s.store(*this);
    return true;
}

}  // namespace trelvan
