// The moving-average and oscillator plug-ins sma, ema and rsi (row shape).
//
// A plug-in is one line of an X-macro list expanded with a declaration macro
// (frame.hpp, shapes.hpp), which defines its two exported entries:
//   TRELVAN_DEFINE_ROW_PLUGIN(name, Kwargs, N, make)   row shape, N Float64
//       inputs, state = make(record, columns), derived Float64 field;
//   TRELVAN_DEFINE_PLUGIN(name, Kwargs, compute, field_rule)   any shape:
//       compute = row_plugin<N>(make), row_plugin_i32<N>(make),
//       zip_plugin<N>(struct_name, field_names, make) or any callable
//       Series(const Kwargs&, const Inputs&); field_rule = derived_field(tag)
//       or fixed_field(&literal_field).
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/src/indicators/incremental/sma.hpp"
#include "plugins/src/kwargs/kwargs.hpp"
#include "plugins/src/lib/frame.hpp"
#include "plugins/src/lib/shapes.hpp"

namespace trelvan {
namespace {

// Exponential moving average seeded by the first value it sees.
struct EmaStep {
    explicit EmaStep(std::uint64_t p) : period(p), alpha(2.0 / (static_cast<double>(p) + 1.0)) {}

    double next(double x) {
        if (has_value) {
            value = (x * alpha) + ((1.0 - alpha) * value);
        } else {
            value = x;
        }
        has_value = true;
        return value;
    }

    bool has_value = false;
    double value = 0.0;
    std::uint64_t period;
    double alpha;
};

// Relative strength index: simple averages over the first `period` changes,
// Wilder's smoothing after them.
struct RsiStep {
    explicit RsiStep(std::uint64_t p) : period(p), period_f(static_cast<double>(p)) {}

    double next(double x) {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        if (period < 2) return nan;
        if (!has_previous) {
            previous = x;
            has_previous = true;
            return nan;
        }
        const double diff = x - previous;
        previous = x;
        double gain = 0.0;
        double loss = 0.0;
        if (diff > 0.0) {
            gain = diff;
        } else {
            loss = -diff;
        }
        if (count < period) {
            count += 1;
            sum_gain += gain;
            sum_loss += loss;
            if (count < period) return nan;
            avg_gain = sum_gain / period_f;
            avg_loss = sum_loss / period_f;
        } else {
            avg_gain = (gain + avg_gain * (period_f - 1.0)) / period_f;
            avg_loss = (loss + avg_loss * (period_f - 1.0)) / period_f;
        }
        if (avg_loss == 0.0) return 100.0;
        return 100.0 - 100.0 / (1.0 + avg_gain / avg_loss);
    }

    bool has_previous = false;
    double previous = 0.0;
    std::uint64_t period;
    double period_f;
    double avg_gain = 0.0;
    double avg_loss = 0.0;
    std::uint64_t count = 0;
    double sum_gain = 0.0;
    double sum_loss = 0.0;
};

// The window never holds more values than there are rows, so a period beyond
// the row count gives the same results with a window of the row count.
const auto sma_state = [](const SmaKwargs& k, const ColumnRefs<1>& in) {
    return Sma(k.period < in[0]->len ? k.period : in[0]->len);
};
const auto ema_state = [](const EmaKwargs& k, const ColumnRefs<1>&) { return EmaStep(k.period); };
const auto rsi_state = [](const RsiKwargs& k, const ColumnRefs<1>&) { return RsiStep(k.timeperiod); };

}  // namespace
}  // namespace trelvan

// name, keyword-argument record, number of Float64 inputs, state maker
#define TRELVAN_CORE_ROW_PLUGINS(X)          \
    X(sma, ::trelvan::SmaKwargs, 1, ::trelvan::sma_state) \
    X(ema, ::trelvan::EmaKwargs, 1, ::trelvan::ema_state) \
    X(rsi, ::trelvan::RsiKwargs, 1, ::trelvan::rsi_state)

TRELVAN_CORE_ROW_PLUGINS(TRELVAN_DEFINE_ROW_PLUGIN)
