// The Chande momentum state, and the momentum plug-ins through their
// exported entries: the computed column's name and layout, released inputs.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "plugins/src/lib/ma_type.hpp"
#include "plugins/src/momentum/cmo.hpp"
#include "plugins/tests/arrow_fixture.hpp"

using fixture::ColumnExport;
using fixture::Row;
using fixture::kNaN;
using trelvan::momentum::Cmo;

extern "C" {
// Read when an entry leaves the output slot's release null, which is how a failed call shows.
const char* _polars_plugin_get_last_error_message();
// Each entry takes the input columns, their count, the pickled keyword bytes and their length, and
// writes its result into the last slot.
#define TRELVAN_DECLARE(NAME) \
    void _polars_plugin_##NAME(ColumnExport*, std::size_t, const std::uint8_t*, std::size_t, ColumnExport*);
TRELVAN_DECLARE(mom)
TRELVAN_DECLARE(cmo)
TRELVAN_DECLARE(willr)
TRELVAN_DECLARE(plus_dm)
#undef TRELVAN_DECLARE
}

namespace {

// The state is taken by value, so each call starts from a fresh copy and the caller's Cmo is never
// advanced.
std::vector<double> run(Cmo state, const std::vector<double>& xs) {
    std::vector<double> out;
    for (double x : xs) out.push_back(state.next(x));
    return out;
}

// NaN never equals itself, so a NaN row is checked with isnan and every other row must match
// exactly.
void expect_rows(const std::vector<double>& got, const std::vector<double>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (std::isnan(want[i])) EXPECT_TRUE(std::isnan(got[i])) << i;
        else EXPECT_EQ(got[i], want[i]) << i;
    }
}

// The first period rows are NaN. For period 3 on {1,2,1,4}, the differences +1, -1 and +3 give
// gains 4 and losses 1, so the row is (4-1)*100/(4+1) = 60.
TEST(Cmo, WorkedExamples) {
    expect_rows(run(Cmo(2), {1, 2, 3, 2, 1}), {kNaN, kNaN, 100.0, 0.0, -50.0});
    expect_rows(run(Cmo(2), {1, 2, 3, 4}), {kNaN, kNaN, 100.0, 100.0});
    expect_rows(run(Cmo(3), {7, 7, 7, 7, 7}), {kNaN, kNaN, kNaN, 0.0, 0.0});
    // Period 3: plain sums of three differences, then smoothed ones.
    const double sg = 2.0 + (4.0 - 4.0 / 3.0);  // rises 1, 3 then 2 added to the smoothed gains
    const double sl = 0.0 + (1.0 - 1.0 / 3.0);
    expect_rows(run(Cmo(3), {1, 2, 1, 4, 6}), {kNaN, kNaN, kNaN, (4.0 - 1.0) * 100.0 / 5.0, (sg - sl) * 100.0 / (sg + sl)});
}

// Each output is NaN, and neither previous nor count ever moves for these periods.
TEST(Cmo, PeriodsBelowTwoNeverChangeTheState) {
    for (std::uint64_t p : {0u, 1u}) {
        Cmo c(p);
        for (double x : {1.0, 5.0, 2.0, 9.0}) EXPECT_TRUE(std::isnan(c.next(x)));
        EXPECT_FALSE(c.previous.has_value());
        EXPECT_EQ(c.count, 0u);
    }
}

// With gains and losses both zero or NaN, the result is 0.0 rather than a division. After three
// equal values, count stays at 2 for period 2.
TEST(Cmo, NonPositiveOrNaNTotalGivesZero) {
    const double inf = std::numeric_limits<double>::infinity();
    // inf - inf is NaN: no gain, a NaN loss; the NaN total gives 0.0.
    expect_rows(run(Cmo(2), {inf, inf, 1.0}), {kNaN, kNaN, 0.0});
    // A huge period stays in its warm-up.
    expect_rows(run(Cmo(std::uint64_t{1} << 63), {1, 2, 3}), {kNaN, kNaN, kNaN});
    Cmo c(2);
    for (double x : {1.0, 1.0, 1.0}) c.next(x);
    EXPECT_EQ(c.count, 2u);
}

// Splitting the run at row 123 must give bit-identical output to row-by-row next(). A block
// containing NaN is refused with false, and count, previous and sum_gain stay as they were before
// it.
TEST(Cmo, BlockStepEqualsRowByRowAndRefusesNaN) {
    std::vector<double> xs;
    // The values mix rises, falls and repeats, and every fifth row is shifted by -0.5 so that
    // non-integer differences also occur.
    for (int i = 0; i < 500; ++i) xs.push_back(static_cast<double>((i * 7919) % 13) - (i % 5 == 0 ? 0.5 : 0.0));
    for (std::uint64_t p : {0u, 1u, 2u, 14u}) {
        const std::vector<double> want = run(Cmo(p), xs);
        Cmo by_run(p);
        std::vector<double> got(xs.size());
        ASSERT_TRUE(by_run.next_run(xs.data(), got.data(), 123));
        ASSERT_TRUE(by_run.next_run(xs.data() + 123, got.data() + 123, xs.size() - 123));
        for (std::size_t i = 0; i < xs.size(); ++i) {
            EXPECT_EQ(std::bit_cast<std::uint64_t>(got[i]), std::bit_cast<std::uint64_t>(want[i])) << p << " " << i;
        }
        const double with_nan[] = {1.0, kNaN, 2.0};
        double out[3];
        const Cmo before = by_run;
        EXPECT_FALSE(by_run.next_run(with_nan, out, 3));
        EXPECT_EQ(by_run.count, before.count);
        EXPECT_EQ(by_run.previous, before.previous);
        EXPECT_EQ(by_run.sum_gain, before.sum_gain);
    }
}

// Codes 1 to 8 are kept as they are, and each of the other 254 byte values maps to 0.
TEST(MaTypeCode, OneToEightKeptOthersZero) {
    for (int m = 0; m < 256; ++m) {
        const auto code = trelvan::ma_type_code(static_cast<std::uint8_t>(m));
        EXPECT_EQ(code, m >= 1 && m <= 8 ? m : 0) << m;
    }
}

// {"timeperiod": 2} pickled as Python writes it (protocol 5).
const std::vector<std::uint8_t> kPeriod2{0x80, 0x05, '}', 0x94, 0x8c, 10,  't', 'i', 'm', 'e', 'p',
                                         'e',  'r',  'i', 'o',  'd', 0x94, 'K', 2,   's', '.'};

using fixture::Entry;

// Each entry gets its inputs and an extra "l" column. The result must be named "", have Arrow
// format "g" and keep the one null row. c.records counts the released columns, so every input and
// the extra must be released.
TEST(MomentumPlugins, ComputedColumnIsNamedEmptyAndInputsAreReleased) {
    fixture::Counters c;
    const std::vector<Row> x{1.0, 2.0, std::nullopt, 4.0, kNaN, 5.0};
    struct Case {
        Entry entry;
        std::size_t inputs;
        std::vector<Row> want;
    };
    const Case cases[] = {
        {_polars_plugin_mom, 1, {kNaN, kNaN, std::nullopt, 3.0, kNaN, 3.0}},
        {_polars_plugin_cmo, 1, {kNaN, kNaN, std::nullopt, 100.0, kNaN, 100.0}},
        {_polars_plugin_plus_dm, 2, {kNaN, 1.0, std::nullopt, 2.5, kNaN, 2.25}},
        {_polars_plugin_willr, 3, {kNaN, -0.0, std::nullopt, -0.0, kNaN, -0.0}},
    };
    for (const Case& k : cases) {
        std::vector<ColumnExport> in;
        for (std::size_t j = 0; j < k.inputs; ++j) in.push_back(fixture::f64_column("in" + std::to_string(j), x, c, {2, 4}, 1));
        in.push_back(fixture::other_column("extra", "l", 6, c));
        ColumnExport slot{};
        k.entry(in.data(), in.size(), kPeriod2.data(), kPeriod2.size(), &slot);
        ASSERT_NE(slot.release, nullptr) << _polars_plugin_get_last_error_message();
        fixture::Taken t = fixture::take(slot);
        EXPECT_EQ(t.name, "");
        EXPECT_EQ(t.format, "g");
        EXPECT_EQ(t.null_count, 1);
        EXPECT_TRUE(fixture::same_rows(t.rows, k.want));
    }
    EXPECT_EQ(c.records, (1 + 1) + (1 + 1) + (2 + 1) + (3 + 1));  // inputs and the extra column
}

}  // namespace
