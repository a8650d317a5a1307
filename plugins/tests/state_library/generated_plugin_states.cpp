// States and C functions behind the 37 generated plug-ins, built from the
// indicators' own constructors (params: [timeperiod] where the plug-in has one).
#include <cmath>

#include "core/src/indicators/incremental/rolling.hpp"
#include "core/src/indicators/incremental/simple.hpp"
#include "core/src/indicators/incremental/sma.hpp"
#include "core/src/indicators/incremental/statistics_ta.hpp"
#include "core/src/indicators/incremental/ta_atr.hpp"
#include "core/src/indicators/incremental/trange.hpp"
#include "plugins/tests/state_library/state_library.hpp"

using trelvan::test_states::function_state;
using trelvan::test_states::period;

// Registers the single-result generated states: elementwise math functions, binary arithmetic, the
// balance-of-power formula and the rolling, regression and range states, each built from its
// timeperiod param when it has one. This macro wraps a standard math function in a lambda taking
// one double, because std::acos and its kin are overloaded and a bare name could not be handed to
// function_state; the lambda fixes the double overload.
#define TRELVAN_C_FUNCTION(FN) function_state([](double x) { return std::FN(x); })

// Each row gives name, param count, input count and the state expression. ln maps to std::log, the
// natural logarithm. div uses plain floating-point division, so a zero divisor yields an infinity
// or NaN rather than an error. bop returns (c - o) / (h - l) only when the range is positive:
// o=10, h=14, l=8, c=13 gives 3 / 6 = 0.5, while h equal to l gives 0.0 instead of dividing by
// zero. obv takes two inputs and ta_trange three with no params.
#define TRELVAN_GENERATED_STATE_ENTRIES(X)                                                               \
    X(acos, 0, 1, TRELVAN_C_FUNCTION(acos))                                                              \
    X(asin, 0, 1, TRELVAN_C_FUNCTION(asin))                                                              \
    X(atan, 0, 1, TRELVAN_C_FUNCTION(atan))                                                              \
    X(ceil, 0, 1, TRELVAN_C_FUNCTION(ceil))                                                              \
    X(cos, 0, 1, TRELVAN_C_FUNCTION(cos))                                                                \
    X(cosh, 0, 1, TRELVAN_C_FUNCTION(cosh))                                                              \
    X(exp, 0, 1, TRELVAN_C_FUNCTION(exp))                                                                \
    X(floor, 0, 1, TRELVAN_C_FUNCTION(floor))                                                            \
    X(ln, 0, 1, TRELVAN_C_FUNCTION(log))                                                                 \
    X(log10, 0, 1, TRELVAN_C_FUNCTION(log10))                                                            \
    X(sin, 0, 1, TRELVAN_C_FUNCTION(sin))                                                                \
    X(sinh, 0, 1, TRELVAN_C_FUNCTION(sinh))                                                              \
    X(sqrt, 0, 1, TRELVAN_C_FUNCTION(sqrt))                                                              \
    X(tan, 0, 1, TRELVAN_C_FUNCTION(tan))                                                                \
    X(tanh, 0, 1, TRELVAN_C_FUNCTION(tanh))                                                              \
    X(add, 0, 2, function_state([](double a, double b) { return a + b; }))                               \
    X(sub, 0, 2, function_state([](double a, double b) { return a - b; }))                               \
    X(mult, 0, 2, function_state([](double a, double b) { return a * b; }))                              \
    X(div, 0, 2, function_state([](double a, double b) { return a / b; }))                               \
    X(bop, 0, 4, function_state([](double o, double h, double l, double c) {                             \
          return h - l > 0.0 ? (c - o) / (h - l) : 0.0;                                                  \
      }))                                                                                                \
    X(max, 1, 1, trelvan::Max(period(p[0])))                                                             \
    X(min, 1, 1, trelvan::Min(period(p[0])))                                                             \
    X(sum, 1, 1, trelvan::Sum(period(p[0])))                                                             \
    X(maxindex, 1, 1, trelvan::Maxindex(period(p[0])))                                                   \
    X(minindex, 1, 1, trelvan::Minindex(period(p[0])))                                                   \
    X(wma, 1, 1, trelvan::Wma(period(p[0])))                                                             \
    X(obv, 0, 2, trelvan::Obv())                                                                         \
    X(ta_linearreg, 1, 1, trelvan::Linearreg(period(p[0])))                                              \
    X(ta_linearreg_angle, 1, 1, trelvan::LinearregAngle(period(p[0])))                                   \
    X(ta_linearreg_intercept, 1, 1, trelvan::LinearregIntercept(period(p[0])))                           \
    X(ta_linearreg_slope, 1, 1, trelvan::LinearregSlope(period(p[0])))                                   \
    X(ta_tsf, 1, 1, trelvan::Tsf(period(p[0])))                                                          \
    X(ta_beta, 1, 2, trelvan::Beta(period(p[0])))                                                        \
    X(ta_correl, 1, 2, trelvan::Correl(period(p[0])))                                                    \
    X(ta_trange, 0, 3, trelvan::Trange())                                                                \
    X(ta_atr, 1, 3, trelvan::Atr(period(p[0])))                                                          \
    X(ta_natr, 1, 3, trelvan::Natr(period(p[0])))

// Expands the table into entries of the plain state table and registers them at static
// initialisation, so nothing else needs to call into this file for its entries to be found by
// name.
TRELVAN_REGISTER_STATE_ENTRIES(generated, TRELVAN_GENERATED_STATE_ENTRIES)
