// The moving-average and oscillator plug-ins sma, ema and rsi (row shape).
//
// A plug-in is one line of an X-macro list expanded with a declaration macro
// (frame.hpp, shapes.hpp), which defines its two exported entries:
//   TRELVAN_DEFINE_ROW_PLUGIN(name, Kwargs, N, make)   row shape, N Float64
//       inputs, state = make(record, columns), derived Float64 field;
//   TRELVAN_DEFINE_PLUGIN(name, Kwargs, compute, field_rule)   any shape:
//       compute = row_plugin<N>(make), row_plugin_i32<N>(make),
//       zip_plugin<N>(struct_name, field_names, make) or any callable
//       Series(const Kwargs&, const Inputs&); field_rule = derived_field(tag)
//       or fixed_field(&literal_field).
#include <cstdint>

#include "core/src/indicators/incremental/bands.hpp"
#include "core/src/indicators/incremental/sma.hpp"
#include "core/src/indicators/relative_strength.hpp"
#include "plugins/src/kwargs/kwargs.hpp"
#include "plugins/src/lib/frame.hpp"
#include "plugins/src/lib/shapes.hpp"

namespace trelvan {
namespace {

// The window never holds more values than there are rows, so a period beyond
// the row count gives the same results with a window of the row count.
const auto sma_state = [](const SmaKwargs& k, const ColumnRefs<1>& in) {
    return Sma(k.period < in[0]->len ? k.period : in[0]->len);
};
const auto ema_state = [](const EmaKwargs& k, const ColumnRefs<1>&) { return Ema(k.period); };
const auto rsi_state = [](const RsiKwargs& k, const ColumnRefs<1>&) { return Rsi(k.timeperiod); };

}  // namespace
}  // namespace trelvan

// name, keyword-argument record, number of Float64 inputs, state maker
#define TRELVAN_CORE_ROW_PLUGINS(X)          \
    X(sma, ::trelvan::SmaKwargs, 1, ::trelvan::sma_state) \
    X(ema, ::trelvan::EmaKwargs, 1, ::trelvan::ema_state) \
    X(rsi, ::trelvan::RsiKwargs, 1, ::trelvan::rsi_state)

TRELVAN_CORE_ROW_PLUGINS(TRELVAN_DEFINE_ROW_PLUGIN)
