// On-balance volume.
#pragma once

#include <optional>

namespace trelvan {

// Running total of the volume, added on a rising price and subtracted on a
// falling one; the first bar returns its volume.
struct Obv {
    Obv() = default;
    double next(double price, double volume);

    std::optional<double> prev_price;
    double obv = 0.0;
    bool started = false;
};

}  // namespace trelvan
