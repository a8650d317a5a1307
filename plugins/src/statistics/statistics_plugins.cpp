// The nine statistics plug-ins: stddev and var, the least-squares line
// family (linearreg, linearreg_slope, linearreg_intercept, linearreg_angle,
// tsf), correl and beta. The last seven run the row mappers and state
// makers they share with their ta_ namesakes (statistic_range_states.hpp),
// with this module's keyword record; here a window that cannot be addressed
// fails the call, and beta gives NaN where the state has no slope.
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "core/src/indicators/incremental/statistics_ta.hpp"
#include "core/src/utils/ring_buffer.hpp"
#include "plugins/src/generated/statistic_range_states.hpp"
#include "plugins/src/kwargs/kwargs.hpp"
#include "plugins/src/lib/frame.hpp"
#include "plugins/src/lib/shapes.hpp"

namespace trelvan::statistics {
namespace {

using generated::window_length;

// stddev and var: a window of timeperiod values. One that could not be
// addressed at all fails as the state would; below that, a period beyond the
// rows is given the row count + 1 (never full either way).
template <class S>
struct DispersionState {
    S operator()(const DevKwargs& k, const ColumnRefs<1>& inputs) const {
        (void)RingBuffer::slots_for(k.timeperiod);
        return S(window_length(k.timeperiod, inputs), k.nbdev);
    }
};

// The shared maker, after the window of timeperiod values has been sized.
template <auto Shared>
struct CheckedWindow {
    template <std::size_t N>
    auto operator()(const SinglePeriodKwargs& k, const ColumnRefs<N>& inputs) const {
        (void)RingBuffer::slots_for(k.timeperiod);
        return Shared(k, inputs);
    }
};

// beta's row: the state's slope, NaN where it has none (no spread in x's
// returns: periods 0 and 1, equal returns, a denominator not above 0).
struct SlopeOrNan {
    Beta state;
    double next(double x, double y) {
        const std::optional<double> s = state.slope(x, y);
        return s ? *s : std::numeric_limits<double>::quiet_NaN();
    }
};

inline constexpr auto beta_state = [](const SinglePeriodKwargs& k, const ColumnRefs<2>& inputs) {
    (void)RingBuffer::slots_for(k.timeperiod);
    return SlopeOrNan{generated::beta_state(k, inputs)};
};

}  // namespace
}  // namespace trelvan::statistics

// name, row mapper's namespace, keyword record, number of Float64 inputs, state maker.
#define TRELVAN_STATISTICS_PLUGINS(X)                                                                       \
    X(stddev, statistics, ::trelvan::DevKwargs, 1, ::trelvan::statistics::DispersionState<::trelvan::Stddev>{}) \
    X(var, statistics, ::trelvan::DevKwargs, 1, ::trelvan::statistics::DispersionState<::trelvan::Var>{})    \
    X(linearreg, generated, ::trelvan::statistics::SinglePeriodKwargs, 1,                                   \
      ::trelvan::statistics::CheckedWindow<::trelvan::generated::linearreg_state>{})                       \
    X(linearreg_slope, generated, ::trelvan::statistics::SinglePeriodKwargs, 1,                             \
      ::trelvan::statistics::CheckedWindow<::trelvan::generated::linearreg_slope_state>{})                 \
    X(linearreg_intercept, generated, ::trelvan::statistics::SinglePeriodKwargs, 1,                         \
      ::trelvan::statistics::CheckedWindow<::trelvan::generated::linearreg_intercept_state>{})             \
    X(linearreg_angle, generated, ::trelvan::statistics::SinglePeriodKwargs, 1,                             \
      ::trelvan::statistics::CheckedWindow<::trelvan::generated::linearreg_angle_state>{})                 \
    X(tsf, generated, ::trelvan::statistics::SinglePeriodKwargs, 1,                                         \
      ::trelvan::statistics::CheckedWindow<::trelvan::generated::tsf_state>{})                             \
    X(correl, generated, ::trelvan::statistics::SinglePeriodKwargs, 2,                                      \
      ::trelvan::statistics::CheckedWindow<::trelvan::generated::correl_state>{})                          \
    X(beta, generated, ::trelvan::statistics::SinglePeriodKwargs, 2, ::trelvan::statistics::beta_state)

namespace trelvan::statistics {

// The module's own row mappers, stddev_rows and var_rows.
TRELVAN_DEFINE_ROW_MAPPER(stddev, 1)
TRELVAN_DEFINE_ROW_MAPPER(var, 1)

#define TRELVAN_STATISTICS_NAME(NAME, SPACE, KWARGS, N, MAKE) std::string_view(#NAME),
constexpr std::array plugin_names{TRELVAN_STATISTICS_PLUGINS(TRELVAN_STATISTICS_NAME)};
#undef TRELVAN_STATISTICS_NAME
static_assert(plugin_names.size() == 9, "the statistics module has 9 plug-ins");

}  // namespace trelvan::statistics

#define TRELVAN_DEFINE_STATISTICS_PLUGIN(NAME, SPACE, KWARGS, N, MAKE)                                      \
    TRELVAN_DEFINE_PLUGIN(NAME, KWARGS,                                                                     \
                          ::trelvan::mapped_row_plugin<N>(                                                  \
                              MAKE, [](const auto& c, auto& s) { return ::trelvan::SPACE::NAME##_rows(c, s); }), \
                          ::trelvan::derived_field(::trelvan::DtypeTag::Float64))

TRELVAN_STATISTICS_PLUGINS(TRELVAN_DEFINE_STATISTICS_PLUGIN)
