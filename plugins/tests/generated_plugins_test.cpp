// The generated plug-ins through their exported entries: failure order,
// ignored keyword bytes and extra inputs, output-field entries, the window
// cap on huge periods, and the result layout of the row shape.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "plugins/src/lib/buffer_pool.hpp"
#include "plugins/tests/arrow_fixture.hpp"

using fixture::ColumnExport;
using fixture::Row;
using fixture::kNaN;

namespace {
using fixture::Entry;
using FieldEntry = void (*)(const fixture::ArrowSchema*, std::size_t, fixture::ArrowSchema*);
}  // namespace

extern "C" {
const char* _polars_plugin_get_last_error_message();
// Declares both exported entries for each generated name: the compute entry and its output-field
// entry.
#define TRELVAN_DECLARE(NAME)                                                                     \
    void _polars_plugin_##NAME(ColumnExport*, std::size_t, const std::uint8_t*, std::size_t, ColumnExport*); \
    void _polars_plugin_field_##NAME(const fixture::ArrowSchema*, std::size_t, fixture::ArrowSchema*);
TRELVAN_DECLARE(add)
TRELVAN_DECLARE(sub)
TRELVAN_DECLARE(sqrt)
TRELVAN_DECLARE(max)
TRELVAN_DECLARE(min)
TRELVAN_DECLARE(sum)
TRELVAN_DECLARE(maxindex)
TRELVAN_DECLARE(minindex)
TRELVAN_DECLARE(wma)
TRELVAN_DECLARE(bop)
TRELVAN_DECLARE(ta_trange)
TRELVAN_DECLARE(ta_linearreg)
TRELVAN_DECLARE(ta_linearreg_angle)
TRELVAN_DECLARE(ta_linearreg_intercept)
TRELVAN_DECLARE(ta_linearreg_slope)
TRELVAN_DECLARE(ta_tsf)
TRELVAN_DECLARE(ta_beta)
TRELVAN_DECLARE(ta_correl)
#undef TRELVAN_DECLARE
void _polars_plugin_field_cdl_doji(const fixture::ArrowSchema*, std::size_t, fixture::ArrowSchema*);
}

namespace {

// {"timeperiod": value} pickled as Python writes it (protocol 5).
std::vector<std::uint8_t> period_kwargs(std::uint64_t value) {
    // The value is written little-endian, low byte first. A zero byte is appended when there are
    // no bytes or the top byte has its high bit set, so the signed reading stays non-negative. For
    // example, 3 gives one byte {3}, 128 gives {0x80, 0}, and 0 gives {0}. The byte count goes
    // before the bytes.
    const std::string key = "timeperiod";
    std::vector<std::uint8_t> b{0x80, 0x05, '}', 0x94, 0x8c, static_cast<std::uint8_t>(key.size())};
    for (const char c : key) b.push_back(static_cast<std::uint8_t>(c));  // (insert: a GCC 12 -Warray-bounds false positive)
    b.push_back(0x94);
    b.push_back(0x8a);
    std::vector<std::uint8_t> bytes;
    for (std::uint64_t v = value; v != 0; v >>= 8) bytes.push_back(static_cast<std::uint8_t>(v));
    if (bytes.empty() || (bytes.back() & 0x80)) bytes.push_back(0);
    b.push_back(static_cast<std::uint8_t>(bytes.size()));
    b.insert(b.end(), bytes.begin(), bytes.end());
    b.push_back('s');
    b.push_back('.');
    return b;
}

// An empty dict, so decoding fails with "missing field `timeperiod`" for plug-ins that need it.
const std::vector<std::uint8_t> kEmptyDict{0x80, 0x05, '}', 0x94, '.'};

struct Call {
    std::vector<ColumnExport> inputs;
    fixture::Counters counters;
};

// A sentinel record standing in the slot: a failure must leave it as it is.
int sentinel_releases = 0;
void sentinel_release(ColumnExport* r) {
    ++sentinel_releases;
    r->release = nullptr;
}

struct Outcome {
    bool ok;
    std::string error;
    fixture::Taken taken;
};

// The slot starts with a sentinel whose private_data points at the slot itself. If the release is
// still the sentinel's after the call, the call failed: the slot must be untouched and unreleased,
// and the error is read before the sentinel is freed here. Otherwise the entry released the
// sentinel exactly once and put its result in the slot.
Outcome call(Entry entry, std::vector<ColumnExport> inputs, const std::uint8_t* kw, std::size_t kw_len) {
    sentinel_releases = 0;
    ColumnExport slot{};
    slot.release = sentinel_release;
    slot.private_data = &slot;
    entry(inputs.data(), inputs.size(), kw, kw_len, &slot);
    Outcome o{};
    if (slot.release == sentinel_release) {
        EXPECT_EQ(slot.private_data, &slot);
        EXPECT_EQ(sentinel_releases, 0);
        o.ok = false;
        o.error = _polars_plugin_get_last_error_message();
        slot.release(&slot);
        return o;
    }
    EXPECT_EQ(sentinel_releases, 1);  // the earlier record, released once
    o.ok = true;
    o.taken = fixture::take(slot);
    return o;
}

Outcome call(Entry entry, std::vector<ColumnExport> inputs, const std::vector<std::uint8_t>& kw) {
    return call(entry, std::move(inputs), kw.data(), kw.size());
}

const std::string kType = "invalid series dtype: expected `Float64`, got `";

// The expected record count is 11, the sum of inputs passed below: 0, 1, 0, 1, 1, 2, 2 and 4.
TEST(GeneratedPlugins, FailuresInStepOrder) {
    fixture::Counters c;
    const auto p3 = period_kwargs(3);
    // Keyword arguments are decoded before any input is looked at.
    Outcome o = call(_polars_plugin_max, {}, kEmptyDict);
    EXPECT_EQ(o.error,
              "could not parse kwargs: 'decoding error: missing field `timeperiod`'\n\nCheck: registration of kwargs in "
              "the plugin.");
    o = call(_polars_plugin_max, {fixture::other_column("i", "l", 2, c)}, kEmptyDict);
    EXPECT_EQ(o.error.rfind("could not parse kwargs", 0), 0u);
    EXPECT_EQ(call(_polars_plugin_max, {}, p3).error, "PANIC");
    // Count, then type, position by position.
    o = call(_polars_plugin_add, {fixture::other_column("ints", "l", 2, c)}, nullptr, 0);
    EXPECT_EQ(o.error, kType + "i64` for series with name `ints`");
    EXPECT_EQ(call(_polars_plugin_add, {fixture::f64_column("a", {1.0}, c)}, nullptr, 0).error, "PANIC");
    EXPECT_EQ(call(_polars_plugin_ta_trange, {fixture::f64_column("h", {1.0}, c), fixture::f64_column("l", {1.0}, c)},
                   nullptr, 0)
                  .error,
              "PANIC");
    o = call(_polars_plugin_ta_trange,
             {fixture::f64_column("h", {1.0}, c), fixture::other_column("low", "f", 1, c)}, nullptr, 0);
    EXPECT_EQ(o.error, kType + "f32` for series with name `low`");
    o = call(_polars_plugin_bop,
             {fixture::f64_column("o", {1.0}, c), fixture::f64_column("h", {1.0}, c), fixture::other_column("l", "u", 1, c),
              fixture::other_column("c", "l", 1, c)},
             nullptr, 0);
    EXPECT_EQ(o.error, kType + "str` for series with name `l`");
    // Every record was released, on every path.
    EXPECT_EQ(c.records, 11);
}

// sub takes no keywords, so null, junk and a pickled empty dict all decode the same. The Int64
// third input is ignored, yet still released. Rows 5-2 and 1-3 give 3 and -2.
TEST(GeneratedPlugins, ExtraInputsAndKeywordBytesAreIgnored) {
    fixture::Counters c;
    const std::uint8_t junk[] = {0xde, 0xad, 0xbe, 0xef};
    for (const auto& [kw, len] : {std::pair<const std::uint8_t*, std::size_t>{nullptr, 0},
                                  {junk, sizeof junk}, {kEmptyDict.data(), kEmptyDict.size()}}) {
        Outcome o = call(_polars_plugin_sub,
                         {fixture::f64_column("a", {5.0, 1.0}, c), fixture::f64_column("b", {2.0, 3.0}, c),
                          fixture::other_column("extra", "l", 2, c)},
                         kw, len);
        ASSERT_TRUE(o.ok) << o.error;
        EXPECT_EQ(o.taken.name, "");
        EXPECT_EQ(o.taken.format, "g");
        EXPECT_TRUE(fixture::same_rows(o.taken.rows, {3.0, -2.0}));
    }
}

TEST(GeneratedPlugins, ResultLayout) {
    fixture::Counters c;
    // Unequal lengths and chunk boundaries that do not line up: the shortest wins.
    Outcome o = call(_polars_plugin_add,
                     {fixture::f64_column("a", {1.0, 2.0, 3.0, 4.0, 5.0}, c, {2, 3}, 1),
                      fixture::f64_column("b", {10.0, 20.0, 30.0, 40.0}, c, {3, 1}, 2)},
                     nullptr, 0);
    ASSERT_TRUE(o.ok);
    EXPECT_TRUE(fixture::same_rows(o.taken.rows, {11.0, 22.0, 33.0, 44.0}));
    EXPECT_FALSE(o.taken.has_bitmap);
    // One null row makes the bitmap present; null beats NaN; a NaN row is the
    // canonical quiet NaN whatever came in.
    const double neg_payload = std::bit_cast<double>(std::uint64_t{0xFFF0000000000123});
    // Row 70 is null in a and NaN in b, and comes out null. Rows 71 and 140 carry non-canonical
    // NaNs and come out with the canonical quiet-NaN bits. Every other row is 1+4. Splitting a's
    // chunks at 64 puts row 70 in the second chunk.
    std::vector<Row> a(150, 1.0), b(150, 4.0);
    a[70] = std::nullopt;
    b[70] = kNaN;
    a[71] = neg_payload;
    b[140] = -kNaN;
    o = call(_polars_plugin_add, {fixture::f64_column("a", a, c, {64, 86}, 5), fixture::f64_column("b", b, c)},
             nullptr, 0);
    ASSERT_TRUE(o.ok);
    EXPECT_TRUE(o.taken.has_bitmap);
    EXPECT_EQ(o.taken.null_count, 1);
    for (std::size_t i = 0; i < 150; ++i) {
        if (i == 70) {
            EXPECT_FALSE(o.taken.rows[i]);
        } else if (i == 71 || i == 140) {
            EXPECT_EQ(std::bit_cast<std::uint64_t>(*o.taken.rows[i]), 0x7FF8000000000000u) << i;
        } else {
            EXPECT_EQ(*o.taken.rows[i], 5.0) << i;
        }
    }
    // No rows: an empty column.
    o = call(_polars_plugin_sqrt, {fixture::f64_column("a", {}, c)}, nullptr, 0);
    ASSERT_TRUE(o.ok);
    EXPECT_TRUE(o.taken.rows.empty());
}

TEST(GeneratedPlugins, HugePeriodsOnShortColumns) {
    fixture::Counters c;
    const std::vector<Row> rows{1.0, 2.0, std::nullopt, 4.0};
    const std::vector<Row> nan_rows{kNaN, kNaN, std::nullopt, kNaN};
    const Entry six[] = {_polars_plugin_max, _polars_plugin_min, _polars_plugin_sum,
                         _polars_plugin_maxindex, _polars_plugin_minindex, _polars_plugin_wma};
    const Entry seven[] = {_polars_plugin_ta_linearreg, _polars_plugin_ta_linearreg_angle,
                           _polars_plugin_ta_linearreg_intercept, _polars_plugin_ta_linearreg_slope,
                           _polars_plugin_ta_tsf, _polars_plugin_ta_beta, _polars_plugin_ta_correl};
    // Both periods succeed. wma over rows 1, 2, null, 4 skips the null and weights the rows it has
    // seen by 1, 2, 3. Row 1 is (1·1+2·2)/3 = 5/3, and row 3 is (1·1+2·2+3·4)/6 = 17/6. The other
    // five give NaN on valid rows and keep the null.
    for (std::uint64_t period : {std::uint64_t{1} << 40, (std::uint64_t{1} << 59) - 1}) {
        for (Entry e : six) {
            Outcome o = call(e, {fixture::f64_column("x", rows, c)}, period_kwargs(period));
            ASSERT_TRUE(o.ok) << o.error;
            if (e == _polars_plugin_wma) {
                EXPECT_TRUE(fixture::same_rows(o.taken.rows, {1.0, 5.0 / 3.0, std::nullopt, (1.0 + 4.0 + 12.0) / 6.0}));
            } else {
                EXPECT_TRUE(fixture::same_rows(o.taken.rows, nan_rows));
            }
        }
    }
    // At a period of 2^59 the six single-input entries fail with "PANIC".
    for (Entry e : six) {
        EXPECT_EQ(call(e, {fixture::f64_column("x", rows, c)}, period_kwargs(std::uint64_t{1} << 59)).error, "PANIC");
    }
    // The seven two-input entries accept periods up to 2^62 and give NaN on every valid row.
    for (Entry e : seven) {
        for (std::uint64_t period : {std::uint64_t{1} << 40, std::uint64_t{1} << 59, std::uint64_t{1} << 62}) {
            Outcome o = call(e, {fixture::f64_column("x", rows, c), fixture::f64_column("y", rows, c)},
                             period_kwargs(period));
            ASSERT_TRUE(o.ok) << o.error;
            EXPECT_TRUE(fixture::same_rows(o.taken.rows, nan_rows));
        }
    }
}

// Each field entry names its result after input 0, "open", even though that input is Int64. The
// format is always Float64 "g", and flags is 2, the Arrow nullable flag.
TEST(GeneratedPlugins, OutputFieldEntries) {
    fixture::Counters c;
    fixture::ArrowSchema* in[2] = {fixture::make_schema("open", "l", c), fixture::make_schema("high", "g", c)};
    fixture::ArrowSchema fields[2] = {*in[0], *in[1]};
    for (FieldEntry f : {_polars_plugin_field_add, _polars_plugin_field_ta_beta, _polars_plugin_field_cdl_doji}) {
        fixture::ArrowSchema slot{};
        f(fields, 2, &slot);
        ASSERT_NE(slot.release, nullptr);
        EXPECT_STREQ(slot.name, "open");
        EXPECT_STREQ(slot.format, "g");
        EXPECT_EQ(slot.flags, 2);
        slot.release(&slot);
    }
    // No input, or an unreadable record: "PANIC" and the slot untouched.
    fixture::ArrowSchema bad = fields[1];
    bad.format = nullptr;
    const fixture::ArrowSchema with_bad[2] = {fields[0], bad};
    for (std::size_t count : {std::size_t{0}, std::size_t{2}}) {
        fixture::ArrowSchema slot{};
        slot.name = "kept";
        _polars_plugin_field_max(count == 0 ? fields : with_bad, count, &slot);
        EXPECT_STREQ(_polars_plugin_get_last_error_message(), "PANIC");
        EXPECT_STREQ(slot.name, "kept");
        EXPECT_EQ(slot.release, nullptr);
    }
    // fields are shallow copies of these schemas, so only the originals are released and deleted.
    for (fixture::ArrowSchema* s : in) {
        s->release(s);
        delete s;
    }
}

TEST(GeneratedPlugins, ReleasedLargeResultsAreReused) {
    fixture::Counters c;
    // 300000 rows × 8 bytes ≈ 2.4 MB. After the first result is released its block joins the pool,
    // which is capped at 4 blocks. The second call then returns correct values, and the pooled
    // bytes stay within 512 MiB.
    const std::vector<Row> rows(300000, 2.0);  // 2.4 MB of values
    const std::size_t before = trelvan::pooled_block_count();
    Outcome o = call(_polars_plugin_sqrt, {fixture::f64_column("x", rows, c)}, nullptr, 0);
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(trelvan::pooled_block_count(), before + 1 > 4 ? 4 : before + 1);
    o = call(_polars_plugin_sqrt, {fixture::f64_column("x", rows, c)}, nullptr, 0);
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(*o.taken.rows[299999], std::sqrt(2.0));
    EXPECT_LE(trelvan::pooled_byte_count(), std::size_t{512} << 20);
}

}  // namespace
