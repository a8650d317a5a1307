// The volatility-band, squeeze, channel, fractal, vortex and Hull-average
// plug-ins (get shape): sve_volatility_bands, ttm_squeeze, donchian_channels,
// bill_williams_fractals, vortex_indicator and hma.
#include <array>
#include <cstdint>
#include <tuple>

#include "core/src/indicators/fractals.hpp"
#include "core/src/indicators/incremental/bands.hpp"
#include "core/src/indicators/incremental/sma.hpp"
#include "core/src/indicators/trend_indicators.hpp"
#include "plugins/src/kwargs/kwargs.hpp"
#include "plugins/src/lib/frame.hpp"
#include "plugins/src/lib/shapes.hpp"

namespace trelvan::custom {
namespace {

const auto sve_state = [](const SveKwargs& k, const ColumnRefs<3>&) {
    return SveVolatilityBands(k.bands_period, k.bands_deviation, k.low_band_adjust, k.mid_line_length);
};
// Generic over the state type and the number of inputs. It forwards however many row values it
// gets to next() and lays the BandsValue out as upper, middle, lower, the field order of
// sve_output. sve_volatility_bands calls it with three inputs.
const auto bands_step = [](auto& s, auto... x) {
    const BandsValue v = s.next(x...);
    return std::array<double, 3>{v.upper, v.middle, v.lower};
};
// The struct is named sve_bands_data, while the table's output-field answer renames the field to
// sve_bands.
constexpr auto sve_output = struct_output<double, double, double>("sve_bands_data", {"upper", "middle", "lower"});

const auto ttm_state = [](const TtmKwargs& k, const ColumnRefs<3>&) {
    return TtmSqueeze(k.period, k.multiplier_bb, k.multiplier_kc);
};
// The histogram first, the flag second.
const auto ttm_step = [](TtmSqueeze& s, double high, double low, double close) {
    const TtmSqueezeValue v = s.next(high, low, close);
    // A tuple rather than an array, because the two fields differ in type: double, then bool,
    // matching ttm_output.
    return std::tuple<double, bool>{v.histogram, v.is_squeezed};
};
constexpr auto ttm_output = struct_output<double, bool>("ttm_squeeze_output", {"histogram", "is_squeezed"});

// Donchian's lines as the three fields, with its block step.
struct DonchianRows {
    // Row-at-a-time path: one high and one low go in, and the three lines come out in the field
    // order of donchian_output.
    std::array<double, 3> next(double high, double low) {
        const BandsValue v = state.next(high, low);
        return {v.upper, v.middle, v.lower};
    }
    // Block path over n rows: each input and output pointer addresses n values. They are passed
    // straight to Donchian's own run step, and its bool result is returned unchanged.
    bool next_run(const double* high, const double* low, double* upper, double* middle, double* lower,
                  std::uint64_t n) {
        return state.next_run(high, low, upper, middle, lower, n);
    }

    // The wrapped Donchian, held by value and built by donchian_state.
    Donchian state;
};
// Uses the shared PeriodKwargs record; its period goes straight to the Donchian constructor.
const auto donchian_state = [](const PeriodKwargs& k, const ColumnRefs<2>&) { return DonchianRows{Donchian(k.period)}; };
constexpr auto donchian_output = struct_output<double, double, double>("donchian_data", {"upper", "middle", "lower"});

// Fractals takes no settings, so both the NoKwargs record and the column refs are ignored.
const auto fractals_state = [](const NoKwargs&, const ColumnRefs<2>&) { return Fractals(); };
const auto fractals_step = [](Fractals& s, double high, double low) {
    const FractalsOutput v = s.next(high, low);
    // Bearish before bullish, both bool, the field order of fractals_data.
    return std::array<bool, 2>{v.bearish, v.bullish};
};
constexpr auto fractals_output = struct_output<bool, bool>("fractals_data", {"bearish", "bullish"});

const auto vortex_state = [](const VortexKwargs& k, const ColumnRefs<3>&) { return Vortex(k.period); };
const auto vortex_step = [](Vortex& s, double high, double low, double close) {
    const VortexOutput v = s.next(high, low, close);
    // Plus before minus, the order of vi_plus and vi_minus in vortex_output.
    return std::array<double, 2>{v.plus, v.minus};
};
constexpr auto vortex_output = struct_output<double, double>("vortex_output", {"vi_plus", "vi_minus"});

// Single-input Hull average. Its plain next() result is the column, so the table pairs it with
// state_next.
const auto hma_state = [](const HmaKwargs& k, const ColumnRefs<1>&) { return Hma(k.period); };
constexpr auto hma_output = column_output<double>("hma");

}  // namespace
}  // namespace trelvan::custom

// name, keyword record, inputs, null rule, state maker, step adaptor, output, output-field answer
#define TRELVAN_BAND_CHANNEL_PLUGINS(X)                                                                        \
    X(sve_volatility_bands, ::trelvan::SveKwargs, 3, NanFed, ::trelvan::custom::sve_state,                     \
      ::trelvan::custom::bands_step, ::trelvan::custom::sve_output, ::trelvan::renamed_field("sve_bands"))      \
    X(ttm_squeeze, ::trelvan::TtmKwargs, 3, ZeroFed, ::trelvan::custom::ttm_state, ::trelvan::custom::ttm_step, \
      ::trelvan::custom::ttm_output, ::trelvan::renamed_field("ttm_squeeze"))                                  \
    X(donchian_channels, ::trelvan::PeriodKwargs, 2, ZeroFed, ::trelvan::custom::donchian_state,               \
      ::trelvan::state_next, ::trelvan::custom::donchian_output, ::trelvan::same_field)                        \
    X(bill_williams_fractals, ::trelvan::NoKwargs, 2, ZeroFed, ::trelvan::custom::fractals_state,              \
      ::trelvan::custom::fractals_step, ::trelvan::custom::fractals_output, ::trelvan::same_field)             \
    X(vortex_indicator, ::trelvan::VortexKwargs, 3, ZeroFed, ::trelvan::custom::vortex_state,                  \
      ::trelvan::custom::vortex_step, ::trelvan::custom::vortex_output, ::trelvan::renamed_field("vortex"))    \
    X(hma, ::trelvan::HmaKwargs, 1, ZeroFed, ::trelvan::custom::hma_state, ::trelvan::state_next,              \
      ::trelvan::custom::hma_output, ::trelvan::same_field)

// Expands the six table rows into get-shape plug-ins.
TRELVAN_BAND_CHANNEL_PLUGINS(TRELVAN_DEFINE_GET_PLUGIN)
