// Price transforms: one representative price per bar, evaluated in the
// written order (the order decides the last bit).
#pragma once

namespace trelvan {

// (((open + high) + low) + close) * 0.25
inline double avgprice(double open, double high, double low, double close) noexcept {
    return (((open + high) + low) + close) * 0.25;
}

// (high + low) * 0.5
inline double medprice(double high, double low) noexcept { return (high + low) * 0.5; }

// ((high + low) + close) / 3.0, a true division
inline double typprice(double high, double low, double close) noexcept { return ((high + low) + close) / 3.0; }

// ((high + low) + (close + close)) * 0.25: the close doubled, then added once
inline double wclprice(double high, double low, double close) noexcept {
    return ((high + low) + (close + close)) * 0.25;
}

}  // namespace trelvan
