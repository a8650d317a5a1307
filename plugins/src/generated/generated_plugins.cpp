// The 37 generated plug-ins: fifteen math transforms, four arithmetic
// operators, balance of power, on-balance volume, the rolling windows (max,
// min, sum, maxindex, minindex, wma) and the ta_ regression, correlation and
// range plug-ins. Every one is the row shape over 1 to 4 Float64 inputs with
// a derived Float64 output field (input 0's name); a pure operation is a
// PureStep, the others step a state built once per call.
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

#include "core/src/indicators/incremental/rolling.hpp"
#include "core/src/indicators/incremental/simple.hpp"
#include "core/src/indicators/incremental/sma.hpp"
#include "core/src/utils/ring_buffer.hpp"
#include "plugins/src/generated/statistic_range_states.hpp"
#include "plugins/src/kwargs/kwargs.hpp"
#include "plugins/src/lib/frame.hpp"
#include "plugins/src/lib/shapes.hpp"

namespace trelvan::generated {
namespace {

// One C math function applied to the row's value as it is (no domain check).
#define TRELVAN_MATH(FN) ::trelvan::pure_op([](double x) { return std::FN(x); })

// floor and ceil over a null-free run: on processors with SSE4.1 the
// compiler rounds with the rounding instruction (the same IEEE operation as
// the C functions) instead of calling the library for every row.
__attribute__((target_clones("sse4.1", "default"))) void floor_run(const double* __restrict x,
                                                                    double* __restrict out, std::int64_t n) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    for (std::int64_t i = 0; i < n; ++i) out[i] = std::isunordered(x[i], x[i]) ? nan : std::floor(x[i]);
}

__attribute__((target_clones("sse4.1", "default"))) void ceil_run(const double* __restrict x,
                                                                   double* __restrict out, std::int64_t n) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    for (std::int64_t i = 0; i < n; ++i) out[i] = std::isunordered(x[i], x[i]) ? nan : std::ceil(x[i]);
}

template <double (*F)(double), void (*Run)(const double*, double*, std::int64_t)>
struct RoundingStep {
    static constexpr bool pure = true;
    double next(double x) const { return F(x); }
    static void plain_run(const double* x, double* out, std::int64_t n) { Run(x, out, n); }
};

double floor_of(double x) { return std::floor(x); }
double ceil_of(double x) { return std::ceil(x); }

const auto floor_op = [](const NoKwargs&, const ColumnRefs<1>&) { return RoundingStep<floor_of, floor_run>{}; };
const auto ceil_op = [](const NoKwargs&, const ColumnRefs<1>&) { return RoundingStep<ceil_of, ceil_run>{}; };

const auto add_op = pure_op([](double a, double b) { return a + b; });
const auto sub_op = pure_op([](double a, double b) { return a - b; });
const auto mult_op = pure_op([](double a, double b) { return a * b; });
const auto div_op = pure_op([](double a, double b) { return a / b; });
// Balance of power: (close - open) / (high - low) when the range is above 0.
const auto bop_op = pure_op([](double open, double high, double low, double close) {
    const double range = high - low;
    return range > 0.0 ? (close - open) / range : 0.0;
});

// The window states of the rolling plug-ins. A timeperiod whose window could
// not be addressed at all fails as the full window would; below that the
// window is sized by the rows that can reach it. `NewestForZero`: the index
// states count a timeperiod of 0 as 1 (same one-value window), so that the
// result is the index of the newest complete row.
template <class State, bool NewestForZero = false>
struct RollingState {
    State operator()(const SinglePeriodKwargs& k, const ColumnRefs<1>& inputs) const {
        (void)RingBuffer::slots_for(k.timeperiod);
        const std::uint64_t period = NewestForZero && k.timeperiod == 0 ? 1 : k.timeperiod;
        return State(window_length(period, inputs));
    }
};

const RollingState<Max> max_state{};
const RollingState<Min> min_state{};
const RollingState<Sum> sum_state{};
const RollingState<Maxindex, true> maxindex_state{};
const RollingState<Minindex, true> minindex_state{};
const RollingState<Wma> wma_state{};
const auto obv_state = [](const NoKwargs&, const ColumnRefs<2>&) { return Obv(); };

}  // namespace
}  // namespace trelvan::generated

// Plug-ins whose row mapper is this module's own:
// name, row mapper, keyword record, number of Float64 inputs, state maker.
#define TRELVAN_GENERATED_OWN_PLUGINS(X)                                                   \
    X(acos, acos, ::trelvan::NoKwargs, 1, TRELVAN_MATH(acos))                              \
    X(add, add, ::trelvan::NoKwargs, 2, ::trelvan::generated::add_op)                      \
    X(asin, asin, ::trelvan::NoKwargs, 1, TRELVAN_MATH(asin))                              \
    X(atan, atan, ::trelvan::NoKwargs, 1, TRELVAN_MATH(atan))                              \
    X(bop, bop, ::trelvan::NoKwargs, 4, ::trelvan::generated::bop_op)                      \
    X(ceil, ceil, ::trelvan::NoKwargs, 1, ::trelvan::generated::ceil_op)                              \
    X(cos, cos, ::trelvan::NoKwargs, 1, TRELVAN_MATH(cos))                                 \
    X(cosh, cosh, ::trelvan::NoKwargs, 1, TRELVAN_MATH(cosh))                              \
    X(div, div, ::trelvan::NoKwargs, 2, ::trelvan::generated::div_op)                      \
    X(exp, exp, ::trelvan::NoKwargs, 1, TRELVAN_MATH(exp))                                 \
    X(floor, floor, ::trelvan::NoKwargs, 1, ::trelvan::generated::floor_op)                           \
    X(ln, ln, ::trelvan::NoKwargs, 1, TRELVAN_MATH(log))                                   \
    X(log10, log10, ::trelvan::NoKwargs, 1, TRELVAN_MATH(log10))                           \
    X(max, max, ::trelvan::generated::SinglePeriodKwargs, 1, ::trelvan::generated::max_state) \
    X(maxindex, maxindex, ::trelvan::generated::SinglePeriodKwargs, 1, ::trelvan::generated::maxindex_state) \
    X(min, min, ::trelvan::generated::SinglePeriodKwargs, 1, ::trelvan::generated::min_state) \
    X(minindex, minindex, ::trelvan::generated::SinglePeriodKwargs, 1, ::trelvan::generated::minindex_state) \
    X(mult, mult, ::trelvan::NoKwargs, 2, ::trelvan::generated::mult_op)                   \
    X(obv, obv, ::trelvan::NoKwargs, 2, ::trelvan::generated::obv_state)                   \
    X(sin, sin, ::trelvan::NoKwargs, 1, TRELVAN_MATH(sin))                                 \
    X(sinh, sinh, ::trelvan::NoKwargs, 1, TRELVAN_MATH(sinh))                              \
    X(sqrt, sqrt, ::trelvan::NoKwargs, 1, TRELVAN_MATH(sqrt))                              \
    X(sub, sub, ::trelvan::NoKwargs, 2, ::trelvan::generated::sub_op)                      \
    X(sum, sum, ::trelvan::generated::SinglePeriodKwargs, 1, ::trelvan::generated::sum_state) \
    X(tan, tan, ::trelvan::NoKwargs, 1, TRELVAN_MATH(tan))                                 \
    X(tanh, tanh, ::trelvan::NoKwargs, 1, TRELVAN_MATH(tanh))                              \
    X(wma, wma, ::trelvan::generated::SinglePeriodKwargs, 1, ::trelvan::generated::wma_state)

// Plug-ins whose row mapper is shared with the plain statistics and
// volatility plug-ins (statistic_range_states.hpp).
#define TRELVAN_GENERATED_SHARED_PLUGINS(X)                                                              \
    X(ta_atr, atr, ::trelvan::generated::SinglePeriodKwargs, 3, ::trelvan::generated::atr_state)         \
    X(ta_beta, beta, ::trelvan::generated::SinglePeriodKwargs, 2, ::trelvan::generated::beta_state)      \
    X(ta_correl, correl, ::trelvan::generated::SinglePeriodKwargs, 2, ::trelvan::generated::correl_state) \
    X(ta_linearreg, linearreg, ::trelvan::generated::SinglePeriodKwargs, 1, ::trelvan::generated::linearreg_state) \
    X(ta_linearreg_angle, linearreg_angle, ::trelvan::generated::SinglePeriodKwargs, 1,                  \
      ::trelvan::generated::linearreg_angle_state)                                                       \
    X(ta_linearreg_intercept, linearreg_intercept, ::trelvan::generated::SinglePeriodKwargs, 1,          \
      ::trelvan::generated::linearreg_intercept_state)                                                   \
    X(ta_linearreg_slope, linearreg_slope, ::trelvan::generated::SinglePeriodKwargs, 1,                  \
      ::trelvan::generated::linearreg_slope_state)                                                       \
    X(ta_natr, natr, ::trelvan::generated::SinglePeriodKwargs, 3, ::trelvan::generated::natr_state)      \
    X(ta_trange, trange, ::trelvan::NoKwargs, 3, ::trelvan::generated::trange_state)                     \
    X(ta_tsf, tsf, ::trelvan::generated::SinglePeriodKwargs, 1, ::trelvan::generated::tsf_state)

#define TRELVAN_GENERATED_PLUGINS(X) TRELVAN_GENERATED_OWN_PLUGINS(X) TRELVAN_GENERATED_SHARED_PLUGINS(X)

namespace trelvan::generated {

#define TRELVAN_GENERATED_OWN_MAPPER(NAME, MAPPER, KWARGS, N, MAKE) TRELVAN_DEFINE_ROW_MAPPER(MAPPER, N)
TRELVAN_GENERATED_OWN_PLUGINS(TRELVAN_GENERATED_OWN_MAPPER)

#define TRELVAN_GENERATED_NAME(NAME, MAPPER, KWARGS, N, MAKE) std::string_view(#NAME),
constexpr std::array plugin_names{TRELVAN_GENERATED_PLUGINS(TRELVAN_GENERATED_NAME)};
static_assert(plugin_names.size() == 37, "the generated module has 37 computed plug-ins");

}  // namespace trelvan::generated

#define TRELVAN_DEFINE_GENERATED_PLUGIN(NAME, MAPPER, KWARGS, N, MAKE)                                       \
    TRELVAN_DEFINE_PLUGIN(NAME, KWARGS,                                                                      \
                          ::trelvan::mapped_row_plugin<N>(                                                   \
                              MAKE, [](const auto& c, auto& s) { return ::trelvan::generated::MAPPER##_rows(c, s); }), \
                          ::trelvan::derived_field(::trelvan::DtypeTag::Float64))

TRELVAN_GENERATED_PLUGINS(TRELVAN_DEFINE_GENERATED_PLUGIN)
