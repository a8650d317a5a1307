// Classic floor pivot levels of one bar.
#pragma once

namespace trelvan {

struct PivotLevels {
    double p;
    double r1;
    double s1;
    double r2;
    double s2;
};

// The levels of a bar (high, low, close), meant for the bar after it:
// p = ((high + low) + close) / 3, r1 = (p + p) - low, s1 = (p + p) - high,
// r2 = p + (high - low), s2 = p - (high - low). NaN flows through.
PivotLevels pivot_levels(double high, double low, double close) noexcept;

}  // namespace trelvan
