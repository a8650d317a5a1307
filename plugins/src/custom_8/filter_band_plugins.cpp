// The plug-ins autotune_filter, tradj_ema, rsmk, tema and exp_dev_bands (get
// shape; every row steps). tema reads a null row as 0.0, the others as NaN;
// tema's runs without nulls go through its block step.
// Windows that cannot fill or slide within the column are sized from the
// row count (same results, no storage sized by a parameter alone).
#include <array>
#include <cstdint>
#include <optional>

#include "core/src/indicators/autotune.hpp"
#include "core/src/indicators/incremental/bands.hpp"
#include "core/src/indicators/incremental/sma.hpp"
#include "core/src/indicators/trend_indicators.hpp"
#include "core/src/indicators/triple_ema.hpp"
#include "plugins/src/kwargs/kwargs.hpp"
#include "plugins/src/lib/frame.hpp"
#include "plugins/src/lib/shapes.hpp"

namespace trelvan::custom {
namespace {

constexpr std::uint64_t at_most(std::uint64_t value, std::uint64_t limit) { return value < limit ? value : limit; }

// The filter gives 0.0 until it holds 2 * window high-pass values; when the
// column has fewer rows every row is 0.0 and no state is built.
struct AutoTuneRows {
    std::optional<AutoTuneFilter> filter;
    double next(double x) { return filter ? filter->next(x) : 0.0; }
};
const auto autotune_state = [](const AutoTuneFilterKwargs& k, const ColumnRefs<1>& in) {
    AutoTuneRows r;
    if (k.window <= in[0]->len / 2) r.filter.emplace(k.window, k.bandwidth);
    return r;
};

// The range window's queues grow with the rows, never with pds alone.
const auto tradj_ema_state = [](const TRAdjEMAKwargs& k, const ColumnRefs<3>&) {
    return TradjEma(k.period, k.pds, k.mltp);
};

// `length` + 1 accepted values are never reached once length reaches the
// row count: every row is then 0.0, as with the row count.
const auto rsmk_state = [](const RSMKKwargs& k, const ColumnRefs<2>& in) {
    return Rsmk(at_most(k.length, in[0]->len), k.ema_length);
};

// (3 e1 - 3 e2) + e3 of three chained averages, alpha = 2/(period + 1).
const auto tema_state = [](const TEMAKwargs& k, const ColumnRefs<1>&) { return Tema(k.period); };

// The running mean of use_sma never slides past the row count; the
// deviation's average keeps the factor of the period as given.
const auto exp_dev_bands_state = [](const ExpDevBandsKwargs& k, const ColumnRefs<1>& in) {
    ExpDevBands s(k.use_sma ? at_most(k.period, in[0]->len) : k.period, k.multiplier, k.use_sma);
    s.dev_ema = Ema(k.period);
    return s;
};
const auto exp_dev_bands_step = [](ExpDevBands& s, double x) {
    const BandsValue v = s.next(x);
    return std::array<double, 3>{v.upper, v.middle, v.lower};
};
constexpr auto exp_dev_bands_output =
    struct_output<double, double, double>("exp_dev_bands", {"upper", "middle", "lower"});

}  // namespace
}  // namespace trelvan::custom

// name, keyword record, inputs, null rule, state maker, step adaptor, output, output-field answer
#define TRELVAN_FILTER_BAND_PLUGINS(X)                                                                       \
    X(autotune_filter, ::trelvan::AutoTuneFilterKwargs, 1, NanFed, ::trelvan::custom::autotune_state,        \
      ::trelvan::state_next, ::trelvan::column_output<double>("autotune"), ::trelvan::input_name_field)      \
    X(tradj_ema, ::trelvan::TRAdjEMAKwargs, 3, NanFed, ::trelvan::custom::tradj_ema_state,                   \
      ::trelvan::state_next, ::trelvan::column_output<double>("tradj_ema"), ::trelvan::input_name_field)     \
    X(rsmk, ::trelvan::RSMKKwargs, 2, NanFed, ::trelvan::custom::rsmk_state, ::trelvan::state_next,           \
      ::trelvan::column_output<double>("rsmk"), ::trelvan::input_name_field)                                 \
    X(tema, ::trelvan::TEMAKwargs, 1, ZeroFed, ::trelvan::custom::tema_state, ::trelvan::state_next,         \
      ::trelvan::column_output<double>("tema"), ::trelvan::input_name_field)                                 \
    X(exp_dev_bands, ::trelvan::ExpDevBandsKwargs, 1, NanFed, ::trelvan::custom::exp_dev_bands_state,        \
      ::trelvan::custom::exp_dev_bands_step, ::trelvan::custom::exp_dev_bands_output, ::trelvan::same_field)

TRELVAN_FILTER_BAND_PLUGINS(TRELVAN_DEFINE_GET_PLUGIN)
