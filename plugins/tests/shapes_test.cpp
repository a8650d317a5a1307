// Column shapes, collectors and builders, run through test plug-ins in the
// frame so that each result is exported and taken over as the host does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/tests/arrow_fixture.hpp"
#include "plugins/src/lib/frame.hpp"
#include "plugins/src/lib/shapes.hpp"

extern "C" const char* _polars_plugin_get_last_error_message();

namespace {

using namespace fixture;
using trelvan::ColumnRefs;
using trelvan::DtypeTag;
using trelvan::Inputs;
using trelvan::NoKwargs;
using trelvan::Series;

// Counts its steps; returns the running count (so a skipped row shows).
struct Counter {
    // Ignores its arguments and returns the running step count, so a row that was skipped shows as
    // a gap in the numbering.
    double n = 0;
    double next(double) { return n += 1; }
    double next(double, double) { return n += 1; }
};

// A generic lambda, so the same factory serves row_plugin<1> and row_plugin<2>.
const auto counter = [](const NoKwargs&, const auto&) { return Counter{}; };

// Returns x unchanged; the Int32 test shows row_plugin_i32 converting the result, truncating
// toward zero (1.9 to 1, -1.9 to -1), turning NaN into null and saturating at the Int32 range.
struct Truncate {
    double next(double x) { return x; }
};
const auto identity_state = [](const NoKwargs&, const ColumnRefs<1>&) { return Truncate{}; };

const auto zip_body = [](const NoKwargs&, const Inputs& in) {
    auto cols = in.float64_inputs<2>();
    // Builds a one-field struct named "z" with the field "n" from the row-wise sums; the inputs
    // must have equal lengths, as ZipShape checks with 10 against 8 rows.
    return trelvan::zip_shape<2, 1>("z", {"n"}, cols, [](double a, double b) { return std::array<double, 1>{a + b}; });
};

const auto get_body = [](const NoKwargs&, const Inputs& in) {
    // Random access by row index; get_or returns the fallback for a null row. The output takes a's
    // length, so a shorter b is read past its end.
    trelvan::F64Index a(in.as_float64(0)), b(in.as_float64(1));
    trelvan::Float64Builder out(a.len);
    // Example: a = {1, null, 3} and b = {10, 20, null, 99} give 1 + 10 = 11, 0 + 20 = 20 and 3 +
    // (-1) = 2.
    for (std::uint64_t i = 0; i < a.len; ++i) out.push(a.get_or(i, 0.0) + b.get_or(i, -1.0));
    return out.finish("g");
};

const auto collect_body = [](const NoKwargs&, const Inputs& in) {
    // Null rows come out as NaN, with no bitmap, as Collectors checks.
    std::vector<double> v = trelvan::collect_f64_column(trelvan::F64Walk(in.as_float64(0)));
    return trelvan::float64_column("c", std::move(v));
};

// A struct of three fields: one full-length, one of a single row (repeated),
// one of the length given by the input's second column.
const auto struct_body = [](const NoKwargs&, const Inputs& in) {
    const auto& a = in.as_float64(0);
    const auto& b = in.as_float64(1);
    std::vector<Series> fields;
    fields.push_back(trelvan::float64_column("full", trelvan::collect_f64_column(trelvan::F64Walk(a))));
    trelvan::UInt32Builder one(1);
    one.push(7);
    fields.push_back(one.finish("one"));
    fields.push_back(trelvan::float64_column("other", trelvan::collect_f64_column(trelvan::F64Walk(b))));
    // The struct length is a.len. The one-row field is repeated to that length, while a field of
    // any other length fails with the lengths text.
    return trelvan::struct_column("s", a.len, std::move(fields));
};

const auto duplicate_body = [](const NoKwargs&, const Inputs&) {
    std::vector<Series> fields;
    fields.push_back(trelvan::float64_column("x", {1.0}));
    // Two fields both named "x" trigger the duplicate error.
    fields.push_back(trelvan::boolean_column("x", {true}));
    return trelvan::struct_column("s", 1, std::move(fields));
};

const auto list_body = [](const NoKwargs&, const Inputs&) {
    trelvan::ListF64Builder b("rows", 3, 3);
    const double first[] = {1.0, 2.0};
    b.append(first);
    b.append_null();
    const double last[] = {3.0};
    b.append(last);
    // Rows {1, 2}, null and {3} give offsets 0, 2, 2, 3; the null row adds no values.
    return b.finish();
};

struct MinMax {
    // Running minimum and maximum. With the start values of plus and minus 1e300, the first row
    // sets both.
    std::array<double, 2> next(double x) {
        lo = x < lo ? x : lo;
        hi = x > hi ? x : hi;
        return {lo, hi};
    }
    double lo = 1e300;
    double hi = -1e300;
};
const auto minmax_state = [](const NoKwargs&, const ColumnRefs<1>&) { return MinMax{}; };
// Shared by zip_plugin and the fixed field, so the compute and field entries name the fields the
// same way.
constexpr std::array<const char*, 2> kMinMaxFields{"lo", "hi"};

}  // namespace

#define SHAPE_TEST_PLUGINS(X)                                                                               \
    X(s_count1, NoKwargs, trelvan::row_plugin<1>(counter), trelvan::derived_field(DtypeTag::Float64))         \
    X(s_count2, NoKwargs, trelvan::row_plugin<2>(counter), trelvan::derived_field(DtypeTag::Float64))         \
    X(s_i32, NoKwargs, trelvan::row_plugin_i32<1>(identity_state), trelvan::derived_field(DtypeTag::Int32))         \
    X(s_zip, NoKwargs, zip_body, trelvan::derived_field(DtypeTag::Float64))                                   \
    X(s_get, NoKwargs, get_body, trelvan::derived_field(DtypeTag::Float64))                                   \
    X(s_collect, NoKwargs, collect_body, trelvan::derived_field(DtypeTag::Float64))                           \
    X(s_struct, NoKwargs, struct_body, trelvan::derived_field(DtypeTag::Float64))                             \
    X(s_duplicate, NoKwargs, duplicate_body, trelvan::derived_field(DtypeTag::Float64))                       \
    X(s_list, NoKwargs, list_body, trelvan::derived_field(DtypeTag::Float64))                                 \
    X(s_minmax, NoKwargs, trelvan::zip_plugin<1>("range", kMinMaxFields, minmax_state),                       \
      trelvan::fixed_field([] { return trelvan::f64_struct_field("range", kMinMaxFields); }))

SHAPE_TEST_PLUGINS(TRELVAN_DEFINE_PLUGIN)

namespace {


// The values 1 to n, so iota_rows(3) is {1, 2, 3}.
std::vector<Row> iota_rows(int n) {
    std::vector<Row> r;
    for (int i = 1; i <= n; ++i) r.push_back(static_cast<double>(i));
    return r;
}

// Runs `entry` over columns built from `columns`; the result is taken over,
// or an empty optional with the last error in `error`.
std::optional<Taken> run(Entry entry, const std::vector<std::vector<Row>>& columns, std::string* error = nullptr,
                         std::vector<std::size_t> chunks = {}) {
    Counters c;
    std::vector<ColumnExport> inputs;
    for (std::size_t k = 0; k < columns.size(); ++k) {
        // Only input 0 gets the requested chunk sizes; every other input uses the fixture's
        // default layout.
        inputs.push_back(f64_column("in" + std::to_string(k), columns[k], c, k == 0 ? chunks : std::vector<std::size_t>{}));
    }
    ColumnExport out{};
    // No keyword bytes: a null pointer with length 0.
    entry(inputs.data(), inputs.size(), nullptr, 0, &out);
    // Checked inside run, so every test also confirms that the entry released each input.
    EXPECT_EQ(c.records, static_cast<int>(columns.size()));
    if (out.release == nullptr) {
        if (error != nullptr) *error = _polars_plugin_get_last_error_message();
        return std::nullopt;
    }
    return take(out);
}

TEST(RowShape, NullAndNanRowsSkipTheStep) {
    // Null and NaN rows skip the step and pass through as they are, so 5, 6 and 7 become 1, 2 and
    // 3.
    auto t = run(_polars_plugin_s_count1, {{std::nullopt, kNaN, 5.0, std::nullopt, 6.0, kNaN, 7.0}});
    ASSERT_TRUE(t);
    EXPECT_TRUE(same_rows(t->rows, {std::nullopt, kNaN, 1.0, std::nullopt, 2.0, kNaN, 3.0}));
    EXPECT_EQ(t->null_count, 2);
    EXPECT_EQ(t->name, "");
}

TEST(RowShape, AllNullInputNeverCallsTheStep) {
    auto t = run(_polars_plugin_s_count1, {{std::nullopt, std::nullopt}});
    ASSERT_TRUE(t);
    EXPECT_TRUE(same_rows(t->rows, {std::nullopt, std::nullopt}));
}

TEST(RowShape, NoNullRowMeansNoBitmap) {
    auto t = run(_polars_plugin_s_count1, {{kNaN, 1.0}});
    ASSERT_TRUE(t);
    EXPECT_FALSE(t->has_bitmap);
    EXPECT_EQ(t->null_count, 0);
}

TEST(RowShape, ShortestInputSetsTheLengthAndNullBeatsNan) {
    std::vector<Row> ten = iota_rows(10);
    std::vector<Row> eight = iota_rows(8);
    ten[2] = kNaN;
    // Row 4 is NaN in only one input and stays NaN; the other rows are numbered 1 to 6 over the
    // eight shared rows.
    eight[2] = std::nullopt;  // null in one input, NaN in the other: null
    ten[4] = kNaN;
    auto t = run(_polars_plugin_s_count2, {ten, eight});
    ASSERT_TRUE(t);
    EXPECT_TRUE(same_rows(t->rows, {1.0, 2.0, std::nullopt, 3.0, kNaN, 4.0, 5.0, 6.0}));
    // Swapping the inputs gives the same length of 8.
    auto u = run(_polars_plugin_s_count2, {eight, ten});
    ASSERT_TRUE(u);
    EXPECT_EQ(u->rows.size(), 8u);
}

TEST(RowShape, ManyChunksGiveTheSameRowsAsOne) {
    // Null rows at 3 and 64 fall into both the first and the second bitmap word.
    std::vector<Row> rows = iota_rows(70);  // crosses a bitmap word
    rows[3] = std::nullopt;
    rows[64] = std::nullopt;
    rows[65] = kNaN;
    auto one = run(_polars_plugin_s_count1, {rows});
    // These sizes add up to 70 and include an empty chunk.
    auto many = run(_polars_plugin_s_count1, {rows}, nullptr, {10, 0, 55, 5});
    ASSERT_TRUE(one && many);
    EXPECT_TRUE(same_rows(one->rows, many->rows));
    EXPECT_EQ(one->null_count, 2);
    EXPECT_EQ(many->null_count, 2);
    EXPECT_FALSE(many->rows[3].has_value());
    EXPECT_FALSE(many->rows[64].has_value());
}

TEST(RowShape, EmptyInputGivesAnEmptyColumn) {
    auto t = run(_polars_plugin_s_count1, {{}});
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->rows.empty());
    EXPECT_EQ(t->format, "g");
}

TEST(RowShape, Int32VariantTurnsNanIntoNullAndSaturates) {
    auto t = run(_polars_plugin_s_i32, {{1.9, -1.9, kNaN, std::nullopt, 3e10, -3e10, 2147483647.5}});
    ASSERT_TRUE(t);
    EXPECT_EQ(t->format, "i");
    EXPECT_EQ(t->name, "");
    // The last row, 2147483647.5, truncates to 2147483647, the Int32 maximum.
    EXPECT_TRUE(same_rows(t->rows, {1.0, -1.0, std::nullopt, std::nullopt, 2147483647.0, -2147483648.0, 2147483647.0}));
}

TEST(ZipShape, StructOfInputZeroLengthOrTheLengthText) {
    auto t = run(_polars_plugin_s_zip, {{1.0, std::nullopt, kNaN}, {1.0, 2.0, 3.0}});
    ASSERT_TRUE(t);
    EXPECT_EQ(t->name, "z");
    ASSERT_EQ(t->children.size(), 1u);
    EXPECT_TRUE(same_rows(t->children[0].rows, {2.0, std::nullopt, kNaN}));

    std::string error;
    EXPECT_FALSE(run(_polars_plugin_s_zip, {iota_rows(10), iota_rows(8)}, &error));
    // "given = 10" is the length of input 0.
    EXPECT_EQ(error, "lengths don't match: expected struct fields to have given length. given = 10, field length = 8.");

    auto empty = run(_polars_plugin_s_zip, {{}, {}});
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->format, "+s");
    EXPECT_TRUE(empty->rows.empty());
}

extern "C" void _polars_plugin_field_s_minmax(const fixture::ArrowSchema*, std::size_t, fixture::ArrowSchema*);

TEST(ZipShape, DeclaredThroughTheZipHelper) {
    auto t = run(_polars_plugin_s_minmax, {{3.0, std::nullopt, 1.0, kNaN, 5.0}});
    ASSERT_TRUE(t);
    EXPECT_EQ(t->name, "range");
    ASSERT_EQ(t->children.size(), 2u);
    EXPECT_EQ(t->children[1].name, "hi");
    EXPECT_TRUE(same_rows(t->children[0].rows, {3.0, std::nullopt, 1.0, kNaN, 1.0}));
    EXPECT_TRUE(same_rows(t->children[1].rows, {3.0, std::nullopt, 3.0, kNaN, 5.0}));
    fixture::ArrowSchema field{};
    // Called with no inputs; the field is fixed and does not depend on them.
    _polars_plugin_field_s_minmax(nullptr, 0, &field);
    EXPECT_STREQ(field.name, "range");
    ASSERT_EQ(field.n_children, 2);
    EXPECT_STREQ(field.children[0]->name, "lo");
    // The caller owns the filled field and must release it.
    field.release(&field);
}

TEST(GetShape, ReadsByIndexAndPanicsPastAShorterInput) {
    // Chunks {1, 2} split input 0, so the indexed reads cross a chunk boundary.
    auto t = run(_polars_plugin_s_get, {{1.0, std::nullopt, 3.0}, {10.0, 20.0, std::nullopt, 99.0}}, nullptr, {1, 2});
    ASSERT_TRUE(t);
    EXPECT_EQ(t->name, "g");
    EXPECT_TRUE(same_rows(t->rows, {11.0, 20.0, 2.0}));

    std::string error;
    EXPECT_FALSE(run(_polars_plugin_s_get, {iota_rows(10), iota_rows(8)}, &error));
    // With a longer a than b, get_or reads past b's end and the entry fails with PANIC.
    EXPECT_EQ(error, "PANIC");
}

TEST(Collectors, NullRowsBecomeNan) {
    auto t = run(_polars_plugin_s_collect, {{1.0, std::nullopt, 3.0}}, nullptr, {2, 1});
    ASSERT_TRUE(t);
    EXPECT_EQ(t->name, "c");
    EXPECT_FALSE(t->has_bitmap);
    EXPECT_TRUE(same_rows(t->rows, {1.0, kNaN, 3.0}));
    auto empty = run(_polars_plugin_s_collect, {{}});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->rows.empty());
}

TEST(StructBuilder, RepeatsASingleRowFieldAndChecksLengths) {
    auto t = run(_polars_plugin_s_struct, {{1.0, 2.0, 3.0}, {4.0, 5.0, 6.0}});
    ASSERT_TRUE(t);
    ASSERT_EQ(t->children.size(), 3u);
    EXPECT_EQ(t->children[1].format, "I");
    EXPECT_TRUE(same_rows(t->children[1].rows, {7.0, 7.0, 7.0}));
    EXPECT_TRUE(same_rows(t->children[2].rows, {4.0, 5.0, 6.0}));

    std::string error;
    EXPECT_FALSE(run(_polars_plugin_s_struct, {{1.0, 2.0, 3.0}, {4.0, 5.0}}, &error));
    EXPECT_EQ(error, "lengths don't match: expected struct fields to have given length. given = 3, field length = 2.");
    EXPECT_FALSE(run(_polars_plugin_s_duplicate, {}, &error));
    EXPECT_EQ(error, "duplicate: multiple fields with name 'x' found");
}

TEST(ListBuilder, ExportsALargeListOfFloat64) {
    ColumnExport out{};
    _polars_plugin_s_list(nullptr, 0, nullptr, 0, &out);
    ASSERT_NE(out.release, nullptr);
    EXPECT_STREQ(out.schema->format, "+L");
    EXPECT_STREQ(out.schema->children[0]->format, "g");
    // The array is copied out and its release cleared in the record, so that out.release leaves it
    // alone; the copy is released at the end.
    ArrowArray a = *out.arrays[0];
    out.arrays[0]->release = nullptr;
    out.release(&out);
    ASSERT_EQ(a.length, 3);
    EXPECT_EQ(a.null_count, 1);
    // A large list stores int64 offsets in buffer 1, with one more offset than there are rows.
    const auto* offsets = static_cast<const std::int64_t*>(a.buffers[1]);
    EXPECT_EQ(offsets[0], 0);
    EXPECT_EQ(offsets[1], 2);
    EXPECT_EQ(offsets[2], 2);
    EXPECT_EQ(offsets[3], 3);
    const auto* values = static_cast<const double*>(a.children[0]->buffers[1]);
    EXPECT_EQ(values[2], 3.0);
    a.release(&a);
}

}  // namespace
