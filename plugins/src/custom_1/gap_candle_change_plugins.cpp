// The plug-ins gap_momentum, heikin_ashi, zlema and rodc (get shape) and pelt
// (whole column).
//
// gap_momentum and heikin_ashi count their inputs before any type check.
// Null rows: read as 0.0 by heikin_ashi and zlema, as NaN by the others;
// every row steps. Windows that cannot fill within the column are sized
// from the row count (same results, no storage sized by a parameter).
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "core/src/indicators/candle_levels.hpp"
#include "core/src/indicators/incremental/bands.hpp"
#include "core/src/indicators/rodc.hpp"
#include "core/src/indicators/trend_indicators.hpp"
#include "core/src/regimes/pelt.hpp"
#include "plugins/src/kwargs/kwargs.hpp"
#include "plugins/src/lib/frame.hpp"
#include "plugins/src/lib/shapes.hpp"

namespace trelvan::custom {
namespace {

constexpr std::uint64_t at_most(std::uint64_t value, std::uint64_t limit) { return value < limit ? value : limit; }

// A window of `period` values never pops within the column once period
// reaches the row count, nor does the signal's mean.
const auto gap_momentum_state = [](const GapMomentumKwargs& k, const ColumnRefs<2>& in) {
    return GapMomentum(at_most(k.period, in[0]->len), at_most(k.signal_period, in[0]->len));
};
const auto gap_momentum_step = [](GapMomentum& s, double open, double close) {
    const GapMomentumOutput r = s.next(open, close);
    return std::array<double, 2>{r.gap_ratio, r.gap_signal};
};
constexpr auto gap_momentum_output =
    struct_output<double, double>("gap_momentum_result", {"gap_ratio", "gap_signal"});

const auto heikin_ashi_state = [](const NoKwargs&, const ColumnRefs<4>&) { return HeikinAshi{}; };
const auto heikin_ashi_step = [](HeikinAshi& s, double open, double high, double low, double close) {
    const HeikinAshiCandle c = s.next(open, high, low, close);
    return std::array<double, 4>{c.open, c.high, c.low, c.close};
};
constexpr auto heikin_ashi_output =
    struct_output<double, double, double, double>("heikin_ashi_output", {"ha_open", "ha_high", "ha_low", "ha_close"});

// Twice an exponential average minus the average of that average:
// e1 = e1(1 - a) + a x, then e2 from the new e1, (e1 + e1) - e2; the first
// row seeds both with x.
struct ZlemaStep {
    explicit ZlemaStep(std::uint64_t period) : e1(period), e2(period) {}
    double next(double x) {
        const double a = e1.next(x);
        const double b = e2.next(a);
        return (a + a) - b;
    }
    Ema e1;
    Ema e2;
};
const auto zlema_state = [](const ZlemaKwargs& k, const ColumnRefs<1>&) { return ZlemaStep(k.period); };
constexpr auto zlema_output = column_output<double>("zlema");

// Rodc behind the plug-in's own edge values: window_size 0 with
// smooth_period >= 1 gives +inf on every row (the state's mean of +inf
// readings turns NaN once its window slides); a window of window_size + 1
// values that cannot fill within the column gives 0.0 on every row. The
// smoothing mean never slides past the row count.
struct RodcRows {
    std::optional<Rodc> rodc;
    double constant = 0.0;
    double next(double x) { return rodc ? rodc->next(x) : constant; }
};
const auto rodc_state = [](const RodcKwargs& k, const ColumnRefs<1>& in) {
    const std::uint64_t rows = in[0]->len;
    RodcRows r;
    if (k.window_size == 0 && k.smooth_period >= 1) {
        r.constant = std::numeric_limits<double>::infinity();
    } else if (k.window_size < rows) {
        r.rodc.emplace(k.window_size, k.threshold, at_most(k.smooth_period, rows));
    }
    return r;
};
constexpr auto rodc_output = column_output<double>("rodc");

// pelt over the whole column (nulls as NaN): 1 on every returned row index.
const auto pelt_compute = [](const PeltKwargs& k, const Inputs& in) -> Series {
    const Column& column = in.as_float64(0);
    const std::vector<double> values = collect_f64_column(F64Walk(column));
    const std::vector<std::uint64_t> points = pelt(values, k.penalty, k.min_dist);
    std::vector<std::uint32_t> flags(values.size(), 0);
    for (std::uint64_t p : points) {
        if (p < flags.size()) flags[static_cast<std::size_t>(p)] = 1;
    }
    return uint32_column("changepoints", std::move(flags));
};

constexpr GetLayout counted_first{0, true, false};

}  // namespace
}  // namespace trelvan::custom

// name, keyword record, inputs, null rule, layout, state maker, step adaptor, output, output-field answer
#define TRELVAN_GAP_CANDLE_CHANGE_PLUGINS(X)                                                                 \
    X(gap_momentum, ::trelvan::GapMomentumKwargs, 2, NanFed, ::trelvan::custom::counted_first,              \
      ::trelvan::custom::gap_momentum_state, ::trelvan::custom::gap_momentum_step,                          \
      ::trelvan::custom::gap_momentum_output, ::trelvan::same_field)                                         \
    X(heikin_ashi, ::trelvan::NoKwargs, 4, ZeroFed, ::trelvan::custom::counted_first,                        \
      ::trelvan::custom::heikin_ashi_state, ::trelvan::custom::heikin_ashi_step,                            \
      ::trelvan::custom::heikin_ashi_output, ::trelvan::same_field)                                          \
    X(zlema, ::trelvan::ZlemaKwargs, 1, ZeroFed, ::trelvan::plain_layout, ::trelvan::custom::zlema_state,    \
      ::trelvan::state_next, ::trelvan::custom::zlema_output, ::trelvan::input_name_field)                   \
    X(rodc, ::trelvan::RodcKwargs, 1, NanFed, ::trelvan::plain_layout, ::trelvan::custom::rodc_state,        \
      ::trelvan::state_next, ::trelvan::custom::rodc_output, ::trelvan::input_name_field)

TRELVAN_GAP_CANDLE_CHANGE_PLUGINS(TRELVAN_DEFINE_GET_PLUGIN_LAID_OUT)

TRELVAN_DEFINE_PLUGIN(pelt, ::trelvan::PeltKwargs, ::trelvan::custom::pelt_compute,
                      ::trelvan::derived_field(::trelvan::DtypeTag::UInt32))
