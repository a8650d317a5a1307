// The swing-structure and chart-pattern plug-ins called through their entries
// on random inputs with nulls and NaNs in sliced chunks (run by the sanitizer
// build as well): the nested result layout with no null at any level, the
// same rows for the two inputs in either order, every input record released,
// a huge swing strength, and the literal field answers.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "plugins/tests/arrow_fixture.hpp"
#include "plugins/tests/kwargs_fixture.hpp"

extern "C" {
// Compute entries take the input columns, their count, the pickled kwargs and the output slot.
void _polars_plugin_market_structure(trelvan::ColumnExport*, std::size_t, const std::uint8_t*, std::size_t,
                                     trelvan::ColumnExport*);
void _polars_plugin_geometric_patterns(trelvan::ColumnExport*, std::size_t, const std::uint8_t*, std::size_t,
                                       trelvan::ColumnExport*);
// Field entries take the input schemas and their count and fill the output schema with the
// result's layout.
void _polars_plugin_field_market_structure(const trelvan::ArrowSchema*, std::size_t, trelvan::ArrowSchema*);
void _polars_plugin_field_geometric_patterns(const trelvan::ArrowSchema*, std::size_t, trelvan::ArrowSchema*);
}

namespace {

using namespace fixture;
using FieldEntry = void (*)(const ArrowSchema*, std::size_t, ArrowSchema*);

// Name and format of a field and its children, as "name:format{child,...}".
std::string layout(const std::string& name, const std::string& format, const std::vector<std::string>& kids) {
    // A leaf gives just "name:format"; only a struct ("+s") lists its children in braces, e.g.
    // "hs:+s{id:I,is_bearish:b,...}".
    std::string s = name + ":" + format;
    if (format != "+s") return s;
    s += "{";
    for (std::size_t k = 0; k < kids.size(); ++k) s += (k ? "," : "") + kids[k];
    return s + "}";
}
// Describes a column taken from a result, recursing through its children, so that a whole nested
// layout compares as one string.
std::string layout(const Taken& t) {
    std::vector<std::string> kids;
    for (const Taken& c : t.children) kids.push_back(layout(c));
    return layout(t.name, t.format, kids);
}
// The same description built from a schema, so a field entry's answer can be compared with the
// same literal as a computed column.
std::string layout(const ArrowSchema& s) {
    std::vector<std::string> kids;
    for (std::int64_t k = 0; k < s.n_children; ++k) kids.push_back(layout(*s.children[k]));
    return layout(s.name, s.format, kids);
}

const std::string kStructureFields =
    "{bias:I,last_high_price:g,last_high_bar:L,last_low_price:g,last_low_bar:L,has_flip:b,flip_bearish:b,"
    "flip_price:g,flip_bar:L,flip_strength:I,swing_depth:I,bar_index:L}";
// Two nested structs, each listing its own six fields.
const std::string kPatternFields =
    "{flag:+s{id:I,is_bull:b,pole_length:g,pole_length_atr:g,breakout_confirmed:b,breakout_price:g},"
    "hs:+s{id:I,is_bearish:b,height:g,height_atr:g,score:g,breakout_confirmed:b}}";

// compute_name is the column name the compute entry gives and field_name the one the field entry
// gives; for the pattern case they differ.
struct Case {
    Entry entry;
    FieldEntry field;
    const char* compute_name;
    const char* field_name;
    const std::string* fields;
};
const Case kCases[] = {
    {_polars_plugin_market_structure, _polars_plugin_field_market_structure, "market_structure_result",
     "market_structure_result", &kStructureFields},
    {_polars_plugin_geometric_patterns, _polars_plugin_field_geometric_patterns, "geo_patterns",
     "geometric_patterns", &kPatternFields},
};

// Every leaf: all rows present, no bitmap.
void expect_no_nulls(const Taken& t, std::size_t rows) {
    // Checked at every level, struct and leaves alike, through the recursion below.
    EXPECT_EQ(t.null_count, 0) << t.name;
    EXPECT_FALSE(t.has_bitmap) << t.name;
    EXPECT_EQ(t.rows.size(), rows) << t.name;
    for (const Row& r : t.rows) ASSERT_TRUE(r.has_value()) << t.name;
    for (const Taken& c : t.children) expect_no_nulls(c, rows);
}

// Compares rows and child counts at every level; names and formats are left to the layout check.
bool same_leaves(const Taken& a, const Taken& b) {
    if (!same_rows(a.rows, b.rows) || a.children.size() != b.children.size()) return false;
    for (std::size_t k = 0; k < a.children.size(); ++k) {
        if (!same_leaves(a.children[k], b.children[k])) return false;
    }
    return true;
}

// A random walk's two bounds, each row's pair in random order, with nulls and NaNs.
void random_pair(std::mt19937_64& rng, std::size_t n, std::vector<Row>& a, std::vector<Row>& b) {
    // The price takes steps in [-0.5, 0.5) and each bound lies up to 1.0 above or below it.
    std::uniform_real_distribution<double> u(0.0, 1.0);
    double p = 100.0;
    for (std::size_t i = 0; i < n; ++i) {
        p += u(rng) - 0.5;
        Row hi = p + u(rng);
        Row lo = p - u(rng);
        // Half the rows swap the pair, so either input may hold the higher value of a row.
        if (u(rng) < 0.5) std::swap(hi, lo);
        for (Row* x : {&hi, &lo}) {
            // Each value independently becomes null with probability 0.02 and NaN with another
            // 0.02.
            const double r = u(rng);
            if (r < 0.02) *x = std::nullopt;
            else if (r < 0.04) *x = kNaN;
        }
        a.push_back(hi);
        b.push_back(lo);
    }
}

// The inputs are chunked differently: for 1500 rows `a` in three chunks of 500 and `b` in two of
// 750, so chunk boundaries never line up.
Taken run(const Case& c, const std::vector<Row>& a, const std::vector<Row>& b, const char* kwargs_hex) {
    Counters counters;
    const std::size_t n = a.size();
    std::vector<ColumnExport> inputs{f64_column("a", a, counters, {n / 3, n / 3, n - 2 * (n / 3)}, 2),
                                     f64_column("b", b, counters, {n / 2, n - n / 2}, 1)};
    const std::vector<std::uint8_t> kwargs = trelvan::kwargs_test::from_hex(kwargs_hex);
    ColumnExport out{};
    c.entry(inputs.data(), inputs.size(), kwargs.data(), kwargs.size(), &out);
    // Checked before looking at the slot, so both input records must be released whether or not
    // the call succeeded.
    EXPECT_EQ(counters.records, 2);
    if (out.release == nullptr) {
        ADD_FAILURE() << c.compute_name << " left the slot empty";
        // An empty result lets the caller go on, and its later expectations then fail as well.
        return Taken{};
    }
    return take(out);
}

TEST(StructurePlugins, NestedRowsWithoutNullsInEitherInputOrder) {
    std::mt19937_64 rng(5);
    for (const Case& c : kCases) {
        for (const char* kwargs : {"80059505000000000000004b0585942e", "80059505000000000000004b0085942e"}) {
            std::vector<Row> a, b;
            random_pair(rng, 1500, a, b);
            const Taken t = run(c, a, b, kwargs);
            EXPECT_EQ(layout(t), std::string(c.compute_name) + ":+s" + *c.fields);
            expect_no_nulls(t, a.size());
            // Swapping the inputs must give the same rows at every level.
            EXPECT_TRUE(same_leaves(t, run(c, b, a, kwargs))) << c.compute_name;
        }
    }
}

TEST(StructurePlugins, HugeSwingStrengthConfirmsNothing) {
    std::mt19937_64 rng(9);
    std::vector<Row> a, b;
    random_pair(rng, 300, a, b);
    // swing_strength 2^62
    const char* kwargs = "8005950d000000000000008a08000000000000004085942e";
    const Taken structure = run(kCases[0], a, b, kwargs);
    // One child per field of kStructureFields.
    ASSERT_EQ(structure.children.size(), 12u);
    for (std::size_t i = 0; i < a.size(); ++i) {
        // With a strength of 2^62 no swing can be confirmed, so no row ever has a flip.
        EXPECT_EQ(*structure.children[5].rows[i], 0.0);       // has_flip
        EXPECT_EQ(*structure.children[10].rows[i], 0.0);      // swing_depth: the low 32 bits
        // bar_index counts from 1 and rises by one on every row, nulls and NaNs included, so each
        // row reaches the state.
        EXPECT_EQ(*structure.children[11].rows[i], i + 1.0);  // bar_index
    }
    const Taken patterns = run(kCases[1], a, b, kwargs);
    // The pattern result is only checked for its shape: every level present with no nulls.
    expect_no_nulls(patterns, a.size());
}

// Zero, one and three input schemas of unrelated formats must all get the same literal layout, so
// the answer does not depend on the inputs.
TEST(StructurePlugins, FieldEntriesAnswerTheLiteralLayoutForAnyInputs) {
    Counters counters;
    ArrowSchema* f = make_schema("close", "g", counters);
    ArrowSchema* s = make_schema("s", "u", counters);
    ArrowSchema* l = make_schema("q", "l", counters);
    // Shallow copies are passed; the originals stay owned here and are released once at the end.
    const ArrowSchema three[] = {*f, *s, *l};
    for (const Case& c : kCases) {
        for (std::size_t count : {0u, 1u, 3u}) {
            ArrowSchema out{};
            // With a count of 0 no array is passed at all.
            c.field(count ? three : nullptr, count, &out);
            ASSERT_NE(out.release, nullptr) << c.field_name;
            EXPECT_EQ(layout(out), std::string(c.field_name) + ":+s" + *c.fields);
            // Each answer is released before the next call fills a fresh schema.
            out.release(&out);
        }
    }
    for (ArrowSchema* x : {f, s, l}) {
        // make_schema's schemas are released through their own callback and then deleted.
        x->release(x);
        delete x;
    }
}

}  // namespace
