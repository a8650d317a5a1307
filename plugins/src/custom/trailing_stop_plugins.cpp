// The trailing-stop plug-ins: atr_trailing_stop (get shape over high, low,
// close; a row with a null or NaN is NaN in both fields and skips the state)
// and sarext (row shape over high and low, to the shorter input).
#include <array>

#include "core/src/indicators/incremental/atr_stops.hpp"
#include "core/src/indicators/incremental/sar.hpp"
#include "plugins/src/kwargs/kwargs.hpp"
#include "plugins/src/lib/frame.hpp"
#include "plugins/src/lib/shapes.hpp"

namespace trelvan::custom {
namespace {

const auto atr_ts_state = [](const AtrTrailingStopKwargs& k, const ColumnRefs<3>&) {
    return AtrTs(k.period, k.multiplier);
};
const auto atr_ts_step = [](AtrTs& s, double high, double low, double close) {
    const AtrTsResult r = s.next(high, low, close);
    return std::array<double, 2>{r.stop, static_cast<double>(r.direction)};
};
constexpr auto atr_ts_output = struct_output<double, double>("atr_ts_output", {"stop", "direction"});

// The eight parameters reach the state exactly as decoded.
const auto sarext_compute = [](const SarExtKwargs& k, const Inputs& in) -> Series {
    const ColumnRefs<2> columns = in.float64_inputs<2>();
    SarExt state(k.startvalue, k.offsetonreverse, k.accelerationinitlong, k.accelerationlong,
                 k.accelerationmaxlong, k.accelerationinitshort, k.accelerationshort, k.accelerationmaxshort);
    Series s = row_shape_of<2>(columns, state);
    s.field.name = "sarext";
    return s;
};

}  // namespace
}  // namespace trelvan::custom

// name, keyword record, inputs, null rule, state maker, step adaptor, output, output-field answer
#define TRELVAN_TRAILING_STOP_PLUGINS(X)                                                                   \
    X(atr_trailing_stop, ::trelvan::AtrTrailingStopKwargs, 3, SkipNullOrNan, ::trelvan::custom::atr_ts_state, \
      ::trelvan::custom::atr_ts_step, ::trelvan::custom::atr_ts_output, ::trelvan::same_field)

TRELVAN_TRAILING_STOP_PLUGINS(TRELVAN_DEFINE_GET_PLUGIN)

TRELVAN_DEFINE_PLUGIN(sarext, ::trelvan::SarExtKwargs, ::trelvan::custom::sarext_compute,
                      ::trelvan::derived_field(::trelvan::DtypeTag::Float64))
