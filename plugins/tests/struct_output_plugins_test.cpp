// The struct-output plug-ins through their exported entries: the struct
// column's literals, layout and rows over chunked inputs, released inputs,
// and the strict length rule (no row copied over the column).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "plugins/tests/arrow_fixture.hpp"

using fixture::ColumnExport;
using fixture::Row;
using fixture::kNaN;

extern "C" {
// Text of the last plug-in failure, read when a call leaves the output slot without a release
// callback.
const char* _polars_plugin_get_last_error_message();
// Arguments: the input columns and their count, the pickled kwargs bytes and their length, and the
// slot the result column is written to.
void _polars_plugin_aroon(ColumnExport*, std::size_t, const std::uint8_t*, std::size_t, ColumnExport*);
}

namespace {

// {"timeperiod": 2} pickled as Python writes it (protocol 5).
const std::vector<std::uint8_t> kPeriod2{0x80, 0x05, '}', 0x94, 0x8c, 10,  't', 'i', 'm', 'e', 'p',
                                         'e',  'r',  'i', 'o',  'd', 0x94, 'K', 2,   's', '.'};

// Both inputs are split into chunks at different places ({2, 4} against {5, 1}), and a third
// column of another format is passed too; the call must still succeed.
TEST(StructOutputPlugins, AroonStructOverChunkedInputs) {
    fixture::Counters c;
    // Row 2 of high is null and row 4 is NaN, so the output shows how each one propagates.
    const std::vector<Row> high{1.0, 2.0, std::nullopt, 4.0, kNaN, 5.0};
    const std::vector<Row> low{0.0, 1.0, 1.0, 2.0, 3.0, 1.5};
    std::vector<ColumnExport> in{fixture::f64_column("high", high, c, {2, 4}, 1),
                                 fixture::f64_column("low", low, c, {5, 1}, 2),
                                 fixture::other_column("extra", "l", 6, c)};
    ColumnExport slot{};
    _polars_plugin_aroon(in.data(), in.size(), kPeriod2.data(), kPeriod2.size(), &slot);
    ASSERT_NE(slot.release, nullptr) << _polars_plugin_get_last_error_message();
    fixture::Taken t = fixture::take(slot);
    EXPECT_EQ(t.name, "aroon");
    EXPECT_EQ(t.format, "+s");
    EXPECT_EQ(t.null_count, 0);
    ASSERT_EQ(t.children.size(), 2u);
    EXPECT_EQ(t.children[0].name, "down");
    EXPECT_EQ(t.children[1].name, "up");
    // With period 2 the first two rows are NaN, the null high row stays null, the NaN high row
    // gives NaN, and the two remaining rows give down 0 and up 100.
    EXPECT_TRUE(fixture::same_rows(t.children[0].rows, {kNaN, kNaN, std::nullopt, 0.0, kNaN, 0.0}));
    EXPECT_TRUE(fixture::same_rows(t.children[1].rows, {kNaN, kNaN, std::nullopt, 100.0, kNaN, 100.0}));
    // All three input records, the extra column included, have been released by the call.
    EXPECT_EQ(c.records, 3);
}

// A low column of 0, 1 or 2 rows against a 4-row high must fail with no output, even a single row
// that could be repeated; the message quotes both lengths.
TEST(StructOutputPlugins, ShorterInputFailsEvenWithOneRow) {
    for (std::size_t low_rows : {0u, 1u, 2u}) {
        fixture::Counters c;
        const std::vector<Row> high{1.0, 2.0, 3.0, 4.0};
        const std::vector<Row> low(low_rows, Row{1.0});
        std::vector<ColumnExport> in{fixture::f64_column("high", high, c), fixture::f64_column("low", low, c)};
        ColumnExport slot{};
        _polars_plugin_aroon(in.data(), in.size(), kPeriod2.data(), kPeriod2.size(), &slot);
        EXPECT_EQ(slot.release, nullptr);
        EXPECT_EQ(std::string(_polars_plugin_get_last_error_message()),
                  "lengths don't match: expected struct fields to have given length. given = 4, field length = " +
                      std::to_string(low_rows) + ".");
        // Both inputs are released on the failing path as well.
        EXPECT_EQ(c.records, 2);
    }
}

}  // namespace
