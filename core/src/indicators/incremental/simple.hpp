// On-balance volume.
#pragma once

#include <cstdint>
#include <optional>

namespace trelvan {

// Running total of the volume, added on a rising price and subtracted on a
// falling one; the first bar returns its volume.
struct Obv {
    Obv() = default;
    double next(double price, double volume);
    // Block step: what n calls of next give (result i into out[i]) and true,
    // when no input of the n rows is NaN; otherwise false, state untouched.
    bool next_run(const double* price, const double* volume, double* out, std::uint64_t n);

    std::optional<double> prev_price;
    double obv = 0.0;
    bool started = false;
};

}  // namespace trelvan
