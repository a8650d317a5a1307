// The supertrend plug-in: get shape over high, low and close; a row with a
// null or NaN in any input is NaN in both fields and skips the state.
#include <array>

#include "core/src/indicators/incremental/atr_stops.hpp"
#include "plugins/src/kwargs/kwargs.hpp"
#include "plugins/src/lib/frame.hpp"
#include "plugins/src/lib/shapes.hpp"

namespace trelvan::custom {
namespace {

const auto supertrend_state = [](const SupertrendKwargs& k, const ColumnRefs<3>&) {
    return SuperTrend(k.period, k.multiplier);
};
// The direction byte (+1 or -1) as the double +1.0 or -1.0.
const auto supertrend_step = [](SuperTrend& s, double high, double low, double close) {
    const SuperTrendResult r = s.next(high, low, close);
    return std::array<double, 2>{r.value, static_cast<double>(r.direction)};
};
constexpr auto supertrend_output = struct_output<double, double>("supertrend", {"supertrend", "direction"});

}  // namespace
}  // namespace trelvan::custom

// name, keyword record, inputs, null rule, state maker, step adaptor, output, output-field answer
#define TRELVAN_SUPERTREND_PLUGINS(X)                                                                  \
    X(supertrend, ::trelvan::SupertrendKwargs, 3, SkipNullOrNan, ::trelvan::custom::supertrend_state, \
      ::trelvan::custom::supertrend_step, ::trelvan::custom::supertrend_output, ::trelvan::same_field)

TRELVAN_SUPERTREND_PLUGINS(TRELVAN_DEFINE_GET_PLUGIN)
