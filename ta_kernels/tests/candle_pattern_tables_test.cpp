// Doji family, spinning top, closing marubozu, shooting star, inverted
// hammer, the two-candle reversals, the stars and gap patterns, the
// three-candle runs and the four- and five-candle patterns.
//
// Every case is a run of the kernel's own candles placed right after
// identical background bars (open 100, high 107, low 97, close 104: body 4,
// high-low range 10, shadows range 6), so that the pattern's last candle is
// the first bar the kernel evaluates. Over background bars alone the averages
// are: long/short body 4, doji body and very short shadow 1, near 2, far 6,
// equal 0.5, short shadow 3. Averages whose window takes in earlier candles of
// the pattern are worked out next to the cases that depend on them.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ta_kernels/src/pattern/mod.hpp"

namespace {

using trelvan::CdlResult;
using Span = std::span<const double>;
using Kernel = CdlResult (*)(Span, Span, Span, Span);

// One candle as four prices in the order open, high, low, close, which is the order every brace
// initialiser in the tables below follows. Nothing in the type keeps high and low around the body:
// check_table checks that for test candles only, while background, flat and prefix bars are used
// as written.
struct Bar {
    double o, h, l, c;
};

// One row of a table: the pattern's candles, the value expected at the bar of the last candle, and
// two optional changes to the background in front of them. Cases that leave flat and oldest at
// their defaults get the plain background, whose averages the header lists.
struct Case {
    // Label shown through SCOPED_TRACE. It names the boundary the case sits on, so a failure says
    // which limit of the kernel moved.
    const char* what;
    // Oldest candle first; build puts the last one on bar lookback. A case may hold at most
    // lookback + 1 candles, since build subtracts their count from lookback + 1 in an unsigned
    // type.
    std::vector<Bar> candles;
    // Value at the last candle: 0, 100 or -100 in these tables. The first case of each table must
    // be nonzero; check_table asserts it.
    int expected;
    // Number of background bars just before the first candle replaced by flat
    // bars (open = high = low = close = 100).
    std::size_t flat = 0;
    // Replaces the oldest background bar, the first bar of the windows that
    // reach furthest back.
    std::optional<Bar> oldest = std::nullopt;
};

// A kernel with its lookback and its cases. The lookback fixes the output layout: bars 0 to
// lookback - 1 must all be 0, and bar lookback is the first bar the kernel scores, which build
// makes the last candle of every case.
struct Table {
    // Used for traces only; nothing looks a table up by it.
    const char* name;
    // Called by run with the four columns as spans, in the order open, high, low, close.
    Kernel kernel;
    // Also fixes how much background a case gets: lookback + 1 minus the number of candles. A
    // two-candle case with lookback 11 gets 10 background bars, bars 0..9, and its candles at bars
    // 10 and 11.
    std::size_t lookback;
    // Value of the first case reflected in price (every price p becomes
    // 200 - p, background included: bodies and ranges stay, colours and
    // directions swap).
    int mirror;
    // Only the first case is reflected, cut to lookback bars and repeated in
    // PatternFoundAgainLaterKeepsItsValue, so it must be a found pattern.
    std::vector<Case> cases;
};

// Body 4, upper and lower shadow 3 each, range 10: every average over a window of these bars is
// the multiple the header lists, and all of them are exact in binary. Reflected through 200 it
// becomes {100, 103, 93, 96}, a black bar of the same sizes.
constexpr Bar kBackground{100, 107, 97, 104};
// Body, shadows and range all 0, so each flat bar lowers a window's sum by a full background bar's
// share. One flat bar in a five-bar near window turns near from 2 into 0.2 × 40 / 5 = 1.6.
constexpr Bar kFlat{100, 100, 100, 100};
// Body 20, range 25, shadows 5: as the oldest bar it raises every body
// average over bars 0..9 to (20 + 36) / 10 = 5.6 and the very short and doji
// averages over them to 1.15, and leaves the windows that start later alone.
constexpr Bar kOldBig{100, 120, 95, 120};

// Four parallel columns grown together by add. Code that edits the vectors directly, as
// check_table does when it drops the first bar, has to edit all four, or the kernel sees columns
// of different lengths.
struct Series {
    // Kept as separate vectors because the kernels take one span per price column.
    std::vector<double> o, h, l, c;
    // Appends to every column, so the four lengths stay equal.
    void add(const Bar& b) {
        o.push_back(b.o);
        h.push_back(b.h);
        l.push_back(b.l);
        c.push_back(b.c);
    }
    // Read from the open column alone, which gives the series length only while all four columns
    // change together.
    std::size_t size() const { return o.size(); }
};

// `prefix` bars first, then background, then the candles, the last candle at
// bar prefix.size() + lookback.
Series build(const Table& t, const Case& k, const std::vector<Bar>& prefix = {}) {
    // The result holds prefix bars, then background, then candles. For example, lookback 12 with
    // three candles and no prefix gives 13 bars: bars 0..9 background and candles at 10, 11 and
    // 12.
    Series s;
    // The prefix comes before the background, so with a prefix the oldest replacement and the flat
    // bars keep their places counted back from the candles.
    for (const Bar& b : prefix) s.add(b);
    // Background count. With lookback 7 and three candles it is 5 (bars 0..4). With lookback 2 and
    // three candles it is 0, and the candles are the whole input, as for xsidegap3methods.
    const std::size_t n_bg = t.lookback + 1 - k.candles.size();
    // The flat test j + k.flat >= n_bg picks the last k.flat background bars, the ones right
    // before the first candle. With n_bg 10, flat 1 makes only bar 9 flat and flat 5 makes bars
    // 5..9 flat.
    for (std::size_t j = 0; j < n_bg; ++j) {
        // The oldest replacement takes the first background bar and wins over flat if both would
        // apply to it. With a prefix it lands on bar prefix.size(), not bar 0.
        if (j == 0 && k.oldest)
            s.add(*k.oldest);
        else
            s.add(j + k.flat >= n_bg ? kFlat : kBackground);
    }
    // Candles go last, so the final bar is the pattern's last candle, at index prefix.size() +
    // lookback.
    for (const Bar& b : k.candles) s.add(b);
    return s;
}

// Runs the kernel on the four columns. An error result is reported as a failure and becomes an
// empty vector, so callers see a size mismatch instead of reading a value that is not there.
std::vector<std::int32_t> run(const Table& t, const Series& s) {
    CdlResult r = t.kernel(s.o, s.h, s.l, s.c);
    // Every series built here has columns of equal length, so success is required.
    EXPECT_TRUE(r.ok()) << t.name;
    if (!r.ok()) return {};
    // One value per input bar, warm-up bars included.
    EXPECT_EQ(r->size(), s.size()) << t.name;
    // Copies the values out of the result into a plain vector for the comparisons.
    return *r;
}

// Bars far from the background (wide, narrow, flat, long-bodied), on a
// quarter grid so that every running total stays exact.
std::vector<Bar> wild_prefix() {
    // Twenty bars with bases 50, 57.25 up to 187.75, cycling through four shapes. Any average
    // window that starts in the prefix takes in very different bodies, ranges and shadows before
    // it slides onto the background.
    std::vector<Bar> bars;
    for (int j = 0; j < 20; ++j) {
        // 7.25 is a multiple of 0.25, so every base, and every offset added below, stays on the
        // quarter grid.
        const double base = 50.0 + 7.25 * j;
        switch (j % 4) {
            case 0:
                // Shape 0 is white, with body 30.25, upper shadow 9.75, lower shadow 35.5 and
                // range 75.5. For j = 0 it is {50, 90, 14.5, 80.25}.
                bars.push_back({base, base + 40.0, base - 35.5, base + 30.25});
                break;
            case 1:
                // Shape 1 is flat: zero body, shadows and range, at the base price.
                bars.push_back({base, base, base, base});
                break;
            case 2:
                // Shape 2 is black, with body 12.5, upper shadow 0.5 and lower shadow 0.25.
                bars.push_back({base + 12.5, base + 13.0, base - 0.25, base});
                break;
            default:
                // Shape 3 is white, with body 0.5, upper shadow 0.25 and lower shadow 22.
                bars.push_back({base, base + 0.75, base - 22.0, base + 0.5});
                break;
        }
    }
    // Always 20 bars, so a series built with this prefix has 20 + lookback + 1 bars and its last
    // candle at index 20 + lookback.
    return bars;
}

// Each table gets four checks. Every case must score its value at bar lookback, with zeros before.
// The same case after the wild prefix must score the same. The first case reflected through 200
// must score mirror. The first case cut to lookback bars must score nothing. An ASSERT failing in
// here returns from check_table only, so the calling loop goes on to the next table.
void check_table(const Table& t) {
    // The two nested traces label each failure with the table name and then the case label,
    // because all cases share the same assertions.
    SCOPED_TRACE(t.name);
    // With no cases the per-case loop would pass without checking anything, and front() below
    // would read an empty vector.
    ASSERT_FALSE(t.cases.empty());
    for (const Case& k : t.cases) {
        SCOPED_TRACE(k.what);
        // Checks test candles only. A high below the larger of open and close, or a low above the
        // smaller, means a negative shadow, and the verdict would no longer test the limit the
        // label names. A malformed candle ends the whole table.
        for (const Bar& b : k.candles) {
            ASSERT_GE(b.h, b.o > b.c ? b.o : b.c) << "malformed test candle";
            ASSERT_LE(b.l, b.o < b.c ? b.o : b.c) << "malformed test candle";
        }
        const Series s = build(t, k);
        const std::vector<std::int32_t> out = run(t, s);
        // Exactly lookback + 1 bars go in, so exactly that many values must come out.
        ASSERT_EQ(out.size(), t.lookback + 1);
        // Bars before lookback lack the history for the averages, so the kernel must leave them 0
        // whatever they hold.
        for (std::size_t j = 0; j < t.lookback; ++j) EXPECT_EQ(out[j], 0) << "bar " << j;
        // Bar lookback is both the last candle and the first bar with a full history.
        EXPECT_EQ(out[t.lookback], k.expected);

        // Older bars before the background leave the value unchanged: the
        // running totals slide over them and drop them.
        const Series longer = build(t, k, wild_prefix());
        // 20 + lookback + 1 bars, with the last candle at the end. This run holds the case's value
        // only if every average window ending at the pattern lies within the background and the
        // candles, and the running totals drop the prefix without a trace. Quarter-grid prices
        // keep those sums exact.
        const std::vector<std::int32_t> out_longer = run(t, longer);
        // Same one-value-per-bar rule as above, now with the prefix counted.
        ASSERT_EQ(out_longer.size(), longer.size());
        EXPECT_EQ(out_longer.back(), k.expected) << "after older bars";
    }

    // The first case upside down.
    Series reflected;
    {
        // The first case with its own background, so any flat or oldest bars it sets are reflected
        // with it.
        const Series s = build(t, t.cases.front());
        // Each price becomes 200 - p. That reverses order, so the new high is 200 - low and the
        // new low is 200 - high. kBackground {100, 107, 97, 104} becomes {100, 103, 93, 96}: body,
        // range and both shadows keep their sizes and the colour turns black.
        for (std::size_t j = 0; j < s.size(); ++j)
            reflected.add({200.0 - s.o[j], 200.0 - s.l[j], 200.0 - s.h[j], 200.0 - s.c[j]});
    }
    // mirror is 0 where the reflected candles form a shape the kernel does not score, and the
    // opposite sign where it scores both directions. For xsidegap3methods, the reflected first
    // case is the table's second case shifted down by 10.
    EXPECT_EQ(run(t, reflected).back(), t.mirror) << "reflected first case";

    // First evaluated bar: the same bars without the oldest one leave the
    // last candle at bar lookback - 1, before the first evaluated bar.
    const Case& first = t.cases.front();
    // A case expecting 0 would pass the shortened run below whether or not the kernel kept to its
    // lookback, so that check needs a found pattern.
    ASSERT_NE(first.expected, 0) << "the first case of a table is a found pattern";
    // Dropping bar 0 leaves lookback bars: the pattern is complete, but it ends one bar before the
    // first bar the kernel scores.
    Series shorter = build(t, first);
    // The first element goes from all four columns together, which keeps the lengths equal.
    // Unequal lengths make the kernel return an error, as LengthMismatchAndEmptyInput shows.
    shorter.o.erase(shorter.o.begin());
    shorter.h.erase(shorter.h.begin());
    shorter.l.erase(shorter.l.begin());
    shorter.c.erase(shorter.c.begin());
    // Every value must be 0, the last candle's included: no pattern may be scored before bar
    // lookback, even when all its candles are present.
    for (std::int32_t v : run(t, shorter)) EXPECT_EQ(v, 0) << "input as long as the lookback";
}

// The case tables keep one case per line where it fits.
// clang-format off

// ----------------------------------------------------------------------------
// One candle (lookback 10): the candle is bar 10.

const Table kRickshawMan{
    "rickshawman", &trelvan::cdl_rickshawman, 10, 100,
    {
        {"small body in the middle of a long range", {{50, 55, 45, 50.5}}, 100},
        {"body equal to the doji average", {{50, 55, 45, 51}}, 100},
        {"body above the doji average", {{50, 55, 45, 51.5}}, 0},
        {"bottom exactly near above the mid-range", {{52, 55, 45, 52.5}}, 100},
        {"bottom beyond near above the mid-range", {{52.25, 55, 45, 52.75}}, 0},
        {"top exactly near below the mid-range", {{48, 55, 45, 47.5}}, 100},
        {"top beyond near below the mid-range", {{47.75, 55, 45, 47.25}}, 0},
        {"lower shadow equal to the body", {{49.5, 51, 49, 50}}, 0},
        {"both shadows longer than the body of a narrow candle", {{49.75, 51, 49, 50.25}}, 100},
        {"flat bar", {{50, 50, 50, 50}}, 0},
        // With the bar before the candle flat, near over bars 5..9 is 1.6.
        {"bottom beyond the near average of the five bars before", {{52, 55, 45, 52.5}}, 0, 1},
        {"bottom within the near average of the five bars before", {{51.5, 55, 45, 52}}, 100, 1},
        {"upper shadow equal to the body", {{50, 51, 49, 50.5}}, 0},
    }};

// First case: a white body of 3 under the short average 4, with upper and lower shadows of 4, both
// longer than the body. The other cases show the body limit is strict (a body of 4 gives 0), each
// shadow must exceed the body, and open equal to close counts as white. Reflected, the first case
// is the black {100, 104, 93, 97}, hence mirror -100.
const Table kSpinningTop{
    "spinningtop", &trelvan::cdl_spinningtop, 10, -100,
    {
        {"white", {{100, 107, 96, 103}}, 100},
        {"black", {{103, 107, 96, 100}}, -100},
        {"body equal to the short average", {{100, 109, 95, 104}}, 0},
        {"upper shadow equal to the body", {{100, 106, 96, 103}}, 0},
        {"lower shadow equal to the body", {{100, 107, 97, 103}}, 0},
        {"open equal to close counts white", {{100, 101, 99, 100}}, 100},
        {"flat bar", {{100, 100, 100, 100}}, 0},
    }};

// First case: body 0.5 within the doji average 1, upper shadow 0.25 under the very short average
// 1, lower shadow 5. A body equal to the doji average still counts, but a shadow of exactly 1
// fails on either side. Reflection moves the long shadow to the top, a shape this kernel gives 0,
// so mirror is 0.
const Table kDragonflyDoji{
    "dragonflydoji", &trelvan::cdl_dragonflydoji, 10, 0,
    {
        {"doji with a long lower shadow", {{100, 100.75, 95, 100.5}}, 100},
        {"body equal to the doji average", {{100, 101.5, 95, 101}}, 100},
        {"body above the doji average", {{100, 101.75, 95, 101.5}}, 0},
        {"upper shadow equal to the very short average", {{100, 101.5, 95, 100.5}}, 0},
        {"lower shadow equal to the very short average", {{100, 100.75, 99, 100.5}}, 0},
        {"flat bar", {{100, 100, 100, 100}}, 0},
    }};

// First case: body 0.5, upper shadow 5.5, lower shadow 0.25. Reflected, it has the dragonfly
// shape, which the fifth case shows scores 0 here, so mirror is 0.
const Table kGravestoneDoji{
    "gravestonedoji", &trelvan::cdl_gravestonedoji, 10, 0,
    {
        {"doji with a long upper shadow", {{100, 106, 99.75, 100.5}}, 100},
        {"body equal to the doji average", {{100, 106, 99.75, 101}}, 100},
        {"lower shadow equal to the very short average", {{100, 106, 99, 100.5}}, 0},
        {"upper shadow equal to the very short average", {{100, 101.5, 99.75, 100.5}}, 0},
        {"dragonfly doji", {{100, 100.75, 95, 100.5}}, 0},
        {"flat bar", {{100, 100, 100, 100}}, 0},
    }};

// First case: body 0.5, with shadows of 4.5 above and 5 below. The second case shows one long
// shadow is enough. With a body of 1 and both shadows of 1 nothing is found. The kernel gives 100
// for either colour, so the reflection also gives 100.
const Table kLongLeggedDoji{
    "longleggeddoji", &trelvan::cdl_longleggeddoji, 10, 100,
    {
        {"doji with long shadows", {{100, 105, 95, 100.5}}, 100},
        {"only the upper shadow longer than the body", {{100, 105, 100, 100.5}}, 100},
        {"body equal to the doji average", {{100, 105, 95, 101}}, 100},
        {"body above the doji average", {{100, 105, 95, 101.25}}, 0},
        {"both shadows equal to the body", {{100, 102, 99, 101}}, 0},
        {"flat bar", {{100, 100, 100, 100}}, 0},
    }};

// White first case: body 5 over the long average 4, upper shadow 0.5 under the very short average
// 1, and a lower shadow of 5 that is not limited. A body of exactly 4 scores 0, so the long test
// is strict. Reflected, it is {100, 105, 94.5, 95}, black and closing 0.5 above its low like the
// second case, hence -100.
const Table kClosingMarubozu{
    "closingmarubozu", &trelvan::cdl_closingmarubozu, 10, -100,
    {
        {"white closing at its high, long lower shadow", {{100, 105.5, 95, 105}}, 100},
        {"black closing at its low, long upper shadow", {{105, 110, 99.5, 100}}, -100},
        {"body equal to the long average", {{100, 104.5, 95, 104}}, 0},
        {"white upper shadow equal to the very short average", {{100, 106, 95, 105}}, 0},
        {"black lower shadow equal to the very short average", {{105, 110, 99, 100}}, 0},
    }};

// Shooting star and inverted hammer (lookback 11): candle 1 is a background
// bar (body 100..104) at bar 10, candle 2 is bar 11.
const Table kShootingStar{
    "shootingstar", &trelvan::cdl_shootingstar, 11, 0,
    {
        {"small body above the previous body", {kBackground, {105, 109, 104.5, 106}}, -100},
        {"body touching the previous body", {kBackground, {104, 108, 103.5, 105}}, 0},
        {"upper shadow equal to the body", {kBackground, {105, 107, 104.5, 106}}, 0},
        {"lower shadow equal to the very short average", {kBackground, {105, 109, 104, 106}}, 0},
        {"body equal to the short average", {kBackground, {105, 114, 104.5, 109}}, 0},
        // Candle 1 (body 14, range 14) is inside the averages at candle 2:
        // short body (36 + 14) / 10 = 5, very short shadow 1.04.
        {"short average taken over the bars before candle 2",
         {{100, 114, 100, 114}, {115, 125, 114.5, 119.5}}, -100},
        {"inverted hammer", {kBackground, {98, 102, 97.5, 99}}, 0},
        // Candle 1 of range 27 lifts the very short average at candle 2 to 1.17.
        {"very short average taken over the bars before candle 2",
         {{100, 124, 97, 104}, {105, 109, 103.875, 106}}, -100},
    }};

// First case: candle 2 is white from 98 to 99. Its body of 1 is under the short average 4, its top
// of 99 is under the previous bottom of 100, its upper shadow of 3 is longer than its body, and
// its lower shadow is 0.5. A top at 100 scores 0, so the gap is strict. Reflection puts candle 2
// above the previous body with its long shadow below, which scores 0.
const Table kInvertedHammer{
    "invertedhammer", &trelvan::cdl_invertedhammer, 11, 0,
    {
        {"small body below the previous body", {kBackground, {98, 102, 97.5, 99}}, 100},
        {"body touching the previous body", {kBackground, {99, 103, 98.5, 100}}, 0},
        {"lower shadow equal to the very short average", {kBackground, {98, 102, 97, 99}}, 0},
        {"body equal to the short average", {kBackground, {94, 103, 93.5, 98}}, 0},
        {"shooting star", {kBackground, {105, 109, 104.5, 106}}, 0},
        // Candle 1 (body 14, range 15): short body 5 and very short shadow
        // 1.05 at candle 2.
        {"averages taken over the bars before candle 2",
         {{114, 114.5, 99.5, 100}, {94, 104, 92.96875, 98.5}}, 100},
    }};

// Runs the one-candle tables, plus shooting star and inverted hammer, which take the bar before as
// candle 1. An assertion failing in one check_table ends only that table, so each table reports on
// its own.
TEST(CandlePatternTables, OneCandle) {
    for (const Table* t : {&kRickshawMan, &kSpinningTop, &kDragonflyDoji, &kGravestoneDoji,
                           &kLongLeggedDoji, &kClosingMarubozu, &kShootingStar, &kInvertedHammer})
        check_table(*t);
}

// ----------------------------------------------------------------------------
// Two candles (lookback 11): candle 1 is bar 10, candle 2 bar 11. The body
// averages at candle 2 are (36 + body1) / 10.

// Black, body 9: short body at candle 2 is 4.5.
constexpr Bar kBlack9{109, 109.5, 99.5, 100};
// Black, body 10.
constexpr Bar kBlack10{110, 110.5, 99.5, 100};

// First case: kBlack9 gives a body of 9 against the long average 4 at candle 1, and a short
// average of (36 + 9) / 10 = 4.5 at candle 2. Candle 2 is black from 106 to 103, with body 3,
// strictly inside 100..109; equal opens or equal closes score 0. Reflection turns both candles
// white, hence mirror 0.
const Table kHomingPigeon{
    "homingpigeon", &trelvan::cdl_homingpigeon, 11, 0,
    {
        {"small black body inside a long black body", {kBlack9, {106, 107, 102, 103}}, 100},
        {"second body equal to the short average at candle 2",
         {kBlack9, {107, 107.5, 102, 102.5}}, 100},
        {"second body above the short average", {kBlack9, {107, 107.5, 101.5, 102}}, 0},
        {"equal closes", {kBlack9, {104, 104.5, 99.75, 100}}, 0},
        {"equal opens", {kBlack9, {109, 109.5, 104.5, 105}}, 0},
        {"white second candle", {kBlack9, {103, 106.5, 102.5, 106}}, 0},
        {"first body equal to the long average",
         {{104, 104.5, 99.5, 100}, {103, 103.5, 100.5, 101}}, 0},
        {"first body just above the long average",
         {{104.5, 105, 99.5, 100}, {103, 103.5, 100.5, 101}}, 100},
        // Long average at candle 1 is 5.6 (bars 0..9); at candle 2 it would be 4.1.
        {"first body under the long average of the bars before candle 1",
         {{105, 105.5, 99.5, 100}, {104, 104.5, 100.5, 101}}, 0, 0, kOldBig},
    }};

// First case: black body 10, then a white body of 10 from 90 closing at the same 100. The closes
// may differ by up to the equal average taken at candle 1: 0.5 apart scores, 0.75 does not. After
// kBlack9, the second body is measured against (36 + 9) / 10 = 4.5: a body of 4.5 gives 0, and
// 4.75 gives 100.
const Table kCounterattack{
    "counterattack", &trelvan::cdl_counterattack, 11, -100,
    {
        {"white candle closing at the black close", {kBlack10, {90, 100.25, 89.5, 100}}, 100},
        {"closes the equal average apart", {kBlack10, {90, 100.75, 89.5, 100.5}}, 100},
        {"closes beyond the equal average", {kBlack10, {90, 101, 89.5, 100.75}}, 0},
        {"black candle closing at the white close",
         {{100, 110.5, 99.5, 110}, {120, 120.5, 109.5, 110}}, -100},
        {"same colours", {kBlack10, {110, 110.5, 99.75, 100}}, 0},
        {"second body equal to the long average at candle 2",
         {kBlack9, {95.5, 100.25, 95, 100}}, 0},
        {"second body above the long average at candle 2",
         {kBlack9, {95.25, 100.25, 95, 100}}, 100},
        // A first candle of range 20 would raise an equal average taken at
        // candle 2 to 0.6; the one at candle 1 stays 0.5.
        {"equal average taken before candle 1",
         {{110, 119, 99, 100}, {90, 100.75, 89.5, 100.5625}}, 0},
        {"wide first candle, closes within 0.5",
         {{110, 119, 99, 100}, {90, 100.75, 89.5, 100.5}}, 100},
        {"first body equal to the long average",
         {{104, 104.5, 99.5, 100}, {90, 100.5, 89.5, 100}}, 0},
        {"first body under the long average of the bars before candle 1",
         {{105, 105.5, 99.5, 100}, {94, 100.25, 93.5, 100}}, 0, 0, kOldBig},
        // Bar 9 flat: equal at candle 1 (bars 5..9) is 0.4; over bars 4..8, one
        // bar further back, it would be 0.5.
        {"closes 0.5 apart beyond an equal average of 0.4",
         {kBlack10, {90, 100.75, 89.5, 100.5}}, 0, 1},
    }};

// White, body 10 (100..110), high 111: the middle of its body is 105.
constexpr Bar kWhite10High111{100, 111, 99.5, 110};

// First case: white from 100 to 110 with high 111, then black opening at 112, above that high, and
// closing at 104, below the body's middle 105 and above the first open 100. Each limit is strict:
// an open at 111, or a close at 105 or at 100, scores 0. Reflected, the first candle is black,
// which this kernel does not score, so mirror is 0.
const Table kDarkCloudCover{
    "darkcloudcover", &trelvan::cdl_darkcloudcover, 11, 0,
    {
        {"opens above the high, closes below the middle",
         {kWhite10High111, {112, 112.5, 103, 104}}, -100},
        {"closes exactly at the middle", {kWhite10High111, {112, 112.5, 104.5, 105}}, 0},
        {"opens exactly at the high", {kWhite10High111, {111, 111.5, 103, 104}}, 0},
        {"closes exactly at the first open", {kWhite10High111, {112, 112.5, 99.5, 100}}, 0},
        {"white second candle", {kWhite10High111, {104, 112.5, 103, 112}}, 0},
        {"first body equal to the long average",
         {{100, 104.5, 99.5, 104}, {105, 105.5, 100.5, 101}}, 0},
        {"first body just above the long average",
         {{100, 105, 99.5, 104.5}, {106, 106.5, 100.5, 101}}, -100},
        {"first body under the long average of the bars before candle 1",
         {{100, 105.5, 99.5, 105}, {106, 106.5, 101.5, 102}}, 0, 0, kOldBig},
    }};

// Black marubozu of body 9.5 and range 10: at candle 2 the long average is
// 4.55 and the very short one 1.
constexpr Bar kBlackMarubozu{110, 110.25, 100.25, 100.5};

// First case: kBlackMarubozu with body 9.5, then a white marubozu of body 8 opening at 112, above
// the first candle's top. The longer black body gives -100. With equal bodies, the second colour
// wins. Reflection makes the longer first candle white, so mirror is 100.
const Table kKickingByLength{
    "kickingbylength", &trelvan::cdl_kickingbylength, 11, 100,
    {
        {"longer black first candle gives its colour",
         {kBlackMarubozu, {112, 120.25, 111.75, 120}}, -100},
        {"longer white second candle gives its colour",
         {kBlackMarubozu, {112, 124.25, 111.75, 124}}, 100},
        {"equal bodies give the second colour",
         {kBlackMarubozu, {112, 121.75, 111.75, 121.5}}, 100},
        {"opens equal, no gap", {kBlackMarubozu, {110, 122.25, 109.75, 122}}, 0},
        {"upper shadow equal to the very short average",
         {kBlackMarubozu, {112, 125, 111.75, 124}}, 0},
        {"same colours", {kBlackMarubozu, {98, 98.25, 87.75, 88}}, 0},
        {"white then a longer black opening lower",
         {{100, 109.75, 99.75, 109.5}, {98, 98.25, 85.75, 86}}, -100},
        {"first candle with an upper shadow",
         {{110, 111.25, 100.25, 100.5}, {112, 124.25, 111.75, 124}}, 0},
        {"first body under the long average of the bars before candle 1",
         {{105, 105.25, 99.75, 100}, {106, 112.25, 105.75, 112}}, 0, 0, kOldBig},
        // Long average 5.6 at candle 1, (36 + 8) / 10 = 4.4 at candle 2.
        {"second body above the long average of the bars before candle 2",
         {{108, 108.25, 99.75, 100}, {109, 114.25, 108.75, 114}}, -100, 0, kOldBig},
        // Very short average 1.15 at candle 1, 1.01375 at candle 2.
        {"first upper shadow under the very short average of the bars before candle 1",
         {{110, 111.125, 99.75, 100}, {112, 124.25, 111.75, 124}}, 100, 0, kOldBig},
        // Bar 9 flat, candle 1 of range 20.5: very short 0.9 at candle 1,
        // 1.005 at candle 2.
        {"second upper shadow under the very short average of the bars before candle 2",
         {{120, 120.25, 99.75, 100}, {122, 134.96875, 121.75, 134}}, -100, 1},
        {"first body equal to the long average",
         {{104, 104.25, 99.75, 100}, {106, 112.25, 105.75, 112}}, 0},
        {"second lower shadow equal to the very short average",
         {kBlackMarubozu, {112, 124.25, 111, 124}}, 0},
        {"black second candle opening at the white open",
         {{100, 109.75, 99.75, 109.5}, {100, 100.25, 87.75, 88}}, 0},
    }};

// Black, body 4, range 10 (upper shadow 5, lower 1); long average at candle 2
// is 4 and very short average 1.
constexpr Bar kBlackOpen100{100, 105, 95, 96};
// White twin of kBlackOpen100: body 4 from 100 to 104, range 10, upper shadow 1, lower shadow 5.
// It starts the bearish cases, whose black second candle opens at the same 100.
constexpr Bar kWhiteOpen100{100, 105, 95, 104};

// First case: black from 100 to 96, then white from the same open 100. Its body of 6 is over the
// long average (36 + 4) / 10 = 4, and its lower shadow of 0.25 is under the very short average 1.
// Opens 0.5 apart still match under an equal average of 0.5; 0.75 apart do not. A second body of
// exactly 4 scores 0. Reflection gives the white-then-black form, scored -100.
const Table kSeparatingLines{
    "separatinglines", &trelvan::cdl_separatinglines, 11, -100,
    {
        {"white candle from the same open", {kBlackOpen100, {100, 107, 99.75, 106}}, 100},
        {"opens the equal average apart", {kBlackOpen100, {100.5, 107, 100.25, 106}}, 100},
        {"opens beyond the equal average", {kBlackOpen100, {100.75, 107, 100.5, 106}}, 0},
        {"lower shadow equal to the very short average", {kBlackOpen100, {100, 107, 99, 106}}, 0},
        {"second body equal to the long average", {kBlackOpen100, {100, 105, 99.75, 104}}, 0},
        {"black candle from the same open", {kWhiteOpen100, {100, 100.25, 93, 94}}, -100},
        {"black candle with an upper shadow", {kWhiteOpen100, {100, 102, 93.75, 94}}, 0},
        {"same colours", {kBlackOpen100, {100, 100.25, 93, 94}}, 0},
        {"opens 0.5 apart beyond an equal average of 0.4",
         {kBlackOpen100, {100.5, 107, 100.25, 106}}, 0, 1},
        // Candle 1 of range 20: an equal average at candle 2 would be 0.6,
        // the very short average at candle 2 is 1.1.
        {"opens 0.5625 apart, equal average taken before candle 1",
         {{100, 110, 90, 96}, {100.5625, 107, 100.3125, 106}}, 0},
        {"lower shadow under the very short average of the bars before candle 2",
         {{100, 110, 90, 96}, {100, 107, 98.9375, 106}}, 100},
        {"second body above the long average of the bars before candle 2",
         {kBlackOpen100, {100, 105.5, 99.75, 105}}, 100, 0, kOldBig},
        {"black upper shadow equal to the very short average",
         {kWhiteOpen100, {100, 101, 93, 94}}, 0},
    }};

// Every case here sets candle 1 explicitly, so the body averages at candle 2 come out as (36 +
// body1) / 10 from the nine background bars in that window.
TEST(CandlePatternTables, TwoCandles) {
    for (const Table* t :
         {&kHomingPigeon, &kCounterattack, &kDarkCloudCover, &kKickingByLength, &kSeparatingLines})
        check_table(*t);
}

// ----------------------------------------------------------------------------
// Stars and gaps (lookback 12 unless stated): candles at bars 10, 11, 12.
// Short body at candle 2 is (36 + body1) / 10, at candle 3
// (32 + body1 + body2) / 10.

// Black marubozu, body 10, range 10: c1 + 0.3 * body1 = 103; doji average at
// candle 2 is 1.
constexpr Bar kBlackMaru10{110, 110, 100, 100};
// White marubozu, body 10, range 10: c1 - 0.3 * body1 = 107.
constexpr Bar kWhiteMaru10{100, 110, 100, 110};

// First case: kBlack10 with body 10, then a star from 98 to 97 of body 1, gapped below the close
// of 100 and under the short average (36 + 10) / 10 = 4.6. Then a white candle from 98 closes at
// 105, above 100 + 0.3 × 10 = 103; a close of exactly 103 scores 0. At candle 3 the short average
// is (32 + 10 + 1) / 10 = 4.3, which a third body must exceed. The reflected candles score 0.
const Table kMorningStar{
    "morningstar", &trelvan::cdl_morningstar, 12, 0,
    {
        {"star below a long black body, white close into it",
         {kBlack10, {98, 98.5, 96.5, 97}, {98, 105.5, 97.5, 105}}, 100},
        {"third close exactly at c1 + 0.3 body1",
         {kBlack10, {98, 98.5, 96.5, 97}, {98, 103.5, 97.5, 103}}, 0},
        {"second body touching the first",
         {kBlack10, {100, 100.5, 98.5, 99}, {98, 105.5, 97.5, 105}}, 0},
        {"doji star", {kBlack10, {97, 97.5, 96.5, 97}, {98, 105.5, 97.5, 105}}, 100},
        {"black third candle", {kBlack10, {98, 98.5, 96.5, 97}, {105, 105.5, 97.5, 98}}, 0},
        {"second body equal to the short average at candle 2",
         {kBlack9, {98, 98.5, 93, 93.5}, {94, 105.5, 93.5, 105}}, 100},
        {"second body above the short average",
         {kBlack9, {98.25, 98.5, 93, 93.5}, {94, 105.5, 93.5, 105}}, 0},
        // Body1 11, body2 2: short average at candle 3 is 4.5.
        {"third body equal to the short average at candle 3",
         {{111, 111.5, 99.5, 100}, {98, 98.5, 95.5, 96}, {99, 104, 98.5, 103.5}}, 0},
        {"third body above the short average",
         {{111, 111.5, 99.5, 100}, {98, 98.5, 95.5, 96}, {98.75, 104, 98.5, 103.5}}, 100},
        {"first body under the long average of the bars before candle 1",
         {{105, 105.5, 99.5, 100}, {98, 98.5, 96.5, 97}, {98, 102.5, 97.5, 102}}, 0, 0, kOldBig},
        {"first body equal to the long average",
         {{104, 104.5, 99.5, 100}, {98, 98.5, 96.5, 97}, {98, 102.5, 97.5, 102}}, 0},
        // Short average 4.3 at candle 3 (4.6 at candle 2).
        {"third body above the short average of the bars before candle 3",
         {kBlack10, {98, 98.5, 96.5, 97}, {99, 104, 98.5, 103.5}}, 100},
    }};

// First case: kBlackMaru10, then a doji of body 0.5 gapped below 100, then white closing at 105,
// above 103. With range 10 for candle 1, the doji average at candle 2 is 0.1 × (90 + 10) / 10 = 1:
// a body of 1 scores, and a body of 1.25 does not. The reflected candles score 0.
const Table kMorningDojiStar{
    "morningdojistar", &trelvan::cdl_morningdojistar, 12, 0,
    {
        {"doji below a long black body",
         {kBlackMaru10, {98, 99, 96, 97.5}, {98, 105.5, 97.5, 105}}, 100},
        {"second body equal to the doji average",
         {kBlackMaru10, {98, 99, 96, 97}, {98, 105.5, 97.5, 105}}, 100},
        {"second body short but above the doji average",
         {kBlackMaru10, {98.25, 99, 96, 97}, {98, 105.5, 97.5, 105}}, 0},
        {"third close exactly at c1 + 0.3 body1",
         {kBlackMaru10, {98, 99, 96, 97.5}, {98, 103.5, 97.5, 103}}, 0},
        {"doji touching the first body",
         {kBlackMaru10, {100, 100.5, 99, 99.5}, {98, 105.5, 97.5, 105}}, 0},
    }};

// First case: kWhiteMaru10 up to 110, a doji from 112 to 112.5 gapped above it, then black closing
// at 105, below 110 - 0.3 × 10 = 107. A doji bottom at 110, a close at 107, a white third candle
// or a black first candle each give 0. The reflected candles score 0.
const Table kEveningDojiStar{
    "eveningdojistar", &trelvan::cdl_eveningdojistar, 12, 0,
    {
        {"doji above a long white body",
         {kWhiteMaru10, {112, 113, 111.5, 112.5}, {112, 112.5, 104.5, 105}}, -100},
        {"third close exactly at c1 - 0.3 body1",
         {kWhiteMaru10, {112, 113, 111.5, 112.5}, {112, 112.5, 106.5, 107}}, 0},
        {"doji touching the first body",
         {kWhiteMaru10, {110, 111, 109.5, 110.5}, {112, 112.5, 104.5, 105}}, 0},
        {"second body equal to the doji average",
         {kWhiteMaru10, {112, 113.5, 111.5, 113}, {112, 112.5, 104.5, 105}}, -100},
        {"second body above the doji average",
         {kWhiteMaru10, {112, 113.5, 111.5, 113.25}, {112, 112.5, 104.5, 105}}, 0},
        {"white third candle",
         {kWhiteMaru10, {112, 113, 111.5, 112.5}, {105, 112.5, 104.5, 112}}, 0},
        {"first body under the long average of the bars before candle 1",
         {{100, 105, 100, 105}, {106, 106.5, 105.75, 106.25}, {107, 107.5, 102.5, 103}},
         0, 0, kOldBig},
        // Doji average 1.15 over bars 0..9, 1 over bars 1..10.
        {"second body above the doji average of the bars before candle 2",
         {kWhiteMaru10, {112, 113.5, 111.5, 113.125}, {112, 112.5, 104.5, 105}}, 0, 0, kOldBig},
        {"third body above the short average of the bars before candle 3",
         {kWhiteMaru10, {112, 113, 111.5, 112.5}, {111, 111.5, 106, 106.5}}, -100},
        {"first body equal to the long average",
         {{100, 104, 100, 104}, {105, 105.5, 104.75, 105.25}, {106, 106.5, 101.5, 102}}, 0},
        // Body1 8, doji body 0: short average at candle 3 is 4.
        {"third body equal to the short average",
         {{100, 108, 100, 108}, {110, 110.5, 109.5, 110}, {109, 109.5, 104.5, 105}}, 0},
        {"black first candle", {kBlackMaru10, {112, 113, 111.5, 112.5}, {112, 112.5, 96, 96.5}}, 0},
    }};

// Bullish first case: kBlackMaru10 with low 100, then a doji with high 96, under both neighbours'
// lows of 100 and 96.5, then a white candle closing at 105, above 103. Every range gap is strict:
// a doji high equal to either low scores 0, and a gap between bodies alone is not enough.
// Reflection gives the bearish form, so mirror is -100.
const Table kAbandonedBaby{
    "abandonedbaby", &trelvan::cdl_abandonedbaby, 12, -100,
    {
        {"bullish: doji gapped below both neighbours",
         {kBlackMaru10, {95, 96, 94, 95.5}, {97, 106, 96.5, 105}}, 100},
        {"doji high equal to the third low",
         {kBlackMaru10, {95, 96, 94, 95.5}, {97, 106, 96, 105}}, 0},
        {"doji high equal to the first low",
         {kBlackMaru10, {95, 100, 94, 95.5}, {100.5, 110, 100.25, 109}}, 0},
        {"doji high just below the first low",
         {kBlackMaru10, {95, 99.75, 94, 95.5}, {100.5, 110, 100.25, 109}}, 100},
        {"body gaps without range gaps",
         {kBlackMaru10, {98, 101, 97, 98.5}, {99, 106, 98.5, 105}}, 0},
        {"third close exactly at c1 + 0.3 body1",
         {kBlackMaru10, {95, 96, 94, 95.5}, {97, 106, 96.5, 103}}, 0},
        {"bearish: doji gapped above both neighbours",
         {kWhiteMaru10, {115, 116, 114, 115.5}, {113, 113.5, 104, 105}}, -100},
        {"doji low equal to the third high",
         {kWhiteMaru10, {115, 116, 114, 115.5}, {113, 114, 104, 105}}, 0},
        {"first body under the long average of the bars before candle 1",
         {{105, 105, 100, 100}, {95, 96, 94, 95.25}, {97, 102, 96.5, 101.75}}, 0, 0, kOldBig},
        {"doji body above the doji average of the bars before candle 2",
         {kBlackMaru10, {95, 96.5, 94, 96.125}, {97, 106, 96.75, 105}}, 0, 0, kOldBig},
        // A doji of range 25 would lift a doji average taken at candle 3 to 1.15.
        {"doji body above the doji average, wide doji",
         {kBlackMaru10, {95, 99.5, 74.5, 96.125}, {100, 106, 99.75, 105}}, 0},
        {"third body above the short average of the bars before candle 3",
         {kBlackMaru10, {95, 96, 94, 95.5}, {99, 104, 98.5, 103.5}}, 100},
        {"first body equal to the long average",
         {{104, 104, 100, 100}, {95, 96, 94, 95.5}, {97, 102, 96.5, 101.5}}, 0},
        {"doji body equal to the doji average",
         {kBlackMaru10, {95, 96, 94, 96}, {97, 106, 96.5, 105}}, 100},
        {"third body equal to the short average",
         {{108, 108, 100, 100}, {95, 96, 94, 95}, {98.5, 103, 98, 102.5}}, 0},
        {"doji low equal to the first high",
         {kWhiteMaru10, {115, 116, 110, 115.5}, {109.5, 109.75, 104, 104.5}}, 0},
        {"third close exactly at c1 - 0.3 body1",
         {kWhiteMaru10, {115, 116, 114, 115.5}, {113, 113.5, 106.5, 107}}, 0},
        {"black third candle after a black first one",
         {kBlackMaru10, {95, 96, 94, 95.5}, {110, 110.5, 96.5, 105}}, 0},
    }};

// White, body 9 (100..109): short average at candle 2 is 4.5.
constexpr Bar kWhite9{100, 109.5, 99.5, 109};

// First case: white body 9 closing at 109, then black from 113 to 111 gapped above it, then black
// from 114 to 110. The third opens above the second open and closes below the second close, but
// stays above 109. Candle 2's body of 2 is measured against (36 + 9) / 10 = 4.5: a body of exactly
// 4.5 still scores -100, and 4.75 does not. The reflected candles score 0.
const Table kUpsideGap2Crows{
    "upsidegap2crows", &trelvan::cdl_upsidegap2crows, 12, 0,
    {
        {"two black crows above a long white body",
         {kWhite9, {113, 113.5, 110.5, 111}, {114, 114.5, 109.5, 110}}, -100},
        {"third close exactly at the first close",
         {kWhite9, {113, 113.5, 110.5, 111}, {114, 114.5, 108.5, 109}}, 0},
        {"third open equal to the second open",
         {kWhite9, {113, 113.5, 110.5, 111}, {113, 113.5, 109.5, 110}}, 0},
        {"third close equal to the second close",
         {kWhite9, {113, 113.5, 110.5, 111}, {114, 114.5, 110.5, 111}}, 0},
        {"second body equal to the short average at candle 2",
         {kWhite9, {115.5, 116, 110.5, 111}, {116, 116.5, 109.5, 110}}, -100},
        {"second body above the short average",
         {kWhite9, {115.75, 116, 110.5, 111}, {116, 116.5, 109.5, 110}}, 0},
        {"white second candle", {kWhite9, {111, 113.5, 110.5, 113}, {114, 114.5, 109.5, 110}}, 0},
        {"first body equal to the long average",
         {{100, 104.5, 99.5, 104}, {106, 106.5, 104.5, 105}, {107, 107.5, 104, 104.5}}, 0},
        {"first body under the long average of the bars before candle 1",
         {{100, 105.5, 99.5, 105}, {108, 108.5, 106.5, 107}, {109, 109.5, 105.5, 106}},
         0, 0, kOldBig},
        // Short average 4.5 at candle 2, 4.553125 at candle 3.
        {"second body just above the short average of the bars before candle 2",
         {kWhite9, {115.53125, 116, 110.5, 111}, {116, 116.5, 109.5, 110}}, 0},
    }};

// Lookback 7: candles at bars 5, 6, 7 after five background bars; near and
// equal at candle 2 are 2 and 0.5 when candle 1 has range 10.
const Table kGapSideSideWhite{
    "gapsidesidewhite", &trelvan::cdl_gapsidesidewhite, 7, 0,
    {
        {"two white candles side by side above a gap",
         {kBackground, {108, 113, 107.5, 112}, {108.25, 113.5, 108, 113}}, 100},
        {"two white candles side by side below a gap",
         {kBackground, {94, 98.5, 93.5, 98}, {94.25, 99.5, 94, 99}}, -100},
        {"opens the equal average apart",
         {kBackground, {108, 113, 107.5, 112}, {108.5, 113.5, 108, 113}}, 0},
        {"bodies the near average apart",
         {kBackground, {108, 113, 107.5, 112}, {108, 114.5, 107.5, 114}}, 0},
        {"second body touching the first",
         {kBackground, {104, 108.5, 103.5, 108}, {104.25, 109, 104, 108.5}}, 0},
        {"black third candle", {kBackground, {108, 113, 107.5, 112}, {108.25, 108.5, 103, 104}}, 0},
        {"identical candles after five flat bars",
         {kFlat, {101, 102, 101, 102}, {101, 102, 101, 102}}, 0, 4},
        {"identical candles after a flat first candle only",
         {kFlat, {101, 102, 101, 102}, {101, 102, 101, 102}}, 100},
        // Candle 1 of range 20: near 2.4 and equal 0.6 at candle 2 (2 and 0.5
        // before candle 1, 2.22 and 0.555 before candle 3).
        {"bodies 2.25 apart within the near average of the bars before candle 2",
         {{100, 110, 90, 104}, {108, 113, 107.5, 112}, {108.25, 114.75, 108, 114.5}}, 100},
        {"opens 0.5625 apart within the equal average of the bars before candle 2",
         {{100, 110, 90, 104}, {108, 113, 107.5, 112}, {108.5625, 113, 108, 112.5625}}, 100},
        {"black second candle",
         {kBackground, {112, 112.5, 107.5, 108}, {112.25, 116.5, 112, 116.25}}, 0},
        {"near sizes compare candles 2 and 3 only",
         {{100, 110, 99.5, 110}, {112, 117, 111.5, 116}, {112.25, 117.5, 112, 116.75}}, 100},
        {"third candle reaching the first body after a downward gap",
         {kBackground, {94, 98.5, 93.5, 98}, {94.25, 100.5, 94, 100}}, -100},
    }};

// Lookback 2, no averages: the three candles are the whole input.
const Table kXSideGap3Methods{
    "xsidegap3methods", &trelvan::cdl_xsidegap3methods, 2, -100,
    {
        {"upside gap closed into the first body",
         {{100, 105, 100, 105}, {106, 110, 106, 110}, {108, 108, 103, 103}}, 100},
        {"downside gap closed into the first body",
         {{110, 110, 105, 105}, {104, 104, 100, 100}, {102, 107, 102, 107}}, -100},
        {"third open at the second top",
         {{100, 105, 100, 105}, {106, 110, 106, 110}, {110, 110, 103, 103}}, 0},
        {"third open at the second bottom",
         {{100, 105, 100, 105}, {106, 110, 106, 110}, {106, 106, 103, 103}}, 0},
        {"third close at the first top",
         {{100, 105, 100, 105}, {106, 110, 106, 110}, {108, 108, 105, 105}}, 0},
        {"third close at the first bottom",
         {{100, 105, 100, 105}, {106, 110, 106, 110}, {108, 108, 100, 100}}, 0},
        {"no gap", {{100, 105, 100, 105}, {105, 110, 105, 110}, {108, 108, 103, 103}}, 0},
        {"second candle of the other colour",
         {{100, 105, 100, 105}, {110, 110, 106, 106}, {108, 108, 103, 103}}, 0},
    }};

// Each table in this group has its own lookback (12, 7 or 2), so its background length differs,
// but the last candle is still bar lookback.
TEST(CandlePatternTables, StarsAndGaps) {
    for (const Table* t : {&kMorningStar, &kMorningDojiStar, &kEveningDojiStar, &kAbandonedBaby,
                           &kUpsideGap2Crows, &kGapSideSideWhite, &kXSideGap3Methods})
        check_table(*t);
}

// ----------------------------------------------------------------------------
// Three-candle runs (lookback 12 unless stated): candles at bars 10, 11, 12.
// With every candle of range 10, very short is 1, near 2 and far 6 at each
// candle.

const Table kThreeWhiteSoldiers{
    "3whitesoldiers", &trelvan::cdl_3whitesoldiers, 12, 0,
    {
        {"three rising white candles",
         {{100, 106.5, 96.5, 106}, {105, 111.5, 101.5, 111}, {110, 116.5, 106.5, 116}}, 100},
        {"second open exactly near above the first close",
         {{100, 106.5, 96.5, 106}, {108, 114.5, 104.5, 114}, {113, 119.5, 109.5, 119}}, 100},
        {"second open beyond near above the first close",
         {{100, 106.5, 96.5, 106}, {108.25, 114.75, 104.75, 114.25}, {113, 119.5, 109.5, 119}}, 0},
        {"third upper shadow equal to the very short average",
         {{100, 106.5, 96.5, 106}, {105, 111.5, 101.5, 111}, {110, 117, 107, 116}}, 0},
        {"second body exactly far shorter than the first",
         {{100, 110, 100, 110}, {107, 111.5, 101.5, 111}, {110, 116.5, 106.5, 116}}, 0},
        {"second body just less than far shorter",
         {{100, 110, 100, 110}, {106.75, 111.5, 101.5, 111}, {110, 116.5, 106.5, 116}}, 100},
        // Body1 7, body2 6: short average at candle 3 is 4.5.
        {"third body equal to the short average",
         {{100, 107.5, 97.5, 107}, {105, 111.5, 101.5, 111}, {110, 115, 105, 114.5}}, 0},
        {"third body above the short average",
         {{100, 107.5, 97.5, 107}, {105, 111.5, 101.5, 111}, {110, 115.25, 105.25, 114.75}}, 100},
        {"black second candle",
         {{100, 106.5, 96.5, 106}, {111, 111.5, 101.5, 105}, {110, 116.5, 106.5, 116}}, 0},
        {"equal first and second closes",
         {{100, 106.5, 96.5, 106}, {105, 106.5, 96.5, 106}, {107, 113.5, 103.5, 113}}, 0},
        {"equal second and third closes",
         {{100, 106.5, 96.5, 106}, {105, 111.5, 101.5, 111}, {106, 111.5, 101.5, 111}}, 0},
        {"equal first and second opens",
         {{100, 106.5, 96.5, 106}, {100, 111.5, 100, 111}, {110, 116.5, 106.5, 116}}, 0},
        {"equal second and third opens",
         {{100, 106.5, 96.5, 106}, {105, 111.5, 101.5, 111}, {105, 116.5, 101.5, 116}}, 0},
        {"first upper shadow equal to the very short average",
         {{100, 107, 97, 106}, {105, 111.5, 101.5, 111}, {110, 116.5, 106.5, 116}}, 0},
        {"second upper shadow equal to the very short average",
         {{100, 106.5, 96.5, 106}, {105, 112, 102, 111}, {110, 116.5, 106.5, 116}}, 0},
        {"third open exactly near above the second close",
         {{100, 106.5, 96.5, 106}, {105, 111.5, 101.5, 111}, {113, 119.5, 109.5, 119}}, 100},
        // Ranges 6 and 14 for candles 1 and 2 keep far at candle 3 at 6.
        {"third body exactly far shorter than the second",
         {{100, 105.5, 99.5, 105}, {106, 120, 106, 120}, {114, 122.5, 112.5, 122}}, 0},
        {"third body just less than far shorter than the second",
         {{100, 105.5, 99.5, 105}, {106, 120, 106, 120}, {113.75, 122.5, 112.5, 122}}, 100},
        // Very short average 1.15 over bars 0..9, 1 over bars 1..10.
        {"first upper shadow under the very short average of the bars before candle 1",
         {{100, 107.125, 97.125, 106}, {105, 111.5, 101.5, 111}, {110, 116.5, 106.5, 116}},
         100, 0, kOldBig},
        // Candle 1 of range 20 and candle 2 of range 5: very short 1.1 at
        // candle 2, 1.0 at candle 1, 1.05 at candle 3.
        {"second upper shadow under the very short average of the bars before candle 2",
         {{100, 106.5, 86.5, 106}, {105, 109.0625, 104.0625, 108}, {107, 113.5, 103.5, 113}}, 100},
        // Candle 2 of range 20: very short 1.1 at candle 3, 1.0 at candle 2.
        {"third upper shadow under the very short average of the bars before candle 3",
         {{100, 106.5, 96.5, 106}, {105, 111.5, 91.5, 111}, {110, 117.0625, 107.0625, 116}}, 100},
        // Near 2.4 at candle 2 (2 at candle 1, 2.2 at candle 3).
        {"second open within the near average of the bars before candle 2",
         {{100, 106.5, 86.5, 106}, {108.25, 111.5, 106.5, 111}, {110, 116.5, 106.5, 116}}, 100},
        // Near 2.4 at candle 3 (2 at candle 2).
        {"third open within the near average of the bars before candle 3",
         {{100, 106.5, 96.5, 106}, {105, 111.5, 91.5, 111}, {113.25, 119.5, 109.5, 119}}, 100},
        // Far 7.2 at candle 2 (6 at candle 1, 6.96 at candle 3).
        {"second body within the far average of the bars before candle 2",
         {{100, 115.5, 95.5, 115}, {109, 117, 109, 117}, {112, 118.5, 108.5, 118}}, 100},
        // Far 7.2 at candle 3 (6 at candle 2).
        {"third body within the far average of the bars before candle 3",
         {{100, 106.5, 96.5, 106}, {105, 120.5, 100.5, 120}, {114, 122.5, 112.5, 122}}, 100},
        {"black first candle",
         {{101, 101.5, 96.5, 100}, {101.5, 107.5, 97.5, 107}, {106, 112.5, 102.5, 112}}, 0},
        {"black second candle",
         {{100, 106.5, 96.5, 106}, {107, 107.5, 97.5, 106.5}, {108, 114.5, 104.5, 114}}, 0},
        {"third open beyond near above the second close",
         {{100, 106.5, 96.5, 106}, {105, 111.5, 101.5, 111}, {113.25, 119.5, 109.5, 119}}, 0},
    }};

// First case: a white marubozu of body 10, then body 3 from 109 to 112, then body 4 from 111 to
// 115, all of range 10, so near is 2 and far 6 at each candle. The second body is far shorter than
// the first because 3 < 10 - 6 = 4, and a body of exactly 4 scores 0. The third stays under 3 +
// near 2 = 5, and a body of exactly 5 scores 0. The reflected candles score 0.
const Table kAdvanceBlock{
    "advanceblock", &trelvan::cdl_advanceblock, 12, 0,
    {
        {"second body far shorter, third not much longer",
         {{100, 110, 100, 110}, {109, 112.5, 102.5, 112}, {111, 115.5, 105.5, 115}}, -100},
        {"second body exactly far shorter",
         {{100, 110, 100, 110}, {108, 112.5, 102.5, 112}, {111, 115.5, 105.5, 115}}, 0},
        {"third body exactly near longer than the second",
         {{100, 110, 100, 110}, {109, 112.5, 102.5, 112}, {111, 116.5, 106.5, 116}}, 0},
        {"shrinking bodies, third upper shadow longer than its body",
         {{100, 110, 100, 110}, {105, 115, 105, 112}, {113, 118, 108, 115}}, -100},
        {"shrinking bodies, third upper shadow equal to its body",
         {{100, 110, 100, 110}, {105, 115, 105, 112}, {113, 117, 107, 115}}, 0},
        {"shrinking bodies without upper shadows",
         {{100, 110, 100, 110}, {105, 112, 102, 112}, {111, 113, 103, 113}}, 0},
        {"third body far shorter than the second",
         {{100, 110, 100, 110}, {108, 116.5, 106.5, 116}, {115, 117, 107, 116.5}}, -100},
        {"third body exactly far shorter than the second",
         {{100, 110, 100, 110}, {108, 116.5, 106.5, 116}, {115, 117.5, 107.5, 117}}, 0},
        {"first upper shadow equal to the short-shadow average",
         {{100, 110, 100, 107}, {107, 115.5, 105.5, 115}, {114, 116, 106, 115.5}}, 0},
        {"first upper shadow under the short-shadow average",
         {{100.5, 110, 100, 107.25}, {107, 115.5, 105.5, 115}, {114, 116, 106, 115.5}}, -100},
        {"equal first and second opens",
         {{100, 110, 100, 110}, {100, 116.5, 100, 116}, {115, 117, 107, 116.5}}, 0},
        {"equal second and third opens",
         {{100, 110, 100, 110}, {109, 112.5, 102.5, 112}, {109, 113.5, 103.5, 113}}, 0},
        {"equal first and second closes",
         {{100, 110, 100, 110}, {109, 110.5, 100.5, 110}, {110, 112.5, 102.5, 112}}, 0},
        {"equal second and third closes",
         {{100, 110, 100, 110}, {109, 112.5, 102.5, 112}, {111, 112.5, 102.5, 112}}, 0},
        {"second open exactly near above the first close",
         {{100, 110, 100, 110}, {112, 115.5, 105.5, 115}, {114, 117.5, 107.5, 117}}, -100},
        {"third open exactly near above the second close",
         {{100, 110, 100, 110}, {109, 112.5, 102.5, 112}, {114, 118.5, 108.5, 118}}, -100},
        {"first body equal to the long average",
         {{100, 104, 100, 104}, {105, 112, 102, 108}, {109, 110.5, 100.5, 110}}, 0},
        {"shrinking bodies from equal first and second bodies",
         {{100, 110, 100, 110}, {108, 118, 108, 118}, {118, 127, 117, 122}}, 0},
        {"equal second and third bodies with long upper shadows",
         {{100, 110, 100, 110}, {108, 118, 108, 112}, {111, 121, 111, 115}}, 0},
        {"second upper shadow equal to its body",
         {{100, 110, 100, 110}, {106, 118, 106, 112}, {113, 116, 108, 115.5}}, 0},
        {"first body under the long average of the bars before candle 1",
         {{100, 105, 100, 105}, {106, 110, 105.5, 109}, {108, 113, 107, 109.5}}, 0, 0, kOldBig},
        // Candle 1 of shadows range 13.125: short shadow 3 at candle 1,
        // 3.35625 at candle 2.
        {"first upper shadow above the short-shadow average of the bars before candle 1",
         {{100, 113.125, 90, 110}, {108, 116.5, 106.5, 116}, {115, 119, 109, 116.5}}, 0},
        // Candle 1 of range 20: near 2.4 at candle 2, 2 at candle 1, 2.11 at
        // candle 3.
        {"second open within the near average of the bars before candle 2",
         {{100, 110, 90, 110}, {112.25, 114.75, 112, 114.75}, {113, 116.5, 112.5, 116}}, -100},
        // Candle 2 of range 20: near 2.4 at candle 3, 2 at candle 2.
        {"third open within the near average of the bars before candle 3",
         {{100, 110, 100, 110}, {109, 112, 92, 112}, {114.25, 117, 107, 116.5}}, -100},
        // Candle 1 of range 20: far 7.2 at candle 2 (6 at candle 1, 6.6 at
        // candle 3).
        {"second body within the far average of the bars before candle 2",
         {{100, 110, 90, 110}, {112, 115, 110, 115}, {113, 116, 112.5, 116}}, 0},
        // Candle 2 of range 20: far 7.2 at candle 3 (6 at candle 2).
        {"third body within the far average of the bars before candle 3",
         {{100, 110, 100, 110}, {108, 117.5, 97.5, 117}, {116, 119, 115, 118.5}}, 0},
        {"black second candle",
         {{100, 110, 100, 110}, {111.5, 112, 102, 111}, {112, 114.5, 104.5, 114}}, 0},
        {"black third candle",
         {{100, 110, 100, 110}, {109, 112.5, 102.5, 112}, {113, 113.5, 103.5, 112.5}}, 0},
        {"second open beyond near above the first close",
         {{100, 110, 100, 110}, {112.25, 115.5, 105.5, 115}, {114, 117.5, 107.5, 117}}, 0},
        {"third open beyond near above the second close",
         {{100, 110, 100, 110}, {109, 112.5, 102.5, 112}, {114.25, 118.5, 108.5, 118}}, 0},
        {"shrinking bodies, second upper shadow longer than its body",
         {{100, 110, 100, 110}, {106, 118.25, 106, 112}, {113, 116, 108, 115.5}}, -100},
    }};

// White, body 10, range 35: near is 2 at candle 1 but 3 at candle 2; very
// short at candle 2 is 1.25; long body at candle 2 is 4.6.
constexpr Bar kWideWhite{100, 130, 95, 110};

// First case: kWideWhite, then white from 111 to 118, with body 7 over the long average (36 + 10)
// / 10 = 4.6 and upper shadow 0.5 under 1.25. Then a small body of 2 from 117 to 119, under the
// short average (32 + 10 + 7) / 10 = 4.9. The second open is judged with near at candle 1, which
// is 2: an open of 112 scores, and 112.5 does not, although near at candle 2 is 3. The reflected
// candles score 0.
const Table kStalledPattern{
    "stalledpattern", &trelvan::cdl_stalledpattern, 12, 0,
    {
        {"two long white candles and a small one on the shoulder",
         {kWideWhite, {111, 118.5, 110, 118}, {117, 119.5, 116.5, 119}}, -100},
        {"second open exactly near (at candle 1) above the first close",
         {kWideWhite, {112, 119.5, 111, 119}, {118, 120.5, 117.5, 120}}, -100},
        {"second open beyond near at candle 1, within near at candle 2",
         {kWideWhite, {112.5, 119.5, 111, 119}, {118, 120.5, 117.5, 120}}, 0},
        {"second upper shadow equal to the very short average at candle 2",
         {kWideWhite, {111, 119.25, 110, 118}, {117, 119.5, 116.5, 119}}, 0},
        {"second upper shadow under the very short average at candle 2",
         {kWideWhite, {111, 119, 110, 118}, {117, 119.5, 116.5, 119}}, -100},
        // Body1 10, body2 8: short average at candle 3 is 5.
        {"third body equal to the short average",
         {kWideWhite, {111, 119.5, 110, 119}, {120, 125.5, 119.5, 125}}, 0},
        {"third body under the short average",
         {kWideWhite, {111, 119.5, 110, 119}, {120, 125.5, 119.5, 124.75}}, -100},
        {"second body under the long average at candle 2",
         {kWideWhite, {111, 116, 110, 115.5}, {116, 117.5, 115.5, 117}}, 0},
        // Bar 9 flat: near at candle 1 is 1.6.
        {"second open beyond the near average of the five bars before candle 1",
         {kWideWhite, {112, 119.5, 111, 119}, {118, 120.5, 117.5, 120}}, 0, 1},
        {"first body under the long average of the bars before candle 1",
         {{100, 105.5, 99.5, 105}, {106, 112.5, 105.5, 112}, {112.5, 114, 112, 113.5}},
         0, 0, kOldBig},
        // Long 4.6 at candle 2, 4.6625 at candle 3.
        {"second body just above the long average of the bars before candle 2",
         {kWideWhite, {111, 115.875, 110, 115.625}, {116, 117.5, 115.5, 117}}, -100},
        // Very short 1.25 at candle 2, 1.232421875 at candle 3.
        {"second upper shadow just under the very short average of the bars before candle 2",
         {kWideWhite, {111, 119.2421875, 111, 118}, {117, 119.5, 116.5, 119}}, -100},
        {"equal first and second closes",
         {kWideWhite, {105, 110.5, 104.5, 110}, {110.5, 112, 110, 111.5}}, 0},
        {"equal second and third closes",
         {kWideWhite, {111, 118.5, 110, 118}, {117, 118.5, 116.5, 118}}, 0},
        {"equal first and second opens",
         {kWideWhite, {100, 118.5, 99.5, 118}, {117, 119.5, 116.5, 119}}, 0},
        {"first body equal to the long average",
         {{100, 104, 100, 104}, {105, 110.5, 104.5, 110}, {110.5, 112, 110, 111.5}}, 0},
        {"second body equal to the long average at candle 2",
         {{100, 110, 95, 109}, {110, 115, 109.5, 114.5}, {115, 116.5, 114.5, 116}}, 0},
        {"black third candle", {kWideWhite, {111, 118.5, 110, 118}, {120, 120.5, 118.5, 119}}, 0},
    }};

// Black, body 30, range 40, lower shadow 0.5: equal at candle 2 is 0.8,
// very short at candle 2 is 1.3.
constexpr Bar kTallBlack{130, 139.5, 99.5, 100};

// First case: kTallBlack, then two black bodies of 10, each opening at the previous close. The
// second open is judged with equal at candle 1, 0.5: 100.5 scores, 100.75 does not. The third open
// is judged with equal at candle 2, (4 × 10 + 40) / 5 × 0.05 = 0.8: 90.75 scores, 91 does not. The
// reflected candles score 0.
const Table kIdentical3Crows{
    "identical3crows", &trelvan::cdl_identical3crows, 12, 0,
    {
        {"three black candles each opening at the previous close",
         {kTallBlack, {100, 100.5, 89.5, 90}, {90, 90.5, 79.5, 80}}, -100},
        {"second open the equal average (at candle 1) above the close",
         {kTallBlack, {100.5, 101, 89.5, 90}, {90, 90.5, 79.5, 80}}, -100},
        {"second open beyond the equal average at candle 1",
         {kTallBlack, {100.75, 101, 89.5, 90}, {90, 90.5, 79.5, 80}}, 0},
        {"third open within the equal average at candle 2",
         {kTallBlack, {100, 100.5, 89.5, 90}, {90.75, 91, 79.5, 80}}, -100},
        {"third open beyond the equal average at candle 2",
         {kTallBlack, {100, 100.5, 89.5, 90}, {91, 91.5, 79.5, 80}}, 0},
        {"first lower shadow equal to the very short average",
         {{130, 139.5, 99, 100}, {100, 100.5, 89.5, 90}, {90, 90.5, 79.5, 80}}, 0},
        {"equal second and third closes",
         {kTallBlack, {100, 100.5, 89.5, 90}, {90.5, 91, 89.75, 90}}, 0},
        {"five flat bars before candle 1, open equal to the close",
         {{130, 139.5, 99.75, 100}, {100, 100.5, 89.5, 90}, {90, 90.5, 79.5, 80}}, -100, 5},
        {"five flat bars before candle 1, open a quarter above the close",
         {{130, 139.5, 99.75, 100}, {100.25, 100.5, 89.5, 90}, {90, 90.5, 79.5, 80}}, 0, 5},
        // Bar 9 flat: equal at candle 1 is 0.4.
        {"second open 0.5 from the close beyond an equal average of 0.4",
         {kTallBlack, {100.5, 101, 89.5, 90}, {90, 90.5, 79.5, 80}}, 0, 1},
        // Candle 2 of range 40: equal 1.1 at candle 3, 0.8 at candle 2.
        {"third open 0.9375 from the close, equal average at candle 2",
         {kTallBlack, {100, 129.5, 89.5, 90}, {90.9375, 91, 79.5, 80}}, 0},
        // Candle 2 of range 6.28125: very short 1.3 at candle 2, 1.2628 at candle 3.
        {"second lower shadow under the very short average of the bars before candle 2",
         {kTallBlack, {100, 100, 93.71875, 95}, {95, 95.5, 84.5, 85}}, -100},
        // Candle 2 of range 40: very short 1.6 at candle 3, 1.3 at candle 2.
        {"third lower shadow under the very short average of the bars before candle 3",
         {kTallBlack, {100, 129.5, 89.5, 90}, {90, 90.5, 78.5, 80}}, -100},
        {"equal first and second closes",
         {kTallBlack, {100.5, 101, 99.5, 100}, {100, 100.5, 89.5, 90}}, 0},
        // Candle 1 of range 110: very short 2 at candle 2.
        {"second lower shadow equal to the very short average",
         {{130, 209.5, 99.5, 100}, {100, 100.5, 88, 90}, {90, 90.5, 79.5, 80}}, 0},
        // Candles of range 110 and 10: very short 2 at candle 3.
        {"third lower shadow equal to the very short average",
         {{130, 209.5, 99.5, 100}, {100, 100, 90, 90}, {90, 90.5, 78, 80}}, 0},
        // Candle 1 of range 60: equal 1 at candle 2.
        {"third open exactly the equal average from the second close",
         {{130, 159.5, 99.5, 100}, {100, 100.5, 89.5, 90}, {91, 91.5, 79.5, 80}}, -100},
        {"white first candle",
         {{95, 100.5, 94.75, 100}, {100, 100.5, 89.5, 90}, {90, 90.5, 79.5, 80}}, 0},
        {"white second candle",
         {kTallBlack, {99.5, 99.875, 99.25, 99.75}, {99.75, 100, 89.5, 90}}, 0},
        {"white third candle",
         {kTallBlack, {100, 100.5, 89.5, 90}, {89.5, 89.875, 89.25, 89.75}}, 0},
    }};

// Black, body 6 (104..110), lower shadow 8.
constexpr Bar kBlackLongLower{110, 110.5, 96, 104};

// First case: kBlackLongLower, with body 6 over the long average 4 and a lower shadow of 8 longer
// than the body (a shadow of 6 scores 0). Then black from 109 to 106 with body 3 and low 95, then
// a small black body from 100 to 99. The short average at candle 3 is (32 + 6 + 3) / 10 = 4.1. Any
// equal high, low, top or bottom tested here scores 0, and the reflected candles score 0.
const Table kThreeStarsInSouth{
    "3starsinsouth", &trelvan::cdl_3starsinsouth, 12, 0,
    {
        {"three shrinking black candles",
         {kBlackLongLower, {109, 109.5, 95, 106}, {100, 100.5, 98.75, 99}}, 100},
        {"second low equal to the first low",
         {kBlackLongLower, {109, 109.5, 96, 106}, {100, 100.5, 98.75, 99}}, 0},
        {"second top equal to the first top",
         {kBlackLongLower, {110, 110.5, 95, 106}, {100, 100.5, 98.75, 99}}, 0},
        {"second bottom equal to the first bottom",
         {kBlackLongLower, {109, 109.5, 95, 104}, {100, 100.5, 98.75, 99}}, 0},
        {"first lower shadow equal to its body",
         {{110, 110.5, 98, 104}, {109, 109.5, 95, 106}, {100, 100.5, 98.75, 99}}, 0},
        {"third high equal to the second high",
         {kBlackLongLower, {109, 109.5, 95, 106}, {109, 109.5, 107.75, 108}}, 0},
        {"third low equal to the second low",
         {kBlackLongLower, {109, 109.5, 95, 106}, {96, 96.25, 95, 95.5}}, 0},
        {"third low just above the second low",
         {kBlackLongLower, {109, 109.5, 95, 106}, {96, 96.25, 95.25, 95.5}}, 100},
        {"first body under the long average of the bars before candle 1",
         {{110, 110.5, 97, 105}, {109, 109.5, 96, 106}, {100, 100.5, 98.75, 99}}, 0, 0, kOldBig},
        {"first body equal to the long average",
         {{110, 110.5, 100, 106}, {109, 109.5, 99, 107}, {102, 102.5, 100.75, 101}}, 0},
        // Short 4.1 at candle 3 (4.2 at candle 2).
        {"third body above the short average of the bars before candle 3",
         {kBlackLongLower, {109, 109.5, 95, 106}, {104, 104.5, 99.75, 99.875}}, 0},
        // Body1 6, body2 2: short 4 at candle 3.
        {"third body equal to the short average",
         {kBlackLongLower, {108, 108.5, 95, 106}, {104, 104.5, 99.75, 100}}, 0},
        // Very short 1.09 at candle 3 (1.045 at candle 2).
        {"third upper shadow under the very short average of the bars before candle 3",
         {kBlackLongLower, {109, 109.5, 95, 106}, {100, 101.0625, 98.75, 99}}, 100},
        // Ranges 9 and 11: very short 1 at candle 3.
        {"third upper shadow equal to the very short average",
         {{104.25, 104.5, 95.5, 100}, {104, 104.5, 93.5, 101}, {97, 98, 96.25, 96.5}}, 0},
        {"third lower shadow equal to the very short average",
         {{104.25, 104.5, 95.5, 100}, {104, 104.5, 93.5, 101}, {97, 97.5, 95.5, 96.5}}, 0},
        {"white first candle",
         {{104, 110.5, 96, 110}, {109, 109.5, 95, 106}, {100, 100.5, 98.75, 99}}, 0},
        {"white second candle",
         {kBlackLongLower, {106, 109.5, 95, 109}, {100, 100.5, 98.75, 99}}, 0},
        {"white third candle",
         {kBlackLongLower, {109, 109.5, 95, 106}, {99, 100.5, 98.75, 100}}, 0},
    }};

// First case: kBlack10, then black from 108 to 102, inside the first body, with a low of 95 under
// 99.5. Then white from 96 to 98, closing under the second close 102, with body 2 under the short
// average (32 + 10 + 6) / 10 = 4.8. A third close equal to 102 scores 0. The reflected candles
// score 0.
const Table kUnique3River{
    "unique3river", &trelvan::cdl_unique3river, 12, 0,
    {
        {"small white candle under a black harami",
         {kBlack10, {108, 108.5, 95, 102}, {96, 98.5, 95.5, 98}}, 100},
        {"third close equal to the second close",
         {kBlack10, {108, 108.5, 95, 102}, {99, 102.5, 98.5, 102}}, 0},
        {"second low equal to the first low",
         {kBlack10, {108, 108.5, 99.5, 102}, {96, 98.5, 95.5, 98}}, 0},
        {"second top equal to the first top",
         {kBlack10, {110, 110.5, 95, 102}, {96, 98.5, 95.5, 98}}, 0},
        // Body1 10, body2 8: short average at candle 3 is 5.
        {"third body equal to the short average",
         {kBlack10, {109, 109.5, 95, 101}, {95, 100.5, 94.5, 100}}, 0},
        {"third body under the short average",
         {kBlack10, {109, 109.5, 95, 101}, {95.25, 100.5, 94.5, 100}}, 100},
        {"black third candle", {kBlack10, {108, 108.5, 95, 102}, {98, 98.5, 95.5, 96}}, 0},
        {"first body under the long average of the bars before candle 1",
         {{105, 105.5, 99.5, 100}, {104, 104.5, 95, 101}, {97, 99.5, 96.5, 99}}, 0, 0, kOldBig},
        {"first body equal to the long average",
         {{104, 104.5, 99.5, 100}, {103, 103.5, 95, 101}, {97, 99.5, 96.5, 99}}, 0},
        {"second bottom equal to the first bottom",
         {kBlack10, {108, 108.5, 95, 100}, {96, 98.5, 95.5, 98}}, 0},
        {"white first candle",
         {{100, 110.5, 99.5, 110}, {108, 108.5, 95, 102}, {96, 98.5, 95.5, 98}}, 0},
        {"white second candle", {kBlack10, {102, 108.5, 95, 108}, {96, 98.5, 95.5, 98}}, 0},
    }};

// Lookback 7: candles at bars 5, 6, 7 after five background bars (equal at
// candle 1 is 0.5).
const Table kStickSandwich{
    "sticksandwich", &trelvan::cdl_sticksandwich, 7, 0,
    {
        {"white candle between two equal black closes",
         {{104, 105, 99, 100}, {101, 107, 100.5, 106}, {106, 106.5, 99.5, 100}}, 100},
        {"second low equal to the first close",
         {{104, 105, 99, 100}, {101, 107, 100, 106}, {106, 106.5, 99.5, 100}}, 0},
        {"closes the equal average apart",
         {{104, 105, 99, 100}, {101, 107, 100.5, 106}, {106, 106.5, 100, 100.5}}, 100},
        {"closes beyond the equal average",
         {{104, 105, 99, 100}, {101, 107, 100.5, 106}, {106, 106.5, 99, 99.25}}, 0},
        // A first candle of range 21 would widen an equal average taken at
        // candle 2 or 3; the one at candle 1 stays 0.5.
        {"equal average taken before candle 1",
         {{104, 120, 99, 100}, {101, 107, 100.5, 106}, {106, 106.5, 99, 99.4375}}, 0},
        {"wide first candle, closes 0.5 apart",
         {{104, 120, 99, 100}, {101, 107, 100.5, 106}, {106, 106.5, 99, 99.5}}, 100},
        {"black middle candle",
         {{104, 105, 99, 100}, {106, 107, 100.5, 101}, {106, 106.5, 99.5, 100}}, 0},
    }};

// Every table in this group has three candles; the shortened first case leaves lookback bars with
// the pattern whole, so each kernel's warm-up limit is checked at a full pattern.
TEST(CandlePatternTables, ThreeCandleRuns) {
    for (const Table* t : {&kThreeWhiteSoldiers, &kAdvanceBlock, &kStalledPattern,
                           &kIdentical3Crows, &kThreeStarsInSouth, &kUnique3River, &kStickSandwich})
        check_table(*t);
}

// ----------------------------------------------------------------------------
// Four and five candles.

// Black, no shadows, range 20: very short at candle 2 is 1.1.
constexpr Bar kBlackRange20{120, 120, 100, 100};
// Black from 99 to 90, body 9, shadows of 0.5 each, under the very short average 1.1 that
// kBlackRange20's range of 20 gives at candle 2. It opens at 99, under the first close of 100.
constexpr Bar kSwallow2{99, 99.5, 89.5, 90};

// Lookback 13: candles at bars 10..13.
const Table kConcealBabySwallow{
    "concealbabyswall", &trelvan::cdl_concealbabyswall, 13, 0,
    {
        {"fourth candle from the third high to its low",
         {kBlackRange20, kSwallow2, {88, 91, 85, 86}, {91, 92, 84, 85}}, 100},
        {"third high equal to the second close",
         {kBlackRange20, kSwallow2, {88, 90, 85, 86}, {91, 92, 84, 85}}, 0},
        {"third top equal to the second bottom",
         {kBlackRange20, kSwallow2, {90, 91, 85, 86}, {91, 92, 84, 85}}, 0},
        {"fourth open below the third high",
         {kBlackRange20, kSwallow2, {88, 91, 85, 86}, {90.75, 92, 84, 85}}, 0},
        {"fourth close above the third low",
         {kBlackRange20, kSwallow2, {88, 91, 85, 86}, {91, 92, 84, 85.25}}, 0},
        {"second upper shadow 1, under the very short average at candle 2",
         {kBlackRange20, {99, 100, 89.5, 90}, {88, 91, 85, 86}, {91, 92, 84, 85}}, 100},
        {"second upper shadow above the very short average at candle 2",
         {kBlackRange20, {99, 100.125, 89.5, 90}, {88, 91, 85, 86}, {91, 92, 84, 85}}, 0},
        {"first upper shadow equal to the very short average",
         {{120, 121, 100, 100}, kSwallow2, {88, 91, 85, 86}, {91, 92, 84, 85}}, 0},
        {"white third candle", {kBlackRange20, kSwallow2, {86, 91, 85, 88}, {91, 92, 84, 85}}, 0},
        // Candle 2 of range 3: very short 1.1 at candle 2, 1.03 at candle 3.
        {"second upper shadow under the very short average of the bars before candle 2",
         {kBlackRange20, {99, 100.0625, 97.0625, 97.5}, {96, 98, 94, 95}, {98, 99, 93, 94}}, 100},
        {"first lower shadow equal to the very short average",
         {{120, 120, 99, 100}, kSwallow2, {88, 91, 85, 86}, {91, 92, 84, 85}}, 0},
        // Candle 1 of range 110: very short 2 at candle 2.
        {"second upper shadow equal to the very short average",
         {{210, 210, 100, 100}, {99, 101, 89.5, 90}, {88, 91, 85, 86}, {91, 92, 84, 85}}, 0},
        {"second lower shadow equal to the very short average",
         {{210, 210, 100, 100}, {99, 99.5, 88, 90}, {88, 91, 85, 86}, {91, 92, 84, 85}}, 0},
        {"white first candle",
         {{100, 120, 100, 120}, kSwallow2, {88, 91, 85, 86}, {91, 92, 84, 85}}, 0},
        {"white second candle",
         {kBlackRange20, {90, 99.5, 89.5, 99}, {88, 99.5, 85, 86}, {99.5, 100, 84, 85}}, 0},
    }};

// Lookback 14: candles at bars 10..14. Candles 1 to 3 of range 10 keep the
// very short average at candle 4 at 1.
constexpr Bar kLadder1{110, 110, 100, 100};
// Black marubozu one step of 5 below kLadder1, range 10.
constexpr Bar kLadder2{105, 105, 95, 95};
// Black marubozu another 5 lower, so the first three opens and closes fall in equal steps of 5.
constexpr Bar kLadder3{100, 100, 90, 90};
// Black body of 2 from 90 to 88, upper shadow 1.5 over the very short average 1, lower shadow 0.5.
constexpr Bar kLadder4{90, 91.5, 87.5, 88};
// White from 91 to 93: it opens above the fourth open of 90 and closes above the fourth high of
// 91.5. A close of exactly 91.5 scores 0.
constexpr Bar kLadder5{91, 93.5, 90.5, 93};

// First case: three falling black marubozu of range 10, kLadder4 with its upper shadow of 1.5, and
// kLadder5 closing above that candle's high. The very short average at candle 4 comes from seven
// background bars and three candles, all of range 10, which gives 1. The reflected candles score
// 0.
const Table kLadderBottom{
    "ladderbottom", &trelvan::cdl_ladderbottom, 14, 0,
    {
        {"four black candles and a white one above the fourth high",
         {kLadder1, kLadder2, kLadder3, kLadder4, kLadder5}, 100},
        {"fifth close equal to the fourth high",
         {kLadder1, kLadder2, kLadder3, kLadder4, {91, 92, 90.5, 91.5}}, 0},
        {"fourth upper shadow equal to the very short average",
         {kLadder1, kLadder2, kLadder3, {90, 91, 87.5, 88}, kLadder5}, 0},
        {"fifth open equal to the fourth open",
         {kLadder1, kLadder2, kLadder3, kLadder4, {90, 93.5, 89.5, 93}}, 0},
        {"second and third closes equal",
         {kLadder1, kLadder2, {100, 100, 90, 95}, kLadder4, kLadder5}, 0},
        {"first three opens rising, closes falling",
         {{104, 104, 94, 100}, {106, 106, 96, 98}, {108, 108, 96, 96}, kLadder4, kLadder5}, 100},
        {"white fourth candle", {kLadder1, kLadder2, kLadder3, {88, 91.5, 87.5, 90}, kLadder5}, 0},
        // Candle 3 of range 20: very short 1.1 at candle 4 (1.0 at candle 3).
        {"fourth upper shadow under the very short average of the bars before candle 4",
         {kLadder1, kLadder2, {100, 105, 85, 90}, {90, 91.0625, 87.5, 88}, kLadder5}, 0},
        {"equal first and second closes",
         {kLadder1, {105, 105, 95, 100}, kLadder3, kLadder4, kLadder5}, 0},
        {"white first candle", {{100, 110, 100, 110}, kLadder2, kLadder3, kLadder4, kLadder5}, 0},
        {"white second candle", {kLadder1, {90, 100, 89.5, 98}, kLadder3, kLadder4, kLadder5}, 0},
        {"white third candle", {kLadder1, kLadder2, {85, 95, 85, 89}, kLadder4, kLadder5}, 0},
    }};

// Rising three methods: short averages 4.6, 4.4, 4.2 at candles 2..4, long
// average 4 at candle 5.
constexpr Bar kRise1{100, 111, 99, 110};
// Black from 108 to 106, body 2, range 3, with high and low inside kRise1's 99..111. The short
// average at candle 2 is (36 + 10) / 10 = 4.6.
constexpr Bar kRise2{108, 108.5, 105.5, 106};
// One step of 2 lower, still inside the first range. The short average at candle 3 is (32 + 10 +
// 2) / 10 = 4.4.
constexpr Bar kRise3{106, 106.5, 103.5, 104};
// Another step lower. The short average at candle 4 is (28 + 10 + 2 + 2) / 10 = 4.2.
constexpr Bar kRise4{104, 104.5, 101.5, 102};
// White from 103 to 112: it opens above the fourth close of 102 and closes above the first close
// of 110. Its body of 9 is over the long average (24 + 10 + 6) / 10 = 4 at candle 5.
constexpr Bar kRise5{103, 112.5, 102.5, 112};
// Falling three methods.
constexpr Bar kFall1{110, 111, 99, 100};
// White from 102 to 104, body 2, range 3, inside kFall1's 99..111: the rising candles mirror the
// falling bodies of the rising form.
constexpr Bar kFall2{102, 104.5, 101.5, 104};
// One step of 2 higher.
constexpr Bar kFall3{104, 106.5, 103.5, 106};
// Another step higher, closing at 108.
constexpr Bar kFall4{106, 108.5, 105.5, 108};
// Black from 107 to 98: it opens under the fourth close of 108 and closes under the first close of
// 100. Its body of 9 is over the long average 4.
constexpr Bar kFall5{107, 107.5, 97.5, 98};
// First body 9: short average at candle 2 is 4.5.
constexpr Bar kRise1Body9{100, 111, 99, 109};

// The two first cases are the rising and falling forms, with bodies 10, 2, 2, 2, 9 against short
// averages of 4.6, 4.4 and 4.2 and a long average of 4. Equal closes, an open at the fourth close,
// a close at the first close, or a middle high or low reaching the first candle's high or low each
// give 0. Reflected, the rising case takes the falling form, so mirror is -100.
const Table kRiseFall3Methods{
    "risefall3methods", &trelvan::cdl_risefall3methods, 14, -100,
    {
        {"rising three methods", {kRise1, kRise2, kRise3, kRise4, kRise5}, 100},
        {"falling three methods", {kFall1, kFall2, kFall3, kFall4, kFall5}, -100},
        {"a middle high equal to the first high",
         {kRise1, kRise2, {106, 111, 103.5, 104}, kRise4, kRise5}, 0},
        {"a middle low equal to the first low",
         {kRise1, kRise2, kRise3, {104, 104.5, 99, 102}, kRise5}, 0},
        {"fifth close equal to the first close",
         {kRise1, kRise2, kRise3, kRise4, {103, 112.5, 102.5, 110}}, 0},
        {"fifth open equal to the fourth close",
         {kRise1, kRise2, kRise3, kRise4, {102, 112.5, 101.5, 112}}, 0},
        {"fifth body equal to the long average at candle 5",
         {kRise1, kRise2, kRise3, kRise4, {107, 111.5, 106.5, 111}}, 0},
        {"fifth body above the long average at candle 5",
         {kRise1, kRise2, kRise3, kRise4, {106.75, 111.5, 106.5, 111}}, 100},
        {"second body equal to the short average at candle 2",
         {kRise1Body9, {108.5, 109, 103.5, 104}, {103.5, 104, 101.5, 102}, {102, 102.5, 100.5, 101},
          {102, 112.5, 101.5, 112}},
         0},
        {"second body under the short average at candle 2",
         {kRise1Body9, {108.25, 109, 103.5, 104}, {103.5, 104, 101.5, 102},
          {102, 102.5, 100.5, 101}, {102, 112.5, 101.5, 112}},
         100},
        {"first body under the long average of the bars before candle 1",
         {{100, 106, 99, 105}, {104.5, 105, 103.5, 104}, {104, 104.5, 102.5, 103},
          {103, 103.5, 101.5, 102}, {103, 107.5, 102.5, 107}},
         0, 0, kOldBig},
        {"first body equal to the long average",
         {{100, 105, 99, 104}, {103.5, 104, 102.5, 103}, {103, 103.5, 101.5, 102},
          {102, 102.5, 100.5, 101}, {102, 106.5, 101.5, 106}},
         0},
        // Short 4.4 at candle 3 (4.6 at candle 2, 4.44375 at candle 4).
        {"third body between the short averages of candles 3 and 4",
         {kRise1, kRise2, {106, 106.5, 101, 101.5625}, {101.5, 102, 100, 100.5},
          {101, 112.5, 100.5, 112}},
         0},
        // Short 4.2 at candle 4 (4.4 at candle 3, 4.221875 at candle 5).
        {"fourth body between the short averages of candles 4 and 5",
         {kRise1, kRise2, kRise3, {104, 104.5, 99.5, 99.78125}, {101, 112.5, 100.5, 112}}, 0},
        // Long 4 at candle 5 (4.2 at candle 4).
        {"fifth body just above the long average of the bars before candle 5",
         {kRise1, kRise2, kRise3, kRise4, {106.875, 111.5, 106.5, 111}}, 100},
        // Bodies 10 and 3: short 4.5 at candle 3.
        {"third body equal to the short average",
         {kRise1, {109, 109.5, 105.5, 106}, {106, 106.5, 101, 101.5}, {101.5, 102, 100, 100.5},
          {101, 112.5, 100.5, 112}},
         0},
        // Bodies 10, 3, 4: short 4.5 at candle 4.
        {"fourth body equal to the short average",
         {{100, 111, 90, 110}, {109, 109.5, 105.5, 106}, {106, 106.5, 101.5, 102},
          {102, 102.5, 97, 97.5}, {98, 112.5, 97.5, 112}},
         0},
        {"equal first and second closes",
         {kRise1, {110.5, 110.75, 109.75, 110}, {108, 108.5, 105.5, 106}, kRise4, kRise5}, 0},
        {"equal second and third closes",
         {kRise1, kRise2, {106.5, 107, 105.5, 106}, kRise4, kRise5}, 0},
        {"equal third and fourth closes",
         {kRise1, kRise2, kRise3, {104.5, 105, 103.5, 104}, {104.5, 112.5, 104, 112}}, 0},
        {"falling: equal first and second closes",
         {kFall1, {99.5, 100.25, 99.25, 100}, kFall3, kFall4, kFall5}, 0},
        {"falling: equal second and third closes",
         {kFall1, kFall2, {103.5, 104.5, 103, 104}, kFall4, kFall5}, 0},
        {"falling: equal third and fourth closes",
         {kFall1, kFall2, kFall3, {105.5, 106.5, 105, 106}, {105.5, 106, 97.5, 98}}, 0},
        {"falling: fifth open equal to the fourth close",
         {kFall1, kFall2, kFall3, kFall4, {108, 108.5, 97.5, 98}}, 0},
        {"falling: fifth close equal to the first close",
         {kFall1, kFall2, kFall3, kFall4, {107, 107.5, 99.5, 100}}, 0},
        {"second high equal to the first high",
         {kRise1, {108, 111, 105.5, 106}, kRise3, kRise4, kRise5}, 0},
        {"rising: white second candle",
         {kRise1, {105, 108.5, 104.5, 107}, kRise3, kRise4, kRise5}, 0},
        {"rising: white third candle",
         {kRise1, kRise2, {103, 106.5, 102.5, 104.5}, kRise4, kRise5}, 0},
        {"rising: white fourth candle",
         {kRise1, kRise2, kRise3, {101, 104.5, 100.5, 102.5}, kRise5}, 0},
        {"falling: black second candle",
         {kFall1, {104.5, 105, 101.5, 102}, kFall3, kFall4, kFall5}, 0},
        {"falling: black third candle",
         {kFall1, kFall2, {107, 107.5, 103.5, 105}, kFall4, kFall5}, 0},
        {"falling: black fourth candle",
         {kFall1, kFall2, kFall3, {109.5, 110, 106.5, 107.5}, kFall5}, 0},
    }};

// The last group; kConcealBabySwallow is the only table with four candles.
TEST(CandlePatternTables, FourAndFiveCandles) {
    for (const Table* t : {&kConcealBabySwallow, &kLadderBottom, &kRiseFall3Methods})
        check_table(*t);
}

// clang-format on

// ----------------------------------------------------------------------------
// Contract shared by all thirty kernels.

const Table* const kAllTables[] = {
    &kRickshawMan,        &kSpinningTop,      &kDragonflyDoji,    &kGravestoneDoji,
    &kLongLeggedDoji,     &kClosingMarubozu,  &kShootingStar,     &kInvertedHammer,
    &kHomingPigeon,       &kCounterattack,    &kDarkCloudCover,   &kKickingByLength,
    &kSeparatingLines,    &kMorningStar,      &kMorningDojiStar,  &kEveningDojiStar,
    &kAbandonedBaby,      &kUpsideGap2Crows,  &kGapSideSideWhite, &kXSideGap3Methods,
    &kThreeWhiteSoldiers, &kAdvanceBlock,     &kStalledPattern,   &kIdentical3Crows,
    &kThreeStarsInSouth,  &kUnique3River,     &kStickSandwich,    &kConcealBabySwallow,
    &kLadderBottom,       &kRiseFall3Methods,
};

// Each kernel checks the four lengths before reading any price, so constant prices of 100 are
// enough here.
TEST(CandlePatternTables, LengthMismatchAndEmptyInput) {
    // The list below is typed by hand. This count only fails when its length and the number here
    // disagree; a table added without adding it to both goes unchecked by the contract tests.
    ASSERT_EQ(std::size(kAllTables), 30u);
    // Prices are constant at 100 because only the lengths matter to these checks.
    const std::vector<double> twenty(20, 100.0), nineteen(19, 100.0), eighteen(18, 100.0), none;
    for (const Table* t : kAllTables) {
        SCOPED_TRACE(t->name);
        // High shorter: error even for kernels that never read high.
        CdlResult r = t->kernel(twenty, nineteen, twenty, twenty);
        // A mismatch must come back as an error result, never as values.
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), trelvan::TaError::length_mismatch(20, 19));
        // The shortest of high, low and close is reported.
        r = t->kernel(twenty, twenty, nineteen, eighteen);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), trelvan::TaError::length_mismatch(20, 18));
        // Longer ones too.
        r = t->kernel(nineteen, nineteen, nineteen, twenty);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), trelvan::TaError::length_mismatch(19, 19));
        // Four empty columns have matching lengths. The result is success with no values, and no
        // warm-up to fill.
        r = t->kernel(none, none, none, none);
        ASSERT_TRUE(r.ok());
        EXPECT_TRUE(r->empty());
    }
}

// Each table's first case is run twice in a row, so the second occurrence has the first copy's
// bars in front of it instead of nothing.
TEST(CandlePatternTables, PatternFoundAgainLaterKeepsItsValue) {
    // The found pattern of each table repeated after a second copy of the
    // whole series: the running totals carry on across both copies.
    for (const Table* t : kAllTables) {
        SCOPED_TRACE(t->name);
        // The first case is a found pattern (check_table asserts it), so both positions expect a
        // nonzero value.
        const Case& k = t->cases.front();
        // lookback + 1 bars with the pattern at the end.
        Series once = build(*t, k);
        // Starts as a copy, and the loop after it appends the same bars again.
        Series twice = once;
        for (std::size_t j = 0; j < once.size(); ++j)
            twice.add({once.o[j], once.h[j], once.l[j], once.c[j]});
        // 2 × (lookback + 1) bars. With lookback 12 that is 26 bars, with the patterns ending at
        // 12 and 25.
        const std::vector<std::int32_t> out = run(*t, twice);
        ASSERT_EQ(out.size(), 2 * once.size());
        // The first occurrence is the first scored bar, exactly as in check_table.
        EXPECT_EQ(out[t->lookback], k.expected);
        // The second occurrence's windows hold the first copy's candles where the first run had
        // nothing. The prefix check in check_table already shows that bars before the background
        // do not change the value, and this checks it with the pattern's own bars in front.
        EXPECT_EQ(out.back(), k.expected);
    }
}

// Prices here are background except at fixed positions: a NaN open at bars 3, 10, ... 59, a NaN
// close at 5, 16, 27, 38, 49, an infinite high at 8, 21, 34, 47, a negative infinite low at 9, 26,
// 43, and bar 30 all NaN. Bar 38 has both open and close NaN.
TEST(CandlePatternTables, NonFinitePricesStillGivePatternValues) {
    // What a NaN or infinite price yields is not fixed, but every bar still
    // gets exactly one of the pattern values.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Used for high only; the low at its positions is set to -inf.
    const double inf = std::numeric_limits<double>::infinity();
    // 60 bars, long enough for every table's lookback, the longest of which is 14.
    Series s;
    for (int j = 0; j < 60; ++j) {
        // Each bar starts as background, so between the marked positions the kernels see ordinary
        // bars.
        Bar b = kBackground;
        if (j % 7 == 3) b.o = nan;
        if (j % 11 == 5) b.c = nan;
        if (j % 13 == 8) b.h = inf;
        if (j % 17 == 9) b.l = -inf;
        // Overwrites whatever the modulus tests set; bar 30 matches none of them anyway.
        if (j == 30) b = Bar{nan, nan, nan, nan};
        s.add(b);
    }
    // run also expects success, so non-finite prices must not turn into an error result.
    for (const Table* t : kAllTables) {
        SCOPED_TRACE(t->name);
        // Only the three values of these tables are allowed; a kernel giving ±200 here would fail.
        for (std::int32_t v : run(*t, s)) EXPECT_TRUE(v == 0 || v == 100 || v == -100) << v;
    }
}

}  // namespace
