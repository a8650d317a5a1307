// The 61 candlestick-pattern plug-ins: cdl_<pattern> for each pattern of
// ta_kernels/src/pattern/patterns.def (a per-call CandleStream and its step
// CandleStream::next_cdl_<pattern>) and cdl_doji (a per-call CdlDoji).
//
// Each plug-in has the compute entry _polars_plugin_cdl_<pattern> (inputs by
// position: open, high, low, close, each Float64; keyword bytes never read;
// one Float64 column named ""), the output-field entry
// _polars_plugin_field_cdl_<pattern> (input 0's name, Float64) and the row
// mapper cdl_<pattern>_rows (the row shape over four inputs stepping the
// call's state).
#pragma once

#include <algorithm>
#include <array>
#include <string_view>

#include "core/src/indicators/fractals.hpp"
#include "plugins/src/lib/shapes.hpp"
#include "ta_kernels/src/pattern/mod.hpp"

namespace trelvan::generated {

namespace candlestick_detail {

constexpr auto names_in_byte_order() {
    std::array names{
#define TRELVAN_CDL(name) std::string_view("cdl_" #name),
#include "ta_kernels/src/pattern/patterns.def"
#undef TRELVAN_CDL
        std::string_view("cdl_doji"),
    };
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace candlestick_detail

// The names of the 61 plug-ins in byte order (digits before letters).
inline constexpr std::array candlestick_plugin_names = candlestick_detail::names_in_byte_order();
static_assert(candlestick_plugin_names.size() == 61, "61 candlestick-pattern plug-ins");
static_assert(std::adjacent_find(candlestick_plugin_names.begin(), candlestick_plugin_names.end()) ==
                  candlestick_plugin_names.end(),
              "every candlestick-pattern plug-in has a name of its own");

// Row mappers: every row with four present, non-NaN prices goes to the step.
#define TRELVAN_CDL(name) Series cdl_##name##_rows(const ColumnRefs<4>& inputs, CandleStream& stream);
#include "ta_kernels/src/pattern/patterns.def"
#undef TRELVAN_CDL
Series cdl_doji_rows(const ColumnRefs<4>& inputs, CdlDoji& doji);

}  // namespace trelvan::generated
