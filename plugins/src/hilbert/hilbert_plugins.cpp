// The Hilbert-transform plug-ins: ht_dcperiod, ht_dcphase and ht_trendline on
// the row shape (Float64 column ""), ht_trendmode on its Int32 variant (a NaN
// row null, the warm-up NaN 0), ht_phasor and ht_sine on the zip shape (a
// struct of two Float64 fields, the same literal in both entries). None takes
// a keyword record: the bytes are never read.
#include <array>
#include <cstdint>

#include "core/src/indicators/incremental/hilbert_ta.hpp"
#include "plugins/src/lib/frame.hpp"
#include "plugins/src/lib/shapes.hpp"

namespace trelvan::hilbert {
namespace {

TRELVAN_DEFINE_ROW_MAPPER(ht_dcperiod, 1)
TRELVAN_DEFINE_ROW_MAPPER(ht_dcphase, 1)
TRELVAN_DEFINE_ROW_MAPPER(ht_trendline, 1)

// The trend mode as Int32: a null or NaN row null; the step's NaN (warm-up)
// 0, otherwise clamped to the Int32 range and truncated. The Float64 row
// shape steps the state (in blocks where the column allows); a NaN row's NaN
// is then told from the warm-up NaN by the row's input.
Series ht_trendmode_rows(const ColumnRefs<1>& inputs, HtTrendMode& state) {
    const Series stepped = row_shape_of<1>(inputs, state);
    const double* values = static_cast<const double*>(stepped.data.buffers[1].data);
    std::uint64_t rows = 0;
    auto walks = shape_detail::open_walks(inputs, rows);
    Int32Builder out(rows);
    std::array<double, 1> x{};
    bool any_null = false;
    for (std::uint64_t i = 0; shape_detail::next_row(walks, x, any_null); ++i) {
        if (any_null || shape_detail::any_nan(x)) {
            out.push_null();
        } else {
            out.push(saturating_i32(values[i]));
        }
    }
    return out.finish("");
}

// The two-field states as the zip shape steps them.
struct PhasorPair {
    std::array<double, 2> next(double x) {
        const HtPhasorOutput v = state.next(x);
        return {v.in_phase, v.quadrature};
    }
    bool next_run(const double* x, double* in_phase, double* quadrature, std::uint64_t n) {
        return state.next_run(x, in_phase, quadrature, n);
    }
    HtPhasor state;
};

struct SinePair {
    std::array<double, 2> next(double x) {
        const HtSineOutput v = state.next(x);
        return {v.sine, v.leadsine};
    }
    bool next_run(const double* x, double* sine, double* leadsine, std::uint64_t n) {
        return state.next_run(x, sine, leadsine, n);
    }
    HtSine state;
};

template <class State>
constexpr auto fresh = [](const NoKwargs&, const ColumnRefs<1>&) { return State{}; };

constexpr std::array<const char*, 2> phasor_fields{"inphase", "quadrature"};
constexpr std::array<const char*, 2> sine_fields{"sine", "leadsine"};

OutputField phasor_field() { return f64_struct_field("ht_phasor", phasor_fields); }
OutputField sine_field() { return f64_struct_field("ht_sine", sine_fields); }

}  // namespace
}  // namespace trelvan::hilbert

// name, state, row mapper, output type of the row shape
#define TRELVAN_HILBERT_ROW_PLUGINS(X)                                           \
    X(ht_dcperiod, ::trelvan::HtDcPeriod, ht_dcperiod_rows, Float64)            \
    X(ht_dcphase, ::trelvan::HtDcPhase, ht_dcphase_rows, Float64)               \
    X(ht_trendline, ::trelvan::HtTrendline, ht_trendline_rows, Float64)         \
    X(ht_trendmode, ::trelvan::HtTrendMode, ht_trendmode_rows, Int32)

// name, two-output state, struct name (both entries), its fields
#define TRELVAN_HILBERT_ZIP_PLUGINS(X)                                                                  \
    X(ht_phasor, ::trelvan::hilbert::PhasorPair, "ht_phasor", ::trelvan::hilbert::phasor_fields,       \
      ::trelvan::hilbert::phasor_field)                                                                 \
    X(ht_sine, ::trelvan::hilbert::SinePair, "ht_sine", ::trelvan::hilbert::sine_fields,               \
      ::trelvan::hilbert::sine_field)

#define TRELVAN_DEFINE_HILBERT_ROW_PLUGIN(NAME, STATE, MAPPER, TYPE)                                          \
    TRELVAN_DEFINE_PLUGIN(NAME, ::trelvan::NoKwargs,                                                          \
                          ::trelvan::mapped_row_plugin<1>(                                                    \
                              ::trelvan::hilbert::fresh<STATE>,                                               \
                              [](const auto& c, STATE& s) { return ::trelvan::hilbert::MAPPER(c, s); }),      \
                          ::trelvan::derived_field(::trelvan::DtypeTag::TYPE))

#define TRELVAN_DEFINE_HILBERT_ZIP_PLUGIN(NAME, STATE, STRUCT_NAME, FIELDS, FIELD)                         \
    TRELVAN_DEFINE_PLUGIN(NAME, ::trelvan::NoKwargs,                                                       \
                          (::trelvan::zip_plugin<1, 2>(STRUCT_NAME, FIELDS, ::trelvan::hilbert::fresh<STATE>)), \
                          ::trelvan::fixed_field(&FIELD))

TRELVAN_HILBERT_ROW_PLUGINS(TRELVAN_DEFINE_HILBERT_ROW_PLUGIN)
TRELVAN_HILBERT_ZIP_PLUGINS(TRELVAN_DEFINE_HILBERT_ZIP_PLUGIN)
