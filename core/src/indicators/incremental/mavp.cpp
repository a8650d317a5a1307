#include "core/src/indicators/incremental/mavp.hpp"

#include <cmath>
#include <limits>

#include "core/src/utils/convert.hpp"

namespace trelvan {

Mavp::Mavp(std::uint64_t minp, std::uint64_t maxp, std::uint8_t type)
    : history(maxp), minperiod(minp), maxperiod(maxp), matype(type <= 8 ? type : 0) {}

double Mavp::next(double value, double period) {
    history.push(value);
    if (history.len() > maxperiod) history.pop();
    if (count < std::numeric_limits<std::uint64_t>::max()) ++count;
    if (maxperiod == 0 || count < maxperiod) return std::numeric_limits<double>::quiet_NaN();
    std::uint64_t p = saturating_u64(std::round(period));
    if (p < minperiod) p = minperiod;
    if (p > maxperiod) p = maxperiod;
    const std::uint64_t len = history.len();  // == maxperiod here
    double sum = 0.0;
    for (std::uint64_t i = len - p; i < len; ++i) sum += history.at(i);
    return sum / static_cast<double>(p);
}

}  // namespace trelvan
