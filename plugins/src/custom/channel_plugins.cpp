// The cloud, channel and pivot plug-ins (get shape): ichimoku_cloud over
// high and low, keltner_channels and pivot_points over high, low and close.
#include <array>
#include <cstdint>

#include "core/src/indicators/incremental/bands.hpp"
#include "core/src/indicators/pivot_points.hpp"
#include "plugins/src/kwargs/kwargs.hpp"
#include "plugins/src/lib/frame.hpp"
#include "plugins/src/lib/shapes.hpp"

namespace trelvan::custom {
namespace {

// The four lines as the four fields, with the block step.
struct IchimokuRows {
    std::array<double, 4> next(double high, double low) {
        const IchimokuValue v = state.next(high, low);
        return {v.tenkan, v.kijun, v.senkou_a, v.senkou_b};
    }
    bool next_run(const double* high, const double* low, double* tenkan, double* kijun, double* senkou_a,
                  double* senkou_b, std::uint64_t n) {
        return state.next_run(high, low, tenkan, kijun, senkou_a, senkou_b, n);
    }

    Ichimoku state;
};
const auto ichimoku_state = [](const IchimokuCloudKwargs& k, const ColumnRefs<2>&) {
    return IchimokuRows{Ichimoku(k.p1, k.p2, k.p3)};
};
constexpr auto ichimoku_output =
    struct_output<double, double, double, double>("ichimoku_output", {"tenkan", "kijun", "senkou_a", "senkou_b"});

const auto keltner_state = [](const KeltnerChannelsKwargs& k, const ColumnRefs<3>&) {
    return Keltner(k.ema_period, k.atr_period, k.multiplier);
};
const auto bands_step = [](auto& s, auto... x) {
    const BandsValue v = s.next(x...);
    return std::array<double, 3>{v.upper, v.middle, v.lower};
};
constexpr auto keltner_output = struct_output<double, double, double>("keltner_channels", {"upper", "middle", "lower"});

// The previous row's high, low and close (nulls read as 0.0); the first row
// has no previous row and gives 0.0 in every level.
struct PivotRows {
    std::array<double, 5> next(double high, double low, double close) {
        std::array<double, 5> out{0.0, 0.0, 0.0, 0.0, 0.0};
        if (!first) {
            const PivotLevels v = pivot_levels(prev_high, prev_low, prev_close);
            out = {v.p, v.r1, v.s1, v.r2, v.s2};
        }
        prev_high = high;
        prev_low = low;
        prev_close = close;
        first = false;
        return out;
    }

    bool first = true;
    double prev_high = 0.0;
    double prev_low = 0.0;
    double prev_close = 0.0;
};
const auto pivot_state = [](const NoKwargs&, const ColumnRefs<3>&) { return PivotRows{}; };
constexpr auto pivot_output = struct_output<double, double, double, double, double>("pivot_output", {"p", "r1", "s1", "r2", "s2"});

}  // namespace
}  // namespace trelvan::custom

// name, keyword record, inputs, null rule, state maker, step adaptor, output, output-field answer
#define TRELVAN_CHANNEL_PLUGINS(X)                                                                          \
    X(ichimoku_cloud, ::trelvan::IchimokuCloudKwargs, 2, SkipNullOrNan, ::trelvan::custom::ichimoku_state,  \
      ::trelvan::state_next, ::trelvan::custom::ichimoku_output, ::trelvan::same_field)                      \
    X(keltner_channels, ::trelvan::KeltnerChannelsKwargs, 3, SkipNull, ::trelvan::custom::keltner_state,    \
      ::trelvan::custom::bands_step, ::trelvan::custom::keltner_output, ::trelvan::same_field)               \
    X(pivot_points, ::trelvan::NoKwargs, 3, ZeroFed, ::trelvan::custom::pivot_state, ::trelvan::state_next, \
      ::trelvan::custom::pivot_output, ::trelvan::renamed_field("pivot_points"))

TRELVAN_CHANNEL_PLUGINS(TRELVAN_DEFINE_GET_PLUGIN)
