// The swing-structure and chart-pattern plug-ins (get shape over two range
// bounds, nulls read as NaN): market_structure, one struct row of the swing
// picture per row, and geometric_patterns, the flag and head-and-shoulders
// patterns confirmed on each row as a struct of two structs. Absent parts
// show placeholders (0, false, NaN), never null.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <tuple>

#include "core/src/indicators/geometric_patterns.hpp"
#include "core/src/indicators/market_structure.hpp"
#include "plugins/src/kwargs/kwargs.hpp"
#include "plugins/src/lib/frame.hpp"
#include "plugins/src/lib/shapes.hpp"

namespace trelvan::custom {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// A row's two bounds in order: a NaN in either makes both NaN; otherwise the
// larger is the high. Equal bounds of opposite sign (0 and -0) give the high
// +0 and the low -0, so the two inputs may come in either order.
struct BarRange {
    double high;
    double low;
};
BarRange ordered_range(double a, double b) noexcept {
    if (std::isnan(a) || std::isnan(b)) return {kNan, kNan};
    if (a > b || (a == b && !std::signbit(a))) return {a, b};
    return {b, a};
}

// ---- market_structure -----------------------------------------------------

const auto structure_state = [](const MarketStructureKwargs& k, const ColumnRefs<2>&) {
    return MarketStructure(k.swing_strength);
};

using StructureRow = std::tuple<std::uint32_t, double, std::uint64_t, double, std::uint64_t, bool, bool, double,
                                std::uint64_t, std::uint32_t, std::uint32_t, std::uint64_t>;

const auto structure_step = [](MarketStructure& s, double a, double b) {
    const BarRange bar = ordered_range(a, b);
    const MarketStructureState r = s.next(bar.high, bar.low);
    const std::optional<SwingPoint>& hi = r.last_swing_high;
    const std::optional<SwingPoint>& lo = r.last_swing_low;
    const std::optional<FlipEvent>& flip = r.current_flip;
    return StructureRow{structure_bias_code(r.bias),
                        hi ? hi->price : kNan,
                        hi ? hi->bar : 0,
                        lo ? lo->price : kNan,
                        lo ? lo->bar : 0,
                        flip.has_value(),
                        flip ? flip->is_bearish : false,
                        flip ? flip->price : kNan,
                        flip ? flip->bar : 0,
                        flip ? flip->structure_strength : 0,
                        static_cast<std::uint32_t>(r.swing_depth_used),  // its low 32 bits
                        r.bar_index};
};

constexpr auto structure_output =
    struct_output<std::uint32_t, double, std::uint64_t, double, std::uint64_t, bool, bool, double, std::uint64_t,
                  std::uint32_t, std::uint32_t, std::uint64_t>(
        "market_structure_result",
        {"bias", "last_high_price", "last_high_bar", "last_low_price", "last_low_bar", "has_flip", "flip_bearish",
         "flip_price", "flip_bar", "flip_strength", "swing_depth", "bar_index"});

// ---- geometric_patterns ---------------------------------------------------

const auto patterns_state = [](const GeometricPatternsKwargs& k, const ColumnRefs<2>&) {
    return GeometricPatternScanner(k.swing_strength);
};

using PatternsRow = std::tuple<std::uint32_t, bool, double, double, bool, double,   // flag
                               std::uint32_t, bool, double, double, double, bool>;  // hs

const auto patterns_step = [](GeometricPatternScanner& s, double a, double b) {
    const BarRange bar = ordered_range(a, b);
    const GeometricNext r = s.next(bar.high, bar.low);
    PatternsRow row{0, false, kNan, kNan, false, kNan, 0, false, kNan, kNan, kNan, false};
    if (r.flag) {
        const FlagPattern& f = *r.flag;
        std::get<0>(row) = f.id;
        std::get<1>(row) = f.is_bull;
        std::get<2>(row) = f.pole_length;
        std::get<3>(row) = f.pole_length_atr;
        std::get<4>(row) = f.breakout_confirmed;
        std::get<5>(row) = f.breakout_price;
    }
    if (r.hs) {
        const HsPattern& h = *r.hs;
        std::get<6>(row) = h.id;
        std::get<7>(row) = h.is_bearish;
        std::get<8>(row) = h.height;
        std::get<9>(row) = h.height_atr;
        std::get<10>(row) = h.score;
        std::get<11>(row) = h.breakout_confirmed;
    }
    return row;
};

constexpr auto patterns_output = nested_struct_output(
    "geo_patterns",
    struct_output<std::uint32_t, bool, double, double, bool, double>(
        "flag", {"id", "is_bull", "pole_length", "pole_length_atr", "breakout_confirmed", "breakout_price"}),
    struct_output<std::uint32_t, bool, double, double, double, bool>(
        "hs", {"id", "is_bearish", "height", "height_atr", "score", "breakout_confirmed"}));

}  // namespace
}  // namespace trelvan::custom

// name, keyword record, inputs, null rule, state maker, step adaptor, output, output-field answer
#define TRELVAN_STRUCTURE_PLUGINS(X)                                                                             \
    X(market_structure, ::trelvan::MarketStructureKwargs, 2, NanFed, ::trelvan::custom::structure_state,       \
      ::trelvan::custom::structure_step, ::trelvan::custom::structure_output, ::trelvan::same_field)           \
    X(geometric_patterns, ::trelvan::GeometricPatternsKwargs, 2, NanFed, ::trelvan::custom::patterns_state,    \
      ::trelvan::custom::patterns_step, ::trelvan::custom::patterns_output,                                    \
      ::trelvan::renamed_field("geometric_patterns"))

TRELVAN_STRUCTURE_PLUGINS(TRELVAN_DEFINE_GET_PLUGIN)
