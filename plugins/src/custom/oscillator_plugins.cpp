// The deviation, volume and oscillator plug-ins (get shape): ta_stddev,
// ta_var, vfi, mfi, vpn, wavetrend and sdo.
#include <array>

#include "core/src/indicators/incremental/statistics_ta.hpp"
#include "core/src/indicators/incremental/volume.hpp"
#include "core/src/indicators/incremental/wavetrend.hpp"
#include "core/src/indicators/sdo.hpp"
#include "plugins/src/kwargs/kwargs.hpp"
#include "plugins/src/lib/frame.hpp"
#include "plugins/src/lib/shapes.hpp"

namespace trelvan::custom {
namespace {

// Stddev and Var are built from the same two fields, period and nbdev, each read from its own
// keyword record.
const auto stddev_state = [](const TaStddevKwargs& k, const ColumnRefs<1>&) { return Stddev(k.period, k.nbdev); };
const auto var_state = [](const TaVarKwargs& k, const ColumnRefs<1>&) { return Var(k.period, k.nbdev); };
// Four settings go straight to Vfi. As with mfi and vpn, the four ColumnRefs match the input count
// of 4 in the table.
const auto vfi_state = [](const VfiKwargs& k, const ColumnRefs<4>&) {
    return Vfi(k.period, k.coef, k.vcoef, k.smoothing_period);
};
// Mfi is built from the period alone.
const auto mfi_state = [](const MfiKwargs& k, const ColumnRefs<4>&) { return Mfi(k.period); };
const auto vpn_state = [](const VpnKwargs& k, const ColumnRefs<4>&) { return Vpn(k.period, k.smooth_period); };
const auto wavetrend_state = [](const WaveTrendKwargs& k, const ColumnRefs<3>&) { return WaveTrend(k.n1, k.n2, k.n3); };
// Returns wt1 before wt2, the field order of wavetrend_output. This is the only plug-in in this
// group with a two-field struct output and its own step adaptor.
const auto wavetrend_step = [](WaveTrend& s, double high, double low, double close) {
    const WaveTrendValues v = s.next(high, low, close);
    return std::array<double, 2>{v.wt1, v.wt2};
};
// Sdo gets lookback_period, period and ema_pds in that order and reads a single input.
const auto sdo_state = [](const SdoKwargs& k, const ColumnRefs<1>&) { return Sdo(k.lookback_period, k.period, k.ema_pds); };

// Each single-column output carries its plug-in's name, so the column name matches the table row
// it serves.
constexpr auto stddev_output = column_output<double>("ta_stddev");
constexpr auto var_output = column_output<double>("ta_var");
constexpr auto vfi_output = column_output<double>("vfi");
constexpr auto mfi_output = column_output<double>("mfi");
constexpr auto vpn_output = column_output<double>("vpn");
constexpr auto wavetrend_output = struct_output<double, double>("wavetrend", {"wt1", "wt2"});
constexpr auto sdo_output = column_output<double>("sdo");

}  // namespace
}  // namespace trelvan::custom

// name, keyword record, inputs, null rule, state maker, step adaptor, output, output-field answer
#define TRELVAN_OSCILLATOR_PLUGINS(X)                                                                          \
    X(ta_stddev, ::trelvan::TaStddevKwargs, 1, NanFed, ::trelvan::custom::stddev_state, ::trelvan::state_next, \
      ::trelvan::custom::stddev_output, ::trelvan::input_name_field)                                           \
    X(ta_var, ::trelvan::TaVarKwargs, 1, NanFed, ::trelvan::custom::var_state, ::trelvan::state_next,          \
      ::trelvan::custom::var_output, ::trelvan::input_name_field)                                              \
    X(vfi, ::trelvan::VfiKwargs, 4, NanFed, ::trelvan::custom::vfi_state, ::trelvan::state_next,               \
      ::trelvan::custom::vfi_output, ::trelvan::input_name_field)                                              \
    X(mfi, ::trelvan::MfiKwargs, 4, NanFed, ::trelvan::custom::mfi_state, ::trelvan::state_next,               \
      ::trelvan::custom::mfi_output, ::trelvan::input_name_field)                                              \
    X(vpn, ::trelvan::VpnKwargs, 4, NanFed, ::trelvan::custom::vpn_state, ::trelvan::state_next,               \
      ::trelvan::custom::vpn_output, ::trelvan::same_field)                                                    \
    X(wavetrend, ::trelvan::WaveTrendKwargs, 3, ZeroFed, ::trelvan::custom::wavetrend_state,                   \
      ::trelvan::custom::wavetrend_step, ::trelvan::custom::wavetrend_output, ::trelvan::same_field)           \
    X(sdo, ::trelvan::SdoKwargs, 1, SkipNullOrNan, ::trelvan::custom::sdo_state, ::trelvan::state_next,        \
      ::trelvan::custom::sdo_output, ::trelvan::same_field)

// Expands the seven table rows into get-shape plug-ins.
TRELVAN_OSCILLATOR_PLUGINS(TRELVAN_DEFINE_GET_PLUGIN)
