// States behind the macd, bbands, supertrend, gap-momentum, candle,
// direction-change, ADX, filter and band plug-ins, built with the indicators'
// own constructors (params are the plug-in's keyword fields in record order),
// and the whole-column pelt as flags.
#include <array>
#include <cstdint>
#include <vector>

#include "core/src/indicators/adaptive_filters.hpp"
#include "core/src/indicators/autotune.hpp"
#include "core/src/indicators/candle_levels.hpp"
#include "core/src/indicators/incremental/atr_stops.hpp"
#include "core/src/indicators/incremental/bands.hpp"
#include "core/src/indicators/incremental/harrington_adx.hpp"
#include "core/src/indicators/incremental/macd.hpp"
#include "core/src/indicators/rodc.hpp"
#include "core/src/indicators/trend_indicators.hpp"
#include "core/src/indicators/triple_ema.hpp"
#include "core/src/regimes/pelt.hpp"
#include "plugins/tests/state_library/multi_output_entries.hpp"

using trelvan::test_states::as_is;
using trelvan::test_states::period;

namespace {
// Builds each band, trend and change-detection state from a plug-in's params and registers it by
// name in the multi-output table, so one call runs a fresh state over whole input columns and
// writes its outputs. Each table row below gives the param, input and output counts, the
// constructor expression reading p, and an adaptor such as this one that spreads a result struct
// into doubles in output order; MACD's order is macd, signal, histogram. pelt cannot be stepped
// row by row, so it has a run function over the whole column, registered in the plain entry table.
const auto macd_outputs = [](trelvan::MacdOutput r) { return std::array<double, 3>{r.macd, r.signal, r.histogram}; };
const auto band_outputs = [](trelvan::BandsValue v) { return std::array<double, 3>{v.upper, v.middle, v.lower}; };
const auto supertrend_outputs = [](trelvan::SuperTrendResult r) {
    // The direction is converted to double so both outputs fit one array.
    return std::array<double, 2>{r.value, double(r.direction)};
};
const auto gap_outputs = [](trelvan::GapMomentumOutput r) { return std::array<double, 2>{r.gap_ratio, r.gap_signal}; };
const auto candle_outputs = [](trelvan::HeikinAshiCandle c) {
    return std::array<double, 4>{c.open, c.high, c.low, c.close};
};
// bbands' type byte as the plug-in's keyword field: 1..8 kept, others 0.
std::uint32_t ma_code(double p) {
    // Only the low byte of period's result counts: if it gives 259 the byte is 3, which is kept,
    // while 9 or 0 give 0.
    const std::uint64_t b = period(p) & 0xFF;
    return b >= 1 && b <= 8 ? static_cast<std::uint32_t>(b) : 0;
}

// pelt over the whole input: 1.0 on every returned index, 0.0 elsewhere.
void run_pelt(const double* p, const double* const* in, std::size_t rows, double* out) {
    const std::vector<std::uint64_t> points = trelvan::pelt({in[0], rows}, p[0], period(p[1]));
    // Every row is cleared first, so rows pelt did not return read 0.0 and nothing from an earlier
    // call remains.
    for (std::size_t i = 0; i < rows; ++i) out[i] = 0.0;
    for (std::uint64_t q : points) {
        // Indices at or past rows are skipped rather than written, and a repeated index just sets
        // 1.0 again.
        if (q < rows) out[q] = 1.0;
    }
}
const trelvan::test_states::StateEntry pelt_entries[] = {{"pelt", 2, 1, run_pelt, 1}};
// The comma expression runs the registration during static initialisation; the bool exists only to
// hold that call.
const bool pelt_registered = (trelvan::test_states::register_entries(pelt_entries, 1), true);
}  // namespace

// Columns per row are name, params, inputs, outputs, constructor and adaptor; exp_dev_bands treats
// any non-zero third param as true.
#define TRELVAN_BAND_TREND_CHANGE_STATE_ENTRIES(X)                                                          \
    X(macd, 3, 1, 3, trelvan::Macd(period(p[0]), period(p[1]), period(p[2])), macd_outputs)                 \
    X(bbands, 4, 1, 3, trelvan::Bbands(period(p[0]), p[1], p[2], ma_code(p[3])), band_outputs)              \
    X(supertrend, 2, 3, 2, trelvan::SuperTrend(period(p[0]), p[1]), supertrend_outputs)                     \
    X(gap_momentum, 2, 2, 2, trelvan::GapMomentum(period(p[0]), period(p[1])), gap_outputs)                 \
    X(heikin_ashi, 0, 4, 4, trelvan::HeikinAshi{}, candle_outputs)                                           \
    X(rodc, 3, 1, 1, trelvan::Rodc(period(p[0]), p[1], period(p[2])), as_is)                                \
    X(harrington_adx, 2, 3, 1, trelvan::HarringtonAdx(period(p[0]), period(p[1])), as_is)                   \
    X(kalman, 2, 1, 1, trelvan::KalmanFilter(p[0], p[1]), as_is)                                            \
    X(autotune_filter, 2, 1, 1, trelvan::AutoTuneFilter(period(p[0]), p[1]), as_is)                         \
    X(tradj_ema, 3, 3, 1, trelvan::TradjEma(period(p[0]), period(p[1]), p[2]), as_is)                       \
    X(rsmk, 2, 2, 1, trelvan::Rsmk(period(p[0]), period(p[1])), as_is)                                      \
    X(tema, 1, 1, 1, trelvan::Tema(period(p[0])), as_is)                                                    \
    X(exp_dev_bands, 3, 1, 3, trelvan::ExpDevBands(period(p[0]), p[1], p[2] != 0.0), band_outputs)

TRELVAN_REGISTER_OUTPUTS_ENTRIES(band_trend_change, TRELVAN_BAND_TREND_CHANGE_STATE_ENTRIES)
