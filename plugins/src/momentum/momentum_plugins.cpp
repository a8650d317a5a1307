// The 21 single-output momentum plug-ins: rate of change (mom, roc, rocp,
// rocr, rocr100), trix and cmo, directional movement (adx, adxr, dx,
// plus_di, minus_di, plus_dm, minus_dm) and the oscillators (apo, ppo,
// aroonosc, sar, cci, willr, ultosc). Every one is the row shape over 1 to 3
// Float64 inputs stepping one state built per call, with a derived Float64
// output field (input 0's name).
#include <array>
#include <cstdint>
#include <limits>
#include <string_view>

#include "core/src/indicators/incremental/aroon.hpp"
#include "core/src/indicators/incremental/cci.hpp"
#include "core/src/indicators/incremental/dm.hpp"
#include "core/src/indicators/incremental/dmi.hpp"
#include "core/src/indicators/incremental/momentum.hpp"
#include "core/src/indicators/incremental/price_oscillators.hpp"
#include "core/src/indicators/incremental/sar.hpp"
#include "core/src/indicators/incremental/ultosc.hpp"
#include "core/src/indicators/incremental/willr.hpp"
#include "core/src/utils/ring_buffer.hpp"
#include "plugins/src/generated/statistic_range_states.hpp"
#include "plugins/src/kwargs/kwargs.hpp"
#include "plugins/src/lib/frame.hpp"
#include "plugins/src/lib/ma_type.hpp"
#include "plugins/src/lib/shapes.hpp"
#include "plugins/src/momentum/cmo.hpp"

namespace trelvan::momentum {
namespace {

using generated::window_length;

// The state of a single-period member: S(timeperiod), the period unchanged.
template <class S>
struct PeriodState {
    template <std::size_t N>
    S operator()(const SinglePeriodKwargs& k, const ColumnRefs<N>&) const {
        return S(k.timeperiod);
    }
};

// The n-bars-back states keep a window of timeperiod + 1 values. One that
// could not be addressed at all fails as the state would; below that, a
// period beyond the rows is given the row count + 1, which keeps every row
// in its warm-up exactly as the full period would, without the memory.
template <class S>
struct WindowState {
    S operator()(const SinglePeriodKwargs& k, const ColumnRefs<1>& inputs) const {
        const std::uint64_t p = k.timeperiod;
        (void)RingBuffer::slots_for(p == std::numeric_limits<std::uint64_t>::max() ? p : p + 1);
        return S(window_length(p, inputs));
    }
};

// apo and ppo: the fast stage from fastperiod, the slow one from slowperiod,
// whatever their order; the type byte becomes the states' code. Simple
// stages size their window as the n-bars-back states do (a stage that cannot
// fill within the rows stays NaN either way, and so does every row).
template <class S>
struct OscillatorState {
    S operator()(const ApoKwargs& k, const ColumnRefs<1>& inputs) const {
        const std::uint8_t code = ma_type_code(k.matype);
        if (code == 1) return S(k.fastperiod, k.slowperiod, code);
        (void)RingBuffer::slots_for(k.fastperiod);
        (void)RingBuffer::slots_for(k.slowperiod);
        S s(window_length(k.fastperiod, inputs), window_length(k.slowperiod, inputs), code);
        s.fastperiod = k.fastperiod;
        s.slowperiod = k.slowperiod;
        return s;
    }
};

// sar: acceleration first, maximum second.
inline constexpr auto sar_state = [](const SarKwargs& k, const ColumnRefs<2>&) {
    return Sar(k.optinacceleration, k.optinmaximum);
};

// ultosc: the periods in record order (weights 4, 2, 1 by position).
inline constexpr auto ultosc_state = [](const UltoscKwargs& k, const ColumnRefs<3>&) {
    return Ultosc(k.timeperiod1, k.timeperiod2, k.timeperiod3);
};

}  // namespace
}  // namespace trelvan::momentum

// name, keyword record, number of Float64 inputs, state maker.
#define TRELVAN_MOMENTUM_PLUGINS(X)                                                                     \
    X(mom, ::trelvan::momentum::SinglePeriodKwargs, 1, ::trelvan::momentum::WindowState<::trelvan::Mom>{})         \
    X(roc, ::trelvan::momentum::SinglePeriodKwargs, 1, ::trelvan::momentum::WindowState<::trelvan::Roc>{})         \
    X(rocp, ::trelvan::momentum::SinglePeriodKwargs, 1, ::trelvan::momentum::WindowState<::trelvan::Rocp>{})       \
    X(rocr, ::trelvan::momentum::SinglePeriodKwargs, 1, ::trelvan::momentum::WindowState<::trelvan::Rocr>{})       \
    X(rocr100, ::trelvan::momentum::SinglePeriodKwargs, 1, ::trelvan::momentum::WindowState<::trelvan::Rocr100>{}) \
    X(trix, ::trelvan::momentum::SinglePeriodKwargs, 1, ::trelvan::momentum::PeriodState<::trelvan::Trix>{})       \
    X(cmo, ::trelvan::momentum::SinglePeriodKwargs, 1, ::trelvan::momentum::PeriodState<::trelvan::momentum::Cmo>{}) \
    X(adx, ::trelvan::momentum::SinglePeriodKwargs, 3, ::trelvan::momentum::PeriodState<::trelvan::Adx>{})         \
    X(adxr, ::trelvan::momentum::SinglePeriodKwargs, 3, ::trelvan::momentum::PeriodState<::trelvan::Adxr>{})       \
    X(dx, ::trelvan::momentum::SinglePeriodKwargs, 3, ::trelvan::momentum::PeriodState<::trelvan::Dx>{})           \
    X(plus_di, ::trelvan::momentum::SinglePeriodKwargs, 3, ::trelvan::momentum::PeriodState<::trelvan::PlusDi>{})  \
    X(minus_di, ::trelvan::momentum::SinglePeriodKwargs, 3, ::trelvan::momentum::PeriodState<::trelvan::MinusDi>{}) \
    X(plus_dm, ::trelvan::momentum::SinglePeriodKwargs, 2, ::trelvan::momentum::PeriodState<::trelvan::PlusDm>{})  \
    X(minus_dm, ::trelvan::momentum::SinglePeriodKwargs, 2, ::trelvan::momentum::PeriodState<::trelvan::MinusDm>{}) \
    X(apo, ::trelvan::ApoKwargs, 1, ::trelvan::momentum::OscillatorState<::trelvan::Apo>{})                        \
    X(ppo, ::trelvan::ApoKwargs, 1, ::trelvan::momentum::OscillatorState<::trelvan::Ppo>{})                        \
    X(aroonosc, ::trelvan::momentum::SinglePeriodKwargs, 2, ::trelvan::momentum::PeriodState<::trelvan::Aroonosc>{}) \
    X(sar, ::trelvan::SarKwargs, 2, ::trelvan::momentum::sar_state)                                                \
    X(cci, ::trelvan::momentum::SinglePeriodKwargs, 3, ::trelvan::momentum::PeriodState<::trelvan::Cci>{})         \
    X(willr, ::trelvan::momentum::SinglePeriodKwargs, 3, ::trelvan::momentum::PeriodState<::trelvan::Willr>{})     \
    X(ultosc, ::trelvan::UltoscKwargs, 3, ::trelvan::momentum::ultosc_state)

namespace trelvan::momentum {

// The row mappers mom_rows ... ultosc_rows: the row shape stepping the state.
#define TRELVAN_MOMENTUM_MAPPER(NAME, KWARGS, N, MAKE) TRELVAN_DEFINE_ROW_MAPPER(NAME, N)
TRELVAN_MOMENTUM_PLUGINS(TRELVAN_MOMENTUM_MAPPER)
#undef TRELVAN_MOMENTUM_MAPPER

#define TRELVAN_MOMENTUM_NAME(NAME, KWARGS, N, MAKE) std::string_view(#NAME),
constexpr std::array plugin_names{TRELVAN_MOMENTUM_PLUGINS(TRELVAN_MOMENTUM_NAME)};
#undef TRELVAN_MOMENTUM_NAME
static_assert(plugin_names.size() == 21, "the momentum module has 21 single-output plug-ins");

}  // namespace trelvan::momentum

#define TRELVAN_DEFINE_MOMENTUM_PLUGIN(NAME, KWARGS, N, MAKE)                                              \
    TRELVAN_DEFINE_PLUGIN(NAME, KWARGS,                                                                    \
                          ::trelvan::mapped_row_plugin<N>(                                                 \
                              MAKE, [](const auto& c, auto& s) { return ::trelvan::momentum::NAME##_rows(c, s); }), \
                          ::trelvan::derived_field(::trelvan::DtypeTag::Float64))

TRELVAN_MOMENTUM_PLUGINS(TRELVAN_DEFINE_MOMENTUM_PLUGIN)
