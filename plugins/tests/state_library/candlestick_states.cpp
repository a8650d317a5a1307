// The states behind the 61 candlestick-pattern plug-ins: a fresh CandleStream
// stepped with CandleStream::next_cdl_<pattern> (one entry per pattern of
// patterns.def, named cdl_<pattern>), and a fresh CdlDoji (cdl_doji). Inputs:
// open, high, low, close; no params.
#include "core/src/indicators/fractals.hpp"
#include "plugins/tests/state_library/state_library.hpp"
#include "ta_kernels/src/pattern/mod.hpp"

namespace {

// A candle stream of its own, stepped by one pattern's step.
template <double (trelvan::CandleStream::*Step)(double, double, double, double)>
struct StreamState {
    trelvan::CandleStream stream;
    double next(double open, double high, double low, double close) {
        return (stream.*Step)(open, high, low, close);
    }
};

// The table is patterns.def itself (it cannot be an X-macro argument), so the
// entries are registered here as TRELVAN_REGISTER_STATE_ENTRIES would.
#define TRELVAN_CDL(name) \
    TRELVAN_STATE_ENTRY(cdl_##name, 0, 4, StreamState<&trelvan::CandleStream::next_cdl_##name>{})
const trelvan::test_states::StateEntry candlestick_entries[] = {
#include "ta_kernels/src/pattern/patterns.def"
    TRELVAN_STATE_ENTRY(cdl_doji, 0, 4, trelvan::CdlDoji())};
#undef TRELVAN_CDL

const bool candlestick_registered =
    (trelvan::test_states::register_entries(candlestick_entries,
                                            sizeof(candlestick_entries) / sizeof(candlestick_entries[0])),
     true);

}  // namespace
