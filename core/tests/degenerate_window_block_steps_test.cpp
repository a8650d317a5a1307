// Every state with a block step (`next_run`) at degenerate windows: each
// period 0, 1 or 2 (all of a state's periods at 0, all at 1, and mixes,
// some beside a longer one), over series of 1, 2, 3, 40 and 5000 values
// with single NaN and runs of NaN, on the plain and the fused-multiply-add
// arithmetic paths. Over many walks of blocks and single rows the block step
// gives what `next` gives row by row, bit for bit, refuses exactly the
// blocks holding a NaN, fails (throws) exactly where `next` fails, and
// leaves the state where `next` leaves it (see block_step_support.hpp).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/src/indicators/incremental/aroon.hpp"
#include "core/src/indicators/incremental/bands.hpp"
#include "core/src/indicators/incremental/cci.hpp"
#include "core/src/indicators/incremental/dm.hpp"
#include "core/src/indicators/incremental/dmi.hpp"
#include "core/src/indicators/incremental/ema_stage.hpp"
#include "core/src/indicators/incremental/hilbert_ta.hpp"
#include "core/src/indicators/incremental/ma_state.hpp"
#include "core/src/indicators/incremental/macd.hpp"
#include "core/src/indicators/incremental/macd_ext.hpp"
#include "core/src/indicators/incremental/momentum.hpp"
#include "core/src/indicators/incremental/overlap_ta.hpp"
#include "core/src/indicators/incremental/price_oscillators.hpp"
#include "core/src/indicators/incremental/rolling.hpp"
#include "core/src/indicators/incremental/sar.hpp"
#include "core/src/indicators/incremental/simple.hpp"
#include "core/src/indicators/incremental/sma.hpp"
#include "core/src/indicators/incremental/statistics_ta.hpp"
#include "core/src/indicators/incremental/stoch.hpp"
#include "core/src/indicators/incremental/ta_atr.hpp"
#include "core/src/indicators/incremental/trange.hpp"
#include "core/src/indicators/incremental/ultosc.hpp"
#include "core/src/indicators/incremental/volume.hpp"
#include "core/src/indicators/incremental/willr.hpp"
#include "core/src/indicators/relative_strength.hpp"
#include "core/src/indicators/triple_ema.hpp"
#include "core/tests/block_step_support.hpp"

namespace trelvan {
namespace {

using testing::InputSeries;
using testing::OutputLines;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Checks one parameter set of a state: `check<N, M>(label, make)` with N
// inputs, M outputs (the members of next's output struct, in order) and
// `make()` giving a fresh state; `takes` the blocks its block step takes
// (a refused block the caller steps row by row).
struct Checker {
    template <std::size_t N, std::size_t M = 1, class Make>
    void check(const std::string& label, Make make, testing::Takes takes = testing::Takes::clean) {
        SCOPED_TRACE(label);
        const auto& all = series<N>();
        const InputSeries<N> probe = testing::holed_series<N>(12, 900, false);
        testing::on_both_arithmetic_paths([&] {
            unsigned seed = 50;
            for (const InputSeries<N>& in : all) {
                const auto walks = testing::block_walks(in[0].size(), seed++, in[0].size() > 100 ? 3 : 8);
                testing::expect_walks_match_rows<N, M>(make, OutputLines<M>{}, in, probe, walks,
                                                       takes);
                if (::testing::Test::HasFatalFailure()) return;
            }
        });
    }

    template <std::size_t N>
    static const std::vector<InputSeries<N>>& series() {
        static const std::vector<InputSeries<N>> all = testing::degenerate_window_series<N>(10 * N + seed_shift());
        return all;
    }

    // Other series for a longer search: TRELVAN_BLOCK_STEP_SEED=k (0 by
    // default) shifts the seeds of the series by 1000 * k.
    static unsigned seed_shift() {
        const char* v = std::getenv("TRELVAN_BLOCK_STEP_SEED");
        return v == nullptr ? 0u : 1000u * static_cast<unsigned>(std::strtoul(v, nullptr, 10));
    }
};

// "Name(a, b, ..)" for a trace.
template <class... P>
std::string label(const char* name, P... p) {
    std::ostringstream s;
    s << name << '(';
    const char* sep = "";
    ((s << sep << +p, sep = ", "), ...);
    s << ')';
    return s.str();
}

// The windows of a one-period state; every pair and triple of 0, 1, 2, and
// each of them beside a longer period.
const std::vector<std::uint64_t> kWindows{0, 1, 2, 3};
const std::vector<std::array<std::uint64_t, 2>> kWindowPairs = [] {
    std::vector<std::array<std::uint64_t, 2>> out;
    for (std::uint64_t a : {0, 1, 2}) {
        for (std::uint64_t b : {0, 1, 2}) out.push_back({a, b});
        out.push_back({a, 5});
        out.push_back({5, a});
    }
    return out;
}();
const std::vector<std::array<std::uint64_t, 3>> kWindowTriples = [] {
    std::vector<std::array<std::uint64_t, 3>> out;
    for (std::uint64_t a : {0, 1, 2}) {
        for (std::uint64_t b : {0, 1, 2}) {
            for (std::uint64_t c : {0, 1, 2}) out.push_back({a, b, c});
        }
    }
    for (std::uint64_t a : {0, 1}) {
        out.push_back({5, a, a});
        out.push_back({a, 5, a});
        out.push_back({a, a, 5});
    }
    return out;
}();

// One-input, one-output states built from one period.
template <class State>
void one_window(Checker& c, const char* name) {
    for (std::uint64_t p : kWindows) c.check<1>(label(name, p), [=] { return State(p); });
}

// High, low, close states built from one period.
template <class State>
void one_window_bars(Checker& c, const char* name) {
    for (std::uint64_t p : kWindows) c.check<3>(label(name, p), [=] { return State(p); });
}

// Natr with the plug-in's NaN for a zero close, in the block step and per row.
struct NatrZeroCloseNan {
    explicit NatrZeroCloseNan(std::uint64_t p) : natr(p) {}
    double next(double high, double low, double close) {
        const double r = natr.next(high, low, close);
        return close == 0.0 ? kNaN : r;
    }
    bool next_run(const double* high, const double* low, const double* close, double* out, std::uint64_t n) {
        return natr.next_run(high, low, close, out, n, kNaN);
    }
    Natr natr;
};

struct StateRow {
    const char* name;
    std::function<void(Checker&)> check;
};
void PrintTo(const StateRow& row, std::ostream* os) { *os << row.name; }

// One row per state with a block step. To add a state: a row with its name
// and a function that calls `c.check<N, M>(label, make)` for each of its
// degenerate parameter sets (kWindows, kWindowPairs, kWindowTriples, or the
// helpers one_window / one_window_bars for a single period); N is the number
// of inputs (in next's order), M of outputs. A state whose block step does
// not take exactly the blocks without NaN passes the blocks it takes
// (testing::Takes) as check's third argument. E.g.
//     {"Mfi", [](Checker& c) { for (std::uint64_t p : kWindows)
//                                  c.check<4>(label("Mfi", p), [=] { return Mfi(p); }); }},
const StateRow kStates[] = {
    {"Sma", [](Checker& c) { one_window<Sma>(c, "Sma"); }},
    {"SmaStage", [](Checker& c) { one_window<SmaStage>(c, "SmaStage"); }},
    {"Wma", [](Checker& c) { one_window<Wma>(c, "Wma"); }},
    {"EmaStage", [](Checker& c) { one_window<EmaStage>(c, "EmaStage"); }},
    {"Ema", [](Checker& c) { one_window<Ema>(c, "Ema"); }},
    {"MaState",
     [](Checker& c) {
         for (std::uint64_t p : kWindows) {
             for (std::uint8_t code : {0, 1, 2}) c.check<1>(label("MaState", p, code), [=] { return MaState(p, code); });
         }
     }},
    {"Dema", [](Checker& c) { one_window<Dema>(c, "Dema"); }},
    {"Tema", [](Checker& c) { one_window<Tema>(c, "Tema"); }},
    {"T3",
     [](Checker& c) {
         for (std::uint64_t p : kWindows) {
             for (double v : {0.7, 0.0}) c.check<1>(label("T3", p, v), [=] { return T3(p, v); });
         }
     }},
    {"Kama",
     [](Checker& c) {
         // Period 0 leaves every block to `next`, which fails on every row.
         for (std::uint64_t p : kWindows) c.check<1>(label("Kama", p), [=] { return Kama(p); },
                                                     p == 0 ? testing::Takes::some_clean : testing::Takes::clean);
     }},
    {"Trima", [](Checker& c) { one_window<Trima>(c, "Trima"); }},
    {"Trix", [](Checker& c) { one_window<Trix>(c, "Trix"); }},
    {"Rsi", [](Checker& c) { one_window<Rsi>(c, "Rsi"); }},
    {"Mom", [](Checker& c) { one_window<Mom>(c, "Mom"); }},
    {"Roc", [](Checker& c) { one_window<Roc>(c, "Roc"); }},
    {"Rocp", [](Checker& c) { one_window<Rocp>(c, "Rocp"); }},
    {"Rocr", [](Checker& c) { one_window<Rocr>(c, "Rocr"); }},
    {"Rocr100", [](Checker& c) { one_window<Rocr100>(c, "Rocr100"); }},
    {"Max", [](Checker& c) { one_window<Max>(c, "Max"); }},
    {"Min", [](Checker& c) { one_window<Min>(c, "Min"); }},
    {"Maxindex", [](Checker& c) { one_window<Maxindex>(c, "Maxindex"); }},
    {"Minindex", [](Checker& c) { one_window<Minindex>(c, "Minindex"); }},
    {"Sum", [](Checker& c) { one_window<Sum>(c, "Sum"); }},
    {"Midpoint", [](Checker& c) { one_window<Midpoint>(c, "Midpoint"); }},
    {"Midprice",
     [](Checker& c) {
         for (std::uint64_t p : kWindows) c.check<2>(label("Midprice", p), [=] { return Midprice(p); });
     }},
    {"Donchian",
     [](Checker& c) {
         for (std::uint64_t p : kWindows) {
             c.check<2, 3>(label("Donchian", p), [=] { return Donchian(p); }, testing::Takes::every);
         }
     }},
    {"Ichimoku",
     [](Checker& c) {
         for (auto [t, k, s] : kWindowTriples) {
             c.check<2, 4>(label("Ichimoku", t, k, s), [=] { return Ichimoku(t, k, s); });
         }
     }},
    {"Macd",
     [](Checker& c) {
         for (auto [f, s, g] : kWindowTriples) {
             c.check<1, 3>(label("Macd", f, s, g), [=] { return Macd(f, s, g); });
         }
     }},
    {"MacdFix",
     [](Checker& c) {
         for (std::uint64_t p : kWindows) c.check<1, 3>(label("MacdFix", p), [=] { return MacdFix(p); });
     }},
    {"MacdExt",
     [](Checker& c) {
         const std::array<std::uint8_t, 3> codes[] = {{1, 1, 1}, {0, 0, 0}, {1, 0, 1}, {0, 1, 0}};
         for (auto [f, s, g] : kWindowTriples) {
             for (auto [cf, cs, cg] : codes) {
                 c.check<1, 3>(label("MacdExt", f, cf, s, cs, g, cg),
                               [=] { return MacdExt(f, cf, s, cs, g, cg); });
             }
         }
     }},
    {"Apo",
     [](Checker& c) {
         for (auto [f, s] : kWindowPairs) {
             for (std::uint8_t code : {0, 1}) c.check<1>(label("Apo", f, s, code), [=] { return Apo(f, s, code); });
         }
     }},
    {"Ppo",
     [](Checker& c) {
         for (auto [f, s] : kWindowPairs) {
             for (std::uint8_t code : {0, 1}) c.check<1>(label("Ppo", f, s, code), [=] { return Ppo(f, s, code); });
         }
     }},
    {"Bbands",
     [](Checker& c) {
         for (std::uint64_t p : kWindows) {
             c.check<1, 3>(label("Bbands", p, 0), [=] { return Bbands(p, 2.0, 2.0, 0); });
             c.check<1, 3>(label("Bbands", p, 1), [=] { return Bbands(p, 2.0, 1.5, 1); },
                           testing::Takes::some_clean);
         }
     }},
    {"Stoch",
     [](Checker& c) {
         for (auto [k, sk, sd] : kWindowTriples) {
             for (std::uint8_t kc : {0, 1}) {
                 for (std::uint8_t dc : {0, 1}) {
                     c.check<3, 2>(label("Stoch", k, sk, kc, sd, dc), [=] { return Stoch(k, sk, kc, sd, dc); });
                 }
             }
         }
     }},
    {"Stochf",
     [](Checker& c) {
         for (auto [k, d] : kWindowPairs) {
             for (std::uint8_t dc : {0, 1}) c.check<3, 2>(label("Stochf", k, d, dc), [=] { return Stochf(k, d, dc); });
         }
     }},
    {"Stochrsi",
     [](Checker& c) {
         for (auto [t, k, d] : kWindowTriples) {
             for (std::uint8_t dc : {0, 1}) {
                 c.check<1, 2>(label("Stochrsi", t, k, d, dc), [=] { return Stochrsi(t, k, d, dc); });
             }
         }
     }},
    {"Trange", [](Checker& c) { c.check<3>("Trange", [] { return Trange(); }); }},
    {"Atr", [](Checker& c) { one_window_bars<Atr>(c, "Atr"); }},
    {"Natr", [](Checker& c) { one_window_bars<Natr>(c, "Natr"); }},
    {"NatrZeroCloseNan", [](Checker& c) { one_window_bars<NatrZeroCloseNan>(c, "NatrZeroCloseNan"); }},
    {"PlusDm",
     [](Checker& c) {
         for (std::uint64_t p : kWindows) c.check<2>(label("PlusDm", p), [=] { return PlusDm(p); });
     }},
    {"MinusDm",
     [](Checker& c) {
         for (std::uint64_t p : kWindows) c.check<2>(label("MinusDm", p), [=] { return MinusDm(p); });
     }},
    {"PlusDi", [](Checker& c) { one_window_bars<PlusDi>(c, "PlusDi"); }},
    {"MinusDi", [](Checker& c) { one_window_bars<MinusDi>(c, "MinusDi"); }},
    {"Dx", [](Checker& c) { one_window_bars<Dx>(c, "Dx"); }},
    {"Adx", [](Checker& c) { one_window_bars<Adx>(c, "Adx"); }},
    {"Adxr", [](Checker& c) { one_window_bars<Adxr>(c, "Adxr"); }},
    {"Willr", [](Checker& c) { one_window_bars<Willr>(c, "Willr"); }},
    {"Cci", [](Checker& c) { one_window_bars<Cci>(c, "Cci"); }},
    {"Aroon",
     [](Checker& c) {
         for (std::uint64_t p : kWindows) c.check<2, 2>(label("Aroon", p), [=] { return Aroon(p); });
     }},
    {"Aroonosc",
     [](Checker& c) {
         for (std::uint64_t p : kWindows) c.check<2>(label("Aroonosc", p), [=] { return Aroonosc(p); });
     }},
    {"Ultosc",
     [](Checker& c) {
         for (auto [a, b, d] : kWindowTriples) c.check<3>(label("Ultosc", a, b, d), [=] { return Ultosc(a, b, d); });
     }},
    {"Adosc",
     [](Checker& c) {
         for (auto [f, s] : kWindowPairs) c.check<4>(label("Adosc", f, s), [=] { return Adosc(f, s); });
     }},
    {"Obv", [](Checker& c) { c.check<2>("Obv", [] { return Obv(); }); }},
    {"Mfi",
     [](Checker& c) {
         for (std::uint64_t p : kWindows) c.check<4>(label("Mfi", p), [=] { return Mfi(p); });
     }},
    {"Var",
     [](Checker& c) {
         for (std::uint64_t p : kWindows) c.check<1>(label("Var", p), [=] { return Var(p, 1.0); });
     }},
    {"Stddev",
     [](Checker& c) {
         for (std::uint64_t p : kWindows) c.check<1>(label("Stddev", p), [=] { return Stddev(p, 1.5); });
     }},
    {"Sar",
     [](Checker& c) {
         const std::array<double, 2> settings[] = {{0.02, 0.2}, {0.0, 0.0}, {0.2, 0.02}, {1.0, 1.0}};
         for (auto [a, m] : settings) c.check<2>(label("Sar", a, m), [=] { return Sar(a, m); });
     }},
    {"SarExt",
     [](Checker& c) {
         const std::array<double, 8> settings[] = {{0.0, 0.0, 0.02, 0.02, 0.2, 0.02, 0.02, 0.2},
                                                   {100.0, 0.5, 0.02, 0.02, 0.2, 0.02, 0.02, 0.2},
                                                   {-100.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
                                                   {0.0, 0.0, 0.3, 0.1, 0.2, 1.0, 1.0, 1.0}};
         for (const auto& s : settings) {
             c.check<2>(label("SarExt", s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]),
                        [=] { return SarExt(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]); });
         }
     }},
    {"HtDcPeriod", [](Checker& c) { c.check<1>("HtDcPeriod", [] { return HtDcPeriod(); }); }},
    {"HtPhasor", [](Checker& c) { c.check<1, 2>("HtPhasor", [] { return HtPhasor(); }); }},
    {"HtDcPhase", [](Checker& c) { c.check<1>("HtDcPhase", [] { return HtDcPhase(); }); }},
    {"HtSine", [](Checker& c) { c.check<1, 2>("HtSine", [] { return HtSine(); }); }},
    {"HtTrendline", [](Checker& c) { c.check<1>("HtTrendline", [] { return HtTrendline(); }); }},
    {"HtTrendMode", [](Checker& c) { c.check<1>("HtTrendMode", [] { return HtTrendMode(); }); }},
};

class DegenerateWindowBlockSteps : public ::testing::TestWithParam<StateRow> {};

TEST_P(DegenerateWindowBlockSteps, BlockStepEqualsRowSteps) {
    Checker c;
    GetParam().check(c);
}

INSTANTIATE_TEST_SUITE_P(States, DegenerateWindowBlockSteps, ::testing::ValuesIn(kStates),
                         [](const ::testing::TestParamInfo<StateRow>& info) { return std::string(info.param.name); });

// The case reported: all three periods 0 over a clean three-bar chunk.
TEST(DegenerateWindowBlockSteps, UltoscAllPeriodsZero) {
    const double high[] = {2.0, 3.0, 4.0};
    const double low[] = {0.0, 1.0, 2.0};
    const double close[] = {1.0, 2.0, 3.0};
    double out[3];
    Ultosc u(0, 0, 0);
    ASSERT_TRUE(u.next_run(high, low, close, out, 3));
    EXPECT_TRUE(out[0] != out[0]);
    EXPECT_EQ(out[1], 0.0);
    EXPECT_EQ(out[2], 0.0);
}

}  // namespace
}  // namespace trelvan
