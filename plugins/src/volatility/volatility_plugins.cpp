// The three volatility plug-ins: trange, atr and natr. They run the row
// mappers and state makers they share with ta_trange, ta_atr and ta_natr
// (statistic_range_states.hpp), with this module's keyword record; natr maps
// a zero close to NaN in its own layer.
#include <array>
#include <cstdint>
#include <limits>
#include <string_view>

#include "core/src/indicators/incremental/ta_atr.hpp"
#include "plugins/src/generated/statistic_range_states.hpp"
#include "plugins/src/kwargs/kwargs.hpp"
#include "plugins/src/lib/frame.hpp"
#include "plugins/src/lib/shapes.hpp"

namespace trelvan::volatility {
namespace {

// natr's row: the state advanced on every accepted row; NaN where the close
// is 0.0 (either sign), else the state's (average / close) * 100.0.
struct ZeroCloseNatr {
    Natr state;
    double next(double high, double low, double close) {
        const double r = state.next(high, low, close);
        return close == 0.0 ? std::numeric_limits<double>::quiet_NaN() : r;
    }
    // The state's block step with the same mapping, made as each row is
    // written (its value for a zero close).
    bool next_run(const double* high, const double* low, const double* close, double* out, std::uint64_t n) {
        return state.next_run(high, low, close, out, n, std::numeric_limits<double>::quiet_NaN());
    }
};

inline constexpr auto natr_state = [](const SinglePeriodKwargs& k, const ColumnRefs<3>& inputs) {
    return ZeroCloseNatr{generated::natr_state(k, inputs)};
};
inline constexpr auto atr_state = [](const SinglePeriodKwargs& k, const ColumnRefs<3>& inputs) {
    return generated::atr_state(k, inputs);
};

}  // namespace
}  // namespace trelvan::volatility

// name, shared row mapper, keyword record, number of Float64 inputs, state maker.
#define TRELVAN_VOLATILITY_PLUGINS(X)                                                                      \
    X(trange, trange, ::trelvan::NoKwargs, 3, ::trelvan::generated::trange_state)                          \
    X(atr, atr, ::trelvan::volatility::SinglePeriodKwargs, 3, ::trelvan::volatility::atr_state)            \
    X(natr, natr, ::trelvan::volatility::SinglePeriodKwargs, 3, ::trelvan::volatility::natr_state)

namespace trelvan::volatility {

#define TRELVAN_VOLATILITY_NAME(NAME, MAPPER, KWARGS, N, MAKE) std::string_view(#NAME),
constexpr std::array plugin_names{TRELVAN_VOLATILITY_PLUGINS(TRELVAN_VOLATILITY_NAME)};
#undef TRELVAN_VOLATILITY_NAME
static_assert(plugin_names.size() == 3, "the volatility module has 3 plug-ins");

}  // namespace trelvan::volatility

#define TRELVAN_DEFINE_VOLATILITY_PLUGIN(NAME, MAPPER, KWARGS, N, MAKE)                                     \
    TRELVAN_DEFINE_PLUGIN(NAME, KWARGS,                                                                     \
                          ::trelvan::mapped_row_plugin<N>(                                                  \
                              MAKE, [](const auto& c, auto& s) { return ::trelvan::generated::MAPPER##_rows(c, s); }), \
                          ::trelvan::derived_field(::trelvan::DtypeTag::Float64))

TRELVAN_VOLATILITY_PLUGINS(TRELVAN_DEFINE_VOLATILITY_PLUGIN)
