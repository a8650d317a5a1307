// Every candle-stream step against its kernel: the step's value is the
// kernel's last value over the same (at most 32-bar) window.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "ta_kernels/src/pattern/mod.hpp"

namespace {

using trelvan::CandleStream;
using trelvan::CdlResult;

using Span = std::span<const double>;

// Pairs a pattern's name with its streaming method and its whole-series kernel, so one loop can
// drive every pattern the same way.
struct Step {
    const char* name;
    // Pointer to member, called as (stream.*step.next)(o, h, l, c), so each CandleStream object
    // keeps its own bars.
    double (CandleStream::*next)(double, double, double, double);
    CdlResult (*kernel)(Span, Span, Span, Span);
};

// X-macro table: patterns.def expands TRELVAN_CDL once per pattern, so the table's order is the
// file's order; #name gives the string and ## forms both next_cdl_<name> and cdl_<name>, which
// must therefore both exist for every listed pattern.
const Step kSteps[] = {
#define TRELVAN_CDL(name) {#name, &CandleStream::next_cdl_##name, &trelvan::cdl_##name},
#include "ta_kernels/src/pattern/patterns.def"
#undef TRELVAN_CDL
};

// The patterns in the order of the stream's steps.
const char* const kExpectedNames[] = {
    "2crows",           "hammer",           "harami",           "inneck",
    "onneck",           "takuri",           "3inside",          "hikkake",
    "kicking",          "mathold",          "tristar",          "3outside",
    "belthold",         "dojistar",         "highwave",         "longline",
    "marubozu",         "piercing",         "breakaway",        "engulfing",
    "shortline",        "tasukigap",        "thrusting",        "hangingman",
    "hikkakemod",       "3blackcrows",      "3linestrike",      "eveningstar",
    "haramicross",      "matchinglow",      "morningstar",      "rickshawman",
    "spinningtop",      "advanceblock",     "homingpigeon",     "ladderbottom",
    "shootingstar",     "unique3river",     "3starsinsouth",    "abandonedbaby",
    "counterattack",    "dragonflydoji",    "sticksandwich",    "3whitesoldiers",
    "darkcloudcover",   "gravestonedoji",   "invertedhammer",   "longleggeddoji",
    "stalledpattern",   "closingmarubozu",  "eveningdojistar",  "identical3crows",
    "kickingbylength",  "morningdojistar",  "separatinglines",  "upsidegap2crows",
    "concealbabyswall", "gapsidesidewhite", "risefall3methods", "xsidegap3methods",
};

// Pins the count and order of patterns.def: an added, dropped or moved entry fails at the first
// differing index, which the streamed k reports.
TEST(CandleStreamSteps, SixtyStepsInListOrder) {
    ASSERT_EQ(std::size(kSteps), 60u);
    ASSERT_EQ(std::size(kExpectedNames), 60u);
    for (std::size_t k = 0; k < 60; ++k)
        EXPECT_EQ(std::string(kSteps[k].name), kExpectedNames[k]) << k;
}

struct Bar {
    double o, h, l, c;
};

// A random walk on a quarter grid with frequent doji, flat bars, marubozu,
// long shadows, gaps and runs of candles in one direction, so that most
// patterns occur now and then.
std::vector<Bar> random_bars(std::size_t n, std::uint64_t seed) {
    // A fixed seed makes the bar series, and so any failing bar number, the same on every run.
    std::mt19937_64 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<Bar> bars;
    bars.reserve(n);
    double last = 100.0;
    int run = 0;    // bars left in the current run
    int trend = 0;  // direction of the run
    for (std::size_t k = 0; k < n; ++k) {
        // Only when no run is active, a 1-in-6 draw starts a run of 3 to 6 bars in a random
        // direction.
        if (run == 0 && pick(0, 5) == 0) {
            run = pick(3, 6);
            trend = pick(0, 1) == 0 ? -1 : 1;
        }
        // Every price is a multiple of 0.25, and such small multiples are exact in double, so
        // highs, lows and body sizes compare exactly.
        double open = last + 0.25 * pick(-12, 12);
        double close = open + 0.25 * pick(-24, 24);
        double up = 0.25 * pick(0, 16);
        double down = 0.25 * pick(0, 16);
        // Shapes 0 to 5 pick one special form below; 6 to 9 keep the bar as drawn.
        int shape = pick(0, 9);
        // A run bar replaces the draws above: with trend -1 and a draw of 2, open = last - 0.5,
        // and the body (1 to 8) and small shadows (at most 0.75) follow the trend; shape 9 keeps
        // the special forms from applying.
        if (run > 0) {
            --run;
            open = last + 0.25 * pick(-4, 2) * trend;
            close = open + 0.25 * pick(4, 32) * trend;
            up = 0.25 * pick(0, 3);
            down = 0.25 * pick(0, 3);
            shape = 9;
        }
        if (shape == 0) close = open;     // doji
        if (shape == 1) up = down = 0.0;  // marubozu
        if (shape == 2) {
            up = 0.0;
            down = 0.25 * pick(8, 40);
        }  // long lower shadow
        if (shape == 3) {
            down = 0.0;
            up = 0.25 * pick(8, 40);
        }  // long upper shadow
        // A gap opens 3 to 10 away from the last close in a random direction, and its close is
        // drawn again from the new open.
        if (shape == 5) open = last + 0.25 * pick(12, 40) * (pick(0, 1) == 0 ? -1 : 1);  // gap
        if (shape == 5) close = open + 0.25 * pick(-24, 24);
        // Building high and low from the body's top and bottom keeps h >= max(o, c) and l <=
        // min(o, c) on every bar.
        const double top = open > close ? open : close;
        const double bottom = open < close ? open : close;
        Bar b{open, top + up, bottom - down, close};
        // Flat replaces everything, so the next bar's last is this open.
        if (shape == 4) b = Bar{open, open, open, open};  // flat
        bars.push_back(b);
        last = close;
    }
    return bars;
}

// Each pattern gets a fresh stream fed all 3000 bars; after every bar the stream's stored window
// and its value are both checked against the kernel on the same bars.
TEST(CandleStreamSteps, EachStepIsItsKernelOverTheWindow) {
    const std::vector<Bar> bars = random_bars(3000, 20261214);
    std::size_t total_hits = 0;
    std::size_t patterns_hit = 0;
    for (const Step& step : kSteps) {
        const std::string name = step.name;
        // Only these two patterns are also allowed the values 200 and -200 in the check below.
        const bool hikkake = name == "hikkake" || name == "hikkakemod";
        CandleStream stream;
        std::size_t hits = 0;
        for (std::size_t n = 1; n <= bars.size(); ++n) {
            const Bar& b = bars[n - 1];
            const double got = (stream.*step.next)(b.o, b.h, b.l, b.c);
            // Window start: with the 32-bar window, n = 40 gives first = 8, so bars 8 to 39 are
            // compared.
            const std::size_t first = n > CandleStream::window ? n - CandleStream::window : 0;
            std::vector<double> o, h, l, c;
            for (std::size_t j = first; j < n; ++j) {
                o.push_back(bars[j].o);
                h.push_back(bars[j].h);
                l.push_back(bars[j].l);
                c.push_back(bars[j].c);
            }
            // The window is checked before the value, so a value failure can only come from the
            // computation and not from bars trimmed wrongly.
            ASSERT_EQ(stream.open, o) << name << " bar " << n;
            ASSERT_EQ(stream.high, h) << name << " bar " << n;
            ASSERT_EQ(stream.low, l) << name << " bar " << n;
            ASSERT_EQ(stream.close, c) << name << " bar " << n;
            const CdlResult want = step.kernel(o, h, l, c);
            // The kernel must accept every window length from 1 bar up, even shorter than its
            // lookback, and return one value per bar.
            ASSERT_TRUE(want.ok()) << name;
            ASSERT_EQ(want->size(), n - first) << name;
            // Exact equality: the step must give the kernel's value bit for bit.
            ASSERT_EQ(got, static_cast<double>(want->back())) << name << " bar " << n;
            const bool allowed = got == 0.0 || got == 100.0 || got == -100.0 ||
                                 (hikkake && (got == 200.0 || got == -200.0));
            ASSERT_TRUE(allowed) << name << " bar " << n << " gave " << got;
            if (got != 0.0) ++hits;
        }
        total_hits += hits;
        if (hits > 0) ++patterns_hit;
    }
    // The data is meant to exercise the kernels, not only their zeros.
    EXPECT_GT(total_hits, 5000u);
    EXPECT_GT(patterns_hit, 45u);
}

}  // namespace
