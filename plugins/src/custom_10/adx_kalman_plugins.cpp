// The plug-ins harrington_adx (rows of input 2, close) and kalman (get
// shape, null rows read as NaN, every row steps); both name their result
// column after input 0.
#include <cstdint>

#include "core/src/indicators/adaptive_filters.hpp"
#include "core/src/indicators/incremental/harrington_adx.hpp"
#include "plugins/src/kwargs/kwargs.hpp"
#include "plugins/src/lib/frame.hpp"
#include "plugins/src/lib/shapes.hpp"

namespace trelvan::custom {
namespace {

// The means of the last adx_smooth_length DI values never slide past the
// row count (close's length), so a longer window gives the same results.
const auto harrington_adx_state = [](const HarringtonAdxKwargs& k, const ColumnRefs<3>& in) {
    const std::uint64_t rows = in[2]->len;
    return HarringtonAdx(k.adx_length, k.adx_smooth_length < rows ? k.adx_smooth_length : rows);
};

// Row 0: x = z, P = 1; then P = P + q; K = P/(r + P); x = x + (z - x)K;
// P = P(1 - K): the filter with process noise q and measurement noise r.
const auto kalman_state = [](const KalmanKwargs& k, const ColumnRefs<1>&) { return KalmanFilter(k.q, k.r); };

constexpr auto named_after_input = column_output<double>("");
constexpr GetLayout adx_layout{2, false, true};
constexpr GetLayout kalman_layout{0, false, true};

}  // namespace
}  // namespace trelvan::custom

// name, keyword record, inputs, null rule, layout, state maker, step adaptor, output, output-field answer
#define TRELVAN_ADX_KALMAN_PLUGINS(X)                                                                      \
    X(harrington_adx, ::trelvan::HarringtonAdxKwargs, 3, NanFed, ::trelvan::custom::adx_layout,           \
      ::trelvan::custom::harrington_adx_state, ::trelvan::state_next, ::trelvan::custom::named_after_input, \
      ::trelvan::input_name_field)                                                                         \
    X(kalman, ::trelvan::KalmanKwargs, 1, NanFed, ::trelvan::custom::kalman_layout,                       \
      ::trelvan::custom::kalman_state, ::trelvan::state_next, ::trelvan::custom::named_after_input,       \
      ::trelvan::input_name_field)

TRELVAN_ADX_KALMAN_PLUGINS(TRELVAN_DEFINE_GET_PLUGIN_LAID_OUT)
