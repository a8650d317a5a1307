// The moving-average and Bollinger kernels against their per-element state
// forms kept in reference_kernels/, bit for bit, on long seeded series with
// NaN, infinities and flat stretches, on the fused-multiply-add path and the
// plain one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/src/utils/fma_dispatch.hpp"
#include "ta_kernels/src/overlap/bbands.hpp"
#include "ta_kernels/src/overlap/dema.hpp"
#include "ta_kernels/src/overlap/ema.hpp"
#include "ta_kernels/src/overlap/kama.hpp"
#include "ta_kernels/src/overlap/sma.hpp"
#include "ta_kernels/src/overlap/t3.hpp"
#include "ta_kernels/src/overlap/tema.hpp"
#include "ta_kernels/src/overlap/trima.hpp"
#include "ta_kernels/src/overlap/wma.hpp"
#include "ta_kernels/tests/reference_kernels/moving_average_states.hpp"

namespace trelvan {
namespace {

namespace ref = reference_kernels;
using Vec = std::vector<double>;

// A random walk with, per seed, stretches of equal values, lone NaN and
// infinite values (or none of them, so later values stay finite).
Vec mixed_series(std::size_t len, unsigned seed, bool specials) {
    // A fixed seed per SeriesCase makes every series reproducible.
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> step(0.0, 1.0);
    // One draw r in 0..999 per position: below 40 (with i > 0) it starts a flat stretch, below 500
    // a unit-size step, otherwise a step of 1e-3, and 996 to 999 may add a special value.
    std::uniform_int_distribution<int> pick(0, 999);
    Vec v(len);
    double p = 100.0;
    for (std::size_t i = 0; i < len; ++i) {
        const int r = pick(rng);
        // The stretch repeats p for 1 to 40 positions, cut off at len; the inner loop leaves i one
        // past the last filled slot, so --i makes up for the outer ++i.
        if (r < 40 && i > 0) {
            const std::size_t run = 1 + static_cast<std::size_t>(pick(rng) % 40);
            for (std::size_t j = 0; j < run && i < len; ++j, ++i) v[i] = p;
            --i;
            continue;
        }
        p += step(rng) * (r < 500 ? 1.0 : 1e-3);
        v[i] = p;
        // Only v[i] is replaced and p is not, so the walk continues from a finite value: 3 in 1000
        // positions become NaN and 1 in 1000 become plus or minus infinity.
        if (specials && r >= 997) v[i] = std::numeric_limits<double>::quiet_NaN();
        if (specials && r == 996) v[i] = (pick(rng) % 2 == 0 ? 1.0 : -1.0) * std::numeric_limits<double>::infinity();
    }
    return v;
}

// Bitwise comparison: 0.0 and -0.0 differ and values must agree to the last bit, while any two
// NaNs count as equal regardless of sign or payload.
bool same(double a, double b) {
    if (std::isnan(a) && std::isnan(b)) return true;
    return std::memcmp(&a, &b, sizeof a) == 0;
}

::testing::AssertionResult same_values(const Vec& got, const Vec& want) {
    // Stops at the first differing index and prints both values in hexfloat, so a one-ulp
    // difference is visible.
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << "length " << got.size() << " != " << want.size();
    for (std::size_t i = 0; i < got.size(); ++i)
        if (!same(got[i], want[i]))
            return ::testing::AssertionFailure()
                   << "index " << i << ": " << std::hexfloat << got[i] << " != " << want[i];
    return ::testing::AssertionSuccess();
}

const char* fused_path_name(bool fused) { return fused ? "fma path" : "plain path"; }

// Both arithmetic paths; restores the path in use afterwards.
template <class Body>
void on_both_paths(Body body) {
    // use_fma_path returns the setting it replaces; keeping it lets the last line restore the
    // caller's path for later tests.
    const bool before = use_fma_path(true);
    for (bool fused : {true, false}) {
        use_fma_path(fused);
        SCOPED_TRACE(fused_path_name(fused));
        body();
    }
    use_fma_path(before);
}

struct SeriesCase {
    unsigned seed;
    std::size_t len;
    bool specials;
};
// Seed 4 gives only 50 values, so periods 257, 1000 and 4000 run longer than the series.
const SeriesCase kSeries[] = {{1, 20000, false}, {2, 20000, true}, {3, 3000, true}, {4, 50, false}};
// Periods include 0 and lengths beyond the series, so edge inputs reach every kernel.
const std::uint64_t kPeriods[] = {0, 1, 2, 3, 5, 14, 30, 257, 1000, 4000};

template <class Kernel, class Reference>
void compare_single(const char* name, std::uint64_t min_period, Kernel kernel, Reference reference) {
    for (const SeriesCase& sc : kSeries) {
        const Vec v = mixed_series(sc.len, sc.seed, sc.specials);
        for (std::uint64_t n : kPeriods) {
            SCOPED_TRACE(std::string(name) + " seed " + std::to_string(sc.seed) + " n " + std::to_string(n));
            auto got = kernel(v, n);
            // The kernel still runs for every period; only the comparison is skipped below
            // min_period or when the kernel returns an error.
            if (n < min_period || !got.ok()) continue;
            EXPECT_TRUE(same_values(got.value(), reference(v, n)));
        }
    }
}

// EMA smoothing factor 2 / (n + 1): n = 1 gives 1.0 and n = 3 gives 0.5.
double k_of(std::uint64_t n) { return 2.0 / (1.0 + static_cast<double>(n)); }

TEST(KernelDifferential, MovingAveragesMatchTheirStepForms) {
    on_both_paths([] {
        compare_single("sma", 1, [](const Vec& v, std::uint64_t n) { return sma(v, n); },
                       [](const Vec& v, std::uint64_t n) {
                           // The reference forms advance a state one element at a time through
                           // run_reference.
                           ref::SmaKernelState s(n);
                           return ref::run_reference(v, s);
                       });
        compare_single("ema", 1, [](const Vec& v, std::uint64_t n) { return ema(v, n, k_of(n)); },
                       [](const Vec& v, std::uint64_t n) {
                           ref::EmaKernelState s(n, k_of(n), ref::EmaOutput{});
                           return ref::run_reference(v, s);
                       });
        compare_single("dema", 2, [](const Vec& v, std::uint64_t n) { return dema(v, n); },
                       [](const Vec& v, std::uint64_t n) {
                           ref::DemaKernelState s(n, k_of(n), ref::DemaOutput{});
                           return ref::run_reference(v, s);
                       });
        compare_single("tema", 2, [](const Vec& v, std::uint64_t n) { return tema(v, n); },
                       [](const Vec& v, std::uint64_t n) {
                           ref::TemaKernelState s(n, k_of(n), ref::TemaOutput{});
                           return ref::run_reference(v, s);
                       });
        // Volume factors of 0.7, 0 and a negative value all go through the same comparison.
        for (double vf : {0.7, 0.0, -1.3}) {
            compare_single("t3", 2, [vf](const Vec& v, std::uint64_t n) { return t3(v, n, vf); },
                           [vf](const Vec& v, std::uint64_t n) {
                               ref::T3KernelState s(n, k_of(n), ref::T3Output(vf));
                               return ref::run_reference(v, s);
                           });
        }
        compare_single("wma", 1, [](const Vec& v, std::uint64_t n) { return wma(v, n); },
                       [](const Vec& v, std::uint64_t n) {
                           ref::WmaKernelState s(n);
                           return ref::run_reference(v, s);
                       });
        compare_single("kama", 2, [](const Vec& v, std::uint64_t n) { return kama(v, n); },
                       [](const Vec& v, std::uint64_t n) {
                           ref::KamaKernelState s(n);
                           return ref::run_reference(v, s);
                       });
        compare_single("trima", 2, [](const Vec& v, std::uint64_t n) { return trima(v, n); },
                       [](const Vec& v, std::uint64_t n) {
                           ref::TrimaKernelState s(n);
                           return ref::run_reference(v, s);
                       });
    });
}

TEST(KernelDifferential, BollingerSimpleBandsMatchTheirStepForm) {
    on_both_paths([] {
        for (const SeriesCase& sc : kSeries) {
            const Vec v = mixed_series(sc.len, sc.seed, sc.specials);
            for (std::uint64_t n : kPeriods) {
                // Period 0 is skipped before bbands is called.
                if (n == 0) continue;
                for (double up : {2.0, 0.0, -1.5}) {
                    SCOPED_TRACE("seed " + std::to_string(sc.seed) + " n " + std::to_string(n));
                    auto got = bbands(v, n, up, 1.5, MaType::Sma);
                    if (!got.ok()) continue;
                    ref::BollingerSmaState s(n, up, 1.5);
                    Vec upper(v.size()), middle(v.size()), lower(v.size());
                    // The state reads inputs through this index accessor.
                    auto src = [&v](std::uint64_t j) { return v[j]; };
                    for (std::uint64_t i = 0; i < v.size(); ++i) {
                        // step must be called for every index in order, because each call advances
                        // the state.
                        const ref::BbandsValue b = s.step(i, src);
                        upper[i] = b.upper;
                        middle[i] = b.middle;
                        lower[i] = b.lower;
                    }
                    EXPECT_TRUE(same_values(got.value().upper, upper));
                    EXPECT_TRUE(same_values(got.value().middle, middle));
                    EXPECT_TRUE(same_values(got.value().lower, lower));
                }
            }
        }
    });
}

// The streaming bands of every code step the same states as the kernels.
TEST(KernelDifferential, StreamingBandsMatchTheKernelOnBothPaths) {
    const Vec v = mixed_series(3000, 7, true);
    on_both_paths([&v] {
        // Every MaType code 0 to 8 must be accepted for n = 2 and 9 (ASSERT_TRUE), and only the
        // middle band is compared.
        for (std::uint32_t code = 0; code <= 8; ++code) {
            for (std::uint64_t n : {2u, 9u}) {
                SCOPED_TRACE("code " + std::to_string(code) + " n " + std::to_string(n));
                auto whole = bbands(v, n, 2.0, 2.0, static_cast<MaType>(code));
                ASSERT_TRUE(whole.ok());
                BbandsStream stream(n, 2.0, 2.0, static_cast<MaType>(code));
                Vec middle;
                for (double x : v) middle.push_back(stream.next(x).middle);
                EXPECT_TRUE(same_values(middle, whole.value().middle));
            }
        }
    });
}

// A contraction of the T3 combination into fused multiply-adds changes
// values of this series: the fused path must still give the unfused bits.
TEST(KernelDifferential, FusedPathContractsNothingButTheWrittenFma) {
    // Seed 11 without special values, so every fused product below is finite.
    const Vec v = mixed_series(20000, 11, false);
    const std::uint64_t n = 5;
    ref::T3KernelState s(n, k_of(n), ref::T3Output(0.7));
    const Vec want = ref::run_reference(v, s);
    // The same stages combined with fused products.
    const ref::T3Output c(0.7);
    // A second state, stepped in lockstep, exposes the intermediate stages e that the reference
    // combines.
    ref::T3KernelState stages(n, k_of(n), ref::T3Output(0.7));
    auto src = [&v](std::uint64_t j) { return v[j]; };
    std::size_t differing = 0;
    for (std::uint64_t i = 0; i < v.size(); ++i) {
        stages.step(i, src);
        // Positions before seed_at[5] are skipped: the combination below reads e[5], and no
        // position before that index is compared.
        if (i < stages.seed_at[5]) continue;
        const auto& e = stages.e;
        // The combination c4*e2 + c3*e3 + c2*e4 - v3*e5 written as nested fused multiply-adds.
        const double fused = std::fma(c.c4, e[2], std::fma(c.c3, e[3], std::fma(c.c2, e[4], -c.v3 * e[5])));
        if (!same(fused, want[i])) ++differing;
    }
    // If no position differs, this series cannot show a contracted combination, so the check below
    // would prove nothing.
    ASSERT_GT(differing, 0u) << "the series no longer tells a contracted combination apart";
    on_both_paths([&] {
        auto got = t3(v, n, 0.7);
        ASSERT_TRUE(got.ok());
        // On both paths t3 must reproduce the unfused reference bit for bit.
        EXPECT_TRUE(same_values(got.value(), want));
    });
}

// Turning the fused path off always takes effect; turning it on takes effect only where
// fma_path_available() reports it.
TEST(FmaDispatch, PathCanBeChosenWhereAvailable) {
    const bool before = use_fma_path(false);
    EXPECT_FALSE(fma_path_enabled());
    use_fma_path(true);
    EXPECT_EQ(fma_path_enabled(), fma_path_available());
    use_fma_path(before);
}

}  // namespace
}  // namespace trelvan
