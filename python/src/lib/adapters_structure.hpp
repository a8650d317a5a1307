// Adapters of the regime and market-structure objects: the bull/bear model,
// the market-structure state and the geometric pattern scanner, with the
// conversion of their steps' outputs into the binding records.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

#include "core/src/indicators/geometric_patterns.hpp"
#include "core/src/indicators/head_and_shoulders.hpp"
#include "core/src/indicators/market_structure.hpp"
#include "core/src/regimes/hmm.hpp"
#include "python/src/lib/api_records.hpp"

namespace trelvan::binding::adapters {

struct BullBearHMM {
    using State = ::trelvan::BullBearHMM;
    static State make() { return State::bull_bear(); }
    // A price that is not finite answers 0 without the lock or the state,
    // also on a poisoned object.
    static std::optional<std::int32_t> next_shortcut(double price) {
        if (!std::isfinite(price)) return std::int32_t{0};
        return std::nullopt;
    }
    // Bull 1, bear 2; the two-state model reports no other kind.
    static std::int32_t next(State& s, double price) {
        const Regime r = s.next(price);
        if (r.tag == Regime::Bull) return 1;
        if (r.tag == Regime::Bear) return 2;
        return 0;
    }
};

inline std::optional<SwingPointResult> swing_point_result(const std::optional<SwingPoint>& p) {
    if (!p) return std::nullopt;
    return SwingPointResult{p->bar, p->price, p->is_high};
}

// The record of one market-structure step: the bias numbered none 0,
// bullish 1, bearish 2, the depth cut to its low 32 bits.
inline MarketStructureStateResult market_structure_result(const MarketStructureState& m) {
    std::optional<FlipEventResult> flip;
    if (m.current_flip)
        flip = FlipEventResult{m.current_flip->is_bearish, m.current_flip->price, m.current_flip->bar,
                               m.current_flip->structure_strength};
    return MarketStructureStateResult{structure_bias_code(m.bias),
                                      swing_point_result(m.last_swing_high),
                                      swing_point_result(m.last_swing_low),
                                      flip,
                                      static_cast<std::uint32_t>(m.swing_depth_used),
                                      m.bar_index};
}

struct MarketStructure {
    using State = ::trelvan::MarketStructure;
    static State make(std::uint64_t swing_strength) { return State(swing_strength); }
    static MarketStructureStateResult next(State& s, double high, double low) {
        return market_structure_result(s.next(high, low));
    }
};

struct GeometricPatternScanner {
    using State = ::trelvan::GeometricPatternScanner;
    static State make(std::uint64_t swing_strength) { return State(swing_strength); }
    static GeometricNextResult next(State& s, double high, double low) {
        const GeometricNext g = s.next(high, low);
        std::optional<FlagPatternResult> flag;
        if (g.flag) {
            const FlagPattern& f = *g.flag;
            flag = FlagPatternResult{f.id,           f.is_bull,     f.pole_start_bar,     f.pole_end_bar,
                                     f.flag_start_bar, f.flag_end_bar, f.pole_length,        f.pole_length_atr,
                                     f.breakout_confirmed, f.breakout_price};
        }
        std::optional<HsPatternResult> hs;
        if (g.hs) {
            const HsPattern& h = *g.hs;
            hs = HsPatternResult{h.id, h.is_bearish, h.height, h.height_atr, h.score, h.breakout_confirmed};
        }
        return GeometricNextResult{market_structure_result(g.market_structure), flag, hs};
    }
};

}  // namespace trelvan::binding::adapters
