#include "core/src/indicators/incremental/trange.hpp"

#include <limits>

namespace trelvan {

double Trange::next(double high, double low, double close) {
    if (count == 0) {
        prev_close = close;
        count = 1;
        return std::numeric_limits<double>::quiet_NaN();
    }
    double tr = true_range(high, low, *prev_close);
    prev_close = close;
    count += 1;
    return tr;
}

}  // namespace trelvan
