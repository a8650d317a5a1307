#include "core/src/indicators/incremental/macd_ext.hpp"

#include <cmath>
#include <limits>

namespace trelvan {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::variant<Macd, MacdExtStages> make_form(std::uint64_t fp, std::uint8_t ft, std::uint64_t sp,
                                            std::uint8_t st, std::uint64_t gp, std::uint8_t gt) {
    if (ft == 1 && st == 1 && gt == 1) return Macd(fp, sp, gp);
    return MacdExtStages{MaState(fp, ft), MaState(sp, st), MaState(gp, gt)};
}
}  // namespace

MacdFix::MacdFix(std::uint64_t signalperiod)
    : core(Macd::with_constants(12, 26, signalperiod, 0.15, 0.075)) {}

MacdExt::MacdExt(std::uint64_t fastperiod, std::uint8_t fastmatype, std::uint64_t slowperiod,
                 std::uint8_t slowmatype, std::uint64_t signalperiod, std::uint8_t signalmatype)
    : form(make_form(fastperiod, fastmatype, slowperiod, slowmatype, signalperiod, signalmatype)) {}

MacdOutput MacdExt::next(double x) {
    if (auto* m = std::get_if<Macd>(&form)) return m->next(x);
    auto& s = std::get<MacdExtStages>(form);
    const double a = s.fast.next(x);
    const double b = s.slow.next(x);
    if (std::isnan(a) || std::isnan(b)) return {kNaN, kNaN, kNaN};
    const double macd = a - b;
    const double c = s.signal.next(macd);
    if (std::isnan(c)) return {kNaN, kNaN, kNaN};
    return {macd, c, macd - c};
}

}  // namespace trelvan
