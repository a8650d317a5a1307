// The 61 candlestick-pattern plug-ins (see candlestick_plugins.hpp): the 60
// candle-stream plug-ins expanded from patterns.def, and cdl_doji.
#include "plugins/src/generated/candlestick_plugins.hpp"

#include "plugins/src/lib/frame.hpp"

namespace trelvan::generated {

namespace {

// One pattern's step over the call's candle stream, as a row-shape state.
template <double (CandleStream::*Step)(double, double, double, double)>
struct CandleStep {
    CandleStream& stream;
    double next(double open, double high, double low, double close) {
        return (stream.*Step)(open, high, low, close);
    }
};

// A fresh state per call, built once the four inputs have passed their checks.
const auto new_stream = [](const NoKwargs&, const ColumnRefs<4>&) { return CandleStream(); };
const auto new_doji = [](const NoKwargs&, const ColumnRefs<4>&) { return CdlDoji(); };

}  // namespace

#define TRELVAN_CDL(name)                                                                   \
    Series cdl_##name##_rows(const ColumnRefs<4>& inputs, CandleStream& stream) {           \
        CandleStep<&CandleStream::next_cdl_##name> step{stream};                            \
        return row_shape_of<4>(inputs, step);                                               \
    }
#include "ta_kernels/src/pattern/patterns.def"
#undef TRELVAN_CDL

Series cdl_doji_rows(const ColumnRefs<4>& inputs, CdlDoji& doji) { return row_shape_of<4>(inputs, doji); }

}  // namespace trelvan::generated

#define TRELVAN_CANDLESTICK_PLUGIN(NAME, MAKE)                                                              \
    TRELVAN_DEFINE_PLUGIN(NAME, ::trelvan::NoKwargs,                                                        \
                          ::trelvan::mapped_row_plugin<4>(                                                  \
                              ::trelvan::generated::MAKE,                                                   \
                              [](const auto& c, auto& s) { return ::trelvan::generated::NAME##_rows(c, s); }), \
                          ::trelvan::derived_field(::trelvan::DtypeTag::Float64))

#define TRELVAN_CDL(name) TRELVAN_CANDLESTICK_PLUGIN(cdl_##name, new_stream)
#include "ta_kernels/src/pattern/patterns.def"
#undef TRELVAN_CDL
TRELVAN_CANDLESTICK_PLUGIN(cdl_doji, new_doji)
