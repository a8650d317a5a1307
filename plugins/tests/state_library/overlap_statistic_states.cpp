// States behind the overlap, volume and deviation plug-ins and the ema and
// rsi plug-ins, built from the indicators' own constructors (params:
// [timeperiod]; t3 [timeperiod, vfactor]; adosc [fastperiod, slowperiod];
// stddev and var [timeperiod, nbdev]), and beta's slope step with whether it has a slope. The volatility,
// regression and correlation plug-ins share the ta_ entries' states.
#include <array>
#include <optional>

#include "core/src/indicators/incremental/bands.hpp"
#include "core/src/indicators/incremental/overlap_ta.hpp"
#include "core/src/indicators/incremental/rolling.hpp"
#include "core/src/indicators/incremental/sma.hpp"
#include "core/src/indicators/incremental/statistics_ta.hpp"
#include "core/src/indicators/incremental/volume.hpp"
#include "core/src/indicators/relative_strength.hpp"
#include "plugins/tests/state_library/state_library.hpp"

using trelvan::test_states::period;

namespace {

// Beta's slope step: [the slope or 0.0, 1.0 when there is a slope else 0.0].
struct BetaSlope {
    trelvan::Beta state;
    std::array<double, 2> next(double x, double y) {
        const std::optional<double> s = state.slope(x, y);
        return {s ? *s : 0.0, s ? 1.0 : 0.0};
    }
};

}  // namespace

#define TRELVAN_OVERLAP_STATISTIC_STATE_ENTRIES(X)                                                       \
    X(sma, 1, 1, trelvan::Sma(period(p[0])))                                                             \
    X(ema, 1, 1, trelvan::Ema(period(p[0])))                                                             \
    X(rsi, 1, 1, trelvan::Rsi(period(p[0])))                                                             \
    X(trima, 1, 1, trelvan::Trima(period(p[0])))                                                         \
    X(midpoint, 1, 1, trelvan::Midpoint(period(p[0])))                                                   \
    X(midprice, 1, 2, trelvan::Midprice(period(p[0])))                                                   \
    X(kama, 1, 1, trelvan::Kama(period(p[0])))                                                           \
    X(t3, 2, 1, trelvan::T3(period(p[0]), p[1]))                                                         \
    X(dema, 1, 1, trelvan::Dema(period(p[0])))                                                           \
    X(adosc, 2, 4, trelvan::Adosc(period(p[0]), period(p[1])))                                           \
    X(stddev, 2, 1, trelvan::Stddev(period(p[0]), p[1]))                                                 \
    X(var, 2, 1, trelvan::Var(period(p[0]), p[1]))

TRELVAN_REGISTER_STATE_ENTRIES(overlap_statistic, TRELVAN_OVERLAP_STATISTIC_STATE_ENTRIES)

// Beta's slope step has two outputs: its own table, registered as
// TRELVAN_REGISTER_STATE_ENTRIES registers one.
namespace {
const ::trelvan::test_states::StateEntry beta_slope_entries[] = {
    TRELVAN_STATE_ENTRY_OUTPUTS(beta_slope, 1, 2, 2, BetaSlope{trelvan::Beta(period(p[0]))})};
const bool beta_slope_registered = (::trelvan::test_states::register_entries(beta_slope_entries, 1), true);
}  // namespace
