#include "core/src/indicators/incremental/mavp.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/src/utils/convert.hpp"

namespace trelvan {

Mavp::Mavp(std::uint64_t minp, std::uint64_t maxp, std::uint8_t type)
    : minperiod(minp), maxperiod(maxp), matype(type <= 8 ? type : 0) {}

double Mavp::next(double value, double period) {
    history.push(value);
    const std::uint64_t n = history.size();
    if (maxperiod == 0 || n < maxperiod) return std::numeric_limits<double>::quiet_NaN();
    std::uint64_t p = saturating_u64(std::round(period));
    if (minperiod > maxperiod) throw std::invalid_argument("Mavp: minperiod is above maxperiod");
    if (p < minperiod) p = minperiod;
    if (p > maxperiod) p = maxperiod;
    // The sum of the chosen values, oldest first, starts from -0.0 (the
    // identity of addition), so a window of negative zeros sums to -0.0.
    double sum = -0.0;
    for (std::uint64_t i = n - p; i < n; ++i) sum += history.at(i);
    // The next bar reads from position n + 1 - maxperiod on.
    history.drop_before(n + 1 - maxperiod);
    return sum / static_cast<double>(p);
}

}  // namespace trelvan
