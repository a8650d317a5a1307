// The seventeen trailing-stop, cloud, channel, adaptive-average and
// oscillator plug-ins called through their entries on random inputs with
// nulls and NaNs in sliced chunks (run by the sanitizer build as well): each
// gives a column of input 0's rows (sarext: of the shorter input) with the
// compute entry's name and fields, and every input record is released.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "plugins/tests/arrow_fixture.hpp"
#include "plugins/tests/kwargs_fixture.hpp"

#define CUSTOM_TEST_ENTRIES(X)                                                                               \
    X(atr_trailing_stop) X(sarext) X(ichimoku_cloud) X(keltner_channels) X(pivot_points) X(alma) X(mama)     \
    X(mavp) X(reverse_ema) X(adaptive_ema) X(ta_stddev) X(ta_var) X(vfi) X(mfi) X(vpn) X(wavetrend) X(sdo)

CUSTOM_TEST_ENTRIES(FIXTURE_DECLARE_ENTRY)

namespace {

using namespace fixture;

struct Case {
    Entry entry;
    std::size_t inputs;
    const char* kwargs_hex;  // the record as a pickled tuple, by position
    const char* name;
    std::size_t fields;  // 0: one Float64 column
};

// clang-format off
const Case kCases[] = {
    {_polars_plugin_atr_trailing_stop, 3, "8005950e000000000000004b0547400400000000000086942e", "atr_ts_output", 2},
    {_polars_plugin_sarext, 2, "8005954c0000000000000028470000000000000000473f847ae147ae147b473f947ae147ae147b473f947ae147ae147b473fc999999999999a473f9eb851eb851eb8473f847ae147ae147b473fc333333333333374942e", "sarext", 0},
    {_polars_plugin_ichimoku_cloud, 2, "80059509000000000000004b094b1a4b3487942e", "ichimoku_output", 4},
    {_polars_plugin_keltner_channels, 3, "80059510000000000000004b144b0a47400000000000000087942e", "keltner_channels", 3},
    {_polars_plugin_pivot_points, 3, "", "pivot_output", 5},
    {_polars_plugin_alma, 1, "80059517000000000000004b09473feb33333333333347401800000000000087942e", "alma", 0},
    {_polars_plugin_mama, 1, "8005951500000000000000473fe0000000000000473fa999999999999a86942e", "mama_result", 2},
    {_polars_plugin_mavp, 2, "80059509000000000000004b024b0c4b0087942e", "mavp", 0},
    {_polars_plugin_reverse_ema, 1, "8005950c00000000000000473fd333333333333385942e", "reverse_ema", 0},
    {_polars_plugin_adaptive_ema, 3, "80059507000000000000004b0a4b0e86942e", "adaptive_ema", 0},
    {_polars_plugin_ta_stddev, 1, "8005950e000000000000004b0547400000000000000086942e", "ta_stddev", 0},
    {_polars_plugin_ta_var, 1, "8005950e000000000000004b0547400000000000000086942e", "ta_var", 0},
    {_polars_plugin_vfi, 4, "8005951a00000000000000284b0d473fc999999999999a4740040000000000004b0374942e", "vfi", 0},
    {_polars_plugin_mfi, 4, "80059505000000000000004b0785942e", "mfi", 0},
    {_polars_plugin_vpn, 4, "80059507000000000000004b064b0386942e", "vpn", 0},
    {_polars_plugin_wavetrend, 3, "80059509000000000000004b054b094b0487942e", "wavetrend", 2},
    {_polars_plugin_sdo, 1, "80059509000000000000004b054b024b0387942e", "sdo", 0},
};
// clang-format on

TEST(CustomPlugins, EveryPluginRunsOverChunkedInputsWithNullsAndNans) {
    std::mt19937_64 rng(11);
    for (const Case& c : kCases) {
        for (std::size_t extra : {0u, 5u}) {
            // Later inputs longer than input 0 by `extra` rows.
            Counters counters;
            std::vector<ColumnExport> inputs;
            const std::size_t rows = 400;
            for (std::size_t k = 0; k < c.inputs; ++k) {
                const std::size_t n = k == 0 ? rows : rows + extra;
                inputs.push_back(f64_column("in" + std::to_string(k), random_rows(rng, n), counters,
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
            for (const Taken& f : t.children) EXPECT_EQ(f.rows.size(), rows) << c.name;
        }
    }
}

}  // namespace
