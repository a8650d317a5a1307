// The own-loop (get) shape run through test plug-ins in the frame: the four
// null rules, typed struct outputs, the output-field choices, the row count
// of input 0, and the UInt32 and Boolean row-index readers.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "plugins/src/lib/frame.hpp"
#include "plugins/src/lib/shapes.hpp"
#include "plugins/tests/arrow_fixture.hpp"

extern "C" const char* _polars_plugin_get_last_error_message();

namespace {

using namespace fixture;
using trelvan::ColumnRefs;
using trelvan::NoKwargs;

// Counts its steps; every output type in one row.
struct Probe {
    std::tuple<double, std::uint32_t, std::uint64_t, bool> next(double a, double b) {
        n += 1;
        return {a + b, n, std::uint64_t{n} * 10'000'000'000ull, a > b};
    }
    std::uint32_t n = 0;
};
const auto probe_state = [](const NoKwargs&, const ColumnRefs<2>&) { return Probe{}; };
constexpr auto probe_output =
    trelvan::struct_output<double, std::uint32_t, std::uint64_t, bool>("probe", {"sum", "n", "big", "gt"});

struct Sum {
    double next(double a, double b) { return a + b; }
};
const auto sum_state = [](const NoKwargs&, const ColumnRefs<2>&) { return Sum{}; };
constexpr auto sum_output = trelvan::column_output<double>("sum");

// Reads a UInt32 column (input 0) and a Boolean column (input 1) by row index.
const auto typed_index_body = [](const NoKwargs&, const trelvan::Inputs& in) {
    const trelvan::U32Index u(in.as_uint32(0));
    const trelvan::BoolIndex b(in.as_boolean(1));
    trelvan::Float64Builder out(u.len);
    for (std::uint64_t i = 0; i < u.len; ++i) {
        const auto x = u.get(i);
        const auto f = b.get(i);
        if (!x || !f) out.push_null();
        else out.push(static_cast<double>(*x) + (*f ? 0.5 : 0.0));
    }
    return out.finish("typed");
};

// Counts its steps: row k stepped gives k * 1000 + (a + b). Its block step
// gives the same and counts the rows it took; it refuses a block with a NaN.
std::uint64_t block_rows_taken = 0;
struct Counted {
    double next(double a, double b) {
        n += 1;
        return static_cast<double>(n) * 1000.0 + (a + b);
    }
    bool next_run(const double* a, const double* b, double* out, std::uint64_t rows) {
        std::uint64_t k = n;
        for (std::uint64_t i = 0; i < rows; ++i) {
            if (a[i] != a[i] || b[i] != b[i]) return false;
            k += 1;
            out[i] = static_cast<double>(k) * 1000.0 + (a[i] + b[i]);
        }
        n = k;
        block_rows_taken += rows;
        return true;
    }
    std::uint64_t n = 0;
};
const auto counted_state = [](const NoKwargs&, const ColumnRefs<2>&) { return Counted{}; };
// A step adaptor of its own: the shape cannot know it gives `next` as it is.
const auto counted_own_step = [](Counted& s, double a, double b) { return s.next(a, b); };
constexpr auto counted_output = trelvan::column_output<double>("counted");

}  // namespace

#define GET_SHAPE_TEST_PLUGINS(X)                                                                             \
    X(g_nan_fed, NoKwargs, 2, NanFed, probe_state, trelvan::state_next, probe_output, trelvan::same_field)    \
    X(g_zero_fed, NoKwargs, 2, ZeroFed, probe_state, trelvan::state_next, probe_output, trelvan::same_field)  \
    X(g_skip_nan, NoKwargs, 2, SkipNullOrNan, probe_state, trelvan::state_next, probe_output,                 \
      trelvan::renamed_field("probe_field"))                                                                 \
    X(g_skip_null, NoKwargs, 2, SkipNull, probe_state, trelvan::state_next, probe_output, trelvan::same_field) \
    X(g_sum, NoKwargs, 2, NanFed, sum_state, trelvan::state_next, sum_output, trelvan::input_name_field)      \
    X(gb_nan_fed, NoKwargs, 2, NanFed, counted_state, trelvan::state_next, counted_output, trelvan::same_field) \
    X(gb_zero_fed, NoKwargs, 2, ZeroFed, counted_state, trelvan::state_next, counted_output, trelvan::same_field) \
    X(gb_skip_nan, NoKwargs, 2, SkipNullOrNan, counted_state, trelvan::state_next, counted_output,            \
      trelvan::same_field)                                                                                   \
    X(gb_skip_null, NoKwargs, 2, SkipNull, counted_state, trelvan::state_next, counted_output, trelvan::same_field) \
    X(gb_own_step, NoKwargs, 2, NanFed, counted_state, counted_own_step, counted_output, trelvan::same_field)

GET_SHAPE_TEST_PLUGINS(TRELVAN_DEFINE_GET_PLUGIN)
TRELVAN_DEFINE_PLUGIN(g_typed_index, NoKwargs, typed_index_body, trelvan::derived_field(trelvan::DtypeTag::Float64))

namespace {


const double kPayloadNaN = std::bit_cast<double>(std::uint64_t{0xFFF80000DEADBEEFull});
constexpr std::uint64_t kQuietNaN = 0x7FF8000000000000ull;

std::optional<Taken> run(Entry entry, std::vector<ColumnExport> inputs, std::string* error = nullptr) {
    ColumnExport out{};
    entry(inputs.data(), inputs.size(), nullptr, 0, &out);
    if (out.release == nullptr) {
        if (error != nullptr) *error = _polars_plugin_get_last_error_message();
        EXPECT_EQ(out.schema, nullptr);
        return std::nullopt;
    }
    return take(out);
}

// Input 0 has five rows in two chunks; input 1 is longer (its surplus ignored).
std::vector<ColumnExport> probe_inputs(Counters& c) {
    return {f64_column("a", {1.0, std::nullopt, 3.0, kPayloadNaN, 5.0}, c, {2, 3}, 1),
            f64_column("b", {10.0, 20.0, std::nullopt, 40.0, 50.0, 60.0}, c)};
}

std::uint64_t bits(const Row& r) { return std::bit_cast<std::uint64_t>(*r); }

struct RuleCase {
    Entry entry;
    std::vector<Row> sum, n, gt;
};

TEST(GetShape, NullRulesDecideWhatTheStepSees) {
    const Row null = std::nullopt;
    const double nan = kNaN;
    const std::vector<RuleCase> cases = {
        // Null read as NaN and fed: every row steps.
        {_polars_plugin_g_nan_fed, {11.0, nan, nan, nan, 55.0}, {1.0, 2.0, 3.0, 4.0, 5.0}, {0.0, 0.0, 0.0, 0.0, 0.0}},
        // Null read as 0.0 and fed.
        {_polars_plugin_g_zero_fed, {11.0, 20.0, 3.0, nan, 55.0}, {1.0, 2.0, 3.0, 4.0, 5.0}, {0.0, 0.0, 1.0, 0.0, 0.0}},
        // Null or NaN skips: NaN in the Float64 field, null in the others.
        {_polars_plugin_g_skip_nan, {11.0, nan, nan, nan, 55.0}, {1.0, null, null, null, 2.0}, {0.0, null, null, null, 0.0}},
        // Null skips with null everywhere; NaN is fed.
        {_polars_plugin_g_skip_null, {11.0, null, null, nan, 55.0}, {1.0, null, null, 2.0, 3.0}, {0.0, null, null, 0.0, 0.0}},
    };
    for (const RuleCase& rc : cases) {
        Counters c;
        auto t = run(rc.entry, probe_inputs(c));
        ASSERT_TRUE(t);
        EXPECT_EQ(c.records, 2);
        EXPECT_EQ(t->name, "probe");
        ASSERT_EQ(t->children.size(), 4u);
        EXPECT_EQ(t->children[0].format, "g");
        EXPECT_EQ(t->children[1].format, "I");
        EXPECT_EQ(t->children[2].format, "L");
        EXPECT_EQ(t->children[3].format, "b");
        EXPECT_EQ(t->rows.size(), 5u);
        EXPECT_TRUE(same_rows(t->children[0].rows, rc.sum));
        EXPECT_TRUE(same_rows(t->children[1].rows, rc.n));
        EXPECT_TRUE(same_rows(t->children[3].rows, rc.gt));
        std::vector<Row> big;
        for (const Row& r : rc.n) big.push_back(r ? Row(*r * 1e10) : null);
        EXPECT_TRUE(same_rows(t->children[2].rows, big));
    }
}

TEST(GetShape, SkippedRowsHoldTheQuietNanAndFedNanPassesThrough) {
    Counters c;
    auto skip = run(_polars_plugin_g_skip_nan, probe_inputs(c));
    ASSERT_TRUE(skip);
    for (int i : {1, 2, 3}) EXPECT_EQ(bits(skip->children[0].rows[i]), kQuietNaN);
    Counters d;
    auto fed = run(_polars_plugin_g_nan_fed, probe_inputs(d));
    ASSERT_TRUE(fed);
    // The input's NaN reaches the step as it is.
    EXPECT_EQ(bits(fed->children[0].rows[3]), 0xFFF80000DEADBEEFull);
}

TEST(GetShape, NoNullRowMeansNoBitmapAndEmptyInputAnEmptyColumn) {
    Counters c;
    auto t = run(_polars_plugin_g_skip_null, {f64_column("a", {1.0, 2.0}, c), f64_column("b", {3.0, kNaN}, c)});
    ASSERT_TRUE(t);
    for (const Taken& f : t->children) EXPECT_FALSE(f.has_bitmap);
    auto empty = run(_polars_plugin_g_sum, {f64_column("a", {}, c), f64_column("b", {}, c)});
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->name, "sum");
    EXPECT_TRUE(empty->rows.empty());
}

TEST(GetShape, ShorterLaterInputPanicsAndTypesAreCheckedInPositionOrder) {
    std::string error;
    Counters c;
    EXPECT_FALSE(run(_polars_plugin_g_sum, {f64_column("a", {1.0, 2.0, 3.0}, c), f64_column("b", {1.0, 2.0}, c)},
                     &error));
    EXPECT_EQ(error, "PANIC");
    EXPECT_FALSE(run(_polars_plugin_g_sum, {other_column("q", "l", 3, c)}, &error));
    EXPECT_EQ(error, "invalid series dtype: expected `Float64`, got `i64` for series with name `q`");
    EXPECT_FALSE(run(_polars_plugin_g_sum, {f64_column("a", {1.0}, c)}, &error));
    EXPECT_EQ(error, "PANIC");
}

TEST(GetShape, OutputFieldChoices) {
    auto field = [](void (*entry)(const ArrowSchema*, std::size_t, ArrowSchema*), std::vector<std::string>* kids) {
        ArrowSchema out{};
        entry(nullptr, 0, &out);
        if (out.release == nullptr) return std::string(_polars_plugin_get_last_error_message());
        std::string name = out.name;
        for (std::int64_t k = 0; k < out.n_children; ++k) kids->push_back(std::string(out.children[k]->name) + ":" + out.children[k]->format);
        out.release(&out);
        return name;
    };
    std::vector<std::string> kids;
    EXPECT_EQ(field(_polars_plugin_field_g_nan_fed, &kids), "probe");
    EXPECT_EQ(kids, (std::vector<std::string>{"sum:g", "n:I", "big:L", "gt:b"}));
    kids.clear();
    EXPECT_EQ(field(_polars_plugin_field_g_skip_nan, &kids), "probe_field");
    EXPECT_EQ(kids.size(), 4u);
    // Derived from input field 0: none given, the guard records "PANIC".
    EXPECT_EQ(field(_polars_plugin_field_g_sum, &kids), "PANIC");
}

// A state with a block step takes the runs without a validity bitmap in
// blocks; a block with a NaN goes row by row under the null rule. Input a:
// a null at row 500 in its first chunk (1000 rows), a NaN at row 3100 in its
// second (4000 rows: blocks of 2048 and 1952 rows, the second refused).
TEST(GetShape, BlockStepTakesNullFreeRunsUnderEveryNullRule) {
    constexpr std::size_t kRows = 5000;
    std::vector<Row> a(kRows), b(kRows, Row(1.0));
    for (std::size_t i = 0; i < kRows; ++i) a[i] = static_cast<double>(i) * 0.5;
    a[500] = std::nullopt;
    a[3100] = kNaN;
    struct Case {
        Entry entry;
        trelvan::NullRule rule;
        bool own_step;
    };
    using trelvan::NullRule;
    for (const Case& rc : {Case{_polars_plugin_gb_nan_fed, NullRule::NanFed, false},
                           Case{_polars_plugin_gb_zero_fed, NullRule::ZeroFed, false},
                           Case{_polars_plugin_gb_skip_nan, NullRule::SkipNullOrNan, false},
                           Case{_polars_plugin_gb_skip_null, NullRule::SkipNull, false},
                           Case{_polars_plugin_gb_own_step, NullRule::NanFed, true}}) {
        // The rows as the rule makes them, stepped one by one.
        std::vector<Row> want;
        std::uint64_t n = 0;
        for (std::size_t i = 0; i < kRows; ++i) {
            const bool null = !a[i].has_value();
            const double x = null ? (rc.rule == NullRule::ZeroFed ? 0.0 : kNaN) : *a[i];
            if (rc.rule == NullRule::SkipNull && null) {
                want.push_back(std::nullopt);
            } else if (rc.rule == NullRule::SkipNullOrNan && (null || x != x)) {
                want.push_back(kNaN);
            } else {
                n += 1;
                want.push_back(static_cast<double>(n) * 1000.0 + (x + 1.0));
            }
        }
        block_rows_taken = 0;
        Counters c;
        auto t = run(rc.entry, {f64_column("a", a, c, {1000, 4000}), f64_column("b", b, c)});
        ASSERT_TRUE(t);
        EXPECT_TRUE(same_rows(t->rows, want)) << static_cast<int>(rc.rule);
        EXPECT_EQ(t->null_count, rc.rule == NullRule::SkipNull ? 1 : 0);
        EXPECT_EQ(block_rows_taken, rc.own_step ? 0u : 2048u) << static_cast<int>(rc.rule);
    }
}

ColumnExport typed_column(const std::string& format, std::vector<std::uint8_t> bytes, const std::vector<bool>& valid,
                          std::int64_t offset, std::int64_t length, Counters& c) {
    std::int64_t nulls = 0;
    for (std::int64_t i = 0; i < length && !valid.empty(); ++i) nulls += valid[offset + i] ? 0 : 1;
    return make_record(make_schema("t", format, c), {make_chunk(std::move(bytes), valid, offset, length, nulls, c)}, c);
}

TEST(RowIndexReaders, UInt32AndBooleanHonourOffsetsValidityAndBounds) {
    Counters c;
    std::vector<std::uint32_t> u = {99, 7, 8, 9, 4000000000u};
    std::vector<std::uint8_t> ubytes(u.size() * 4);
    std::memcpy(ubytes.data(), u.data(), ubytes.size());
    // Booleans 0x5A: from offset 1 the rows are true, false, true, true, false.
    std::vector<std::uint8_t> bbytes = {0x5A, 0x00};
    std::vector<ColumnExport> inputs = {
        typed_column("I", ubytes, {true, true, false, true, true}, 1, 4, c),
        typed_column("b", bbytes, {true, true, true, true, true, true}, 1, 5, c),
    };
    auto t = run(_polars_plugin_g_typed_index, inputs);
    ASSERT_TRUE(t);
    EXPECT_TRUE(same_rows(t->rows, {7.5, std::nullopt, 9.5, 4000000000.5}));

    std::string error;
    Counters d;
    std::vector<ColumnExport> short_bool = {typed_column("I", ubytes, {}, 0, 5, d),
                                            typed_column("b", bbytes, {}, 0, 3, d)};
    EXPECT_FALSE(run(_polars_plugin_g_typed_index, short_bool, &error));
    EXPECT_EQ(error, "PANIC");
}

}  // namespace
