// Output-field entries of the 61 candlestick-pattern plug-ins: the derived
// Float64 field named after input 0, the same routine as every generated
// plug-in. Their compute entries belong to the candlestick module, which
// defines each plug-in's entries from its own table; this list then moves
// there with them.
#include <cstddef>

#include "plugins/src/lib/frame.hpp"

// Lists the names of the 61 plug-ins as an X-macro: each `X(name)` is expanded by whichever macro
// is passed in. The same list produces both the entries and the count check below, so a name added
// here gets an entry and must be matched in that count.
#define TRELVAN_CANDLESTICK_PLUGINS(X) \
    X(cdl_2crows) \
    X(cdl_3blackcrows) \
    X(cdl_3inside) \
    X(cdl_3linestrike) \
    X(cdl_3outside) \
    X(cdl_3starsinsouth) \
    X(cdl_3whitesoldiers) \
    X(cdl_abandonedbaby) \
    X(cdl_advanceblock) \
    X(cdl_belthold) \
    X(cdl_breakaway) \
    X(cdl_closingmarubozu) \
    X(cdl_concealbabyswall) \
    X(cdl_counterattack) \
    X(cdl_darkcloudcover) \
    X(cdl_doji) \
    X(cdl_dojistar) \
    X(cdl_dragonflydoji) \
    X(cdl_engulfing) \
    X(cdl_eveningdojistar) \
    X(cdl_eveningstar) \
    X(cdl_gapsidesidewhite) \
    X(cdl_gravestonedoji) \
    X(cdl_hammer) \
    X(cdl_hangingman) \
    X(cdl_harami) \
    X(cdl_haramicross) \
    X(cdl_highwave) \
    X(cdl_hikkake) \
    X(cdl_hikkakemod) \
    X(cdl_homingpigeon) \
    X(cdl_identical3crows) \
    X(cdl_inneck) \
    X(cdl_invertedhammer) \
    X(cdl_kicking) \
    X(cdl_kickingbylength) \
    X(cdl_ladderbottom) \
    X(cdl_longleggeddoji) \
    X(cdl_longline) \
    X(cdl_marubozu) \
    X(cdl_matchinglow) \
    X(cdl_mathold) \
    X(cdl_morningdojistar) \
    X(cdl_morningstar) \
    X(cdl_onneck) \
    X(cdl_piercing) \
    X(cdl_rickshawman) \
    X(cdl_risefall3methods) \
    X(cdl_separatinglines) \
    X(cdl_shootingstar) \
    X(cdl_shortline) \
    X(cdl_spinningtop) \
    X(cdl_stalledpattern) \
    X(cdl_sticksandwich) \
    X(cdl_takuri) \
    X(cdl_tasukigap) \
    X(cdl_thrusting) \
    X(cdl_tristar) \
    X(cdl_unique3river) \
    X(cdl_upsidegap2crows) \
    X(cdl_xsidegap3methods)

// Defines one exported C entry, `_polars_plugin_field_<NAME>`, per name. It passes the stringized
// name, the caller's schemas and the output slot straight to run_field with a derived Float64
// field, so every entry differs only in its name.
#define TRELVAN_DEFINE_FIELD_ENTRY(NAME)                                                           \
    extern "C" TRELVAN_EXPORT void _polars_plugin_field_##NAME(                                    \
        const ::trelvan::ArrowSchema* fields, std::size_t count, ::trelvan::ArrowSchema* out) {   \
        ::trelvan::run_field(#NAME, fields, count, out,                                            \
                             ::trelvan::derived_field(::trelvan::DtypeTag::Float64));              \
    }

// Expands one field entry per listed name. The static_assert below adds `+1` per entry to 0, so
// adding or removing a name without changing the 61 fails to compile.
TRELVAN_CANDLESTICK_PLUGINS(TRELVAN_DEFINE_FIELD_ENTRY)

#define TRELVAN_COUNT_ONE(NAME) +1
static_assert(0 TRELVAN_CANDLESTICK_PLUGINS(TRELVAN_COUNT_ONE) == 61, "61 candlestick-pattern plug-ins");
