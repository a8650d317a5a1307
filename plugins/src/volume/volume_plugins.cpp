// The two volume plug-ins: ad (the accumulation/distribution line) and adosc
// (its fast minus slow exponential average). Both are the row shape over
// high, low, close and volume stepping one state built per call, with a
// derived Float64 output field (input 0's name).
#include <array>
#include <string_view>

#include "core/src/indicators/incremental/volume.hpp"
#include "plugins/src/kwargs/kwargs.hpp"
#include "plugins/src/lib/frame.hpp"
#include "plugins/src/lib/shapes.hpp"

namespace trelvan::volume {
namespace {

// ad's state: the running total, 0.0 at the start of every call, advanced by
// the accumulation/distribution step that Adosc takes as well.
struct AdTotal {
    double total = 0.0;
    double next(double high, double low, double close, double volume) {
        total = ad_step(total, high, low, close, volume);
        return total;
    }
};

inline constexpr auto ad_state = [](const NoKwargs&, const ColumnRefs<4>&) { return AdTotal{}; };
// Both periods as given, neither compared nor reordered.
inline constexpr auto adosc_state = [](const AdoscKwargs& k, const ColumnRefs<4>&) {
    return Adosc(k.fastperiod, k.slowperiod);
};

}  // namespace
}  // namespace trelvan::volume

// name, keyword record, number of Float64 inputs, state maker.
#define TRELVAN_VOLUME_PLUGINS(X)                                         \
    X(ad, ::trelvan::NoKwargs, 4, ::trelvan::volume::ad_state)            \
    X(adosc, ::trelvan::AdoscKwargs, 4, ::trelvan::volume::adosc_state)

namespace trelvan::volume {

#define TRELVAN_VOLUME_MAPPER(NAME, KWARGS, N, MAKE) TRELVAN_DEFINE_ROW_MAPPER(NAME, N)
TRELVAN_VOLUME_PLUGINS(TRELVAN_VOLUME_MAPPER)
#undef TRELVAN_VOLUME_MAPPER

#define TRELVAN_VOLUME_NAME(NAME, KWARGS, N, MAKE) std::string_view(#NAME),
constexpr std::array plugin_names{TRELVAN_VOLUME_PLUGINS(TRELVAN_VOLUME_NAME)};
#undef TRELVAN_VOLUME_NAME
static_assert(plugin_names.size() == 2, "the volume module has 2 single-output plug-ins");

}  // namespace trelvan::volume

#define TRELVAN_DEFINE_VOLUME_PLUGIN(NAME, KWARGS, N, MAKE)                                                \
    TRELVAN_DEFINE_PLUGIN(NAME, KWARGS,                                                                    \
                          ::trelvan::mapped_row_plugin<N>(                                                 \
                              MAKE, [](const auto& c, auto& s) { return ::trelvan::volume::NAME##_rows(c, s); }), \
                          ::trelvan::derived_field(::trelvan::DtypeTag::Float64))

TRELVAN_VOLUME_PLUGINS(TRELVAN_DEFINE_VOLUME_PLUGIN)
