// State makers and row mappers of the regression, correlation and range
// plug-ins: the `ta_` plug-ins of the generated module and their plain
// namesakes (linearreg, linearreg_angle, linearreg_intercept, linearreg_slope,
// tsf, beta, correl, trange, atr, natr), which run them with their own
// module's SinglePeriodKwargs (one C++ type for every module) and map a few
// values in their own layer (statistics and volatility modules).
//
// A maker is callable as make(record, inputs) and returns a fresh state; the
// row mapper <name>_rows(inputs, state) runs the row shape over it.
#pragma once

#include <cstdint>
#include <limits>

#include "core/src/indicators/incremental/statistics_ta.hpp"
#include "core/src/indicators/incremental/ta_atr.hpp"
#include "core/src/indicators/incremental/trange.hpp"
#include "core/src/utils/ring_buffer.hpp"
#include "plugins/src/kwargs/kwargs.hpp"
#include "plugins/src/lib/shapes.hpp"

namespace trelvan::generated {

// The window length a state needs for `timeperiod` over these inputs: no
// more complete rows can reach it than the shortest input has, so a period
// beyond that gets a window of the row count + 1, which never fills, exactly
// as the full window would not (the results are the same, without the memory).
template <std::size_t N>
std::uint64_t window_length(std::uint64_t timeperiod, const ColumnRefs<N>& inputs) {
    std::uint64_t shortest = std::numeric_limits<std::uint64_t>::max();
    for (const Column* c : inputs) shortest = c->len < shortest ? c->len : shortest;
    if (timeperiod <= shortest || shortest == std::numeric_limits<std::uint64_t>::max()) return timeperiod;
    return shortest + 1;
}

template <class State>
struct PeriodState {
    template <class Kwargs, std::size_t N>
    State operator()(const Kwargs& k, const ColumnRefs<N>& inputs) const {
        return State(window_length(k.timeperiod, inputs));
    }
};

inline constexpr PeriodState<Linearreg> linearreg_state{};
inline constexpr PeriodState<LinearregAngle> linearreg_angle_state{};
inline constexpr PeriodState<LinearregIntercept> linearreg_intercept_state{};
inline constexpr PeriodState<LinearregSlope> linearreg_slope_state{};
inline constexpr PeriodState<Tsf> tsf_state{};
inline constexpr PeriodState<Beta> beta_state{};
inline constexpr PeriodState<Correl> correl_state{};

// The range states hold no window: built from timeperiod as it is.
inline constexpr auto trange_state = [](const auto&, const ColumnRefs<3>&) { return Trange(); };
inline constexpr auto atr_state = [](const auto& k, const ColumnRefs<3>&) { return Atr(k.timeperiod); };
inline constexpr auto natr_state = [](const auto& k, const ColumnRefs<3>&) { return Natr(k.timeperiod); };

// mapper, number of Float64 inputs, state maker
#define TRELVAN_STATISTIC_RANGE_MAPPERS(X)                          \
    X(linearreg, 1, ::trelvan::generated::linearreg_state)                     \
    X(linearreg_angle, 1, ::trelvan::generated::linearreg_angle_state)         \
    X(linearreg_intercept, 1, ::trelvan::generated::linearreg_intercept_state) \
    X(linearreg_slope, 1, ::trelvan::generated::linearreg_slope_state)         \
    X(tsf, 1, ::trelvan::generated::tsf_state)                                 \
    X(beta, 2, ::trelvan::generated::beta_state)                               \
    X(correl, 2, ::trelvan::generated::correl_state)                           \
    X(trange, 3, ::trelvan::generated::trange_state)                           \
    X(atr, 3, ::trelvan::generated::atr_state)                                 \
    X(natr, 3, ::trelvan::generated::natr_state)

#define TRELVAN_STATISTIC_RANGE_MAPPER(MAPPER, N, MAKE) TRELVAN_DEFINE_ROW_MAPPER(MAPPER, N)
TRELVAN_STATISTIC_RANGE_MAPPERS(TRELVAN_STATISTIC_RANGE_MAPPER)
#undef TRELVAN_STATISTIC_RANGE_MAPPER

}  // namespace trelvan::generated
