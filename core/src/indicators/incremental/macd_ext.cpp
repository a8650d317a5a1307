#include "core/src/indicators/incremental/macd_ext.hpp"

#include <cmath>
#include <limits>

#include "core/src/indicators/incremental/block_runs.hpp"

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

bool MacdExt::next_run(const double* x, double* macd, double* signal, double* histogram, std::uint64_t n) {
    if (auto* m = std::get_if<Macd>(&form)) return m->next_run(x, macd, signal, histogram, n);
    if (block_has_nan(x, n)) return false;
    auto& s = std::get<MacdExtStages>(form);
    double a[kStageChunk], b[kStageChunk], d[kStageChunk];
    for (std::uint64_t c = 0; c < n; c += kStageChunk) {
        const std::uint64_t k = n - c < kStageChunk ? n - c : kStageChunk;
        double* om = macd + c;
        double* os = signal + c;
        double* oh = histogram + c;
        (void)s.fast.next_run(x + c, a, k);
        (void)s.slow.next_run(x + c, b, k);
        for (std::uint64_t i = 0; i < k; ++i) d[i] = a[i] - b[i];
        // Row i's outputs from its MACD value and the signal stage's result.
        auto emit = [&](std::uint64_t i, double g) {
            if (std::isnan(g)) {
                om[i] = os[i] = oh[i] = kNaN;
                return;
            }
            om[i] = d[i];
            os[i] = g;
            oh[i] = d[i] - g;
        };
        for_each_stretch(
            d, k,
            [&](std::uint64_t from, std::uint64_t len) {
                (void)s.signal.next_run(d + from, os + from, len);
                for (std::uint64_t i = from; i < from + len; ++i) emit(i, os[i]);
            },
            [&](std::uint64_t i) {
                // No MACD value, or a NaN one (from infinite averages) that
                // the signal stage takes as `next` would.
                if (std::isnan(a[i]) || std::isnan(b[i])) {
                    om[i] = os[i] = oh[i] = kNaN;
                } else {
                    emit(i, s.signal.next(d[i]));
                }
            });
    }
    return true;
}

}  // namespace trelvan
