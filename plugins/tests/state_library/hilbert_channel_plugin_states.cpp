// States behind the Hilbert-transform, band, squeeze, channel, fractal, vortex
// and Hull-average plug-ins, built with the indicators' own constructors;
// params are the plug-in's keyword fields in record order.
#include <array>

#include "core/src/indicators/fractals.hpp"
#include "core/src/indicators/incremental/bands.hpp"
#include "core/src/indicators/incremental/hilbert_ta.hpp"
#include "core/src/indicators/incremental/sma.hpp"
#include "core/src/indicators/trend_indicators.hpp"
#include "core/src/indicators/volume_lines.hpp"
#include "plugins/tests/state_library/multi_output_entries.hpp"

using trelvan::test_states::as_is;
using trelvan::test_states::period;

namespace {
// Registers the Hilbert-transform, band, squeeze, channel, fractal, vortex, Hull and anchored-VWAP
// states in the multi-output table, each row building a fresh state from p and naming an adaptor
// from its result to output arrays; the Hilbert states take no params and one input column.
const auto phasor_outputs = [](trelvan::HtPhasorOutput v) { return std::array<double, 2>{v.in_phase, v.quadrature}; };
const auto sine_outputs = [](trelvan::HtSineOutput v) { return std::array<double, 2>{v.sine, v.leadsine}; };
const auto band_outputs = [](trelvan::BandsValue v) { return std::array<double, 3>{v.upper, v.middle, v.lower}; };
const auto ttm_outputs = [](trelvan::TtmSqueezeValue v) {
    // The squeeze flag becomes 1.0 or 0.0 so it can share a double output array with the
    // histogram.
    return std::array<double, 2>{v.histogram, v.is_squeezed ? 1.0 : 0.0};
};
const auto fractals_outputs = [](trelvan::FractalsOutput v) {
    // Bearish comes first and bullish second; the output arrays follow this order.
    return std::array<double, 2>{v.bearish ? 1.0 : 0.0, v.bullish ? 1.0 : 0.0};
};
// The anchored VWAP over plain arrays: the anchor given as a double (non-zero: set).
struct AnchoredVwapRows {
    // Any non-zero anchor counts as set, so 0.5 sets it while 0.0 and -0.0 do not; the three input
    // columns reach next as price, volume, anchor.
    double next(double price, double volume, double anchor) { return state.next(price, volume, anchor != 0.0); }
    trelvan::AnchoredVwap state;
};
const auto vortex_outputs = [](trelvan::VortexOutput v) { return std::array<double, 2>{v.plus, v.minus}; };
}  // namespace

// sve_volatility_bands reads four params, converting the first and last through period and passing
// the two middle ones as doubles; anchored_vwap uses the wrapper above because its state takes a
// bool anchor.
#define TRELVAN_HILBERT_CHANNEL_STATE_ENTRIES(X)                                                              \
    X(ht_dcperiod, 0, 1, 1, trelvan::HtDcPeriod(), as_is)                                                     \
    X(ht_dcphase, 0, 1, 1, trelvan::HtDcPhase(), as_is)                                                       \
    X(ht_trendline, 0, 1, 1, trelvan::HtTrendline(), as_is)                                                   \
    X(ht_trendmode, 0, 1, 1, trelvan::HtTrendMode(), as_is)                                                   \
    X(ht_phasor, 0, 1, 2, trelvan::HtPhasor(), phasor_outputs)                                                \
    X(ht_sine, 0, 1, 2, trelvan::HtSine(), sine_outputs)                                                      \
    X(sve_volatility_bands, 4, 3, 3, trelvan::SveVolatilityBands(period(p[0]), p[1], p[2], period(p[3])),     \
      band_outputs)                                                                                           \
    X(ttm_squeeze, 3, 3, 2, trelvan::TtmSqueeze(period(p[0]), p[1], p[2]), ttm_outputs)                       \
    X(bill_williams_fractals, 0, 2, 2, trelvan::Fractals(), fractals_outputs)                                 \
    X(vortex_indicator, 1, 3, 2, trelvan::Vortex(period(p[0])), vortex_outputs)                               \
    X(hma, 1, 1, 1, trelvan::Hma(period(p[0])), as_is)                                                       \
    X(anchored_vwap, 0, 3, 1, AnchoredVwapRows{}, as_is)

// Registered at static initialisation like the other multi-output tables.
TRELVAN_REGISTER_OUTPUTS_ENTRIES(hilbert_channel, TRELVAN_HILBERT_CHANNEL_STATE_ENTRIES)
