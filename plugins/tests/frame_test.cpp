// The plug-in entry frame: input import, keyword arguments, strict types,
// last error, result slot, output fields, version entry and failure hook.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "plugins/tests/arrow_fixture.hpp"
#include "plugins/src/lib/frame.hpp"
#include "plugins/src/lib/shapes.hpp"

extern "C" const char* _polars_plugin_get_last_error_message();
extern "C" std::uint32_t _polars_plugin_get_version();

namespace {

using namespace fixture;
using trelvan::ColumnRefs;
using trelvan::DtypeTag;
using trelvan::Inputs;
using trelvan::OutputField;
using trelvan::Series;

// Set by every TestKwargs::from_pickle call to the pointer it received, so the dangling-pointer
// test can show that pointer never reached the decoder.
const std::uint8_t* g_seen_kwargs = nullptr;

// A keyword-argument record for the test plug-ins: one digit, the factor.
struct TestKwargs {
    double factor;
    // Reads only the first byte. Empty input gives factor 1.0. '!' throws an ordinary decoding
    // error, which the frame wraps. '0' throws a message holding a NUL byte, which the frame
    // reports as "PANIC". Any other digit becomes the factor, so '2' gives 2.0.
    static TestKwargs from_pickle(const std::uint8_t* data, std::size_t len) {
        g_seen_kwargs = data;
        if (len == 0) return {1.0};
        if (data[0] == '!') throw trelvan::KwargsError("decoding error: missing field `factor`");
        if (data[0] == '0') throw trelvan::KwargsError(std::string("bad\0text", 8));
        return {static_cast<double>(data[0] - '0')};
    }
};

// Per-row state for t_scale: each valid value is multiplied by the decoded factor.
struct Scale {
    double factor;
    double next(double x) { return x * factor; }
};

// Per-row state for t_sum3, which needs three Float64 inputs, so the count and type checks can be
// tested beyond one input.
struct Sum3 {
    double next(double a, double b, double c) { return a + b + c; }
};

// Two outputs per row, used by zip_body to fill the two struct children "sum" and "diff".
struct Pair {
    std::array<double, 2> next(double a, double b) { return {a + b, a - b}; }
};

// The literal field that t_zip's field entry reports: a struct named "fixed" with two Float64
// children. Because it is fixed, the input names play no part in it.
OutputField fixed_struct() {
    return OutputField::structure("fixed", {OutputField::float64("x"), OutputField::float64("y")});
}

// State factories get the decoded keyword record and the column refs. Only scale_state reads the
// record; the others ignore it.
const auto scale_state = [](const TestKwargs& k, const ColumnRefs<1>&) { return Scale{k.factor}; };
const auto sum3_state = [](const trelvan::NoKwargs&, const ColumnRefs<3>&) { return Sum3{}; };
// Factor 1.0 passes values through, so t_i32 differs from t_scale only in its Int32 output field.
const auto trunc_state = [](const trelvan::NoKwargs&, const ColumnRefs<1>&) { return Scale{1.0}; };

// Reads two Float64 inputs and zips them row by row into struct "zz". The zip test shows that a
// null in either input makes both children null in that row.
const auto zip_body = [](const trelvan::NoKwargs&, const Inputs& in) {
    auto cols = in.float64_inputs<2>();
    Pair p;
    return trelvan::zip_shape<2, 2>("zz", {"sum", "diff"}, cols, [&](double a, double b) { return p.next(a, b); });
};

// Walks input a's length and adds b row by row, using kNaN as the fallback each get_or is given.
const auto get_body = [](const trelvan::NoKwargs&, const Inputs& in) {
    const auto& a = in.as_float64(0);
    const auto& b = in.as_float64(1);
    trelvan::F64Index ia(a), ib(b);
    std::vector<double> out;
    for (std::uint64_t i = 0; i < ia.len; ++i) out.push_back(ia.get_or(i, fixture::kNaN) + ib.get_or(i, fixture::kNaN));
    return trelvan::float64_column("got", std::move(out));
};

// The failure bodies. A std::exception becomes "PANIC". So does bad_alloc. A raised error whose
// text holds a NUL becomes "PANIC" as well. as_boolean on a Float64 input gives a typed mismatch
// naming Boolean.
const auto boom_body = [](const trelvan::NoKwargs&, const Inputs&) -> Series { throw std::runtime_error("boom"); };
const auto oom_body = [](const trelvan::NoKwargs&, const Inputs&) -> Series { throw std::bad_alloc(); };
const auto nul_body = [](const trelvan::NoKwargs&, const Inputs&) -> Series {
    trelvan::raise_error(trelvan::ErrorKind::Compute, std::string("a\0b", 3));
};
const auto boolean_body = [](const trelvan::NoKwargs&, const Inputs& in) {
    (void)in.as_boolean(0);
    return trelvan::float64_column("x", {});
};

}  // namespace

// Each row gives a name, a keyword-record type, a body and the rule for its output field.
// TRELVAN_DEFINE_PLUGIN below turns each row into _polars_plugin_<name> and
// _polars_plugin_field_<name>, and the tests call both.
#define TEST_PLUGINS(X)                                                                                \
    X(t_scale, TestKwargs, trelvan::row_plugin<1>(scale_state), trelvan::derived_field(DtypeTag::Float64)) \
    X(t_sum3, trelvan::NoKwargs, trelvan::row_plugin<3>(sum3_state), trelvan::derived_field(DtypeTag::Float64)) \
    X(t_i32, trelvan::NoKwargs, trelvan::row_plugin_i32<1>(trunc_state), trelvan::derived_field(DtypeTag::Int32)) \
    X(t_zip, trelvan::NoKwargs, zip_body, trelvan::fixed_field(&fixed_struct))                          \
    X(t_get, trelvan::NoKwargs, get_body, trelvan::derived_field(DtypeTag::Float64))                   \
    X(t_boom, trelvan::NoKwargs, boom_body, trelvan::derived_field(DtypeTag::Float64))                 \
    X(t_oom, trelvan::NoKwargs, oom_body, trelvan::derived_field(DtypeTag::Float64))                   \
    X(t_nul, trelvan::NoKwargs, nul_body, trelvan::derived_field(DtypeTag::Float64))                   \
    X(t_bool, trelvan::NoKwargs, boolean_body, trelvan::derived_field(DtypeTag::UInt32))

TEST_PLUGINS(TRELVAN_DEFINE_PLUGIN)

namespace {

// Copied into a std::string at once, because the next call on this thread can replace the text the
// pointer refers to.
std::string last_error() { return _polars_plugin_get_last_error_message(); }

// Keyword bytes decoding to factor 2.0, so every valid output row is its input doubled.
const std::uint8_t kTwo[] = {'2'};

// A slot that already holds a record whose release the test counts.
struct HeldSlot {
    Counters counters;
    ColumnExport slot{};
    HeldSlot() {
        slot = f64_column("old", {1.0}, counters);
        static_cast<RecordData*>(slot.private_data)->owns_chunks = true;
    }
    // Takes the slot only while it still holds a record, so a test that already took its result
    // does not release it twice.
    ~HeldSlot() {
        if (slot.release != nullptr) (void)take(slot);
    }
};

// The input is named "price", but the result is unnamed. Null stays null with null_count 1, NaN
// stays NaN, and 1.0 and 4.0 become 2.0 and 8.0. The input record itself is released once.
TEST(Frame, ResultIsNamedEmptyAndOldSlotReleasedFirst) {
    Counters in;
    std::vector<ColumnExport> inputs{f64_column("price", {1.0, std::nullopt, kNaN, 4.0}, in)};
    HeldSlot held;
    _polars_plugin_t_scale(inputs.data(), inputs.size(), kTwo, 1, &held.slot);
    EXPECT_EQ(held.counters.records, 1);  // the old record was released
    EXPECT_EQ(held.counters.arrays, 1);
    ASSERT_EQ(held.slot.count, 1u);
    ASSERT_NE(held.slot.private_data, nullptr);
    Taken t = take(held.slot);
    EXPECT_EQ(t.name, "");
    EXPECT_EQ(t.format, "g");
    EXPECT_TRUE(same_rows(t.rows, {2.0, std::nullopt, kNaN, 8.0}));
    EXPECT_EQ(t.null_count, 1);
    EXPECT_EQ(in.records, 1);
    EXPECT_EQ(in.arrays, 1);
}

// A throwing body leaves the slot's record in place and unreleased. The "PANIC" text then outlives
// a later successful call on the same thread.
TEST(Frame, FailureLeavesSlotUntouchedAndErrorSurvivesSuccess) {
    Counters in;
    HeldSlot held;
    const ColumnExport before = held.slot;
    _polars_plugin_t_boom(nullptr, 0, nullptr, 0, &held.slot);
    EXPECT_EQ(last_error(), "PANIC");
    EXPECT_EQ(held.slot.private_data, before.private_data);
    EXPECT_EQ(held.counters.records, 0);

    std::vector<ColumnExport> inputs{f64_column("p", {1.0}, in)};
    ColumnExport out{};
    _polars_plugin_t_scale(inputs.data(), 1, kTwo, 1, &out);
    ASSERT_NE(out.release, nullptr);
    (void)take(out);
    EXPECT_EQ(last_error(), "PANIC");  // a success does not clear it
}

TEST(Frame, LastErrorIsEmptyOnAFreshThread) {
    std::string seen = "unset";
    std::thread([&] { seen = last_error(); }).join();
    EXPECT_EQ(seen, "");
}

// Even threads pass an Int64 input and always fail; odd threads pass Float64 and always succeed.
// After 50 rounds each thread still sees only its own outcome: even threads see the mismatch text
// for their own column name, and odd threads see "".
TEST(Frame, ConcurrentCallsKeepTheirOwnLastError) {
    std::vector<std::string> seen(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&seen, i] {
            for (int round = 0; round < 50; ++round) {
                Counters in;
                std::vector<ColumnExport> inputs{i % 2 == 0 ? other_column("n" + std::to_string(i), "l", 4, in)
                                                            : f64_column("p", {1.0, 2.0}, in)};
                ColumnExport out{};
                _polars_plugin_t_scale(inputs.data(), 1, kTwo, 1, &out);
                if (out.release != nullptr) (void)take(out);
            }
            seen[i] = last_error();
        });
    }
    for (auto& t : threads) t.join();
    for (int i = 0; i < 8; ++i) {
        if (i % 2 == 0) {
            EXPECT_EQ(seen[i], "invalid series dtype: expected `Float64`, got `i64` for series with name `n" +
                                   std::to_string(i) + "`");
        } else {
            EXPECT_EQ(seen[i], "");
        }
    }
}

// A one-input plug-in given zero inputs, and a three-input plug-in given two, both record "PANIC"
// and keep the slot. Both supplied records are still released.
TEST(Frame, ZeroInputsOrTooFewInputsRecordPanic) {
    HeldSlot held;
    _polars_plugin_t_scale(nullptr, 0, kTwo, 1, &held.slot);
    EXPECT_EQ(last_error(), "PANIC");
    EXPECT_EQ(held.counters.records, 0);

    Counters in;
    std::vector<ColumnExport> inputs{f64_column("a", {1.0}, in), f64_column("b", {1.0}, in)};
    _polars_plugin_t_sum3(inputs.data(), inputs.size(), nullptr, 0, &held.slot);
    EXPECT_EQ(last_error(), "PANIC");
    EXPECT_EQ(in.records, 2);
    EXPECT_EQ(in.arrays, 2);
}

// Each row pairs an Arrow format string with the dtype name the error text shows for it, including
// a timezone-qualified timestamp. Each failure keeps the slot and still releases the one input.
TEST(Frame, TypeMismatchNamesTypeAndColumn) {
    struct Case {
        std::string format;
        std::string shown;
    };
    const std::vector<Case> cases{{"l", "i64"}, {"f", "f32"}, {"vu", "str"}, {"b", "bool"}, {"I", "u32"},
                                  {"tsu:UTC", "datetime[\xCE\xBCs, UTC]"}};
    for (const Case& c : cases) {
        Counters in;
        std::vector<ColumnExport> inputs{other_column("qty", c.format, 3, in)};
        HeldSlot held;
        _polars_plugin_t_scale(inputs.data(), 1, kTwo, 1, &held.slot);
        EXPECT_EQ(last_error(), "invalid series dtype: expected `Float64`, got `" + c.shown +
                                    "` for series with name `qty`");
        EXPECT_EQ(held.counters.records, 0);
        EXPECT_EQ(in.records, 1);
        EXPECT_EQ(in.arrays, 1);
    }
    // A plug-in reading three inputs, given one Int64 input: the mismatch, not "PANIC".
    Counters in;
    std::vector<ColumnExport> inputs{other_column("n", "l", 2, in)};
    ColumnExport out{};
    // Position 0 fails its type check before the missing positions 1 and 2 are reached, so the
    // text is the mismatch.
    _polars_plugin_t_sum3(inputs.data(), 1, nullptr, 0, &out);
    EXPECT_EQ(last_error(), "invalid series dtype: expected `Float64`, got `i64` for series with name `n`");
    // The Boolean check names its own type.
    std::vector<ColumnExport> more{f64_column("flag", {1.0}, in)};
    _polars_plugin_t_bool(more.data(), 1, nullptr, 0, &out);
    EXPECT_EQ(last_error(), "invalid series dtype: expected `Boolean`, got `f64` for series with name `flag`");
    // out started empty and no failure fills it.
    EXPECT_EQ(out.release, nullptr);
}

// The decoder's text is quoted inside a fixed message with a hint line. The slot is kept and the
// input is released.
TEST(Frame, KwargsErrorIsWrapped) {
    Counters in;
    std::vector<ColumnExport> inputs{f64_column("p", {1.0}, in)};
    const std::uint8_t bad[] = {'!'};
    HeldSlot held;
    _polars_plugin_t_scale(inputs.data(), 1, bad, 1, &held.slot);
    EXPECT_EQ(last_error(),
              "could not parse kwargs: 'decoding error: missing field `factor`'\n\nCheck: registration of kwargs in the plugin.");
    EXPECT_EQ(held.counters.records, 0);
    EXPECT_EQ(in.records, 1);
    EXPECT_EQ(in.arrays, 1);
}

TEST(Frame, StepsRunInOrderImportThenKwargsThenInputs) {
    const std::uint8_t bad[] = {'!'};
    const std::string kwargs_text =
        "could not parse kwargs: 'decoding error: missing field `factor`'\n\nCheck: registration of kwargs in the plugin.";
    // The keyword arguments are decoded before any input is looked up or checked.
    Counters in;
    std::vector<ColumnExport> wrong_type{other_column("n", "l", 2, in)};
    ColumnExport out{};
    // Bad keywords with a wrong-typed input, and then with no input at all, both give the keyword
    // error. Decoding comes before both the type and the count checks.
    _polars_plugin_t_scale(wrong_type.data(), 1, bad, 1, &out);
    EXPECT_EQ(last_error(), kwargs_text);
    _polars_plugin_t_scale(nullptr, 0, bad, 1, &out);
    EXPECT_EQ(last_error(), kwargs_text);
    // An input that cannot be imported fails before the keyword arguments are read.
    std::vector<ColumnExport> unreadable{f64_column("p", {1.0}, in)};
    // A schema without a format cannot be imported, so this call fails before the bad keywords are
    // ever decoded.
    unreadable[0].schema->format = nullptr;
    _polars_plugin_t_scale(unreadable.data(), 1, bad, 1, &out);
    EXPECT_EQ(last_error(), "PANIC");
    EXPECT_EQ(out.release, nullptr);
    // Both records, the wrong-typed one and the unreadable one, were released.
    EXPECT_EQ(in.records, 2);
    EXPECT_EQ(in.arrays, 2);
}

TEST(Frame, TextWithNulByteBecomesPanic) {
    Counters in;
    std::vector<ColumnExport> inputs{f64_column("p", {1.0}, in)};
    const std::uint8_t nul[] = {'0'};
    ColumnExport out{};
    _polars_plugin_t_scale(inputs.data(), 1, nul, 1, &out);
    EXPECT_EQ(last_error(), "PANIC");
    // A NUL cannot pass through the C-string error entry, so both the wrapped keyword text and the
    // compute error become "PANIC".
    _polars_plugin_t_nul(nullptr, 0, nullptr, 0, &out);
    EXPECT_EQ(last_error(), "PANIC");
    EXPECT_EQ(out.release, nullptr);
}

TEST(Frame, FailedAllocationIsAFailedCall) {
    ColumnExport out{};
    _polars_plugin_t_oom(nullptr, 0, nullptr, 0, &out);
    EXPECT_EQ(last_error(), "PANIC");
    EXPECT_EQ(out.release, nullptr);
}

// With length zero the data pointer must not be read. Output 3.0 means factor 1.0, the empty-input
// default, was used.
TEST(Frame, EmptyKwargsWithDanglingPointerAreNeverRead) {
    Counters in;
    std::vector<ColumnExport> inputs{f64_column("p", {3.0}, in)};
    const auto* dangling = reinterpret_cast<const std::uint8_t*>(std::uintptr_t{1});
    ColumnExport out{};
    _polars_plugin_t_scale(inputs.data(), 1, dangling, 0, &out);
    EXPECT_NE(g_seen_kwargs, dangling);
    ASSERT_NE(out.release, nullptr);
    EXPECT_TRUE(same_rows(take(out).rows, {3.0}));
}

TEST(Frame, EveryInputRecordIsReleasedAfterAnImportFailure) {
    Counters in;
    std::vector<ColumnExport> inputs{f64_column("a", {1.0}, in), f64_column("b", {2.0, 3.0}, in, {1, 1}),
                                     f64_column("c", {4.0}, in)};
    // Record b carries a chunk whose layout cannot be read.
    inputs[1].arrays[1]->n_buffers = 1;
    HeldSlot held;
    _polars_plugin_t_sum3(inputs.data(), inputs.size(), nullptr, 0, &held.slot);
    EXPECT_EQ(last_error(), "PANIC");
    EXPECT_EQ(in.records, 3);
    EXPECT_EQ(in.arrays, 4);
    EXPECT_EQ(in.schemas, 3);
    EXPECT_EQ(held.counters.records, 0);

    // A schema without a format, in the first record.
    Counters more;
    std::vector<ColumnExport> bad{f64_column("a", {1.0}, more), f64_column("b", {2.0}, more)};
    // t_scale reads one input, yet the second, unused record is released too.
    bad[0].schema->format = nullptr;
    _polars_plugin_t_scale(bad.data(), bad.size(), kTwo, 1, &held.slot);
    EXPECT_EQ(last_error(), "PANIC");
    EXPECT_EQ(more.records, 2);
    EXPECT_EQ(more.arrays, 2);
}

// Every layout holds the same eleven rows and must give them doubled. The layouts cover one chunk,
// a leading offset, chunk splits including an empty chunk, and an unknown null count. One released
// array per chunk is expected, or one when unchunked.
TEST(Frame, ImportReadsSlicedChunkedAndBitmapInputs) {
    const std::vector<Row> rows{1.0, std::nullopt, 3.0, kNaN, 5.0, std::nullopt, 7.0, 8.0, 9.0, 10.0, 11.0};
    const std::vector<Row> expected{2.0, std::nullopt, 6.0, kNaN, 10.0, std::nullopt, 14.0, 16.0, 18.0, 20.0, 22.0};
    struct Layout {
        std::vector<std::size_t> chunks;
        std::int64_t offset;
        bool unknown_nulls;
    };
    const std::vector<Layout> layouts{{{}, 0, false},        {{}, 5, false},          {{3, 0, 8}, 0, false},
                                      {{1, 9, 1}, 7, true},  {{4, 4, 3}, 13, false}};
    for (const Layout& l : layouts) {
        Counters in;
        std::vector<ColumnExport> inputs{f64_column("p", rows, in, l.chunks, l.offset, l.unknown_nulls)};
        ColumnExport out{};
        _polars_plugin_t_scale(inputs.data(), 1, kTwo, 1, &out);
        ASSERT_NE(out.release, nullptr);
        Taken t = take(out);
        EXPECT_TRUE(same_rows(t.rows, expected)) << "offset " << l.offset;
        EXPECT_EQ(in.arrays, static_cast<int>(l.chunks.empty() ? 1 : l.chunks.size()));
    }
    // A null validity buffer with an unknown null count: every row valid.
    Counters in;
    std::vector<std::uint8_t> bytes(3 * sizeof(double));
    const double v[3] = {1.0, 2.0, 3.0};
    std::memcpy(bytes.data(), v, sizeof v);
    // Three stored values read from offset 1 for two rows, with no validity buffer and null count
    // -1. The rows are 2.0 and 3.0, giving 4.0 and 6.0. A result with no nulls carries no bitmap.
    std::vector<ColumnExport> inputs{make_record(make_schema("p", "g", in), {make_chunk(bytes, {}, 1, 2, -1, in)}, in)};
    ColumnExport out{};
    _polars_plugin_t_scale(inputs.data(), 1, kTwo, 1, &out);
    ASSERT_NE(out.release, nullptr);
    Taken t = take(out);
    EXPECT_TRUE(same_rows(t.rows, {4.0, 6.0}));
    EXPECT_FALSE(t.has_bitmap);
    EXPECT_EQ(t.null_count, 0);
}

TEST(Frame, ZeroChunksGiveAnEmptyColumn) {
    Counters in;
    // A record with no chunks still imports and yields an unnamed, empty column.
    std::vector<ColumnExport> inputs{make_record(make_schema("p", "g", in), {}, in)};
    ColumnExport out{};
    _polars_plugin_t_scale(inputs.data(), 1, kTwo, 1, &out);
    ASSERT_NE(out.release, nullptr);
    Taken t = take(out);
    EXPECT_TRUE(t.rows.empty());
    EXPECT_EQ(t.name, "");
}

TEST(Frame, ExportedRecordsReleaseOnceAndClearTheirCallbacks) {
    Counters in;
    std::vector<ColumnExport> inputs{f64_column("a", {1.0, 2.0}, in), f64_column("b", {3.0, std::nullopt}, in)};
    ColumnExport out{};
    _polars_plugin_t_zip(inputs.data(), 2, nullptr, 0, &out);
    ASSERT_NE(out.release, nullptr);
    ASSERT_NE(out.private_data, nullptr);
    ASSERT_NE(out.schema->private_data, nullptr);
    // Copying the array and clearing the original's release moves it out, so out.release frees
    // only the record and leaves the moved array alone. Each release clears its own callback.
    ArrowArray a = *out.arrays[0];
    out.arrays[0]->release = nullptr;
    ASSERT_NE(a.private_data, nullptr);
    ASSERT_EQ(a.n_children, 2);
    Taken t = read_array(*out.schema, a);
    out.release(&out);
    EXPECT_EQ(out.release, nullptr);
    // A child taken over on its own is released by its new owner; the parent
    // then releases only the other one.
    ArrowArray child = *a.children[0];
    a.children[0]->release = nullptr;
    a.release(&a);
    EXPECT_EQ(a.release, nullptr);
    child.release(&child);
    EXPECT_EQ(child.release, nullptr);
    EXPECT_EQ(t.format, "+s");
    EXPECT_EQ(t.name, "zz");
    ASSERT_EQ(t.children.size(), 2u);
    EXPECT_EQ(t.children[0].name, "sum");
    EXPECT_TRUE(same_rows(t.children[0].rows, {4.0, std::nullopt}));
    EXPECT_TRUE(same_rows(t.children[1].rows, {-2.0, std::nullopt}));
}

// ---------------------------------------------------------------------------
// Output-field entries.

struct FieldInputs {
    Counters counters;
    std::vector<ArrowSchema> schemas;
    explicit FieldInputs(std::vector<std::string> names) {
        for (const auto& n : names) {
            ArrowSchema* s = make_schema(n, "g", counters);
            schemas.push_back(*s);
            delete s;
        }
    }
    ~FieldInputs() {
        for (auto& s : schemas) s.release(&s);
    }
};

// Releases at most once, since a release clears its own callback.
void free_schema(ArrowSchema& s) {
    if (s.release != nullptr) s.release(&s);
}

// The derived field takes input 0's name, "close", with the format of its dtype tag. The old slot
// schema is released and the inputs are not. t_i32 gives format "i".
TEST(FieldEntry, DerivedTakesTheFirstNameAndReleasesTheOldSlot) {
    FieldInputs in({"close", "volume"});
    Counters old;
    ArrowSchema* previous = make_schema("old", "g", old);
    ArrowSchema slot = *previous;
    delete previous;
    _polars_plugin_field_t_scale(in.schemas.data(), 2, &slot);
    EXPECT_EQ(old.schemas, 1);
    EXPECT_EQ(in.counters.schemas, 0);  // the inputs are borrowed
    EXPECT_STREQ(slot.name, "close");
    EXPECT_STREQ(slot.format, "g");
    EXPECT_NE(slot.private_data, nullptr);
    free_schema(slot);
    EXPECT_EQ(slot.release, nullptr);

    ArrowSchema i32{};
    _polars_plugin_field_t_i32(in.schemas.data(), 1, &i32);
    EXPECT_STREQ(i32.format, "i");
    free_schema(i32);
}

TEST(FieldEntry, DerivedWithoutInputOrWithUnreadableSchemaRecordsPanic) {
    Counters old;
    ArrowSchema* previous = make_schema("old", "g", old);
    ArrowSchema slot = *previous;
    delete previous;
    // With no inputs or an unreadable schema, "PANIC" is recorded and the slot keeps its old
    // schema, still unreleased.
    _polars_plugin_field_t_scale(nullptr, 0, &slot);
    EXPECT_EQ(last_error(), "PANIC");
    EXPECT_STREQ(slot.name, "old");
    EXPECT_EQ(old.schemas, 0);

    FieldInputs in({"close"});
    in.schemas[0].format = nullptr;
    _polars_plugin_field_t_scale(in.schemas.data(), 1, &slot);
    EXPECT_EQ(last_error(), "PANIC");
    EXPECT_STREQ(slot.name, "old");
    // The format is restored so that FieldInputs' destructor can release the schema.
    in.schemas[0].format = "g";
    free_schema(slot);
}

// Fixed ignores the input names and count, but an unreadable input schema still fails with "PANIC"
// and leaves the slot empty.
TEST(FieldEntry, FixedReportsItsLiteralForAnyInputs) {
    ArrowSchema slot{};
    _polars_plugin_field_t_zip(nullptr, 0, &slot);
    EXPECT_STREQ(slot.name, "fixed");
    EXPECT_STREQ(slot.format, "+s");
    ASSERT_EQ(slot.n_children, 2);
    EXPECT_STREQ(slot.children[1]->name, "y");
    EXPECT_STREQ(slot.children[1]->format, "g");
    free_schema(slot);

    FieldInputs in({"a"});
    in.schemas[0].format = nullptr;
    ArrowSchema untouched{};
    _polars_plugin_field_t_zip(in.schemas.data(), 1, &untouched);
    EXPECT_EQ(last_error(), "PANIC");
    EXPECT_EQ(untouched.release, nullptr);
    in.schemas[0].format = "g";
}

// ---------------------------------------------------------------------------
// Version entry and failure hook.

std::string stderr_of_panic(const char* verbose) {
    if (verbose == nullptr) unsetenv("POLARS_VERBOSE");
    else setenv("POLARS_VERBOSE", verbose, 1);
    testing::internal::CaptureStderr();
    ColumnExport out{};
    _polars_plugin_t_boom(nullptr, 0, nullptr, 0, &out);
    std::string printed = testing::internal::GetCapturedStderr();
    unsetenv("POLARS_VERBOSE");
    return printed;
}

// Eight threads race on the version entry. All of them get 1, and the failure hook is installed
// exactly once.
TEST(Version, ReturnsOneAndInstallsTheHookOnce) {
    std::vector<std::thread> threads;
    std::vector<std::uint32_t> seen(8, 0);
    for (int i = 0; i < 8; ++i) threads.emplace_back([&seen, i] { seen[i] = _polars_plugin_get_version(); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(_polars_plugin_get_version(), 1u);
    for (std::uint32_t v : seen) EXPECT_EQ(v, 1u);
    EXPECT_EQ(trelvan::failure_hook_installs(), 1);
}

TEST(Version, HookReportsOnlyWhenVerboseIsExactlyOne) {
    (void)_polars_plugin_get_version();
    // Only the exact text "1" prints. An unset variable, "0", "true", "1 " and "" stay silent, and
    // "PANIC" is recorded either way. The printed report is one line, mentions "boom" and ends in
    // a newline.
    for (const char* quiet : {static_cast<const char*>(nullptr), "0", "true", "1 ", ""}) {
        EXPECT_EQ(stderr_of_panic(quiet), "") << (quiet ? quiet : "(unset)");
        EXPECT_EQ(last_error(), "PANIC");
    }
    const std::string printed = stderr_of_panic("1");
    EXPECT_NE(printed.find("boom"), std::string::npos);
    EXPECT_EQ(printed.back(), '\n');
    EXPECT_EQ(printed.find('\n'), printed.size() - 1);  // one report
}

TEST(ErrorSwitches, PanicOnErrTurnsARecordedErrorIntoPanic) {
    Counters in;
    std::vector<ColumnExport> inputs{other_column("n", "l", 1, in)};
    ColumnExport out{};
    // POLARS_PANIC_ON_ERR=1 turns a typed mismatch into "PANIC". POLARS_BACKTRACE_IN_ERR=1 keeps
    // the mismatch text as a prefix and appends more after it.
    setenv("POLARS_PANIC_ON_ERR", "1", 1);
    _polars_plugin_t_scale(inputs.data(), 1, kTwo, 1, &out);
    unsetenv("POLARS_PANIC_ON_ERR");
    EXPECT_EQ(last_error(), "PANIC");

    std::vector<ColumnExport> again{other_column("n", "l", 1, in)};
    setenv("POLARS_BACKTRACE_IN_ERR", "1", 1);
    _polars_plugin_t_scale(again.data(), 1, kTwo, 1, &out);
    unsetenv("POLARS_BACKTRACE_IN_ERR");
    const std::string text = last_error();
    EXPECT_EQ(text.rfind("invalid series dtype: expected `Float64`, got `i64` for series with name `n`", 0), 0u);
    EXPECT_GT(text.size(), std::string("invalid series dtype: expected `Float64`, got `i64` for series with name `n`").size());
}

}  // namespace
