// States behind the trailing-stop, cloud, channel, adaptive-average and
// oscillator plug-ins, built with the indicators' own constructors; params
// are the plug-in's keyword fields in record order.
#include <array>
#include <cstdint>

#include "core/src/indicators/alma.hpp"
#include "core/src/indicators/incremental/atr_stops.hpp"
#include "core/src/indicators/incremental/bands.hpp"
#include "core/src/indicators/incremental/mavp.hpp"
#include "core/src/indicators/incremental/sar.hpp"
#include "core/src/indicators/incremental/statistics_ta.hpp"
#include "core/src/indicators/incremental/volume.hpp"
#include "core/src/indicators/incremental/wavetrend.hpp"
#include "core/src/indicators/mama.hpp"
#include "core/src/indicators/sdo.hpp"
#include "core/src/indicators/trend_indicators.hpp"
#include "plugins/tests/state_library/multi_output_entries.hpp"

using trelvan::test_states::as_is;
using trelvan::test_states::period;

namespace {
// Registers the trailing-stop, cloud, channel, adaptive-average, volume and oscillator states in
// the multi-output table, each row building a fresh state from p and naming an adaptor that
// flattens the state's result into output arrays. Adaptors like this one fix the output order:
// here the stop comes first and the direction, converted to double, second.
const auto atr_ts_outputs = [](trelvan::AtrTsResult r) { return std::array<double, 2>{r.stop, double(r.direction)}; };
const auto bands_outputs = [](trelvan::BandsValue v) { return std::array<double, 3>{v.upper, v.middle, v.lower}; };
const auto ichimoku_outputs = [](trelvan::IchimokuValue v) {
    return std::array<double, 4>{v.tenkan, v.kijun, v.senkou_a, v.senkou_b};
};
const auto mama_outputs = [](trelvan::MamaOutput v) { return std::array<double, 2>{v.mama, v.fama}; };
const auto wavetrend_outputs = [](trelvan::WaveTrendValues v) { return std::array<double, 2>{v.wt1, v.wt2}; };
// Donchian's result goes through the same BandsValue adaptor, so its outputs are upper, middle,
// lower.
const auto donchian_outputs = bands_outputs;
}  // namespace

// sarext and mama pass their params as raw doubles, while mavp's third param keeps only the low 8
// bits of period's result after the uint8_t cast, so 258 becomes 2. The input count is the number
// of columns handed to next per row, for example three for keltner_channels and four for vfi, mfi
// and vpn.
#define TRELVAN_CUSTOM_STATE_ENTRIES(X)                                                                        \
    X(atr_trailing_stop, 2, 3, 2, trelvan::AtrTs(period(p[0]), p[1]), atr_ts_outputs)                          \
    X(sarext, 8, 2, 1, trelvan::SarExt(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]), as_is)                 \
    X(ichimoku_cloud, 3, 2, 4, trelvan::Ichimoku(period(p[0]), period(p[1]), period(p[2])), ichimoku_outputs)   \
    X(keltner_channels, 3, 3, 3, trelvan::Keltner(period(p[0]), period(p[1]), p[2]), bands_outputs)            \
    X(donchian, 1, 2, 3, trelvan::Donchian(period(p[0])), donchian_outputs)                                    \
    X(alma, 3, 1, 1, trelvan::Alma(period(p[0]), p[1], p[2]), as_is)                                           \
    X(mama, 2, 1, 2, trelvan::Mama(p[0], p[1]), mama_outputs)                                                  \
    X(mavp, 3, 2, 1, trelvan::Mavp(period(p[0]), period(p[1]), static_cast<std::uint8_t>(period(p[2]))), as_is) \
    X(adaptive_ema, 2, 3, 1, trelvan::AdaptiveEma(period(p[0]), period(p[1])), as_is)                          \
    X(ta_stddev, 2, 1, 1, trelvan::Stddev(period(p[0]), p[1]), as_is)                                          \
    X(ta_var, 2, 1, 1, trelvan::Var(period(p[0]), p[1]), as_is)                                                \
    X(vfi, 4, 4, 1, trelvan::Vfi(period(p[0]), p[1], p[2], period(p[3])), as_is)                               \
    X(mfi, 1, 4, 1, trelvan::Mfi(period(p[0])), as_is)                                                         \
    X(vpn, 2, 4, 1, trelvan::Vpn(period(p[0]), period(p[1])), as_is)                                           \
    X(wavetrend, 3, 3, 2, trelvan::WaveTrend(period(p[0]), period(p[1]), period(p[2])), wavetrend_outputs)     \
    X(sdo, 3, 1, 1, trelvan::Sdo(period(p[0]), period(p[1]), period(p[2])), as_is)

// Expands the table into a namespace-local array and appends it to the shared outputs table at
// static initialisation; a name repeated in another table would only ever reach whichever entry
// was registered first, since lookup stops at the first match.
TRELVAN_REGISTER_OUTPUTS_ENTRIES(custom, TRELVAN_CUSTOM_STATE_ENTRIES)
