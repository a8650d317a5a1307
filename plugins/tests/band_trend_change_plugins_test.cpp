// The fifteen band, trend and change-point plug-ins called through their
// entries on random inputs with nulls and NaNs in sliced chunks (run by the
// sanitizer build as well): each gives input 0's rows (harrington_adx:
// input 2's) under the compute entry's name with its fields in order, null
// rows only where the zip shape makes them, and every input record released.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "plugins/tests/arrow_fixture.hpp"
#include "plugins/tests/kwargs_fixture.hpp"

#define BAND_TREND_TEST_ENTRIES(X)                                                                      \
    X(macd) X(bbands) X(supertrend) X(gap_momentum) X(heikin_ashi) X(zlema) X(pelt) X(rodc)            \
    X(harrington_adx) X(kalman) X(autotune_filter) X(tradj_ema) X(rsmk) X(tema) X(exp_dev_bands)

BAND_TREND_TEST_ENTRIES(FIXTURE_DECLARE_ENTRY)

namespace {

using namespace fixture;

struct Case {
    Entry entry;
    std::size_t inputs;
    const char* kwargs_hex;  // the record as a pickled tuple, by position
    const char* name;
    std::size_t fields;  // 0: one column
    bool null_rows;      // zip shape: a null input row is a null row
};

// clang-format off
const Case kCases[] = {
    {_polars_plugin_macd, 1, "80059509000000000000004b054b034b0487942e", "macd", 3, true},
    {_polars_plugin_bbands, 1, "8005951a00000000000000284b06474000000000000000473ff80000000000004b0274942e", "bbands", 3, true},
    {_polars_plugin_supertrend, 3, "8005950e000000000000004b0747400800000000000086942e", "supertrend", 2, false},
    {_polars_plugin_gap_momentum, 2, "80059507000000000000004b054b0386942e", "gap_momentum_result", 2, false},
    {_polars_plugin_heikin_ashi, 4, "", "heikin_ashi_output", 4, false},
    {_polars_plugin_zlema, 1, "80059505000000000000004b0985942e", "zlema", 0, false},
    {_polars_plugin_pelt, 1, "8005950e000000000000004740080000000000004b0486942e", "changepoints", 0, false},
    {_polars_plugin_rodc, 1, "80059510000000000000004b0c473fe999999999999a4b0487942e", "rodc", 0, false},
    {_polars_plugin_harrington_adx, 3, "80059507000000000000004b0e4b0586942e", "in0", 0, false},
    {_polars_plugin_kalman, 1, "8005951500000000000000473f847ae147ae147b473fe000000000000086942e", "in0", 0, false},
    {_polars_plugin_autotune_filter, 1, "8005950e000000000000004b08473fd333333333333386942e", "autotune", 0, false},
    {_polars_plugin_tradj_ema, 3, "80059510000000000000004b0a4b0747400000000000000087942e", "tradj_ema", 0, false},
    {_polars_plugin_rsmk, 2, "80059507000000000000004b064b0486942e", "rsmk", 0, false},
    {_polars_plugin_tema, 1, "80059505000000000000004b0785942e", "tema", 0, false},
    {_polars_plugin_exp_dev_bands, 1, "8005950f000000000000004b054740000000000000008987942e", "exp_dev_bands", 3, false},
};
// clang-format on

TEST(BandTrendChangePlugins, EveryPluginRunsOverChunkedInputsWithNullsAndNans) {
    std::mt19937_64 rng(21);
    for (const Case& c : kCases) {
        const bool adx = std::string(c.name) == "in0" && c.inputs == 3;
        for (std::size_t extra : {0u, 5u}) {
            // The other inputs longer than the row-count input by `extra` rows.
            Counters counters;
            std::vector<ColumnExport> inputs;
            const std::size_t rows = 400;
            std::vector<std::vector<Row>> cols;
            for (std::size_t k = 0; k < c.inputs; ++k) {
                const bool counted = adx ? k == 2 : k == 0;
                const std::size_t n = counted ? rows : rows + extra;
                cols.push_back(random_rows(rng, n));
                inputs.push_back(f64_column("in" + std::to_string(k), cols.back(), counters,
                                            {n / 3, n / 3, n - 2 * (n / 3)}, 2));
            }
            const std::vector<std::uint8_t> kwargs = trelvan::kwargs_test::from_hex(c.kwargs_hex);
            ColumnExport out{};
            c.entry(inputs.data(), inputs.size(), kwargs.data(), kwargs.size(), &out);
            ASSERT_NE(out.release, nullptr) << c.name;
            EXPECT_EQ(counters.records, static_cast<int>(c.inputs));
            const Taken t = take(out);
            EXPECT_EQ(t.name, c.name);
            EXPECT_EQ(t.rows.size(), rows) << c.name;
            EXPECT_EQ(t.children.size(), c.fields) << c.name;
            std::size_t null_inputs = 0;
            for (std::size_t i = 0; i < rows; ++i) null_inputs += !cols[0][i].has_value();
            const auto check = [&](const Taken& f) {
                EXPECT_EQ(f.rows.size(), rows) << c.name;
                EXPECT_EQ(static_cast<std::size_t>(f.null_count), c.null_rows ? null_inputs : 0u) << c.name;
                for (std::size_t i = 0; i < f.rows.size(); ++i) {
                    EXPECT_EQ(!f.rows[i].has_value(), c.null_rows && !cols[0][i].has_value()) << c.name << " " << i;
                }
            };
            if (c.fields == 0) check(t);
            for (const Taken& f : t.children) check(f);
        }
    }
}

}  // namespace
