// The sixteen Hilbert-transform, anchored VWAP, Kalman, band, squeeze,
// channel, fractal, vortex, volume-momentum, Hull-average and mixture
// plug-ins called through their entries on random inputs with nulls and NaNs
// in sliced chunks (run by the sanitizer build as well): each gives a column
// of input 0's rows with the compute entry's name, format and fields, and
// every input record is released.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "plugins/tests/arrow_fixture.hpp"
#include "plugins/tests/kwargs_fixture.hpp"

// Each plug-in name is handed to the macro argument `X`; the list is used below to declare one
// extern entry per name.
#define HILBERT_CHANNEL_TEST_ENTRIES(X)                                                                    \
    X(ht_dcperiod) X(ht_dcphase) X(ht_trendline) X(ht_trendmode) X(ht_phasor) X(ht_sine) X(anchored_vwap)  \
    X(kinematic_kalman) X(sve_volatility_bands) X(ttm_squeeze) X(donchian_channels)                        \
    X(bill_williams_fractals) X(vortex_indicator) X(obvm) X(hma) X(gmm)

HILBERT_CHANNEL_TEST_ENTRIES(FIXTURE_DECLARE_ENTRY)

namespace {

using namespace fixture;

// One expected result per plug-in, checked against what its compute entry returns.
struct Case {
    Entry entry;
    // How many input columns are built; input 0 sets the row count of the output.
    std::size_t inputs;
    const char* kwargs_hex;  // the record as a pickled tuple, by position
    const char* name;
    const char* format;      // of the column, "+s" for a struct
    // Formats of the struct's children in order; empty for a plain column, and the test asserts
    // the child count equals this size.
    std::vector<std::string> field_formats;
};

// clang-format off
const Case kCases[] = {
    {_polars_plugin_ht_dcperiod, 1, "", "", "g", {}},
    {_polars_plugin_ht_dcphase, 1, "", "", "g", {}},
    {_polars_plugin_ht_trendline, 1, "", "", "g", {}},
    {_polars_plugin_ht_trendmode, 1, "", "", "i", {}},
    {_polars_plugin_ht_phasor, 1, "", "ht_phasor", "+s", {"g", "g"}},
    {_polars_plugin_ht_sine, 1, "", "ht_sine", "+s", {"g", "g"}},
    {_polars_plugin_anchored_vwap, 3, "", "anchored_vwap", "g", {}},
    {_polars_plugin_kinematic_kalman, 1, "8005951e00000000000000473f847ae147ae147b473f50624dd2f1a9fc473fe000000000000087942e", "kinematic_kalman", "g", {}},
    {_polars_plugin_sve_volatility_bands, 3, "8005951a00000000000000284b08474000000000000000473feccccccccccccd4b0574942e", "sve_bands_data", "+s", {"g", "g", "g"}},
    {_polars_plugin_ttm_squeeze, 3, "80059517000000000000004b0a474000000000000000473ff800000000000087942e", "ttm_squeeze_output", "+s", {"g", "b"}},
    {_polars_plugin_donchian_channels, 2, "80059505000000000000004b0785942e", "donchian_data", "+s", {"g", "g", "g"}},
    {_polars_plugin_bill_williams_fractals, 2, "", "fractals_data", "+s", {"b", "b"}},
    {_polars_plugin_vortex_indicator, 3, "80059505000000000000004b0985942e", "vortex_output", "+s", {"g", "g"}},
    {_polars_plugin_obvm, 4, "80059507000000000000004b0a4b0586942e", "obvm_data", "+s", {"g", "g"}},
    {_polars_plugin_hma, 1, "80059505000000000000004b0a85942e", "hma", "g", {}},
    {_polars_plugin_gmm, 1, "80059505000000000000004b0385942e", "gmm_regime", "I", {}},
};
// clang-format on

// A Boolean column (nullopt: null, else the row's flag) in chunks of the
// given sizes, each a slice `offset` rows into its bit-packed buffers.
ColumnExport bool_column(const std::string& name, const std::vector<std::optional<bool>>& rows, Counters& c,
                         const std::vector<std::size_t>& chunk_sizes, std::int64_t offset) {
    std::vector<ArrowArray*> chunks;
    std::size_t at = 0;
    for (std::size_t size : chunk_sizes) {
        // The buffers hold the slice's `offset` leading rows, its `size` rows and three spare rows
        // past its end; e.g. offset 3, size 133 gives 139 bits in 18 bytes.
        const std::size_t total = static_cast<std::size_t>(offset) + size + 3;
        // Bits outside the slice keep the 0xA5 fill pattern rather than zero, and their validity
        // stays false.
        std::vector<std::uint8_t> bits((total + 7) / 8, 0xA5);
        std::vector<bool> valid(total, false);
        std::int64_t nulls = 0;
        for (std::size_t i = 0; i < size; ++i) {
            const std::size_t p = static_cast<std::size_t>(offset) + i;
            const auto& r = rows[at + i];
            // A null row still gets a value bit (true); only the validity entry marks it null.
            const bool v = r.value_or(true);
            // Clears bit p % 8 of byte p / 8, then sets it if the flag is true; e.g. p = 10
            // touches bit 2 of byte 1.
            bits[p / 8] = static_cast<std::uint8_t>((bits[p / 8] & ~(1u << (p % 8))) | (v ? 1u << (p % 8) : 0u));
            valid[p] = r.has_value();
            nulls += r.has_value() ? 0 : 1;
        }
        // The chunk is a slice: `offset` rows in, `size` rows long, with its own null count.
        chunks.push_back(make_chunk(std::move(bits), valid, offset, static_cast<std::int64_t>(size), nulls, c));
        // Moves to the rows of the next chunk, so the chunks together cover `rows` in order.
        at += size;
    }
    return make_record(make_schema(name, "b", c), std::move(chunks), c);
}

TEST(HilbertChannelPlugins, EveryPluginRunsOverChunkedInputsWithNullsAndNans) {
    // A fixed seed, so every run builds the same inputs.
    std::mt19937_64 rng(29);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (const Case& c : kCases) {
        // Later inputs are built with 0 and then 5 more rows than input 0.
        for (std::size_t extra : {0u, 5u}) {
            // Later inputs longer than input 0 by `extra` rows.
            Counters counters;
            std::vector<ColumnExport> inputs;
            const std::size_t rows = 400;
            for (std::size_t k = 0; k < c.inputs; ++k) {
                const std::size_t n = k == 0 ? rows : rows + extra;
                // Three chunks whose sizes sum to n: 400 rows give 133, 133 and 134; 405 give 135
                // each.
                const std::vector<std::size_t> chunks{n / 3, n / 3, n - 2 * (n / 3)};
                // The third input of anchored_vwap is built as a Boolean column: about 3% null,
                // about 5% true (draws in [0.03, 0.08)), the rest false, sliced 3 rows in.
                if (std::strcmp(c.name, "anchored_vwap") == 0 && k == 2) {
                    std::vector<std::optional<bool>> flags;
                    for (std::size_t i = 0; i < n; ++i) {
                        const double r = u(rng);
                        flags.push_back(r < 0.03 ? std::nullopt : std::optional<bool>(r < 0.08));
                    }
                    inputs.push_back(bool_column("in2", flags, counters, chunks, 3));
                } else {
                    // The other inputs are Float64 columns sliced 2 rows into their buffers.
                    inputs.push_back(f64_column("in" + std::to_string(k), random_rows(rng, n), counters, chunks, 2));
                }
            }
            // An empty hex string gives no bytes, so the entry is called with a kwargs size of 0.
            const std::vector<std::uint8_t> kwargs = trelvan::kwargs_test::from_hex(c.kwargs_hex);
            ColumnExport out{};
            c.entry(inputs.data(), inputs.size(), kwargs.data(), kwargs.size(), &out);
            // A null release means the entry failed; the assertion stops this plug-in's run.
            ASSERT_NE(out.release, nullptr) << c.name;
            // Expects the counter to reach one record per input passed in.
            EXPECT_EQ(counters.records, static_cast<int>(c.inputs));
            const Taken t = take(out);
            EXPECT_EQ(t.name, c.name);
            EXPECT_EQ(t.format, c.format) << c.name;
            // The output has input 0's 400 rows even when later inputs carry 5 extra.
            EXPECT_EQ(t.rows.size(), rows) << c.name;
            // Asserted rather than expected, so the loop below indexes only existing field
            // formats.
            ASSERT_EQ(t.children.size(), c.field_formats.size()) << c.name;
            for (std::size_t j = 0; j < t.children.size(); ++j) {
                EXPECT_EQ(t.children[j].rows.size(), rows) << c.name;
                EXPECT_EQ(t.children[j].format, c.field_formats[j]) << c.name;
            }
        }
    }
}

}  // namespace
