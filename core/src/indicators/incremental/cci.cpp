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
        if (!typical.empty()) changes.join(typical.back(), tp);
        typical.push_back(tp);
        total += tp;
        if (t < period - 1) return std::numeric_limits<double>::quiet_NaN();
        mean = total / period_f;
    } else {
        // The slot at the write position holds the oldest value; the one
        // before it (circularly) the newest.
        const std::size_t w = static_cast<std::size_t>(write_pos);
        const std::size_t n = typical.size();
        double& slot = typical[w];
        changes.leave(slot, typical[w + 1 == n ? 0 : w + 1]);
        changes.join(typical[w == 0 ? n - 1 : w - 1], tp);
        total = (tp - slot) + total;
        slot = tp;
        mean = total / period_f;
        write_pos += 1;
        if (write_pos == period) write_pos = 0;
    }
    if (changes.flat()) return 0.0;  // no deviation, whatever residue the total carries
    double dev = 0.0;
    for (double v : typical) dev += std::fabs(v - mean);
    double md = dev / period_f;
    if (md > 0.0) return (tp - mean) / (md * 0.015);
    return 0.0;
}

}  // namespace trelvan
