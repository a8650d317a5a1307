// The moving-average and oscillator plug-ins sma, ema and rsi (row shape)
// and the three-output macd and bbands (zip shape).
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
#include <cstdint>
#include <limits>
#include <optional>

#include <array>

#include "core/src/indicators/incremental/bands.hpp"
#include "core/src/indicators/incremental/macd.hpp"
#include "core/src/indicators/incremental/sma.hpp"
#include "core/src/indicators/relative_strength.hpp"
#include "core/src/utils/nan_scan.hpp"
#include "plugins/src/kwargs/kwargs.hpp"
#include "plugins/src/lib/frame.hpp"
#include "plugins/src/lib/ma_type.hpp"
#include "plugins/src/lib/shapes.hpp"

namespace trelvan {
namespace {

// The window never holds more values than there are rows, so a period beyond
// the row count gives the same results with a window of the row count.
const auto sma_state = [](const SmaKwargs& k, const ColumnRefs<1>& in) {
    return Sma(k.period < in[0]->len ? k.period : in[0]->len);
};
const auto ema_state = [](const EmaKwargs& k, const ColumnRefs<1>&) { return Ema(k.period); };
const auto rsi_state = [](const RsiKwargs& k, const ColumnRefs<1>&) { return Rsi(k.timeperiod); };

// Three-output states seen through `next` returning the fields in order.
struct MacdFields {
    Macd macd;
    std::array<double, 3> next(double x) {
        const MacdOutput r = macd.next(x);
        return {r.macd, r.signal, r.histogram};
    }
    bool next_run(const double* x, double* m, double* s, double* h, std::uint64_t n) {
        return macd.next_run(x, m, s, h, n);
    }
};
// Every code but 7 (MESA adaptive, whose average has a fixed warm-up) gives
// NaN until timeperiod values have been seen: a timeperiod beyond the row
// count is no state, NaN in every field (no storage sized by it).
struct BbandsFields {
    std::optional<Bbands> bands;
    std::array<double, 3> next(double x) {
        if (!bands) return {kNaN, kNaN, kNaN};
        const BandsValue r = bands->next(x);
        return {r.upper, r.middle, r.lower};
    }
    // No state: NaN in every field, as `next` gives.
    bool next_run(const double* x, double* upper, double* middle, double* lower, std::uint64_t n) {
        if (bands) return bands->next_run(x, upper, middle, lower, n);
        for (std::uint64_t i = 0; i < n; ++i) upper[i] = middle[i] = lower[i] = kNaN;
        return !has_nan(x, n);
    }
    static constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
};

const auto macd_state = [](const MacdKwargs& k, const ColumnRefs<1>&) {
    return MacdFields{Macd(k.fast, k.slow, k.signal)};
};
const auto bbands_state = [](const BbandsKwargs& k, const ColumnRefs<1>& in) {
    const std::uint8_t code = ma_type_code(k.matype);
    BbandsFields f;
    if (code == 7 || k.timeperiod <= in[0]->len) f.bands.emplace(k.timeperiod, k.nbdevup, k.nbdevdn, code);
    return f;
};

constexpr std::array<const char*, 3> macd_fields{"macd", "signal", "hist"};
constexpr std::array<const char*, 3> bbands_fields{"upper", "middle", "lower"};
OutputField macd_field() { return f64_struct_field("macd", macd_fields); }
OutputField bbands_field() { return f64_struct_field("bbands", bbands_fields); }

}  // namespace
}  // namespace trelvan

// name, keyword-argument record, number of Float64 inputs, state maker
#define TRELVAN_CORE_ROW_PLUGINS(X)          \
    X(sma, ::trelvan::SmaKwargs, 1, ::trelvan::sma_state) \
    X(ema, ::trelvan::EmaKwargs, 1, ::trelvan::ema_state) \
    X(rsi, ::trelvan::RsiKwargs, 1, ::trelvan::rsi_state)

TRELVAN_CORE_ROW_PLUGINS(TRELVAN_DEFINE_ROW_PLUGIN)

// name, keyword-argument record, struct name, field names, state maker, literal output field
#define TRELVAN_CORE_ZIP_PLUGINS(X)                                                                   \
    X(macd, ::trelvan::MacdKwargs, "macd", ::trelvan::macd_fields, ::trelvan::macd_state,             \
      ::trelvan::macd_field)                                                                          \
    X(bbands, ::trelvan::BbandsKwargs, "bbands", ::trelvan::bbands_fields, ::trelvan::bbands_state,   \
      ::trelvan::bbands_field)

#define TRELVAN_DEFINE_CORE_ZIP_PLUGIN(NAME, KWARGS, STRUCT, FIELDS, MAKE, FIELD)                     \
    TRELVAN_DEFINE_PLUGIN(NAME, KWARGS, (::trelvan::zip_plugin<1, 3>(STRUCT, FIELDS, MAKE)),          \
                          ::trelvan::fixed_field(&FIELD))

TRELVAN_CORE_ZIP_PLUGINS(TRELVAN_DEFINE_CORE_ZIP_PLUGIN)
