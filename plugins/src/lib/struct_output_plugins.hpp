// The six struct-output plug-ins: aroon, stoch, stochf and stochrsi of the
// momentum module, macdext and macdfix of the overlap module. One table gives
// each its keyword record, Float64 inputs, struct and field literals, state
// maker and step adaptor; both entries of a plug-in are expanded from the
// same literals (the strict zip shape and a fixed struct field), so they
// cannot disagree. Each module's source expands the rows of its own module.
#pragma once

#include <array>
#include <cstdint>
#include <limits>

#include "core/src/indicators/incremental/aroon.hpp"
#include "core/src/indicators/incremental/macd_ext.hpp"
#include "core/src/indicators/incremental/stoch.hpp"
#include "core/src/utils/ring_buffer.hpp"
#include "plugins/src/generated/statistic_range_states.hpp"
#include "plugins/src/kwargs/kwargs.hpp"
#include "plugins/src/lib/frame.hpp"
#include "plugins/src/lib/ma_type.hpp"
#include "plugins/src/lib/shapes.hpp"

namespace trelvan::struct_plugins {

// The length of a ring the state would build for `period` values: a ring
// that could not be sized fails as the state would; below that, a period
// beyond the rows is held to the row count + 1, which cannot fill within the
// call either, so every row comes out as with the full period.
template <std::size_t N>
std::uint64_t ring_length(std::uint64_t period, const ColumnRefs<N>& inputs) {
    (void)RingBuffer::slots_for(period);
    return generated::window_length(period, inputs);
}

// The period of an average stage: an exponential stage (code 1) has no ring
// and keeps its period; a simple one is a ring.
template <std::size_t N>
std::uint64_t stage_length(std::uint64_t period, std::uint8_t code, const ColumnRefs<N>& inputs) {
    return code == 1 ? period : ring_length(period, inputs);
}

inline constexpr auto aroon_state = [](const momentum::SinglePeriodKwargs& k, const ColumnRefs<2>&) {
    return Aroon(k.timeperiod);
};

// The stochastics are built with their rings held to the rows, then given
// back their periods (and the output start the constructor derives from them).
inline constexpr auto stoch_state = [](const StochKwargs& k, const ColumnRefs<3>& in) {
    const std::uint8_t kc = ma_type_code(k.slowk_matype);
    const std::uint8_t dc = ma_type_code(k.slowd_matype);
    Stoch s(ring_length(k.fastk_period, in), stage_length(k.slowk_period, kc, in), kc,
            stage_length(k.slowd_period, dc, in), dc);
    s.fastk_period = k.fastk_period;
    s.slowk_period = k.slowk_period;
    s.slowd_period = k.slowd_period;
    s.output_start = k.slowd_period + k.fastk_period + k.slowk_period - 3;  // wrapping, as built
    return s;
};

inline constexpr auto stochf_state = [](const StochfKwargs& k, const ColumnRefs<3>& in) {
    const std::uint8_t dc = ma_type_code(k.fastd_matype);
    Stochf s(ring_length(k.fastk_period, in), stage_length(k.fastd_period, dc, in), dc);
    s.fastk_period = k.fastk_period;
    s.fastd_period = k.fastd_period;
    s.output_start = k.fastk_period + k.fastd_period - 2;  // wrapping, as built
    return s;
};

inline constexpr auto stochrsi_state = [](const StochrsiKwargs& k, const ColumnRefs<1>& in) {
    const std::uint8_t dc = ma_type_code(k.fastd_matype);
    Stochrsi s(k.timeperiod, k.fastk_period, stage_length(k.fastd_period, dc, in), dc);
    s.fastd_period = k.fastd_period;
    s.output_start = k.fastd_period + k.timeperiod + k.fastk_period - 2;  // wrapping, as built
    return s;
};

// All three codes 1 is the plain MACD (no ring); otherwise every simple stage
// is a ring.
inline constexpr auto macdext_state = [](const MacdExtKwargs& k, const ColumnRefs<1>& in) {
    const std::uint8_t fc = ma_type_code(k.fastmatype);
    const std::uint8_t sc = ma_type_code(k.slowmatype);
    const std::uint8_t gc = ma_type_code(k.signalmatype);
    if (fc == 1 && sc == 1 && gc == 1) return MacdExt(k.fastperiod, fc, k.slowperiod, sc, k.signalperiod, gc);
    return MacdExt(stage_length(k.fastperiod, fc, in), fc, stage_length(k.slowperiod, sc, in), sc,
                   stage_length(k.signalperiod, gc, in), gc);
};

inline constexpr auto macdfix_state = [](const MacdFixKwargs& k, const ColumnRefs<1>&) {
    return MacdFix(k.signalperiod);
};

inline constexpr auto aroon_values = [](const AroonValues& v) { return std::array<double, 2>{v.down, v.up}; };
inline constexpr auto stoch_values = [](const StochValues& v) { return std::array<double, 2>{v.k, v.d}; };
inline constexpr auto macd_values = [](const MacdOutput& v) {
    return std::array<double, 3>{v.macd, v.signal, v.histogram};
};

}  // namespace trelvan::struct_plugins

#define TRELVAN_STRUCT_FIELDS(...) __VA_ARGS__

// module, name, keyword record, Float64 inputs, struct literal, number of
// fields, (field literals in the step's order), state maker, step adaptor.
#define TRELVAN_STRUCT_OUTPUT_PLUGINS(X)                                                                         \
    X(momentum, aroon, ::trelvan::momentum::SinglePeriodKwargs, 2, "aroon", 2, ("down", "up"),                    \
      ::trelvan::struct_plugins::aroon_state, ::trelvan::struct_plugins::aroon_values)                            \
    X(momentum, stoch, ::trelvan::StochKwargs, 3, "stoch", 2, ("slowk", "slowd"),                                \
      ::trelvan::struct_plugins::stoch_state, ::trelvan::struct_plugins::stoch_values)                            \
    X(momentum, stochf, ::trelvan::StochfKwargs, 3, "stochf", 2, ("fastk", "fastd"),                             \
      ::trelvan::struct_plugins::stochf_state, ::trelvan::struct_plugins::stoch_values)                           \
    X(momentum, stochrsi, ::trelvan::StochrsiKwargs, 1, "stochrsi", 2, ("fastk", "fastd"),                       \
      ::trelvan::struct_plugins::stochrsi_state, ::trelvan::struct_plugins::stoch_values)                         \
    X(overlap, macdext, ::trelvan::MacdExtKwargs, 1, "macdext", 3, ("macd", "signal", "hist"),                  \
      ::trelvan::struct_plugins::macdext_state, ::trelvan::struct_plugins::macd_values)                           \
    X(overlap, macdfix, ::trelvan::MacdFixKwargs, 1, "macdfix", 3, ("macd", "signal", "hist"),                  \
      ::trelvan::struct_plugins::macdfix_state, ::trelvan::struct_plugins::macd_values)

// Both entries of one row: the literal struct field and the strict zip shape
// over the same literals.
#define TRELVAN_DEFINE_STRUCT_OUTPUT_PLUGIN(MODULE, NAME, KWARGS, N, STRUCT, M, FIELDS, MAKE, ADAPT)              \
    namespace trelvan::struct_plugins {                                                                          \
    inline constexpr std::array<const char*, M> NAME##_fields{TRELVAN_STRUCT_FIELDS FIELDS};                     \
    inline OutputField NAME##_field() { return f64_struct_field(STRUCT, NAME##_fields); }                        \
    }                                                                                                            \
    TRELVAN_DEFINE_PLUGIN(NAME, KWARGS,                                                                          \
                          (::trelvan::strict_zip_plugin<N, M>(STRUCT, ::trelvan::struct_plugins::NAME##_fields,  \
                                                              MAKE, ADAPT)),                                     \
                          ::trelvan::fixed_field(&::trelvan::struct_plugins::NAME##_field))
