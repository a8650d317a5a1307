// The 61 candlestick-pattern plug-ins through their exported entries: the
// list and its warm-up table, the warm-up itself (also across null and NaN
// rows and split calls), the doji cases, and the failure table.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/indicators/fractals.hpp"
#include "plugins/src/generated/candlestick_plugins.hpp"
#include "plugins/src/lib/frame.hpp"
#include "plugins/tests/arrow_fixture.hpp"
#include "ta_kernels/src/pattern/mod.hpp"

using fixture::ColumnExport;
using fixture::Row;
using fixture::kNaN;

namespace {
using fixture::Entry;
using FieldEntry = void (*)(const fixture::ArrowSchema*, std::size_t, fixture::ArrowSchema*);
}  // namespace

extern "C" {
const char* _polars_plugin_get_last_error_message();
std::uint32_t _polars_plugin_get_version();
#define TRELVAN_CDL(name)                                                                                   \
    void _polars_plugin_cdl_##name(ColumnExport*, std::size_t, const std::uint8_t*, std::size_t, ColumnExport*); \
    void _polars_plugin_field_cdl_##name(const fixture::ArrowSchema*, std::size_t, fixture::ArrowSchema*);
#include "ta_kernels/src/pattern/patterns.def"
TRELVAN_CDL(doji)
#undef TRELVAN_CDL
}

namespace {

using trelvan::CandleStream;
using trelvan::CdlDoji;
constexpr double kInf = std::numeric_limits<double>::infinity();

// The warm-up of every plug-in: its first W bars are always 0.0.
const std::map<std::string_view, std::size_t> kWarmUp = [] {
    const std::pair<std::size_t, std::vector<std::string_view>> rows[] = {
        {1, {"cdl_engulfing"}},
        {2, {"cdl_3outside", "cdl_xsidegap3methods"}},
        {5, {"cdl_hikkake"}},
        {6, {"cdl_matchinglow"}},
        {7, {"cdl_gapsidesidewhite", "cdl_sticksandwich", "cdl_tasukigap"}},
        {8, {"cdl_3linestrike"}},
        {10, {"cdl_belthold", "cdl_closingmarubozu", "cdl_doji", "cdl_dragonflydoji", "cdl_gravestonedoji",
              "cdl_highwave", "cdl_hikkakemod", "cdl_longleggeddoji", "cdl_longline", "cdl_marubozu",
              "cdl_rickshawman", "cdl_shortline", "cdl_spinningtop", "cdl_takuri"}},
        {11, {"cdl_counterattack", "cdl_darkcloudcover", "cdl_dojistar", "cdl_hammer", "cdl_hangingman",
              "cdl_harami", "cdl_haramicross", "cdl_homingpigeon", "cdl_inneck", "cdl_invertedhammer",
              "cdl_kicking", "cdl_kickingbylength", "cdl_onneck", "cdl_piercing", "cdl_separatinglines",
              "cdl_shootingstar", "cdl_thrusting"}},
        {12, {"cdl_2crows", "cdl_3inside", "cdl_3starsinsouth", "cdl_3whitesoldiers", "cdl_abandonedbaby",
              "cdl_advanceblock", "cdl_eveningdojistar", "cdl_eveningstar", "cdl_identical3crows",
              "cdl_morningdojistar", "cdl_morningstar", "cdl_stalledpattern", "cdl_tristar", "cdl_unique3river",
              "cdl_upsidegap2crows"}},
        {13, {"cdl_3blackcrows", "cdl_concealbabyswall"}},
        {14, {"cdl_breakaway", "cdl_ladderbottom", "cdl_mathold", "cdl_risefall3methods"}},
    };
    std::map<std::string_view, std::size_t> m;
    for (const auto& [w, names] : rows) {
        for (std::string_view n : names) m[n] = w;
    }
    return m;
}();

struct Bars {
    std::vector<double> o, h, l, c;
    std::size_t size() const { return o.size(); }
    void push(double open, double high, double low, double close) {
        o.push_back(open);
        h.push_back(high);
        l.push_back(low);
        c.push_back(close);
    }
    Bars slice(std::size_t from, std::size_t to) const {
        Bars b;
        for (std::size_t i = from; i < to; ++i) b.push(o[i], h[i], l[i], c[i]);
        return b;
    }
};

using Kernel = trelvan::CdlResult (*)(std::span<const double>, std::span<const double>, std::span<const double>,
                                      std::span<const double>);
using StreamStep = double (CandleStream::*)(double, double, double, double);

// One plug-in: its entries, and the state it is specified by (a fresh stream
// stepped with `step`, or a fresh CdlDoji when `step` is null).
struct Plugin {
    std::string_view name;
    Entry compute;
    FieldEntry field;
    StreamStep step;
    Kernel kernel;

    // The plug-in's state stepped directly over `bars`.
    std::vector<double> reference(const Bars& bars) const {
        std::vector<double> out;
        CandleStream stream;
        CdlDoji doji;
        for (std::size_t i = 0; i < bars.size(); ++i) {
            out.push_back(step != nullptr ? (stream.*step)(bars.o[i], bars.h[i], bars.l[i], bars.c[i])
                                          : doji.next(bars.o[i], bars.h[i], bars.l[i], bars.c[i]));
        }
        return out;
    }
};

const std::vector<Plugin> kPlugins = {
#define TRELVAN_CDL(name)                                                                                      \
    Plugin{"cdl_" #name, _polars_plugin_cdl_##name, _polars_plugin_field_cdl_##name, &CandleStream::next_cdl_##name, \
           &trelvan::cdl_##name},
#include "ta_kernels/src/pattern/patterns.def"
#undef TRELVAN_CDL
    Plugin{"cdl_doji", _polars_plugin_cdl_doji, _polars_plugin_field_cdl_doji, nullptr, nullptr},
};

// A sentinel record standing in the slot: a failure must leave it as it is.
int sentinel_releases = 0;
void sentinel_release(ColumnExport* r) {
    ++sentinel_releases;
    r->release = nullptr;
}

struct Outcome {
    bool ok = false;
    std::string error;
    std::size_t chunks = 0;
    fixture::Taken taken;
};

Outcome call(Entry entry, std::vector<ColumnExport> inputs, const std::uint8_t* kw = nullptr, std::size_t kw_len = 0) {
    sentinel_releases = 0;
    ColumnExport slot{};
    slot.release = sentinel_release;
    slot.private_data = &slot;
    entry(inputs.data(), inputs.size(), kw, kw_len, &slot);
    Outcome o;
    if (slot.release == sentinel_release) {
        EXPECT_EQ(slot.private_data, &slot);
        EXPECT_EQ(sentinel_releases, 0);
        o.error = _polars_plugin_get_last_error_message();
        slot.release(&slot);
        return o;
    }
    EXPECT_EQ(sentinel_releases, 1);  // the earlier record, released once
    o.ok = true;
    o.chunks = slot.count;
    o.taken = fixture::take(slot);
    return o;
}

std::vector<Row> rows_of(const std::vector<double>& v) { return std::vector<Row>(v.begin(), v.end()); }

// The four price columns of `bars`, each in its own chunk layout.
std::vector<ColumnExport> price_columns(const Bars& bars, fixture::Counters& c) {
    const std::size_t n = bars.size();
    const std::size_t a = n / 3, b = n / 2;
    return {fixture::f64_column("open", rows_of(bars.o), c),
            fixture::f64_column("high", rows_of(bars.h), c, {a, n - a}, 2),
            fixture::f64_column("low", rows_of(bars.l), c, {b, 0, n - b}),
            fixture::f64_column("close", rows_of(bars.c), c, {n / 5, n - n / 5}, 1)};
}

// Rare shapes of three to five bars, planted now and then (bars as open,
// high, low, close relative to the price p).
void plant(Bars& bars, double p, int shape) {
    const double shapes[4][5][4] = {
        // four black candles, the last engulfing the gapped third
        {{4.0, 4.0, 0.0, 0.0}, {0.0, 0.0, -3.0, -3.0}, {-3.5, -2.5, -4.75, -4.5}, {-2.5, -2.5, -5.0, -5.0}},
        // a long black candle with a long lower shadow, a smaller one, a small marubozu
        {{4.0, 4.0, -5.0, 0.0}, {3.0, 3.0, -5.5, 1.0}, {-1.0, -1.0, -1.25, -1.25}},
        // a long white candle, a small black one gapping up, two small ones lower, a white one above all
        {{0.0, 5.0, 0.0, 5.0}, {6.0, 6.25, 5.5, 5.75}, {5.25, 5.5, 4.5, 4.75}, {5.0, 5.125, 4.25, 4.5},
         {4.75, 7.5, 4.75, 7.5}},
        // a long white candle, three small falling black ones inside it, a long white one
        {{0.0, 5.5, -0.5, 5.0}, {4.5, 4.75, 4.0, 4.25}, {4.0, 4.25, 3.5, 3.75}, {3.5, 3.75, 3.0, 3.25},
         {3.5, 7.0, 3.5, 7.0}},
    };
    const std::size_t lengths[4] = {4, 3, 5, 5};
    for (std::size_t j = 0; j < lengths[shape]; ++j) {
        const double* b = shapes[shape][j];
        bars.push(p + b[0], p + b[1], p + b[2], p + b[3]);
    }
}

// A random series shaped to trigger patterns: long, short and doji bodies,
// flat bars, gaps, shadows from none to long, runs of one colour; prices on
// a grid of 1/8 so that equal prices occur.
Bars shaped_bars(std::mt19937_64& rng, std::size_t n) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    auto grid = [](double x) { return std::round(x * 8.0) / 8.0; };
    Bars bars;
    double prev = 100.0;
    double dir = 1.0;
    while (bars.size() < n) {
        if (const double r = u(rng); r < 0.006 && bars.size() + 5 <= n) {
            plant(bars, grid(prev), static_cast<int>(r / 0.0015));
            prev = bars.c.back();
            continue;
        }
        if (u(rng) < 0.3) dir = -dir;
        double open = prev;
        const double g = u(rng);
        if (g < 0.25) open = prev + (u(rng) < 0.5 ? 1.0 : -1.0) * (0.25 + 2.5 * u(rng));
        else if (g < 0.45) open = prev + (u(rng) - 0.5) * 0.5;
        open = grid(open);
        const double k = u(rng);
        double body;
        if (k < 0.3) body = 2.0 + 3.0 * u(rng);
        else if (k < 0.55) body = 0.125 + 0.5 * u(rng);
        else if (k < 0.7) body = 0.0;
        else body = 0.5 + 1.5 * u(rng);
        const double close = grid(open + dir * body);
        auto shadow = [&] {
            const double s = u(rng);
            if (s < 0.35) return 0.0;
            if (s < 0.7) return grid(0.4 * u(rng));
            return grid(0.5 + 4.0 * u(rng));
        };
        if (k >= 0.55 && k < 0.6) {
            bars.push(open, open, open, open);  // flat bar
        } else {
            bars.push(open, std::fmax(open, close) + shadow(), std::fmin(open, close) - shadow(), close);
        }
        prev = bars.c.back();
    }
    return bars;
}

std::vector<std::string_view> sorted_names(const std::map<std::string_view, std::size_t>& m) {
    std::vector<std::string_view> v;
    for (const auto& [k, w] : m) v.push_back(k);
    return v;
}

TEST(CandlestickPlugins, TheListOf61InByteOrder) {
    const auto& names = trelvan::generated::candlestick_plugin_names;
    ASSERT_EQ(names.size(), 61u);
    EXPECT_EQ(names.front(), "cdl_2crows");
    EXPECT_EQ(names[15], "cdl_doji");
    EXPECT_EQ(names[16], "cdl_dojistar");
    EXPECT_EQ(names.back(), "cdl_xsidegap3methods");
    // The warm-up table names every plug-in once; std::map keeps byte order.
    EXPECT_EQ(sorted_names(kWarmUp), std::vector<std::string_view>(names.begin(), names.end()));
    ASSERT_EQ(kPlugins.size(), 61u);
    for (const Plugin& p : kPlugins) EXPECT_EQ(kWarmUp.count(p.name), 1u) << p.name;
}

// A series of `len` bars on whose last bar the plug-in's fresh state gives a
// value: the bars marked by the pattern's kernel over a long shaped series
// (by the doji state itself for the doji) are tried as the last bar.
std::optional<Bars> scoring_series(const Plugin& p, std::size_t len, const Bars& long_series) {
    std::vector<std::int32_t> marks;
    if (p.kernel != nullptr) {
        const trelvan::CdlResult r = p.kernel(long_series.o, long_series.h, long_series.l, long_series.c);
        if (!r.ok()) return std::nullopt;
        marks = *r;
    } else {
        for (double v : p.reference(long_series)) marks.push_back(v != 0.0);
    }
    for (std::size_t k = len - 1; k < marks.size(); ++k) {
        if (marks[k] == 0) continue;
        Bars b = long_series.slice(k + 1 - len, k + 1);
        if (p.reference(b).back() != 0.0) return b;
    }
    return std::nullopt;
}

const Bars& long_shaped_series() {
    static const Bars bars = [] {
        std::mt19937_64 rng(2024);
        return shaped_bars(rng, 100000);
    }();
    return bars;
}

// Interleaves null and NaN rows among the bars (never in bars' own rows).
struct WithGaps {
    std::vector<std::vector<Row>> columns;
    std::vector<long> bar_of_row;  // -1: a null or NaN row
};

WithGaps with_gaps(const Bars& bars) {
    WithGaps g;
    g.columns.resize(4);
    const std::vector<double>* src[4] = {&bars.o, &bars.h, &bars.l, &bars.c};
    for (std::size_t i = 0; i < bars.size(); ++i) {
        if (i % 3 == 1) {  // a null row, then a NaN row
            for (std::size_t k = 0; k < 4; ++k) g.columns[k].push_back(k == i % 4 ? Row{} : Row{1.0});
            g.bar_of_row.push_back(-1);
            for (std::size_t k = 0; k < 4; ++k) g.columns[k].push_back(k == (i + 1) % 4 ? Row{kNaN} : Row{2.0});
            g.bar_of_row.push_back(-1);
        }
        for (std::size_t k = 0; k < 4; ++k) g.columns[k].push_back((*src[k])[i]);
        g.bar_of_row.push_back(static_cast<long>(i));
    }
    return g;
}

TEST(CandlestickPlugins, WarmUpTableHolds) {
    std::mt19937_64 rng(2025);
    const Bars random_series = shaped_bars(rng, 300);
    fixture::Counters c;
    for (const Plugin& p : kPlugins) {
        SCOPED_TRACE(std::string(p.name));
        const std::size_t w = kWarmUp.at(p.name);
        // A value can come on bar W + 1, also with null and NaN rows among the bars.
        const std::optional<Bars> found = scoring_series(p, w + 1, long_shaped_series());
        if (!found) {
            ADD_FAILURE() << "no series gives a value on bar W + 1";
            continue;
        }
        const std::vector<double> want = p.reference(*found);
        const WithGaps g = with_gaps(*found);
        const std::size_t rows = g.bar_of_row.size();
        Outcome o = call(p.compute, {fixture::f64_column("o", g.columns[0], c, {rows / 2, rows - rows / 2}),
                                     fixture::f64_column("h", g.columns[1], c),
                                     fixture::f64_column("l", g.columns[2], c, {}, 3),
                                     fixture::f64_column("c", g.columns[3], c, {1, rows / 3, rows - 1 - rows / 3})});
        ASSERT_TRUE(o.ok) << o.error;
        ASSERT_EQ(o.taken.rows.size(), g.bar_of_row.size());
        for (std::size_t r = 0; r < g.bar_of_row.size(); ++r) {
            const long bar = g.bar_of_row[r];
            if (bar < 0) continue;
            ASSERT_TRUE(o.taken.rows[r].has_value());
            const double v = *o.taken.rows[r];
            EXPECT_EQ(std::bit_cast<std::uint64_t>(v), std::bit_cast<std::uint64_t>(want[bar])) << "bar " << bar;
            if (static_cast<std::size_t>(bar) < w) {
                EXPECT_EQ(v, 0.0) << "bar " << bar + 1 << " in the warm-up";
            }
        }
        EXPECT_NE(*o.taken.rows.back(), 0.0);
        // The first W bars of a call are 0.0 whatever the series.
        o = call(p.compute, price_columns(random_series, c));
        ASSERT_TRUE(o.ok) << o.error;
        const std::vector<double> all = p.reference(random_series);
        ASSERT_TRUE(fixture::same_rows(o.taken.rows, rows_of(all)));
        for (std::size_t i = 0; i < w; ++i) EXPECT_EQ(*o.taken.rows[i], 0.0);
        // One bar short of W + 1: nothing but zeros.
        const Bars short_series = found->slice(1, found->size());
        o = call(p.compute, price_columns(short_series, c));
        ASSERT_TRUE(o.ok) << o.error;
        for (const Row& r : o.taken.rows) EXPECT_EQ(*r, 0.0);
    }
}

// A series split over two calls: the second call starts its warm-up again,
// where one call over the whole series gives a value.
TEST(CandlestickPlugins, EveryCallStartsTheWarmUpAgain) {
    fixture::Counters c;
    for (const Plugin& p : kPlugins) {
        SCOPED_TRACE(std::string(p.name));
        const std::size_t w = kWarmUp.at(p.name);
        // 40 bars whose last one scores in one call; its last W bars as a
        // second call are all warm-up.
        const std::optional<Bars> series = scoring_series(p, 40, long_shaped_series());
        if (!series) {
            ADD_FAILURE() << "no series scores";
            continue;
        }
        const Outcome one = call(p.compute, price_columns(*series, c));
        const Outcome second = call(p.compute, price_columns(series->slice(40 - w, 40), c));
        ASSERT_TRUE(one.ok && second.ok);
        EXPECT_EQ(*one.taken.rows.back(), p.reference(*series).back());
        EXPECT_NE(*one.taken.rows.back(), 0.0);
        ASSERT_EQ(second.taken.rows.size(), w);
        for (const Row& r : second.taken.rows) EXPECT_EQ(*r, 0.0);
        // Two calls over the same data give the same column.
        const Outcome again = call(p.compute, price_columns(*series, c));
        EXPECT_TRUE(fixture::same_rows(again.taken.rows, one.taken.rows));
    }
}

// The doji plug-in through its entry: values by bar.
std::vector<Row> doji(const std::vector<std::vector<Row>>& cols) {
    fixture::Counters c;
    Outcome o = call(_polars_plugin_cdl_doji,
                     {fixture::f64_column("o", cols[0], c), fixture::f64_column("h", cols[1], c),
                      fixture::f64_column("l", cols[2], c), fixture::f64_column("c", cols[3], c)});
    EXPECT_TRUE(o.ok) << o.error;
    return o.taken.rows;
}

std::vector<Row> doji(const Bars& b) {
    return doji({rows_of(b.o), rows_of(b.h), rows_of(b.l), rows_of(b.c)});
}

// Ten bars of range 25.0 (open = close: body 0).
Bars ten_ranges_of_25() {
    Bars b;
    for (int i = 0; i < 10; ++i) b.push(100.0, 110.0, 85.0, 100.0);
    return b;
}

TEST(CandlestickPlugins, DojiCases) {
    using R = std::vector<Row>;
    // Bars 1 to 10 score 0.0, flat bars included; flat bars score 100.0 from bar 11.
    Bars flat;
    for (int i = 0; i < 13; ++i) flat.push(5.0, 5.0, 5.0, 5.0);
    R flat_want(10, 0.0);
    flat_want.insert(flat_want.end(), 3, 100.0);
    EXPECT_TRUE(fixture::same_rows(doji(flat), flat_want));
    EXPECT_TRUE(fixture::same_rows(doji(flat.slice(0, 10)), R(10, 0.0)));
    // A body of exactly 0.01 x S scores 100.0; one ulp above scores 0.0.
    const std::pair<double, double> bodies[] = {{2.5, 100.0}, {std::nextafter(2.5, 3.0), 0.0}, {0.0, 100.0}, {3.0, 0.0}};
    for (const auto& [body, want] : bodies) {
        Bars b = ten_ranges_of_25();
        b.push(0.0, 200.0, -100.0, body);
        EXPECT_EQ(*doji(b).back(), want) << body;
        Bars black = ten_ranges_of_25();
        black.push(body, 200.0, -100.0, 0.0);
        EXPECT_EQ(*doji(black).back(), want) << -body;
    }
    // Bar 11 is judged on bars 1 to 10, not on its own range; then bar 1
    // leaves the window and bar 11's range enters it.
    Bars b = ten_ranges_of_25();
    b.push(100.0, 102.5, 100.0, 102.5);  // S = 250: 100.0 (with its own range, 227.5: 0.0)
    b.push(100.0, 100.0, 100.0, 102.3);  // S = 227.5: threshold 2.275, 0.0
    b.push(100.0, 100.0, 100.0, 102.0);  // S = 202.5: threshold 2.025, 100.0
    EXPECT_TRUE(fixture::same_rows(doji(b), [] {
        R r(10, 0.0);
        r.insert(r.end(), {100.0, 0.0, 100.0});
        return r;
    }()));
    // Null and NaN rows do not count as bars: bar 11 is still measured on the ten before it.
    {
        std::vector<std::vector<Row>> cols(4);
        auto row = [&](Row o, Row h, Row l, Row c) {
            cols[0].push_back(o);
            cols[1].push_back(h);
            cols[2].push_back(l);
            cols[3].push_back(c);
        };
        for (int i = 0; i < 10; ++i) {
            row(100.0, 110.0, 85.0, 100.0);
            if (i % 4 == 2) {
                row(std::nullopt, kNaN, 1.0, 1.0);  // null beats NaN
                row(1.0, 1.0, -kNaN, 1.0);
            }
        }
        row(0.0, 200.0, -100.0, 2.5);
        const R got = doji(cols);
        ASSERT_EQ(got.size(), 15u);
        EXPECT_EQ(*got.back(), 100.0);
        EXPECT_FALSE(got[3].has_value());
        EXPECT_EQ(std::bit_cast<std::uint64_t>(*got[4]), 0x7FF8000000000000u);
        for (std::size_t i = 0; i < 14; ++i) {
            if (i != 3 && i != 4 && i != 9 && i != 10) {
                EXPECT_EQ(*got[i], 0.0) << i;
            }
        }
    }
    // Negative ranges: S < 0, every bar 0.0 (a zero body too).
    Bars neg;
    for (int i = 0; i < 12; ++i) neg.push(10.0, 9.0, 11.0, 10.0);
    EXPECT_TRUE(fixture::same_rows(doji(neg), R(12, 0.0)));
    // +inf ranges: inside the window S = +inf (finite bodies 100.0, an
    // infinite body 0.0); once it leaves the window S is NaN for good.
    Bars inf = ten_ranges_of_25();
    inf.h[3] = kInf;
    inf.push(100.0, 101.0, 99.0, 160.0);   // bar 11: huge finite body -> 100
    inf.push(0.0, kInf, 0.0, kInf);        // bar 12: infinite body -> 0
    inf.push(100.0, 101.0, 99.0, 100.0);   // bar 13
    inf.push(100.0, 101.0, 99.0, 100.0);   // bar 14, then bar 4 leaves: NaN sum
    for (int i = 0; i < 12; ++i) inf.push(5.0, 5.0, 5.0, 5.0);
    R want(10, 0.0);
    want.insert(want.end(), {100.0, 0.0, 100.0, 100.0});
    want.insert(want.end(), 12, 0.0);
    EXPECT_TRUE(fixture::same_rows(doji(inf), want));
    // -inf low: a +inf range alike.
    Bars lowinf = ten_ranges_of_25();
    lowinf.l[0] = -kInf;
    lowinf.push(100.0, 101.0, 99.0, 150.0);
    EXPECT_EQ(*doji(lowinf).back(), 100.0);
    // Ranges of opposite infinite signs meet: NaN sum, 0.0 (a zero body too).
    Bars opposite = ten_ranges_of_25();
    opposite.h[2] = kInf;
    opposite.h[5] = -kInf;
    opposite.push(100.0, 100.0, 100.0, 100.0);
    EXPECT_EQ(*doji(opposite).back(), 0.0);
    // A range that is itself undefined (high and low the same infinity).
    Bars undefined = ten_ranges_of_25();
    undefined.h[9] = kInf;
    undefined.l[9] = kInf;
    undefined.push(100.0, 100.0, 100.0, 100.0);
    EXPECT_EQ(*doji(undefined).back(), 0.0);
    // A body from open and close at the same infinity is NaN: 100.0 while S
    // is not NaN (finite or +inf), 0.0 once it is.
    for (const double x : {kInf, -kInf}) {
        Bars body = ten_ranges_of_25();
        body.push(x, kInf, 0.0, x);
        body.push(x, 1.0, 0.0, x);
        const R got = doji(body);
        EXPECT_EQ(*got[10], 100.0) << x;
        EXPECT_EQ(*got[11], 100.0) << x;  // S = +inf
        Bars nan_sum = opposite;
        nan_sum.push(x, 1.0, 0.0, x);
        EXPECT_EQ(*doji(nan_sum).back(), 0.0) << x;
    }
}

const std::string kType = "invalid series dtype: expected `Float64`, got `";

TEST(CandlestickPlugins, FailureTable) {
    (void)_polars_plugin_get_version();  // failure reports only with POLARS_VERBOSE=1
    for (const Plugin& p : kPlugins) {
        SCOPED_TRACE(std::string(p.name));
        fixture::Counters c;
        int records = 0;
        // Zero to three Float64 inputs: "PANIC"; every record released.
        for (std::size_t n = 0; n < 4; ++n) {
            std::vector<ColumnExport> in;
            for (std::size_t k = 0; k < n; ++k) in.push_back(fixture::f64_column("x", {1.0}, c));
            EXPECT_EQ(call(p.compute, std::move(in)).error, "PANIC");
            records += static_cast<int>(n);
        }
        // An Int64 input 0: the type text naming it, even with nothing after it.
        EXPECT_EQ(call(p.compute, {fixture::other_column("ints", "l", 2, c)}).error,
                  kType + "i64` for series with name `ints`");
        // Float64 then Float32: the type text for input 1, not "PANIC".
        EXPECT_EQ(call(p.compute, {fixture::f64_column("o", {1.0}, c), fixture::other_column("hi", "f", 1, c)}).error,
                  kType + "f32` for series with name `hi`");
        // Position 3 checked last; inputs past it are never checked.
        EXPECT_EQ(call(p.compute, {fixture::f64_column("o", {1.0}, c), fixture::f64_column("h", {1.0}, c),
                                   fixture::f64_column("l", {1.0}, c), fixture::other_column("close", "u", 1, c),
                                   fixture::other_column("more", "l", 1, c)})
                      .error,
                  kType + "str` for series with name `close`");
        records += 1 + 2 + 5;
        // A fifth String column, and any keyword bytes, change nothing.
        const Bars b = [] {
            Bars x;
            for (int i = 0; i < 20; ++i) x.push(10.0 + i, 12.0 + i, 9.0 + i, (i % 2 ? 11.0 : 9.5) + i);
            return x;
        }();
        const std::uint8_t junk[] = {0xde, 0xad};
        const Outcome four = call(p.compute, price_columns(b, c), junk, sizeof junk);
        std::vector<ColumnExport> five = price_columns(b, c);
        five.push_back(fixture::other_column("text", "u", 3, c));
        const Outcome with_fifth = call(p.compute, std::move(five), nullptr, 12345);
        records += 9;
        ASSERT_TRUE(four.ok && with_fifth.ok);
        EXPECT_TRUE(fixture::same_rows(four.taken.rows, with_fifth.taken.rows));
        EXPECT_TRUE(fixture::same_rows(four.taken.rows, rows_of(p.reference(b))));
        EXPECT_EQ(four.taken.name, "");
        EXPECT_EQ(four.taken.format, "g");
        EXPECT_EQ(four.chunks, 1u);
        // No rows: one empty chunk named "", no bitmap.
        const Outcome empty = call(p.compute, price_columns(Bars{}, c));
        records += 4;
        ASSERT_TRUE(empty.ok);
        EXPECT_EQ(empty.chunks, 1u);
        EXPECT_EQ(empty.taken.name, "");
        EXPECT_TRUE(empty.taken.rows.empty());
        EXPECT_FALSE(empty.taken.has_bitmap);
        EXPECT_EQ(c.records, records);
    }
}

TEST(CandlestickPlugins, UnequalLengthsAndRowRule) {
    fixture::Counters c;
    std::mt19937_64 rng(5);
    const Bars b = shaped_bars(rng, 80);
    for (const Plugin& p : kPlugins) {
        SCOPED_TRACE(std::string(p.name));
        // Inputs of 80, 77, 79 and 78 rows: 77 rows, the bars beyond never seen.
        std::vector<Row> o = rows_of(b.o), h = rows_of(b.h), l = rows_of(b.l), cl = rows_of(b.c);
        h.resize(77);
        l.resize(79);
        cl.resize(78);
        h[30] = std::nullopt;  // null high: null, +0.0 in its slot
        l[31] = -kNaN;         // NaN low: the quiet NaN
        o[32] = std::nullopt;
        cl[32] = kNaN;         // null and NaN: null
        cl[33] = kInf;         // an infinity reaches the step
        Outcome got = call(p.compute, {fixture::f64_column("o", o, c, {40, 40}), fixture::f64_column("h", h, c),
                                       fixture::f64_column("l", l, c, {10, 69}, 4), fixture::f64_column("c", cl, c)});
        ASSERT_TRUE(got.ok);
        Bars complete;
        std::vector<Row> want;
        std::vector<std::size_t> at;
        for (std::size_t i = 0; i < 77; ++i) {
            if (i == 30 || i == 32) {
                want.push_back(std::nullopt);
            } else if (i == 31) {
                want.push_back(kNaN);
            } else {
                at.push_back(want.size());
                want.push_back(0.0);
                complete.push(*o[i], *h[i], *l[i], *cl[i]);
            }
        }
        const std::vector<double> ref = p.reference(complete);
        for (std::size_t j = 0; j < at.size(); ++j) want[at[j]] = ref[j];
        EXPECT_TRUE(fixture::same_rows(got.taken.rows, want));
        EXPECT_EQ(got.taken.null_count, 2);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(*got.taken.rows[31]), 0x7FF8000000000000u);
    }
}

// A type-check text that holds a NUL byte (from the column's name) cannot
// be stored: "PANIC" in its place. A name read through the C data interface
// ends at its first NUL, so the column is built here directly and the
// compute body's check recorded as the frame records it.
TEST(CandlestickPlugins, TypeTextWithNulIsPanic) {
    trelvan::Inputs in;
    trelvan::Column col;
    col.field.name = std::string("op\0en", 5);
    col.field.kind = trelvan::InputKind::Other;
    col.field.type_name = "i64";
    in.columns.push_back(std::move(col));
    const auto body = trelvan::mapped_row_plugin<4>(
        [](const trelvan::NoKwargs&, const trelvan::ColumnRefs<4>&) { return CandleStream(); },
        [](const auto& cols, auto& s) { return trelvan::generated::cdl_hammer_rows(cols, s); });
    bool recorded = false;
    try {
        (void)body(trelvan::NoKwargs{}, in);
    } catch (const trelvan::PolarsError& e) {
        trelvan::frame_detail::on_recorded("cdl_hammer", e);
        recorded = true;
    }
    ASSERT_TRUE(recorded);
    EXPECT_STREQ(_polars_plugin_get_last_error_message(), "PANIC");
}

TEST(CandlestickPlugins, OutputFieldIsInputZeroAsFloat64) {
    fixture::Counters c;
    fixture::ArrowSchema* in[2] = {fixture::make_schema("open", "l", c), fixture::make_schema("s", "u", c)};
    const fixture::ArrowSchema fields[2] = {*in[0], *in[1]};
    for (const Plugin& p : kPlugins) {
        fixture::ArrowSchema slot{};
        p.field(fields, 2, &slot);
        ASSERT_NE(slot.release, nullptr) << p.name;
        EXPECT_STREQ(slot.name, "open");
        EXPECT_STREQ(slot.format, "g");
        EXPECT_EQ(slot.flags, 2);
        slot.release(&slot);
        // No input field: "PANIC" and the slot untouched.
        fixture::ArrowSchema kept{};
        kept.name = "kept";
        p.field(fields, 0, &kept);
        EXPECT_STREQ(_polars_plugin_get_last_error_message(), "PANIC");
        EXPECT_STREQ(kept.name, "kept");
    }
    for (fixture::ArrowSchema* s : in) {
        s->release(s);
        delete s;
    }
    EXPECT_EQ(c.schemas, 2);
}

}  // namespace
