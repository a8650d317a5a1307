// States behind the swing-structure and chart-pattern plug-ins, built with
// their own constructors and stepped with (high, low) as given (the caller
// orders each pair); the one param is the swing strength. Every field of the
// plug-in's row comes out as a double, an absent part as its placeholder
// (NaN for prices and sizes, 0 for ids, bars and counts, 0 for flags).
#include <array>
#include <cmath>
#include <cstdint>

#include "core/src/indicators/geometric_patterns.hpp"
#include "core/src/indicators/market_structure.hpp"
#include "plugins/tests/state_library/multi_output_entries.hpp"

using trelvan::test_states::period;

namespace {

const double nan = std::nan("");

double bias_number(std::optional<trelvan::StructureBias> bias) {
    if (bias == trelvan::StructureBias::Bullish) return 1.0;
    if (bias == trelvan::StructureBias::Bearish) return 2.0;
    return 0.0;
}

const auto structure_outputs = [](const trelvan::MarketStructureState& r) {
    const auto& hi = r.last_swing_high;
    const auto& lo = r.last_swing_low;
    const auto& flip = r.current_flip;
    return std::array<double, 12>{
        bias_number(r.bias),
        hi ? hi->price : nan,
        hi ? double(hi->bar) : 0.0,
        lo ? lo->price : nan,
        lo ? double(lo->bar) : 0.0,
        flip ? 1.0 : 0.0,
        flip && flip->is_bearish ? 1.0 : 0.0,
        flip ? flip->price : nan,
        flip ? double(flip->bar) : 0.0,
        flip ? double(flip->structure_strength) : 0.0,
        double(r.swing_depth_used & 0xFFFFFFFFu),
        double(r.bar_index)};
};

const auto pattern_outputs = [](const trelvan::GeometricNext& r) {
    std::array<double, 12> out{0.0, 0.0, nan, nan, 0.0, nan, 0.0, 0.0, nan, nan, nan, 0.0};
    if (r.flag) {
        const auto& f = *r.flag;
        out[0] = f.id;
        out[1] = f.is_bull;
        out[2] = f.pole_length;
        out[3] = f.pole_length_atr;
        out[4] = f.breakout_confirmed;
        out[5] = f.breakout_price;
    }
    if (r.hs) {
        const auto& h = *r.hs;
        out[6] = h.id;
        out[7] = h.is_bearish;
        out[8] = h.height;
        out[9] = h.height_atr;
        out[10] = h.score;
        out[11] = h.breakout_confirmed;
    }
    return out;
};

}  // namespace

#define TRELVAN_STRUCTURE_STATE_ENTRIES(X)                                                                   \
    X(market_structure, 1, 2, 12, trelvan::MarketStructure(period(p[0])), structure_outputs)                 \
    X(geometric_patterns, 1, 2, 12, trelvan::GeometricPatternScanner(period(p[0])), pattern_outputs)

TRELVAN_REGISTER_OUTPUTS_ENTRIES(structure, TRELVAN_STRUCTURE_STATE_ENTRIES)
