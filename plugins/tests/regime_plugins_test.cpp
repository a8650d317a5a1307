// The eleven regime plug-ins called through their entries on inputs in sliced
// chunks with nulls (run by the sanitizer build as well): each gives its
// column with the compute entry's name and row count, every input record is
// released, and the failures that the models raise leave the slot untouched.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "plugins/tests/arrow_fixture.hpp"
#include "plugins/tests/kwargs_fixture.hpp"

#define REGIME_TEST_ENTRIES(X)                                                                              \
    X(hmm_bull_bear) X(regimes_hsmm) X(regimes_hmm_gas) X(regimes_ms_garch) X(regimes_tar)                  \
    X(volatility_clusterer) X(regimes_ensemble) X(regimes_next_state_prob) X(regimes_stability_score)       \
    X(regimes_transition_matrix) X(regimes_duration_stats)

REGIME_TEST_ENTRIES(FIXTURE_DECLARE_ENTRY)

extern "C" const char* _polars_plugin_get_last_error_message();

namespace {

using namespace fixture;

// Picks the generator in input_column. Returns are small centred values with about 3% nulls,
// Prices are a random walk with no nulls, and Labels are UInt32 state labels with about 5% nulls.
enum class Input { Returns, Prices, Labels };

// One row of the run test: the entry to call, how many input columns to build and of which kind,
// the keyword bytes, and the expected name, struct field count and result length.
struct Case {
    Entry entry;
    std::size_t inputs;
    Input kind;
    const char* kwargs_hex;  // the record as a pickled tuple, by position
    const char* name;
    std::size_t fields;    // struct fields (0: not a struct)
    // A third code, -2, means at most five rows are expected; the test checks each of the three
    // codes separately.
    std::int64_t rows;     // result rows (-1: input 0's)
};

// clang-format off
const Case kCases[] = {
    {_polars_plugin_hmm_bull_bear, 1, Input::Returns, "", "hmm_regime", 0, -1},
    {_polars_plugin_regimes_hsmm, 1, Input::Returns, "", "hsmm_regime", 0, -1},
    {_polars_plugin_regimes_hmm_gas, 1, Input::Returns, "", "hmm_gas_regime", 0, -1},
    {_polars_plugin_regimes_ms_garch, 1, Input::Returns, "", "ms_garch_data", 2, -1},
    {_polars_plugin_regimes_tar, 1, Input::Prices, "80059522000000000000005d9428474059000000000000474058e000000000004740592000000000006585942e", "tar_regime", 0, -1},
    {_polars_plugin_volatility_clusterer, 3, Input::Prices, "80059509000000000000004b0e4b1e4b0387942e", "volatility_regime", 0, -1},
    {_polars_plugin_regimes_ensemble, 2, Input::Labels, "80059519000000000000005d9428473ff00000000000004740000000000000006585942e", "ensemble_regime", 0, -1},
    {_polars_plugin_regimes_next_state_prob, 1, Input::Labels, "80059507000000000000004b054b0386942e", "next_state_probs", 0, -1},
    {_polars_plugin_regimes_stability_score, 1, Input::Labels, "", "stability_score", 0, -1},
    {_polars_plugin_regimes_transition_matrix, 1, Input::Labels, "80059505000000000000004b0585942e", "transition_matrix", 0, 5},
    {_polars_plugin_regimes_duration_stats, 1, Input::Labels, "80059505000000000000004b0585942e", "duration_stats", 6, -2},
};
// clang-format on

// A UInt32 column of `rows` (nullopt: null) in sliced chunks of the given sizes.
ColumnExport u32_column(const std::string& name, const std::vector<std::optional<std::uint32_t>>& rows, Counters& c,
                        const std::vector<std::size_t>& chunk_sizes, std::int64_t offset) {
    // Each chunk gets its own buffer of offset + size + 3 values. The slice starts `offset` values
    // in and leaves three values past its end. The padding holds 0xdeadbeef and is marked invalid,
    // so a plug-in that read outside the slice would pick up those values.
    std::vector<ArrowArray*> chunks;
    std::size_t at = 0;
    for (std::size_t size : chunk_sizes) {
        // Example: offset 2 and size 133 give 138 slots, with the rows in slots 2 to 134.
        const std::size_t total = static_cast<std::size_t>(offset) + size + 3;
        std::vector<std::uint32_t> values(total, 0xdeadbeefu);
        std::vector<bool> valid(total, false);
        std::int64_t nulls = 0;
        for (std::size_t i = 0; i < size; ++i) {
            const auto& r = rows[at + i];
            // A null row still holds a value (77) behind a cleared validity bit, so only the
            // bitmap tells it apart from a real 77.
            values[static_cast<std::size_t>(offset) + i] = r ? *r : 77u;
            valid[static_cast<std::size_t>(offset) + i] = r.has_value();
            // The count is handed to make_chunk as the chunk's null count, so it must agree with
            // the validity bits set above.
            nulls += r ? 0 : 1;
        }
        std::vector<std::uint8_t> bytes(total * sizeof(std::uint32_t));
        std::memcpy(bytes.data(), values.data(), bytes.size());
        chunks.push_back(make_chunk(std::move(bytes), valid, offset, static_cast<std::int64_t>(size), nulls, c));
        // `at` walks the source rows across chunks, so the chunk sizes must add up to rows.size();
        // a larger sum would index past the end of `rows`.
        at += size;
    }
    return make_record(make_schema(name, "I", c), std::move(chunks), c);
}

ColumnExport input_column(Input kind, std::size_t k, std::size_t n, std::mt19937_64& rng, Counters& c) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    // Three chunks, with the last one taking the remainder: n = 400 gives 133, 133 and 134.
    const std::vector<std::size_t> chunks{n / 3, n / 3, n - 2 * (n / 3)};
    const std::string name = "in" + std::to_string(k);
    if (kind == Input::Labels) {
        std::vector<std::optional<std::uint32_t>> rows;
        for (std::size_t i = 0; i < n; ++i) {
            const double r = u(rng);
            // r is at least 0.05 here, so r * 8 truncates to a label from 0 to 7.
            if (r < 0.05) rows.push_back(std::nullopt);
            else rows.push_back(static_cast<std::uint32_t>(r * 8.0));  // some at or above 5 states
        }
        // Labels use the same chunk layout and the same offset of 2 as the float columns.
        return u32_column(name, rows, c, chunks, 2);
    }
    std::vector<Row> rows;
    // The price walk starts at 100 and moves by a uniform step in [-0.5, 0.5) per row. It is
    // advanced for every kind, so it draws from the rng even for Returns.
    double p = 100.0;
    for (std::size_t i = 0; i < n; ++i) {
        p += u(rng) - 0.5;
        const double r = u(rng);
        // Returns: about 3% nulls; otherwise a value uniform in [-0.02, 0.02).
        if (kind == Input::Returns && r < 0.03) rows.push_back(std::nullopt);
        else if (kind == Input::Returns) rows.push_back((u(rng) - 0.5) * 0.04);
        else rows.push_back(p + static_cast<double>(k) * 0.3);
    }
    return f64_column(name, rows, c, chunks, 2);
}

TEST(RegimePlugins, EveryPluginRunsOverChunkedInputs) {
    // A fixed seed and one rng shared by every case, so each case's inputs also depend on the
    // order of kCases.
    std::mt19937_64 rng(27);
    for (const Case& c : kCases) {
        // Fresh counters for each case, so `records` counts only the input records that this call
        // released.
        Counters counters;
        std::vector<ColumnExport> inputs;
        const std::size_t rows = 400;
        for (std::size_t k = 0; k < c.inputs; ++k) inputs.push_back(input_column(c.kind, k, rows, rng, counters));
        const std::vector<std::uint8_t> kwargs = trelvan::kwargs_test::from_hex(c.kwargs_hex);
        ColumnExport out{};
        // Arguments: the input records and their count, the keyword bytes and their length, and
        // the output slot, which is zeroed so that a failed call can be seen by its null release.
        c.entry(inputs.data(), inputs.size(), kwargs.data(), kwargs.size(), &out);
        // ASSERT stops the whole test at the first case that fails and prints the plug-in's own
        // error text.
        ASSERT_NE(out.release, nullptr) << c.name << ": " << _polars_plugin_get_last_error_message();
        // The counters are touched only by the inputs, so this checks that the entry itself
        // released each input exactly once.
        EXPECT_EQ(counters.records, static_cast<int>(c.inputs));
        const Taken t = take(out);
        EXPECT_EQ(t.name, c.name);
        EXPECT_EQ(t.children.size(), c.fields) << c.name;
        // A fixed length (transition_matrix gives 5 rows) is checked as given; -1 and -2 are
        // handled below.
        if (c.rows >= 0) {
            EXPECT_EQ(t.rows.size(), static_cast<std::size_t>(c.rows)) << c.name;
        }
        if (c.rows == -1) {
            EXPECT_EQ(t.rows.size(), rows) << c.name;
        }
        if (c.rows == -2) {
            EXPECT_LE(t.rows.size(), 5u) << c.name;
        }
        // Each struct field must have the same length as the struct.
        for (const Taken& f : t.children) EXPECT_EQ(f.rows.size(), t.rows.size()) << c.name;
    }
}

// Failures raised by the models and the sizes: "PANIC", the slot untouched,
// every input released.
TEST(RegimePlugins, ModelFailuresLeaveTheSlotUntouched) {
    struct Failure {
        Entry entry;
        std::size_t inputs;
        Input kind;
        const char* kwargs_hex;
    };
    const Failure failures[] = {
        // A NaN among two thresholds; k = 1.
        {_polars_plugin_regimes_tar, 1, Input::Prices, "80059519000000000000005d9428474000000000000000477ff80000000000006585942e"},
        {_polars_plugin_volatility_clusterer, 3, Input::Prices, "80059507000000000000004b0e4b1e4b0187942e"},
        // Null rows without a bucket.
        {_polars_plugin_regimes_tar, 1, Input::Returns, "80059519000000000000005d94284700000000000000004740000000000000006585942e"},
    };
    // A separate seed, so these inputs do not depend on the run test.
    std::mt19937_64 rng(5);
    for (const Failure& f : failures) {
        Counters counters;
        std::vector<ColumnExport> inputs;
        for (std::size_t k = 0; k < f.inputs; ++k) inputs.push_back(input_column(f.kind, k, 400, rng, counters));
        const std::vector<std::uint8_t> kwargs = trelvan::kwargs_test::from_hex(f.kwargs_hex);
        ColumnExport out{};
        f.entry(inputs.data(), inputs.size(), kwargs.data(), kwargs.size(), &out);
        // On failure the slot stays as zero-initialised; the host must not find a half-built
        // column there.
        EXPECT_EQ(out.release, nullptr);
        EXPECT_STREQ(_polars_plugin_get_last_error_message(), "PANIC");
        // The inputs are released even though the model failed.
        EXPECT_EQ(counters.records, static_cast<int>(f.inputs));
    }
}

// A state count above the bound of the two matrix plug-ins fails with its own
// text, naming the value, before anything is sized by it (2^32 would wrap an
// n x n count, 2^62 a rows x n one): the slot untouched, every input released.
TEST(RegimePlugins, MatrixStateCountsAboveTheBoundFailNamingTheValue) {
    struct Failure {
        Entry entry;
        const char* kwargs_hex;
        const char* value;
    };
    const Failure failures[] = {
        {_polars_plugin_regimes_transition_matrix, "80059506000000000000004d014085942e", "16385"},
        {_polars_plugin_regimes_transition_matrix, "8005950a000000000000008a05000000000185942e", "4294967296"},
        {_polars_plugin_regimes_transition_matrix, "8005950d000000000000008a08ffffffffffffff7f85942e",
         "9223372036854775807"},
        {_polars_plugin_regimes_next_state_prob, "80059508000000000000004d01404b0186942e", "16385"},
        {_polars_plugin_regimes_next_state_prob, "8005950f000000000000008a0800000000000000404b0186942e",
         "4611686018427387904"},
    };
    // The same one-input Labels layout serves each oversized value below.
    std::mt19937_64 rng(6);
    for (const Failure& f : failures) {
        Counters counters;
        std::vector<ColumnExport> inputs;
        inputs.push_back(input_column(Input::Labels, 0, 400, rng, counters));
        const std::vector<std::uint8_t> kwargs = trelvan::kwargs_test::from_hex(f.kwargs_hex);
        ColumnExport out{};
        f.entry(inputs.data(), inputs.size(), kwargs.data(), kwargs.size(), &out);
        EXPECT_EQ(out.release, nullptr);
        // The message states the bound, 16384 (2^14), and repeats the rejected value exactly as it
        // was given.
        EXPECT_EQ(std::string(_polars_plugin_get_last_error_message()),
                  std::string("invalid keyword value: expected at most `16384`, got `") + f.value +
                      "` for keyword `num_states`");
        // There is one Labels input, and it is released despite the rejection.
        EXPECT_EQ(counters.records, 1);
    }
    // The bound itself runs: 400 lists of 2^14 values.
    Counters counters;
    std::vector<ColumnExport> inputs;
    inputs.push_back(input_column(Input::Labels, 0, 400, rng, counters));
    const std::vector<std::uint8_t> kwargs = trelvan::kwargs_test::from_hex("80059508000000000000004d00404b0386942e");
    ColumnExport out{};
    _polars_plugin_regimes_next_state_prob(inputs.data(), inputs.size(), kwargs.data(), kwargs.size(), &out);
    ASSERT_NE(out.release, nullptr) << _polars_plugin_get_last_error_message();
    const Taken t = take(out);
    // One output row per input row, even at the largest allowed state count.
    EXPECT_EQ(t.rows.size(), 400u);
}

}  // namespace
