// The four price-transform plug-ins: avgprice, medprice, typprice and
// wclprice. Each is the row shape over 2 to 4 Float64 inputs with a formula
// of the row's values (no state, no keyword arguments: the bytes are never
// read) and a derived Float64 output field (input 0's name).
#include <array>
#include <string_view>

#include "core/src/indicators/price_transform.hpp"
#include "plugins/src/lib/frame.hpp"
#include "plugins/src/lib/shapes.hpp"

// name, number of Float64 inputs, formula
#define TRELVAN_PRICE_TRANSFORM_PLUGINS(X) \
    X(avgprice, 4, ::trelvan::avgprice)    \
    X(medprice, 2, ::trelvan::medprice)    \
    X(typprice, 3, ::trelvan::typprice)    \
    X(wclprice, 3, ::trelvan::wclprice)

namespace trelvan::price_transform {

// The row mappers avgprice_rows ... wclprice_rows: the row shape computing
// the formula (a pure step, evaluated branch-free over runs without nulls).
#define TRELVAN_PRICE_TRANSFORM_MAPPER(NAME, N, FORMULA)                            \
    inline Series NAME##_rows(const ColumnRefs<N>& inputs) {                        \
        PureStep<decltype([](auto... x) { return FORMULA(x...); })> step{};         \
        return row_shape_of<N>(inputs, step);                                       \
    }
TRELVAN_PRICE_TRANSFORM_PLUGINS(TRELVAN_PRICE_TRANSFORM_MAPPER)
#undef TRELVAN_PRICE_TRANSFORM_MAPPER

#define TRELVAN_PRICE_TRANSFORM_NAME(NAME, N, FORMULA) std::string_view(#NAME),
constexpr std::array plugin_names{TRELVAN_PRICE_TRANSFORM_PLUGINS(TRELVAN_PRICE_TRANSFORM_NAME)};
#undef TRELVAN_PRICE_TRANSFORM_NAME
static_assert(plugin_names.size() == 4, "the price-transform module has 4 plug-ins");

}  // namespace trelvan::price_transform

#define TRELVAN_DEFINE_PRICE_TRANSFORM_PLUGIN(NAME, N, FORMULA)                                            \
    TRELVAN_DEFINE_PLUGIN(NAME, ::trelvan::NoKwargs,                                                       \
                          ([](const ::trelvan::NoKwargs&, const ::trelvan::Inputs& in) {                   \
                              return ::trelvan::price_transform::NAME##_rows(in.float64_inputs<N>());      \
                          }),                                                                              \
                          ::trelvan::derived_field(::trelvan::DtypeTag::Float64))

TRELVAN_PRICE_TRANSFORM_PLUGINS(TRELVAN_DEFINE_PRICE_TRANSFORM_PLUGIN)
