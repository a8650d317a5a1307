// The overlap, price-transform, volume, volatility and statistics plug-ins
// through their exported entries: a column in chunks with null and NaN rows
// and an extra input; windows that cannot be addressed; kama with period 0.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "plugins/tests/arrow_fixture.hpp"

using fixture::ColumnExport;
using fixture::Row;
using fixture::kNaN;

// Each row gives the entry name, its number of float inputs, its keyword bytes and whether it is
// ring-backed. The same list declares the C entries and builds kPlugins, so the two stay in step.
#define TRELVAN_OVERLAP_STATISTICS_ENTRIES(X)                                                               \
    X(trima, 1, kPeriod, true) X(midpoint, 1, kPeriod, true) X(midprice, 2, kPeriod, true)                  \
    X(kama, 1, kPeriod, false) X(t3, 1, kT3, false) X(dema, 1, kPeriod, false)                              \
    X(avgprice, 4, kNone, false) X(medprice, 2, kNone, false) X(typprice, 3, kNone, false)                  \
    X(wclprice, 3, kNone, false) X(ad, 4, kNone, false) X(adosc, 4, kAdosc, false)                          \
    X(trange, 3, kNone, false) X(atr, 3, kPeriod, false) X(natr, 3, kPeriod, false)                         \
    X(stddev, 1, kDev, true) X(var, 1, kDev, true) X(linearreg, 1, kPeriod, true)                           \
    X(linearreg_slope, 1, kPeriod, true) X(linearreg_intercept, 1, kPeriod, true)                          \
    X(linearreg_angle, 1, kPeriod, true) X(tsf, 1, kPeriod, true) X(correl, 2, kPeriod, true)              \
    X(beta, 2, kPeriod, true)

extern "C" {
const char* _polars_plugin_get_last_error_message();
// Only NAME is used here. The other three arguments exist so that this macro fits the list's
// four-argument rows.
#define TRELVAN_DECLARE(NAME, K, KW, RING) \
    void _polars_plugin_##NAME(ColumnExport*, std::size_t, const std::uint8_t*, std::size_t, ColumnExport*);
TRELVAN_OVERLAP_STATISTICS_ENTRIES(TRELVAN_DECLARE)
#undef TRELVAN_DECLARE
}

namespace {

using Bytes = std::vector<std::uint8_t>;
using fixture::Entry;

// Pickled as Python writes them (protocol 5): {"timeperiod": 2};
// {"timeperiod": 2, "vfactor": 0.7}; {"fastperiod": 2, "slowperiod": 3};
// {"timeperiod": 2, "nbdev": 2.0}; and with timeperiod 2^63 - 1.
const Bytes kNone{};
// kPeriod, kT3, kAdosc and kDev are the dicts named above. kHugePeriod and kHugeDev carry
// timeperiod 2^63 - 1 for the window test.
const Bytes kPeriod{128, 5, 149, 19, 0, 0, 0, 0, 0, 0, 0, 125, 148, 140, 10, 116, 105, 109, 101, 112, 101, 114, 105,
                    111, 100, 148, 75, 2, 115, 46};
const Bytes kT3{128, 5,   149, 39,  0,   0,   0,   0,   0,   0,   0,   125, 148, 40,  140, 10, 116,
                105, 109, 101, 112, 101, 114, 105, 111, 100, 148, 75,  2,   140, 7,   118, 102, 97,
                99,  116, 111, 114, 148, 71,  63,  230, 102, 102, 102, 102, 102, 102, 117, 46};
const Bytes kAdosc{128, 5,   149, 35,  0,   0,   0,   0,   0,   0,   0,   125, 148, 40,  140, 10,
                   102, 97,  115, 116, 112, 101, 114, 105, 111, 100, 148, 75,  2,   140, 10,  115,
                   108, 111, 119, 112, 101, 114, 105, 111, 100, 148, 75,  3,   117, 46};
const Bytes kDev{128, 5,   149, 37,  0,   0,   0,   0,   0,   0,   0,   125, 148, 40,  140, 10,
                 116, 105, 109, 101, 112, 101, 114, 105, 111, 100, 148, 75,  2,   140, 5,   110,
                 98,  100, 101, 118, 148, 71,  64,  0,   0,   0,   0,   0,   0,   0,   117, 46};
const Bytes kHugePeriod{128, 5,   149, 27,  0,   0,   0,   0,   0,   0,   0,   125, 148, 140, 10,  116, 105, 109,
                        101, 112, 101, 114, 105, 111, 100, 148, 138, 8,   255, 255, 255, 255, 255, 255, 255, 127, 115, 46};
const Bytes kHugeDev{128, 5,   149, 45,  0,   0,   0,   0,   0,   0,   0,   125, 148, 40,  140, 10,  116, 105, 109,
                     101, 112, 101, 114, 105, 111, 100, 148, 138, 8,   255, 255, 255, 255, 255, 255, 255, 127, 140,
                     5,   110, 98,  100, 101, 118, 148, 71,  64,  0,   0,   0,   0,   0,   0,   0,   117, 46};

// kwargs points at one of the shared byte vectors, so a test can tell which keyword set a plug-in
// uses by comparing addresses.
struct Plugin {
    const char* name;
    Entry entry;
    std::size_t inputs;
    const Bytes* kwargs;
    bool ring_backed;
};

// One row per entry in the list, with the name stringified for failure messages.
const Plugin kPlugins[] = {
#define TRELVAN_ROW(NAME, K, KW, RING) {#NAME, _polars_plugin_##NAME, K, &KW, RING},
    TRELVAN_OVERLAP_STATISTICS_ENTRIES(TRELVAN_ROW)
#undef TRELVAN_ROW
};

// Column j of a 40-row walk: row 5 null in input 0, row 9 NaN in the last input.
std::vector<Row> walk(std::size_t j, std::size_t inputs) {
    // A fixed walk with no randomness, so every run sees the same values. Each step of p is
    // (i*7919 % 11) - 5, between -5 and +5, and the fourth column is unrelated to p.
    std::vector<Row> rows;
    double p = 100.0;
    for (int i = 0; i < 40; ++i) {
        p += ((i * 7919) % 11) - 5.0;
        // Up to four inputs can be drawn from the same step: two offsets around p, p itself and
        // the unrelated fourth column.
        const double v[4] = {p + 1.5 + (i % 3), p - 1.0 - (i % 2), p, 100.0 + (i * 31) % 97};
        rows.push_back(v[j]);
    }
    if (j == 0) rows[5] = std::nullopt;
    // With one input, column 0 takes both the null at row 5 and the NaN at row 9.
    if (j + 1 == inputs) rows[9] = kNaN;
    return rows;
}

// Each plug-in must keep row 5 null and row 9 NaN, with more than 30 finite rows. Its input
// columns plus the extra column must all be released.
TEST(OverlapStatisticsPlugins, ColumnsInChunksWithNullAndNaNRows) {
    for (const Plugin& p : kPlugins) {
        fixture::Counters c;
        std::vector<ColumnExport> in;
        for (std::size_t j = 0; j < p.inputs; ++j) in.push_back(fixture::f64_column("in" + std::to_string(j), walk(j, p.inputs), c, {13, 27}, 1));
        in.push_back(fixture::other_column("extra", "l", 40, c));
        ColumnExport slot{};
        p.entry(in.data(), in.size(), p.kwargs->data(), p.kwargs->size(), &slot);
        ASSERT_NE(slot.release, nullptr) << p.name << ": " << _polars_plugin_get_last_error_message();
        fixture::Taken t = fixture::take(slot);
        EXPECT_EQ(t.name, "") << p.name;
        ASSERT_EQ(t.rows.size(), 40u) << p.name;
        EXPECT_EQ(t.null_count, 1) << p.name;
        EXPECT_FALSE(t.rows[5].has_value()) << p.name;
        EXPECT_TRUE(t.rows[9] && std::isnan(*t.rows[9])) << p.name;
        int numbers = 0;
        for (const Row& r : t.rows) numbers += r && std::isfinite(*r) ? 1 : 0;
        EXPECT_GT(numbers, 30) << p.name;
        EXPECT_EQ(c.records, static_cast<int>(p.inputs + 1)) << p.name;
    }
}

TEST(OverlapStatisticsPlugins, WindowsThatCannotBeAddressedFailTheCall) {
    for (const Plugin& p : kPlugins) {
        // These keyword sets have no timeperiod to enlarge, so their plug-ins are skipped.
        if (p.kwargs == &kNone || p.kwargs == &kT3 || p.kwargs == &kAdosc) continue;
        fixture::Counters c;
        std::vector<ColumnExport> in;
        for (std::size_t j = 0; j < p.inputs; ++j) in.push_back(fixture::f64_column("in" + std::to_string(j), walk(j, p.inputs), c));
        ColumnExport slot{};
        // kHugeDev keeps nbdev, so the dev plug-ins get a huge period with the rest of their
        // keywords unchanged.
        const Bytes& kw = p.kwargs == &kDev ? kHugeDev : kHugePeriod;
        p.entry(in.data(), in.size(), kw.data(), kw.size(), &slot);
        // Ring-backed plug-ins fail the whole call with "PANIC". The others return a column with
        // row 5 null and every other row NaN.
        if (p.ring_backed) {
            EXPECT_EQ(slot.release, nullptr) << p.name;
            EXPECT_STREQ(_polars_plugin_get_last_error_message(), "PANIC") << p.name;
            continue;
        }
        ASSERT_NE(slot.release, nullptr) << p.name << ": " << _polars_plugin_get_last_error_message();
        fixture::Taken t = fixture::take(slot);
        for (std::size_t i = 0; i < t.rows.size(); ++i) {
            EXPECT_TRUE(i == 5 ? !t.rows[i] : std::isnan(*t.rows[i])) << p.name << " " << i;
        }
    }
}

// A period of 0 panics only once the first row holds a number. With a null row then a NaN row,
// kama returns a null and a NaN.
TEST(OverlapStatisticsPlugins, KamaWithPeriodZeroFailsOnItsFirstRow) {
    const Bytes zero{128, 5, 149, 19, 0, 0, 0, 0, 0, 0, 0, 125, 148, 140, 10, 116, 105, 109, 101, 112, 101, 114, 105,
                     111, 100, 148, 75, 0, 115, 46};
    fixture::Counters c;
    for (const std::vector<Row>& rows : {std::vector<Row>{1.0, 2.0}, std::vector<Row>{std::nullopt, kNaN}}) {
        ColumnExport in = fixture::f64_column("x", rows, c);
        ColumnExport slot{};
        _polars_plugin_kama(&in, 1, zero.data(), zero.size(), &slot);
        if (rows[0]) {
            EXPECT_EQ(slot.release, nullptr);
            EXPECT_STREQ(_polars_plugin_get_last_error_message(), "PANIC");
        } else {
            ASSERT_NE(slot.release, nullptr);
            fixture::Taken t = fixture::take(slot);
            EXPECT_FALSE(t.rows[0].has_value());
            EXPECT_TRUE(t.rows[1] && std::isnan(*t.rows[1]));
        }
    }
}

}  // namespace
