// The streaming states whose steps were made faster against their earlier
// forms kept in reference_states/, bit for bit, bar by bar, on long seeded
// bar series with NaN, infinities and flat stretches, on the
// fused-multiply-add path and the plain one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/src/indicators/incremental/aroon.hpp"
#include "core/src/indicators/incremental/atr_stops.hpp"
#include "core/src/indicators/incremental/cci.hpp"
#include "core/src/indicators/incremental/dmi.hpp"
#include "core/src/indicators/incremental/ema_stage.hpp"
#include "core/src/indicators/incremental/macd.hpp"
#include "core/src/indicators/incremental/macd_ext.hpp"
#include "core/src/indicators/incremental/overlap_ta.hpp"
#include "core/src/indicators/incremental/sar.hpp"
#include "core/src/indicators/incremental/sma.hpp"
#include "core/src/indicators/incremental/statistics_ta.hpp"
#include "core/src/indicators/incremental/stoch.hpp"
#include "core/src/indicators/incremental/ta_atr.hpp"
#include "core/src/indicators/incremental/ultosc.hpp"
#include "core/src/indicators/incremental/volume.hpp"
#include "core/src/indicators/incremental/willr.hpp"
#include "core/src/utils/fma_dispatch.hpp"
#include "core/tests/reference_states/stochastic_states.hpp"
#include "core/tests/reference_states/streaming_states.hpp"
#include "core/tests/reference_states/tracked_extreme_states.hpp"

namespace trelvan {
namespace {

namespace ref = reference_states;
// Checks each optimized streaming indicator state against its twin in reference_states by stepping
// both over the same bars and requiring outputs equal bit for bit, where any NaN matches any NaN.
// mixed_bars builds the seeded inputs, on_both_paths runs each test body with the
// fused-multiply-add switch on and then off over three seeded series, and same_bar_by_bar steps
// two callables in lockstep. The block tests use in_blocks and in_mixed_segments to mix next_run
// blocks with per-row next calls, and then compare the outputs with a twin stepped row by row from
// bar 0. The fused-multiply-add switch is process-wide state, so on_both_paths puts back the
// setting it found once both passes are done.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One bar's fields. Nothing keeps low at or below high, and close may fall outside the range.
struct Bar {
    double high, low, close;
};

// Bars around a random walk: flat stretches (every field equal), bars with a
// low above the high, and, with `specials`, NaN and infinite fields.
std::vector<Bar> mixed_bars(std::size_t len, unsigned seed, bool specials) {
    // The same seed always gives the same series, so a failure's bar index can be reproduced.
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> step(0.0, 1.0);
    std::uniform_int_distribution<int> pick(0, 999);
    std::vector<Bar> bars;
    double p = 100.0;
    while (bars.size() < len) {
        // r is uniform on 0..999 and picks the kind of bar. Below 30 (3%) starts a flat run.
        // 30..44 (1.5%) swaps high and low. With specials, 990..999 (1%) spoils one field. Because
        // flat runs continue, no bar is both swapped and special.
        const int r = pick(rng);
        if (r < 30) {
            // A run lasts 1..30 bars and is cut short at len. p does not move during a run, so the
            // run repeats the current level.
            const int run = 1 + pick(rng) % 30;
            for (int j = 0; j < run && bars.size() < len; ++j) bars.push_back({p, p, p});
            continue;
        }
        // a and b are half-normal, so before any swap high = p + a >= p >= p - b = low. Close adds
        // 0.5 * (a - b) times a fresh normal, so it can land outside [low, high].
        p += step(rng);
        const double a = std::fabs(step(rng)), b = std::fabs(step(rng));
        Bar bar{p + a, p - b, p + 0.5 * (a - b) * step(rng)};
        if (r < 45) std::swap(bar.high, bar.low);
        if (specials && r >= 990) {
            // One of the three fields is picked at random. r >= 996 (four of the ten values) gives
            // NaN. Otherwise r's parity picks the sign: even r gives +inf and odd r gives -inf.
            double* f[] = {&bar.high, &bar.low, &bar.close};
            *f[pick(rng) % 3] = r >= 996 ? kNaN : (r % 2 == 0 ? kInf : -kInf);
        }
        bars.push_back(bar);
    }
    return bars;
}

// Two NaNs count as equal whatever their sign or payload. All other values must match bit for bit,
// so +0.0 and -0.0 differ here even though == treats them as equal.
bool same(double a, double b) {
    if (std::isnan(a) && std::isnan(b)) return true;
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Runs `got` and `want` (callables of one bar returning a vector of doubles)
// over the bars and reports the first bar where they differ.
template <class Got, class Want>
::testing::AssertionResult same_bar_by_bar(const std::vector<Bar>& bars, Got got, Want want) {
    // Each callable is called exactly once per bar, with got before want. Stateful indicators
    // inside them therefore advance together, and a mismatch is reported at the first bar where it
    // appears.
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const auto g = got(bars[i]);
        const auto w = want(bars[i]);
        // The loop runs over got's outputs, so both callables must return vectors of the same
        // length. The index f names the failing state by its position in the vector.
        for (std::size_t f = 0; f < g.size(); ++f)
            if (!same(g[f], w[f]))
                return ::testing::AssertionFailure() << "bar " << i << " output " << f << ": " << std::hexfloat
                                                     << g[f] << " != " << w[f];
    }
    return ::testing::AssertionSuccess();
}

template <class Body>
void on_both_paths(Body body) {
    // The value returned by this first call is kept as the earlier setting and is restored at the
    // end.
    const bool before = use_fma_path(true);
    for (bool fused : {true, false}) {
        use_fma_path(fused);
        SCOPED_TRACE(fused ? "fma path" : "plain path");
        for (unsigned seed : {1u, 2u, 3u}) {
            SCOPED_TRACE("seed " + std::to_string(seed));
            // Seeds 1 and 2 give 20000 bars and seed 3 gives 300 bars. Seed 1 has no NaN or
            // infinities. Each path therefore sees one clean long series, one long series with
            // specials, and one short series with specials. In the short one, a period of 5000
            // never fills its window.
            body(mixed_bars(seed == 3 ? 300 : 20000, seed, seed != 1));
        }
    }
    use_fma_path(before);
}

// The periods include 0 and 1 as edge cases, and 5000, which is longer than the 300-bar series.
const std::uint64_t kPeriods[] = {0, 1, 2, 3, 14, 100, 5000};

TEST(StreamingDifferential, ExponentialStagesAndMacd) {
    on_both_paths([](const std::vector<Bar>& bars) {
        for (std::uint64_t n : kPeriods) {
            SCOPED_TRACE("period " + std::to_string(n));
            // The states are built again for every period and every series, so nothing carries
            // over from one run to the next.
            EmaStage a(n);
            ref::EmaStage b(n);
            Dema dema(n);
            ref::Dema dema_ref(n);
            // T3 is checked with both a positive and a negative second argument, each against a
            // matching reference.
            T3 t3(n, 0.7), t3_neg(n, -0.4);
            ref::T3 t3_ref(n, 0.7), t3_neg_ref(n, -0.4);
            EXPECT_TRUE(same_bar_by_bar(
                bars,
                [&](const Bar& x) {
                    return std::vector<double>{a.next(x.close), dema.next(x.close), t3.next(x.close),
                                               t3_neg.next(x.close)};
                },
                [&](const Bar& x) {
                    return std::vector<double>{b.next(x.close), dema_ref.next(x.close), t3_ref.next(x.close),
                                               t3_neg_ref.next(x.close)};
                }));
        }
        // The triples cover the usual setting, fast and slow swapped, all zeros, all ones, a zero
        // in one place only, and periods longer than the short series.
        const std::uint64_t periods[][3] = {{12, 26, 9}, {26, 12, 9}, {0, 0, 0}, {1, 1, 1}, {2, 3, 1},
                                            {5, 5, 2},   {1, 40, 700}, {3, 0, 4}, {100, 2000, 30}};
        for (const auto& p : periods) {
            SCOPED_TRACE("macd " + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]));
            Macd a(p[0], p[1], p[2]);
            ref::Macd b(p[0], p[1], p[2]);
            EXPECT_TRUE(same_bar_by_bar(
                bars,
                [&](const Bar& x) {
                    const MacdOutput o = a.next(x.close);
                    return std::vector<double>{o.macd, o.signal, o.histogram};
                },
                [&](const Bar& x) {
                    const ref::MacdOutput o = b.next(x.close);
                    return std::vector<double>{o.macd, o.signal, o.histogram};
                }));
        }
        MacdFix fix(9);
        // The fixed variant is compared with the reference Macd built by with_constants, using
        // periods 12, 26, 9 and the two constants as given.
        ref::Macd fix_ref = ref::Macd::with_constants(12, 26, 9, 0.15, 0.075);
        EXPECT_TRUE(same_bar_by_bar(
            bars,
            [&](const Bar& x) {
                const MacdOutput o = fix.next(x.close);
                return std::vector<double>{o.macd, o.signal, o.histogram};
            },
            [&](const Bar& x) {
                const ref::MacdOutput o = fix_ref.next(x.close);
                return std::vector<double>{o.macd, o.signal, o.histogram};
            }));
    });
}

TEST(StreamingDifferential, SimpleStages) {
    on_both_paths([](const std::vector<Bar>& bars) {
        for (std::uint64_t n : kPeriods) {
            SCOPED_TRACE("period " + std::to_string(n));
            Sma a(n);
            ref::Sma b(n);
            SmaStage c(n);
            ref::SmaStage d(n);
            EXPECT_TRUE(same_bar_by_bar(
                bars, [&](const Bar& x) { return std::vector<double>{a.next(x.close), c.next(x.close)}; },
                [&](const Bar& x) { return std::vector<double>{b.next(x.close), d.next(x.close)}; }));
        }
    });
}

TEST(StreamingDifferential, ParabolicStops) {
    on_both_paths([](const std::vector<Bar>& bars) {
        // The rows include a zero pair, a first value above the second, a negative first value,
        // and a NaN second value.
        const double settings[][2] = {{0.02, 0.2}, {0.0, 0.0}, {0.5, 0.1}, {-0.02, 0.2}, {0.02, kNaN}};
        for (const auto& s : settings) {
            Sar a(s[0], s[1]);
            ref::Sar b(s[0], s[1]);
            EXPECT_TRUE(same_bar_by_bar(
                bars, [&](const Bar& x) { return std::vector<double>{a.next(x.high, x.low)}; },
                [&](const Bar& x) { return std::vector<double>{b.next(x.high, x.low)}; }));
        }
        // Each row's eight numbers go unchanged to both SarExt forms. The rows mix zeros,
        // negatives, NaN and infinity.
        const double ext[][8] = {{0, 0, 0.02, 0.02, 0.2, 0.02, 0.02, 0.2},
                                 {95.0, 0.01, 0.01, 0.03, 0.3, 0.02, 0.01, 0.1},
                                 {-105.0, 0.5, 0.0, 0.0, 0.0, 0.5, 0.5, 0.5},
                                 {0, -0.01, 0.02, kNaN, 0.2, 0.02, 0.02, kInf}};
        for (const auto& e : ext) {
            SarExt a(e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7]);
            ref::SarExt b(e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7]);
            EXPECT_TRUE(same_bar_by_bar(
                bars, [&](const Bar& x) { return std::vector<double>{a.next(x.high, x.low)}; },
                [&](const Bar& x) { return std::vector<double>{b.next(x.high, x.low)}; }));
        }
    });
}

TEST(StreamingDifferential, TrueRangeAveragesAndDirectionalMovement) {
    on_both_paths([](const std::vector<Bar>& bars) {
        for (std::uint64_t n : kPeriods) {
            SCOPED_TRACE("period " + std::to_string(n));
            Atr atr(n);
            ref::Atr atr_ref(n);
            Natr natr(n);
            ref::Natr natr_ref(n);
            EmaAtr ema_atr(n);
            ref::EmaAtr ema_atr_ref(n);
            PlusDi pdi(n);
            ref::PlusDi pdi_ref(n);
            Dx dx(n);
            ref::Dx dx_ref(n);
            Adx adx(n);
            ref::Adx adx_ref(n);
            Adxr adxr(n);
            ref::Adxr adxr_ref(n);
            // All seven states share one output vector. Output index 0 is Atr and index 6 is Adxr,
            // in the order listed.
            EXPECT_TRUE(same_bar_by_bar(
                bars,
                [&](const Bar& x) {
                    return std::vector<double>{atr.next(x.high, x.low, x.close), natr.next(x.high, x.low, x.close),
                                               ema_atr.next(x.high, x.low, x.close),
                                               pdi.next(x.high, x.low, x.close), dx.next(x.high, x.low, x.close),
                                               adx.next(x.high, x.low, x.close), adxr.next(x.high, x.low, x.close)};
                },
                [&](const Bar& x) {
                    return std::vector<double>{atr_ref.next(x.high, x.low, x.close),
                                               natr_ref.next(x.high, x.low, x.close),
                                               ema_atr_ref.next(x.high, x.low, x.close),
                                               pdi_ref.next(x.high, x.low, x.close),
                                               dx_ref.next(x.high, x.low, x.close),
                                               adx_ref.next(x.high, x.low, x.close),
                                               adxr_ref.next(x.high, x.low, x.close)};
                }));
        }
    });
}

TEST(StreamingDifferential, StopsAndUltimateOscillator) {
    on_both_paths([](const std::vector<Bar>& bars) {
        // A shorter period list, crossed with multipliers that are positive, zero and negative.
        for (std::uint64_t n : {0u, 1u, 3u, 14u}) {
            for (double mult : {3.0, 0.0, -1.0}) {
                SCOPED_TRACE("period " + std::to_string(n) + " multiplier " + std::to_string(mult));
                SuperTrend st(n, mult);
                ref::SuperTrend st_ref(n, mult);
                AtrTs ts(n, mult);
                ref::AtrTs ts_ref(n, mult);
                EXPECT_TRUE(same_bar_by_bar(
                    bars,
                    [&](const Bar& x) {
                        const SuperTrendResult a = st.next(x.high, x.low, x.close);
                        const AtrTsResult b = ts.next(x.high, x.low, x.close);
                        // The directions are turned into doubles so that they go through the same
                        // bitwise comparison as the values.
                        return std::vector<double>{a.value, double(a.direction), b.stop, double(b.direction)};
                    },
                    [&](const Bar& x) {
                        const ref::SuperTrendResult a = st_ref.next(x.high, x.low, x.close);
                        const ref::AtrTsResult b = ts_ref.next(x.high, x.low, x.close);
                        return std::vector<double>{a.value, double(a.direction), b.stop, double(b.direction)};
                    }));
            }
        }
        // The period triples come in ascending order, all zeros, small values, and descending
        // order.
        const std::uint64_t periods[][3] = {{7, 14, 28}, {0, 0, 0}, {1, 2, 3}, {28, 14, 7}};
        for (const auto& p : periods) {
            Ultosc a(p[0], p[1], p[2]);
            ref::Ultosc b(p[0], p[1], p[2]);
            EXPECT_TRUE(same_bar_by_bar(
                bars, [&](const Bar& x) { return std::vector<double>{a.next(x.high, x.low, x.close)}; },
                [&](const Bar& x) { return std::vector<double>{b.next(x.high, x.low, x.close)}; }));
        }
    });
}

TEST(StreamingDifferential, Stochastics) {
    on_both_paths([](const std::vector<Bar>& bars) {
        // fastk, slow-K (or fast-D), slow-D; the codes of both stages.
        const std::uint64_t periods[][3] = {{5, 3, 3}, {14, 1, 1}, {1, 1, 1}, {0, 2, 2}, {2, 0, 3},
                                            {1, 1, 0}, {3, 14, 100}, {100, 3, 5000}};
        for (const auto& p : periods) {
            // Both codes 0 and 1 for the first stage are crossed with codes 0, 1 and 7 for the
            // second stage, for each period triple.
            for (std::uint8_t kc : {0, 1}) {
                for (std::uint8_t dc : {0, 1, 7}) {
                    SCOPED_TRACE("periods " + std::to_string(p[0]) + " " + std::to_string(p[1]) + " " +
                                 std::to_string(p[2]) + " codes " + std::to_string(kc) + " " + std::to_string(dc));
                    Stoch a(p[0], p[1], kc, p[2], dc);
                    ref::Stoch a_ref(p[0], p[1], kc, p[2], dc);
                    Stochf b(p[0], p[1], dc);
                    ref::Stochf b_ref(p[0], p[1], dc);
                    const std::uint64_t fastk = p[0] == 0 ? 1 : p[0];  // Stochrsi needs one
                    // Stochrsi takes p[1] as its first argument and the patched fastk as its
                    // second. It is stepped on close only.
                    Stochrsi c(p[1], fastk, p[2], kc);
                    ref::Stochrsi c_ref(p[1], fastk, p[2], kc);
                    EXPECT_TRUE(same_bar_by_bar(
                        bars,
                        [&](const Bar& x) {
                            const StochValues u = a.next(x.high, x.low, x.close);
                            const StochValues v = b.next(x.high, x.low, x.close);
                            const StochValues w = c.next(x.close);
                            return std::vector<double>{u.k, u.d, v.k, v.d, w.k, w.d};
                        },
                        [&](const Bar& x) {
                            const StochValues u = a_ref.next(x.high, x.low, x.close);
                            const StochValues v = b_ref.next(x.high, x.low, x.close);
                            const StochValues w = c_ref.next(x.close);
                            return std::vector<double>{u.k, u.d, v.k, v.d, w.k, w.d};
                        }));
                }
            }
        }
    });
}

// The bars in blocks of varying lengths through `run(at, n)` (false: the
// block holds a NaN and `row(i)` steps its rows one by one, as the plug-ins
// step them).
template <class Run, class Row>
void in_blocks(std::size_t len, Run run, Row row) {
    // Block lengths follow k -> k * 3 % 1000 + 1, which gives 1, 4, 13, 40, 121, 364, 93, 280,
    // 841, 524, and so on. Blocks therefore range from single rows to nearly a thousand rows.
    std::size_t at = 0;
    for (std::size_t k = 1; at < len; k = k * 3 % 1000 + 1) {
        // The last block is cut to the rows that are left, so every row is covered exactly once.
        const std::size_t n = k < len - at ? k : len - at;
        // When run returns false, the same rows go through row one at a time. The later comparison
        // against the row-stepped twin therefore checks that a refused block leaves the state able
        // to take those rows as if the block had never been tried.
        if (!run(at, n)) {
            for (std::size_t i = at; i < at + n; ++i) row(i);
        }
        at += n;
    }
}

TEST(StreamingDifferential, CommodityChannelIndex) {
    on_both_paths([](const std::vector<Bar>& bars) {
        // The columns are built once per series. out has one slot per bar so that next_run can
        // write each block at its offset.
        std::vector<double> h, l, c, out(bars.size());
        for (const Bar& x : bars) h.push_back(x.high), l.push_back(x.low), c.push_back(x.close);
        for (std::uint64_t p : kPeriods) {
            SCOPED_TRACE("period " + std::to_string(p));
            Cci a(p);
            ref::Cci b(p);
            EXPECT_TRUE(same_bar_by_bar(
                bars, [&](const Bar& x) { return std::vector<double>{a.next(x.high, x.low, x.close)}; },
                [&](const Bar& x) { return std::vector<double>{b.next(x.high, x.low, x.close)}; }));
            // A fresh pair is needed because a and b have already consumed every bar. The
            // block-driven state is checked against a reference stepped row by row afterwards.
            Cci blocks(p);
            ref::Cci rows(p);
            in_blocks(
                bars.size(),
                [&](std::size_t at, std::size_t n) { return blocks.next_run(&h[at], &l[at], &c[at], &out[at], n); },
                [&](std::size_t i) { out[i] = blocks.next(h[i], l[i], c[i]); });
            for (std::size_t i = 0; i < bars.size(); ++i) {
                ASSERT_TRUE(same(out[i], rows.next(h[i], l[i], c[i]))) << "bar " << i;
            }
        }
    });
}

// Var, Stddev and Mfi (volume: zero on every seventh bar, else a whole
// number from the close) by next and by blocks against their earlier forms
// stepped bar by bar; NaN rows in a refused block go through next as the
// plug-ins that feed NaN rows step them.
TEST(StreamingDifferential, DispersionAndMoneyFlow) {
    on_both_paths([](const std::vector<Bar>& bars) {
        std::vector<double> h, l, c, v, out(bars.size());
        for (const Bar& x : bars) h.push_back(x.high), l.push_back(x.low), c.push_back(x.close);
        // Volume is zero on every index that is a multiple of seven, bar 0 included. Otherwise it
        // is floor(|close|) + 1, which is at least 1 for finite closes, NaN for a NaN close and
        // infinite for an infinite close.
        for (std::size_t i = 0; i < bars.size(); ++i) v.push_back(i % 7 == 0 ? 0.0 : std::floor(std::fabs(c[i])) + 1.0);
        // Drives state in blocks, with refused rows going through step, then steps twin from bar 0
        // through ref_step and compares each row. For every state here, step and ref_step are the
        // same generic lambda.
        auto by_rows = [&](auto& state, auto& twin, auto step, auto ref_step, auto run) {
            in_blocks(
                bars.size(), [&](std::size_t at, std::size_t n) { return run(state, at, n); },
                [&](std::size_t i) { out[i] = step(state, i); });
            for (std::size_t i = 0; i < bars.size(); ++i) ASSERT_TRUE(same(out[i], ref_step(twin, i))) << "bar " << i;
        };
        for (std::uint64_t p : kPeriods) {
            SCOPED_TRACE("period " + std::to_string(p));
            // Var and Stddev both take close only, so they share these per-row and block
            // callables.
            auto one = [&](auto& s, std::size_t i) { return s.next(c[i]); };
            auto one_run = [&](auto& s, std::size_t at, std::size_t n) { return s.next_run(&c[at], &out[at], n); };
            // Each comparison uses up its states. So one Var pair is compared next against next,
            // and a second pair is compared blocks against rows.
            Var var(p, 1.0), var_by_row(p, 1.0);
            ref::Var var_ref(p, 1.0), var_twin(p, 1.0);
            EXPECT_TRUE(same_bar_by_bar(
                bars, [&](const Bar& x) { return std::vector<double>{var_by_row.next(x.close)}; },
                [&](const Bar& x) { return std::vector<double>{var_ref.next(x.close)}; }));
            by_rows(var, var_twin, one, one, one_run);
            Stddev sd(p, 1.5), sd_by_row(p, 1.5);
            ref::Stddev sd_ref(p, 1.5), sd_twin(p, 1.5);
            EXPECT_TRUE(same_bar_by_bar(
                bars, [&](const Bar& x) { return std::vector<double>{sd_by_row.next(x.close)}; },
                [&](const Bar& x) { return std::vector<double>{sd_ref.next(x.close)}; }));
            by_rows(sd, sd_twin, one, one, one_run);
            auto four = [&](auto& s, std::size_t i) { return s.next(h[i], l[i], c[i], v[i]); };
            Mfi mfi(p), mfi_by_row(p);
            ref::Mfi mfi_ref(p), mfi_twin(p);
            // Mfi's per-bar check is written as a loop because four takes a row index rather than
            // a Bar.
            for (std::size_t i = 0; i < bars.size(); ++i) {
                ASSERT_TRUE(same(four(mfi_by_row, i), four(mfi_ref, i))) << "bar " << i;
            }
            // Mfi's block step takes four input columns, so its run callable is written out here
            // instead of reusing one_run.
            by_rows(mfi, mfi_twin, four, four, [&](Mfi& s, std::size_t at, std::size_t n) {
                return s.next_run(&h[at], &l[at], &c[at], &v[at], &out[at], n);
            });
        }
    });
}

// The tracked-extreme states stepped bar by bar against their earlier forms,
// also on walks of single values where ties, signed zeros and infinities are
// frequent (for Aroon, the position of a tie decides the value).
TEST(StreamingDifferential, TrackedExtremeSteps) {
    auto tied_bars = [](unsigned seed) {
        std::mt19937_64 rng(seed);
        // Indices 0..5 are finite. They include both signed zeros and a repeated 2.0, so ties are
        // common. Indices 6, 7 and 8 are +inf, -inf and NaN.
        const double pool[] = {0.0, -0.0, 1.0, 2.0, 2.0, 3.0, kInf, -kInf, kNaN};
        std::vector<Bar> bars;
        for (int i = 0; i < 20000; ++i) {
            // Mostly finite; infinities and NaN rarely, runs of one value often.
            const std::size_t k = rng() % 64 == 0 ? 6 + rng() % 3 : rng() % 6;
            const double h = pool[k], l = pool[rng() % 64 == 0 ? 8 : rng() % 6];
            // With chance 1/8 a bar repeats 1..40 times, so the output has more than 20000 bars.
            // High may lie below low.
            const int run = rng() % 8 == 0 ? 1 + static_cast<int>(rng() % 40) : 1;
            for (int j = 0; j < run; ++j) bars.push_back({h, l, pool[rng() % 4]});
        }
        return bars;
    };
    on_both_paths([&](const std::vector<Bar>& walk) {
        // The tied series is seeded with the walk's length (20000 or 300), so seeds 1 and 2 share
        // the same tied series.
        for (const std::vector<Bar>& bars : {walk, tied_bars(static_cast<unsigned>(walk.size()))}) {
            for (std::uint64_t p : kPeriods) {
                SCOPED_TRACE("period " + std::to_string(p));
                Willr w(p);
                ref::Willr w_ref(p);
                Aroon a(p);
                ref::Aroon a_ref(p);
                Aroonosc o(p);
                ref::Aroonosc o_ref(p);
                EXPECT_TRUE(same_bar_by_bar(
                    bars,
                    [&](const Bar& x) {
                        const AroonValues v = a.next(x.high, x.low);
                        return std::vector<double>{w.next(x.high, x.low, x.close), v.down, v.up, o.next(x.high, x.low)};
                    },
                    [&](const Bar& x) {
                        // The reference Aroon returns a vector with down at index 0 and up at
                        // index 1.
                        const std::vector<double> v = a_ref.next(x.high, x.low);
                        return std::vector<double>{w_ref.next(x.high, x.low, x.close), v[0], v[1],
                                                   o_ref.next(x.high, x.low)};
                    }));
            }
        }
    });
}

// Steps a state over rows 0 .. len - 1 in segments of seeded lengths (around
// the window length and far beyond it), each segment row by row through
// row(state, i) or as one block through run(state, at, n) (row by row when
// the block is refused). Between segments the state is now and then copied,
// the original stepped over rows of its own and replaced by the copy, so that
// the rest runs on a copy holding nothing of the original's.
template <class State, class Row, class Run, class Stray>
void in_mixed_segments(State& state, std::size_t len, std::uint64_t window, unsigned seed, Row row, Run run,
                       Stray stray) {
    std::mt19937_64 rng(seed);
    std::size_t at = 0;
    while (at < len) {
        std::size_t n;
        // Segment lengths are 1..4, about one window, up to three windows plus two, or 1..700,
        // each with chance 1/4.
        switch (rng() % 4) {
            case 0: n = 1 + rng() % 4; break;
            // This arithmetic is unsigned. With window 0 and a zero remainder it wraps to a huge
            // number, and with window 1 it can give 0. The next line catches both cases.
            case 1: n = window + rng() % 3 - 1; break;
            case 2: n = 1 + rng() % (3 * window + 2); break;
            default: n = 1 + rng() % 700; break;
        }
        // A zero or too-long segment takes every remaining row.
        if (n == 0 || n > len - at) n = len - at;
        // A coin flip sends half the segments row by row without trying run. The other half try
        // run and fall back to rows if it refuses.
        if (rng() % 2 == 0 || !run(state, at, n)) {
            for (std::size_t i = at; i < at + n; ++i) row(state, i);
        }
        at += n;
        if (rng() % 5 == 0) {
            // In one segment out of five, the copy is taken, the original takes 40 stray steps,
            // and then the copy is assigned back. Any trace of the stray steps left after the
            // assignment would show up in the outputs compared later.
            const State copy = state;
            for (int k = 0; k < 40; ++k) stray(state, rng);
            state = copy;
        }
    }
}

// The tracked-extreme states taken by next and next_run in turn, on the same
// state and on copies of it made between the two (the per-bar steps leave the
// window in their blocks and bring the lists up to date when another step
// reads them), against their earlier forms stepped bar by bar; the lists stay
// bounded by the window.
TEST(StreamingDifferential, TrackedExtremeStepsInTurn) {
    on_both_paths([](const std::vector<Bar>& bars) {
        const std::size_t len = bars.size();
        std::vector<double> h, l, c;
        for (const Bar& x : bars) h.push_back(x.high), l.push_back(x.low), c.push_back(x.close);
        // A few runs of NaN highs, lows or closes in the middle of clean
        // stretches (bars of their own, so the blocks holding them are
        // refused and the NaN reaches the windows row by row).
        for (std::size_t at = 97; at + 3 < len; at += 1531) {
            (at % 3 == 0 ? h : at % 3 == 1 ? l : c)[at] = kNaN;
            // The bar at `at` gets one NaN field, chosen by at % 3. Bar at + 2 gets NaN in both
            // high and low. Bar at + 1 stays clean between them. The runs start at bar 97 and
            // repeat every 1531 bars.
            h[at + 2] = kNaN;
            l[at + 2] = kNaN;
        }
        // Stray values are whole numbers in -3..3, given as high v + 1 and low v - 1. The
        // three-argument next is used when the state has one, as Willr does, and the two-argument
        // form otherwise.
        auto stray = [](auto& s, std::mt19937_64& rng) {
            const double v = static_cast<double>(rng() % 7) - 3.0;
            if constexpr (requires { s.next(v, v, v); }) s.next(v + 1.0, v - 1.0, v);
            else s.next(v + 1.0, v - 1.0);
        };
        for (std::uint64_t p : kPeriods) {
            SCOPED_TRACE("period " + std::to_string(p));
            std::vector<double> o1(len), o2(len), o3(len), o4(len);
            Willr w(p);
            // Willr gets p as its segment-length window, while the Aroon states get p + 1. The
            // seeds 11, 12 and 13 give each state its own segment pattern.
            in_mixed_segments(
                w, len, p, 11, [&](Willr& s, std::size_t i) { o1[i] = s.next(h[i], l[i], c[i]); },
                [&](Willr& s, std::size_t at, std::size_t n) { return s.next_run(&h[at], &l[at], &c[at], &o1[at], n); },
                stray);
            Aroon a(p);
            in_mixed_segments(
                a, len, p + 1, 12,
                [&](Aroon& s, std::size_t i) {
                    const AroonValues v = s.next(h[i], l[i]);
                    o2[i] = v.down;
                    o3[i] = v.up;
                },
                [&](Aroon& s, std::size_t at, std::size_t n) { return s.next_run(&h[at], &l[at], &o2[at], &o3[at], n); },
                stray);
            Aroonosc o(p);
            in_mixed_segments(
                o, len, p + 1, 13, [&](Aroonosc& s, std::size_t i) { o4[i] = s.next(h[i], l[i]); },
                [&](Aroonosc& s, std::size_t at, std::size_t n) { return s.next_run(&h[at], &l[at], &o4[at], n); },
                stray);
            // The references are built only after the mixed runs and are stepped row by row from
            // bar 0, all three in the same loop.
            ref::Willr w_ref(p);
            ref::Aroon a_ref(p);
            ref::Aroonosc o_ref(p);
            for (std::size_t i = 0; i < len; ++i) {
                const std::vector<double> v = a_ref.next(h[i], l[i]);
                ASSERT_TRUE(same(o1[i], w_ref.next(h[i], l[i], c[i]))) << "willr bar " << i;
                ASSERT_TRUE(same(o2[i], v[0]) && same(o3[i], v[1])) << "aroon bar " << i;
                ASSERT_TRUE(same(o4[i], o_ref.next(h[i], l[i]))) << "aroonosc bar " << i;
            }
            // The slack above the window is 2(p + 1) + 64 entries per list. Each pair of lists is
            // checked against twice that, and the three steady rings together against 3(p + 1).
            const std::size_t bound = 2 * (p + 1) + 64;
            EXPECT_LE(w.highs.items.size() + w.lows.items.size(), 2 * bound);
            EXPECT_LE(a.up_part.values.items.size() + a.down_part.values.items.size(), 2 * bound);
            EXPECT_LE(o.highs.items.size() + o.lows.items.size(), 2 * bound);
            EXPECT_LE(w.steady.ring.size() + o.steady.ring.size() + a.steady.ring.size(), 3 * (p + 1));
        }
    });
}

// The window-extreme states stepped in blocks against twins stepped row by row.
TEST(StreamingDifferential, WindowExtremeBlocks) {
    // Unlike the earlier tests, the twins here are the optimized states stepped with next only,
    // not the reference forms.
    on_both_paths([](const std::vector<Bar>& bars) {
        const std::size_t len = bars.size();
        // The output buffers are shared across periods. in_blocks covers every row of each period,
        // either by a block or by row.
        std::vector<double> h, l, c, o1(len), o2(len), o3(len), o4(len);
        for (const Bar& x : bars) h.push_back(x.high), l.push_back(x.low), c.push_back(x.close);
        for (std::uint64_t p : kPeriods) {
            SCOPED_TRACE("period " + std::to_string(p));
            Willr w(p), w_rows(p);
            Aroon a(p), a_rows(p);
            Aroonosc o(p), o_rows(p);
            in_blocks(
                len, [&](std::size_t at, std::size_t n) { return w.next_run(&h[at], &l[at], &c[at], &o1[at], n); },
                [&](std::size_t i) { o1[i] = w.next(h[i], l[i], c[i]); });
            in_blocks(
                len, [&](std::size_t at, std::size_t n) { return a.next_run(&h[at], &l[at], &o2[at], &o3[at], n); },
                [&](std::size_t i) {
                    const AroonValues v = a.next(h[i], l[i]);
                    o2[i] = v.down;
                    o3[i] = v.up;
                });
            in_blocks(
                len, [&](std::size_t at, std::size_t n) { return o.next_run(&h[at], &l[at], &o4[at], n); },
                [&](std::size_t i) { o4[i] = o.next(h[i], l[i]); });
            for (std::size_t i = 0; i < len; ++i) {
                const AroonValues v = a_rows.next(h[i], l[i]);
                ASSERT_TRUE(same(o1[i], w_rows.next(h[i], l[i], c[i]))) << "willr bar " << i;
                ASSERT_TRUE(same(o2[i], v.down) && same(o3[i], v.up)) << "aroon bar " << i;
                ASSERT_TRUE(same(o4[i], o_rows.next(h[i], l[i]))) << "aroonosc bar " << i;
            }
        }
    });
}

}  // namespace
}  // namespace trelvan
