// The adaptive-average plug-ins (get shape): alma, mama, mavp, reverse_ema
// and adaptive_ema.
#include <array>
#include <cmath>

#include "core/src/indicators/alma.hpp"
#include "core/src/indicators/incremental/mavp.hpp"
#include "core/src/indicators/mama.hpp"
#include "core/src/indicators/trend_indicators.hpp"
#include "plugins/src/kwargs/kwargs.hpp"
#include "plugins/src/lib/frame.hpp"
#include "plugins/src/lib/shapes.hpp"

namespace trelvan::custom {
namespace {

// An exponential average minus alpha times an eight-stage cascade of it.
// The first row seeds the previous-row values as for a series that has
// always held that row's value.
struct ReverseEma {
    // Precomputes cc = 1 - alpha and its powers cc, cc^2, cc^4 up to cc^128 once, so each stage in
    // next() costs one multiply and one add. Stage k uses cc^(2^(k-1)).
    explicit ReverseEma(double a)
        : alpha(a),
          cc(1.0 - a),
          c1(cc),
          c2(cc * cc),
          c4(std::pow(cc, 4.0)),
          c8(std::pow(cc, 8.0)),
          c16(std::pow(cc, 16.0)),
          c32(std::pow(cc, 32.0)),
          c64(std::pow(cc, 64.0)),
          c128(std::pow(cc, 128.0)) {}

    double next(double x) {
        // On the first row only, every stage is set to its fixed point for a series that stays at
        // x: e = x and each r is (1 + its power) times the stage below. Feeding x again then
        // leaves every stage unchanged. With alpha 0.5 and x 10: e is 10 and r1 is 15, and the
        // update gives r1_new = 0.5 * 10 + 10 = 15 again.
        if (first) {
            e = x;
            r1 = (1.0 + c1) * x;
            r2 = (1.0 + c2) * r1;
            r3 = (1.0 + c4) * r2;
            r4 = (1.0 + c8) * r3;
            r5 = (1.0 + c16) * r4;
            r6 = (1.0 + c32) * r5;
            r7 = (1.0 + c64) * r6;
            first = false;
        }
        // All new stage values are formed from the previous row's values before any is stored.
        // Each stage adds its own previous-row value to the weighted new value of the stage below,
        // so updating in place would mix two rows.
        const double e_new = alpha * x + cc * e;
        const double r1_new = c1 * e_new + e;
        const double r2_new = c2 * r1_new + r1;
        const double r3_new = c4 * r2_new + r2;
        const double r4_new = c8 * r3_new + r3;
        const double r5_new = c16 * r4_new + r4;
        const double r6_new = c32 * r5_new + r5;
        const double r7_new = c64 * r6_new + r6;
        // The eighth stage feeds only this row's result, so it is not kept between rows.
        const double r8 = c128 * r7_new + r7;
        e = e_new;
        r1 = r1_new;
        r2 = r2_new;
        r3 = r3_new;
        r4 = r4_new;
        r5 = r5_new;
        r6 = r6_new;
        r7 = r7_new;
        // For a constant series, with alpha not zero, the cascade sums to x * (1 - cc^256) /
        // alpha. The result is then x * cc^256 in exact arithmetic: 10 * 0.5^256 in the example
        // above, which is next to zero.
        return e_new - alpha * r8;
    }

    double alpha, cc, c1, c2, c4, c8, c16, c32, c64, c128;
    // Set to false by the first call to next(), so seeding happens once per object.
    bool first = true;
    double e = 0.0, r1 = 0.0, r2 = 0.0, r3 = 0.0, r4 = 0.0, r5 = 0.0, r6 = 0.0, r7 = 0.0;
};

// Each state maker builds its state from the keyword record alone and ignores the column refs. The
// ColumnRefs count equals the plug-in's input count in the table below: 1 here, 2 for mavp and 3
// for adaptive_ema.
const auto alma_state = [](const AlmaKwargs& k, const ColumnRefs<1>&) { return Alma(k.period, k.offset, k.sigma); };
const auto mama_state = [](const MamaKwargs& k, const ColumnRefs<1>&) { return Mama(k.fastlimit, k.slowlimit); };
// Returns mama before fama, the order of the field names in mama_output.
const auto mama_step = [](Mama& s, double x) {
    const MamaOutput v = s.next(x);
    return std::array<double, 2>{v.mama, v.fama};
};
const auto mavp_state = [](const MavpKwargs& k, const ColumnRefs<2>&) {
    return Mavp(k.minperiod, k.maxperiod, k.matype);
};
const auto reverse_ema_state = [](const ReverseEmaKwargs& k, const ColumnRefs<1>&) { return ReverseEma(k.alpha); };
const auto adaptive_ema_state = [](const AdaptiveEmaKwargs& k, const ColumnRefs<3>&) {
    return AdaptiveEma(k.period, k.pds);
};

constexpr auto alma_output = column_output<double>("alma");
constexpr auto mama_output = struct_output<double, double>("mama_result", {"mama", "fama"});
constexpr auto mavp_output = column_output<double>("mavp");
constexpr auto reverse_ema_output = column_output<double>("reverse_ema");
constexpr auto adaptive_ema_output = column_output<double>("adaptive_ema");

}  // namespace
}  // namespace trelvan::custom

// name, keyword record, inputs, null rule, state maker, step adaptor, output, output-field answer
#define TRELVAN_ADAPTIVE_AVERAGE_PLUGINS(X)                                                                    \
    X(alma, ::trelvan::AlmaKwargs, 1, ZeroFed, ::trelvan::custom::alma_state, ::trelvan::state_next,           \
      ::trelvan::custom::alma_output, ::trelvan::input_name_field)                                             \
    X(mama, ::trelvan::MamaKwargs, 1, SkipNullOrNan, ::trelvan::custom::mama_state, ::trelvan::custom::mama_step, \
      ::trelvan::custom::mama_output, ::trelvan::same_field)                                                   \
    X(mavp, ::trelvan::MavpKwargs, 2, NanFed, ::trelvan::custom::mavp_state, ::trelvan::state_next,            \
      ::trelvan::custom::mavp_output, ::trelvan::input_name_field)                                             \
    X(reverse_ema, ::trelvan::ReverseEmaKwargs, 1, NanFed, ::trelvan::custom::reverse_ema_state,               \
      ::trelvan::state_next, ::trelvan::custom::reverse_ema_output, ::trelvan::input_name_field)               \
    X(adaptive_ema, ::trelvan::AdaptiveEmaKwargs, 3, NanFed, ::trelvan::custom::adaptive_ema_state,            \
      ::trelvan::state_next, ::trelvan::custom::adaptive_ema_output, ::trelvan::same_field)

// Expands TRELVAN_DEFINE_GET_PLUGIN once per table row, defining the five plug-ins.
TRELVAN_ADAPTIVE_AVERAGE_PLUGINS(TRELVAN_DEFINE_GET_PLUGIN)
