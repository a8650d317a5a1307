#include "core/src/indicators/incremental/cci.hpp"

#include <cmath>
#include <cstddef>
#include <limits>

namespace trelvan {

Cci::Cci(std::uint64_t p) : period(p) {}

double Cci::next(double high, double low, double close) {
    if (period < 2) return std::numeric_limits<double>::quiet_NaN();
    double tp = ((high + low) + close) / 3.0;
    std::uint64_t t = count;
    count += 1;
    const double period_f = static_cast<double>(period);
    double mean;
    if (t < period) {
        typical.push_back(tp);
        total += tp;
        if (t < period - 1) return std::numeric_limits<double>::quiet_NaN();
        mean = total / period_f;
    } else {
        double& slot = typical[static_cast<std::size_t>(write_pos)];
        total = (tp - slot) + total;
        slot = tp;
        mean = total / period_f;
        write_pos += 1;
        if (write_pos == period) write_pos = 0;
    }
    double dev = 0.0;
    for (double v : typical) dev += std::fabs(v - mean);
    double md = dev / period_f;
    if (md > 0.0) return (tp - mean) / (md * 0.015);
    return 0.0;
}

}  // namespace trelvan
