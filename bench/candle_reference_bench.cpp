// Candlestick-pattern kernels beside minimal reference loops (see
// reference_pair_support.hpp): three patterns of different shapes, a
// two-candle pattern without averages (engulfing), a one-candle shape with
// three running totals (hammer) and a three-candle star with three body
// totals at three reference candles (morning star). The reference loops keep
// the running totals in locals and do the same operations in the same order:
// each total starts as the sum of its range over the bars just before its
// reference candle of the first evaluated bar, the average is (total /
// period) * factor, and after each bar the total becomes total + (range of
// the bar entering minus range of the bar leaving).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bench/reference_pair_support.hpp"
#include "ta_kernels/src/pattern/mod.hpp"

namespace {

using namespace trelvan::reference_bench;
using Out = std::vector<std::int32_t>;

// Opens for the shared bars: the previous close shifted by a small amount
// that varies from bar to bar (sometimes none), so that bodies of both
// colours, gaps and engulfing bodies all occur. Rounded to 1/1024 so that
// gaps of exactly zero happen as well.
const Vec& opens() {
    static const Vec o = [] {
        const Bars& b = bars();
        Vec out(kBars);
        out[0] = b.close[0];
        for (std::size_t i = 1; i < kBars; ++i) {
            const double d = static_cast<double>(i);
            const double shift = 0.9 * std::sin(2.1 * d) * std::sin(0.013 * d);
            out[i] = std::round((b.close[i - 1] + shift) * 1024.0) / 1024.0;
        }
        return out;
    }();
    return o;
}

Out ref_engulfing() {
    const double *o = opens().data(), *c = bars().close.data();
    Out out(kBars, 0);
    std::int32_t* r = out.data();
    run_reference([&]() REF_BODY {
        for (u64 i = 1; i < kBars; ++i) {
            const double o1 = o[i - 1], c1 = c[i - 1], o2 = o[i], c2 = c[i];
            std::int32_t v = 0;
            if (!(c1 >= o1) && c2 >= o2 && c2 >= o1 && o2 <= c1) v = 100;
            else if (c1 >= o1 && !(c2 >= o2) && o2 >= c1 && c2 <= o1) v = -100;
            r[i] = v;
        }
    });
    return out;
}

// short_body (Body, 10) and very_short_shadow (HighLow, 10, x0.1) at bar i,
// near (HighLow, 5, x0.2) at bar i-1; long_shadow is the body itself.
Out ref_hammer() {
    const double *o = opens().data(), *h = bars().high.data(), *l = bars().low.data(), *c = bars().close.data();
    Out out(kBars, 0);
    std::int32_t* r = out.data();
    run_reference([&]() REF_BODY {
        constexpr u64 lookback = 11;
        double body_total = 0.0, range_total = 0.0, near_total = 0.0;
        for (u64 j = 1; j < 11; ++j) body_total += std::fabs(c[j] - o[j]);
        for (u64 j = 1; j < 11; ++j) range_total += h[j] - l[j];
        for (u64 j = 5; j < 10; ++j) near_total += h[j] - l[j];
        for (u64 i = lookback; i < kBars; ++i) {
            const double short_avg = (body_total / 10.0) * 1.0;
            const double very_short_avg = (range_total / 10.0) * 0.1;
            const double near_avg = (near_total / 5.0) * 0.2;
            const double body = std::fabs(c[i] - o[i]);
            const double bottom = nan_passing_min(o[i], c[i]);
            const double top = nan_passing_max(o[i], c[i]);
            std::int32_t v = 0;
            if (body < short_avg && bottom - l[i] > 1.0 * body && h[i] - top < very_short_avg &&
                bottom <= l[i - 1] + near_avg)
                v = 100;
            r[i] = v;
            body_total = body_total + (body - std::fabs(c[i - 10] - o[i - 10]));
            range_total = range_total + ((h[i] - l[i]) - (h[i - 10] - l[i - 10]));
            near_total = near_total + ((h[i - 1] - l[i - 1]) - (h[i - 6] - l[i - 6]));
        }
    });
    return out;
}

// long_body at candle 1 (bar i-2), short_body at candle 2 (bar i-1) and at
// candle 3 (bar i): three body totals over ten bars.
Out ref_morningstar() {
    const double *o = opens().data(), *c = bars().close.data();
    Out out(kBars, 0);
    std::int32_t* r = out.data();
    run_reference([&]() REF_BODY {
        constexpr u64 lookback = 12;
        double long1 = 0.0, short2 = 0.0, short3 = 0.0;
        for (u64 j = 0; j < 10; ++j) long1 += std::fabs(c[j] - o[j]);
        for (u64 j = 1; j < 11; ++j) short2 += std::fabs(c[j] - o[j]);
        for (u64 j = 2; j < 12; ++j) short3 += std::fabs(c[j] - o[j]);
        for (u64 i = lookback; i < kBars; ++i) {
            const double long_avg1 = (long1 / 10.0) * 1.0;
            const double short_avg2 = (short2 / 10.0) * 1.0;
            const double short_avg3 = (short3 / 10.0) * 1.0;
            const double o1 = o[i - 2], c1 = c[i - 2], o2 = o[i - 1], c2 = c[i - 1], c3 = c[i];
            const double body1 = std::fabs(c1 - o1), body2 = std::fabs(c2 - o2), body3 = std::fabs(c3 - o[i]);
            std::int32_t v = 0;
            if (!(c1 >= o1) && body1 > long_avg1 && body2 <= short_avg2 &&
                nan_passing_max(o2, c2) < nan_passing_min(o1, c1) && c3 >= o[i] && body3 > short_avg3 &&
                c3 > c1 + body1 * 0.3)
                v = 100;
            r[i] = v;
            long1 = long1 + (body1 - std::fabs(c[i - 12] - o[i - 12]));
            short2 = short2 + (body2 - std::fabs(c[i - 11] - o[i - 11]));
            short3 = short3 + (body3 - std::fabs(c[i - 10] - o[i - 10]));
        }
    });
    return out;
}

using CdlKernel = trelvan::CdlResult (*)(std::span<const double>, std::span<const double>, std::span<const double>,
                                         std::span<const double>);

// A pair of a kernel and its reference loop; the pattern must be found often
// enough in the bars for the timing to cover both verdicts.
void candle_pair(benchmark::State& s, CdlKernel kernel, Out (*ref)()) {
    const Out want = ref();
    std::size_t found = 0;
    for (std::int32_t v : want) found += v != 0;
    if (found < 1000) {
        s.SkipWithError("the pattern is too rare in the bars");
        return;
    }
    s.counters["found"] = static_cast<double>(found);
    kernel_pair(
        s, [kernel] { return kernel(opens(), bars().high, bars().low, bars().close).value(); }, ref);
}

void BM_CdlEngulfing(benchmark::State& s) { candle_pair(s, trelvan::cdl_engulfing, ref_engulfing); }
void BM_CdlHammer(benchmark::State& s) { candle_pair(s, trelvan::cdl_hammer, ref_hammer); }
void BM_CdlMorningstar(benchmark::State& s) { candle_pair(s, trelvan::cdl_morningstar, ref_morningstar); }

// Every candle kernel over the same bars (no reference loop): ns_per_bar of
// each, for a view of the whole family.
void BM_CdlKernel(benchmark::State& s, CdlKernel kernel) {
    timed(s, [kernel] { return kernel(opens(), bars().high, bars().low, bars().close).value(); });
}
#define TRELVAN_CDL(name) \
    BENCHMARK_CAPTURE(BM_CdlKernel, name, trelvan::cdl_##name)->Unit(benchmark::kMillisecond);
#include "ta_kernels/src/pattern/patterns.def"
#undef TRELVAN_CDL

REFERENCE_PAIR(BM_CdlEngulfing);
REFERENCE_PAIR(BM_CdlHammer);
REFERENCE_PAIR(BM_CdlMorningstar);

}  // namespace
