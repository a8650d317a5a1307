#include "core/src/indicators/incremental/simple.hpp"

namespace trelvan {

double Obv::next(double price, double volume) {
    if (!started) {
        obv = volume;
        prev_price = price;
        started = true;
        return volume;
    }
    const double prev = *prev_price;
    if (price > prev) {
        obv += volume;
    } else if (price < prev) {
        obv -= volume;
    }
    prev_price = price;
    return obv;
}

}  // namespace trelvan
