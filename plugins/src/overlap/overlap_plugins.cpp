// The six single-output overlap plug-ins: trima, midpoint, midprice, kama, t3
// and dema. Every one is the row shape over 1 or 2 Float64 inputs stepping
// one state built per call, with a derived Float64 output field (input 0's
// name).
#include <array>
#include <cstdint>
#include <string_view>

#include "core/src/indicators/incremental/overlap_ta.hpp"
#include "core/src/indicators/incremental/rolling.hpp"
#include "core/src/utils/ring_buffer.hpp"
#include "plugins/src/generated/statistic_range_states.hpp"
#include "plugins/src/kwargs/kwargs.hpp"
#include "plugins/src/lib/frame.hpp"
#include "plugins/src/lib/shapes.hpp"

namespace trelvan::overlap {
namespace {

using generated::window_length;

// trima: windows of ceil(n/2) and floor(n/2) + 1 values. Either window
// that could not be addressed at all fails as the state would; below that,
// a period beyond the rows is given the row count + 1 (no row reaches the
// end of the warm-up either way).
inline constexpr auto trima_state = [](const SinglePeriodKwargs& k, const ColumnRefs<1>& inputs) {
    const std::uint64_t n = k.timeperiod;
    (void)RingBuffer::slots_for(n / 2 + n % 2);
    (void)RingBuffer::slots_for(n / 2 + 1);
    return Trima(window_length(n, inputs));
};

// midpoint and midprice: a rolling maximum and minimum of timeperiod values,
// sized as trima's windows are.
template <class S>
struct ExtremeState {
    template <std::size_t N>
    S operator()(const SinglePeriodKwargs& k, const ColumnRefs<N>& inputs) const {
        (void)RingBuffer::slots_for(k.timeperiod);
        return S(window_length(k.timeperiod, inputs));
    }
};

// kama, dema and t3 hold nothing sized by the period: built as given.
inline constexpr auto kama_state = [](const SinglePeriodKwargs& k, const ColumnRefs<1>&) { return Kama(k.timeperiod); };
inline constexpr auto dema_state = [](const SinglePeriodKwargs& k, const ColumnRefs<1>&) { return Dema(k.timeperiod); };
inline constexpr auto t3_state = [](const T3Kwargs& k, const ColumnRefs<1>&) { return T3(k.timeperiod, k.vfactor); };

}  // namespace
}  // namespace trelvan::overlap

// name, keyword record, number of Float64 inputs, state maker.
#define TRELVAN_OVERLAP_PLUGINS(X)                                                                          \
    X(trima, ::trelvan::overlap::SinglePeriodKwargs, 1, ::trelvan::overlap::trima_state)                     \
    X(midpoint, ::trelvan::overlap::SinglePeriodKwargs, 1, ::trelvan::overlap::ExtremeState<::trelvan::Midpoint>{}) \
    X(midprice, ::trelvan::overlap::SinglePeriodKwargs, 2, ::trelvan::overlap::ExtremeState<::trelvan::Midprice>{}) \
    X(kama, ::trelvan::overlap::SinglePeriodKwargs, 1, ::trelvan::overlap::kama_state)                       \
    X(t3, ::trelvan::T3Kwargs, 1, ::trelvan::overlap::t3_state)                                              \
    X(dema, ::trelvan::overlap::SinglePeriodKwargs, 1, ::trelvan::overlap::dema_state)

namespace trelvan::overlap {

// The row mappers trima_rows ... dema_rows: the row shape stepping the state.
#define TRELVAN_OVERLAP_MAPPER(NAME, KWARGS, N, MAKE) TRELVAN_DEFINE_ROW_MAPPER(NAME, N)
TRELVAN_OVERLAP_PLUGINS(TRELVAN_OVERLAP_MAPPER)
#undef TRELVAN_OVERLAP_MAPPER

#define TRELVAN_OVERLAP_NAME(NAME, KWARGS, N, MAKE) std::string_view(#NAME),
constexpr std::array plugin_names{TRELVAN_OVERLAP_PLUGINS(TRELVAN_OVERLAP_NAME)};
#undef TRELVAN_OVERLAP_NAME
static_assert(plugin_names.size() == 6, "the overlap module has 6 single-output plug-ins");

}  // namespace trelvan::overlap

#define TRELVAN_DEFINE_OVERLAP_PLUGIN(NAME, KWARGS, N, MAKE)                                               \
    TRELVAN_DEFINE_PLUGIN(NAME, KWARGS,                                                                    \
                          ::trelvan::mapped_row_plugin<N>(                                                 \
                              MAKE, [](const auto& c, auto& s) { return ::trelvan::overlap::NAME##_rows(c, s); }), \
                          ::trelvan::derived_field(::trelvan::DtypeTag::Float64))

TRELVAN_OVERLAP_PLUGINS(TRELVAN_DEFINE_OVERLAP_PLUGIN)
