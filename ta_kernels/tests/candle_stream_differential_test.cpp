// Every candle-stream step against the step as first written (the kernel
// run over the whole window, candle_stream_reference.hpp): bit for bit over
// long seeded random series with flat, doji, gap and non-finite bars.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "ta_kernels/src/pattern/mod.hpp"
#include "ta_kernels/tests/candle_stream_reference.hpp"

namespace {

using trelvan::CandleStream;
using trelvan::test::ReferenceCandleStream;

struct Step {
    const char* name;
    double (CandleStream::*next)(double, double, double, double);
    ReferenceCandleStream::Kernel kernel;
};

const Step kSteps[] = {
#define TRELVAN_CDL(name) {#name, &CandleStream::next_cdl_##name, &trelvan::cdl_##name},
#include "ta_kernels/src/pattern/patterns.def"
#undef TRELVAN_CDL
};

struct Bar {
    double o, h, l, c;
};

// A walk on an eighth grid: long and short bodies, doji, flat bars, bars
// without shadows, long shadows, gaps, runs of one colour, inside bars; one
// bar in `wild` (0: none) has an infinite or NaN price or high below low.
std::vector<Bar> random_bars(std::size_t n, std::uint64_t seed, int wild) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    auto grid = [](double x) { return std::round(x * 8.0) / 8.0; };
    constexpr double inf = std::numeric_limits<double>::infinity();
    std::vector<Bar> bars;
    double last = 100.0, dir = 1.0;
    while (bars.size() < n) {
        if (u(rng) < 0.3) dir = -dir;
        double open = last;
        const double g = u(rng);
        if (g < 0.2) open = last + (u(rng) < 0.5 ? 1.0 : -1.0) * (0.25 + 3.0 * u(rng));  // gap
        else if (g < 0.4) open = last + (u(rng) - 0.5);
        open = grid(open);
        const double k = u(rng);
        const double body = k < 0.3    ? 2.0 + 4.0 * u(rng)
                            : k < 0.55 ? 0.125 + 0.5 * u(rng)
                            : k < 0.7  ? 0.0
                                       : 1.5 * u(rng);
        const double close = grid(open + dir * body);
        auto shadow = [&] {
            const double s = u(rng);
            return s < 0.35 ? 0.0 : s < 0.7 ? grid(0.4 * u(rng)) : grid(0.5 + 5.0 * u(rng));
        };
        Bar b{open, std::fmax(open, close) + shadow(), std::fmin(open, close) - shadow(), close};
        if (k >= 0.55 && k < 0.6) b = Bar{open, open, open, open};  // flat
        if (k >= 0.6 && k < 0.63 && !bars.empty()) {                 // inside the previous bar
            const Bar& p = bars.back();
            b = Bar{grid((p.o + p.c) / 2), p.h - 0.125, p.l + 0.125, grid((p.o + 3 * p.c) / 4)};
        }
        if (wild > 0 && u(rng) * wild < 1.0) {
            switch (static_cast<int>(u(rng) * 6)) {
                case 0: b.h = inf; break;
                case 1: b.l = -inf; break;
                case 2: b.o = b.c = inf; break;
                case 3: b.c = std::numeric_limits<double>::quiet_NaN(); break;
                case 4: std::swap(b.h, b.l); break;
                default: b.o = -inf; break;
            }
        }
        bars.push_back(b);
        if (std::isfinite(b.c)) last = b.c;
    }
    return bars;
}

TEST(CandleStreamDifferential, EveryStepEqualsTheWholeWindowKernel) {
    struct Series {
        std::size_t bars;
        std::uint64_t seed;
        int wild;
    };
    const Series series[] = {{8000, 1, 0}, {6000, 2, 0}, {3000, 3, 400}, {3000, 4, 40}};
    for (const Series& s : series) {
        const std::vector<Bar> bars = random_bars(s.bars, s.seed, s.wild);
        std::size_t scored = 0, patterns_scoring = 0, confirmations = 0;
        for (const Step& step : kSteps) {
            const std::size_t before = scored;
            CandleStream stream;
            ReferenceCandleStream reference;
            for (std::size_t i = 0; i < bars.size(); ++i) {
                const Bar& b = bars[i];
                const double got = (stream.*step.next)(b.o, b.h, b.l, b.c);
                const double want = reference.next(step.kernel, b.o, b.h, b.l, b.c);
                ASSERT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(want))
                    << step.name << " seed " << s.seed << " bar " << i;
                scored += got != 0.0;
                confirmations += got == 200.0 || got == -200.0;
            }
            patterns_scoring += scored > before;
            ASSERT_EQ(stream.open, reference.open) << step.name;
            ASSERT_EQ(stream.close, reference.close) << step.name;
        }
        // The data exercises the kernels, the hikkake confirmations included.
        EXPECT_GT(scored, s.bars) << "seed " << s.seed;
        EXPECT_GT(patterns_scoring, 40u) << "seed " << s.seed;
        EXPECT_GT(confirmations, 0u) << "seed " << s.seed;
    }
}

}  // namespace
