// Running volume lines: accumulation/distribution and the anchored VWAP.
#pragma once

namespace trelvan {

// Accumulation/distribution line: volume x close location value added to the
// running line; a bar without a positive range (or a NaN range) adds 0.
struct Ad {
    double next(double high, double low, double close, double volume) {
        const double range = high - low;
        double factor = 0.0;
        if (range > 0.0) factor = ((close - low) - (high - close)) / range;
        // Written as a separate product and sum: never fused.
        const double product = volume * factor;
        line = product + line;
        return line;
    }

    double line = 0.0;
};

// Volume-weighted average price since the last anchor bar (the accumulation
// restarts on a bar whose anchor is set); 0.0 while no volume has been seen.
struct AnchoredVwap {
    double next(double price, double volume, bool anchor) {
        const double pv = price * volume;
        if (anchor) {
            pv_sum = pv;
            volume_sum = volume;
        } else {
            pv_sum += pv;
            volume_sum += volume;
        }
        if (volume_sum == 0.0) return 0.0;
        return pv_sum / volume_sum;
    }

    double pv_sum = 0.0;
    double volume_sum = 0.0;
};

}  // namespace trelvan
