// The block steps of Maxindex, Minindex, Max, Min, Midpoint, Midprice,
// Trange, Atr and Natr against their earlier forms
// (reference_states/block_steps.hpp), bit for bit: two states
// stepped over the same blocks, one by each form, must accept and refuse the
// same blocks, write the same values, and go on alike (a refused block goes
// row by row through next on both), over walks with NaN (single and in
// runs), infinities, zeros of both signs, flat stretches, blocks longer and
// shorter than the window, and bar counts near 2^52.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/tests/reference_states/block_steps.hpp"

namespace trelvan {
namespace {

namespace ref = reference_states;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// A walk with flat stretches, single NaN and runs of NaN, infinities, zeros
// of both signs and ties; `nan_every` (about one NaN in that many values, 0
// for none) sets how many blocks are refused.
std::vector<double> walk(std::size_t n, unsigned seed, unsigned nan_every) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> d(0.0, 1.0);
    const double specials[] = {0.0, -0.0, kInf, -kInf, 1e308, -1e-310};
    std::vector<double> xs;
    double p = 50.0;
    while (xs.size() < n) {
        const auto r = rng() % 1000;
        if (nan_every != 0 && rng() % nan_every == 0) {
            for (auto k = r % 3 == 0 ? rng() % 40 + 1 : 1; k > 0 && xs.size() < n; --k) xs.push_back(kNaN);
        } else if (r < 25) {
            for (auto k = rng() % 60; k > 0 && xs.size() < n; --k) xs.push_back(p);  // flat stretch
        } else if (r < 35) {
            xs.push_back(specials[rng() % 6]);
        } else {
            p += d(rng);
            xs.push_back(p);
        }
    }
    return xs;
}

// Block lengths: short and long ones mixed (0 included), up to `longest`.
std::vector<std::size_t> splits(std::size_t len, unsigned seed, std::size_t longest) {
    std::mt19937_64 rng(seed);
    std::vector<std::size_t> out;
    std::size_t at = 0;
    while (at < len) {
        const auto kind = rng() % 4;
        std::size_t n = kind == 0 ? rng() % 5 : kind == 1 ? rng() % 300 : kind == 2 ? 2048 : rng() % longest;
        if (n > len - at) n = len - at;
        out.push_back(n);
        at += n;
    }
    return out;
}

// Steps `lib` with `lib_run` and `twin` with `ref_run` over the blocks of
// `splits`; refused blocks (both must agree) row by row through `row`.
// K inputs, one output.
template <std::size_t K, class State, class LibRun, class RefRun, class Row>
void expect_same_blocks(State& lib, State& twin, const std::array<std::vector<double>, K>& in,
                        const std::vector<std::size_t>& blocks, LibRun lib_run, RefRun ref_run, Row row) {
    const std::size_t len = in[0].size();
    std::vector<double> a(len), b(len);
    std::size_t at = 0;
    std::size_t refused = 0;
    for (std::size_t n : blocks) {
        std::array<const double*, K> x;
        for (std::size_t k = 0; k < K; ++k) x[k] = in[k].data() + at;
        const bool took_a = lib_run(lib, x, a.data() + at, n);
        const bool took_b = ref_run(twin, x, b.data() + at, n);
        ASSERT_EQ(took_a, took_b) << "block at " << at << " of " << n;
        if (!took_a) {
            ++refused;
            for (std::size_t i = at; i < at + n; ++i) {
                a[i] = row(lib, in, i);
                b[i] = row(twin, in, i);
            }
        }
        for (std::size_t i = at; i < at + n; ++i) ASSERT_EQ(bits(a[i]), bits(b[i])) << "row " << i;
        at += n;
    }
    EXPECT_GT(refused, 0u);  // the walks hold NaN: some blocks are refused
}

TEST(BlockStepDifferential, WindowExtremeIndex) {
    const std::uint64_t near52 = (std::uint64_t{1} << 52) - 20000;
    unsigned seed = 1;
    for (std::uint64_t period : {0u, 1u, 2u, 3u, 20u, 127u, 128u, 255u, 256u, 257u, 700u, 3000u}) {
        for (std::uint64_t bars_before : {std::uint64_t{0}, near52}) {
            for (unsigned nan_every : {40u, 3000u}) {
                SCOPED_TRACE("period " + std::to_string(period) + " bars before " + std::to_string(bars_before) +
                             " NaN every " + std::to_string(nan_every));
                const std::array<std::vector<double>, 1> in{walk(40000, seed++, nan_every)};
                const auto blocks = splits(in[0].size(), seed++, 9000);
                auto row = [](auto& s, const std::array<std::vector<double>, 1>& x, std::size_t i) {
                    return s.next(x[0][i]);
                };
                auto check = [&]<Extreme E>() {
                    WindowExtremeIndex<E> lib(period), twin(period);
                    lib.bar_count = twin.bar_count = bars_before;
                    expect_same_blocks<1>(
                        lib, twin, in, blocks,
                        [](auto& s, const std::array<const double*, 1>& x, double* o, std::size_t n) {
                            return s.next_run(x[0], o, n);
                        },
                        [](auto& s, const std::array<const double*, 1>& x, double* o, std::size_t n) {
                            return ref::index_next_run<E>(s, x[0], o, n);
                        },
                        row);
                };
                check.template operator()<Extreme::Highest>();
                check.template operator()<Extreme::Lowest>();
            }
        }
    }
}

// Max, Min, Midpoint and Midprice: a refused block of a full window puts
// back the block extremes, and the suffixes when a block was completed on
// the way (windows shorter and longer than the blocks, a refusal before and
// after the completion).
TEST(BlockStepDifferential, WindowExtreme) {
    using One = std::array<std::vector<double>, 1>;
    using Two = std::array<std::vector<double>, 2>;
    unsigned seed = 500;
    for (std::uint64_t period : {0u, 1u, 2u, 3u, 20u, 200u, 255u, 256u, 257u, 1024u, 1025u, 3000u}) {
        for (unsigned nan_every : {40u, 3000u}) {
            SCOPED_TRACE("period " + std::to_string(period) + " NaN every " + std::to_string(nan_every));
            const One in{walk(40000, seed++, nan_every)};
            const auto blocks = splits(in[0].size(), seed++, 9000);
            auto row = [](auto& s, const One& x, std::size_t i) { return s.next(x[0][i]); };
            auto check = [&]<Extreme E>() {
                WindowExtreme<E> lib(period), twin(period);
                expect_same_blocks<1>(
                    lib, twin, in, blocks,
                    [](auto& s, const std::array<const double*, 1>& x, double* o, std::size_t n) {
                        return s.next_run(x[0], o, n);
                    },
                    [](auto& s, const std::array<const double*, 1>& x, double* o, std::size_t n) {
                        return ref::extreme_next_run<E>(s, x[0], o, n);
                    },
                    row);
            };
            check.template operator()<Extreme::Highest>();
            check.template operator()<Extreme::Lowest>();
            Midpoint mid(period), mid_twin(period);
            expect_same_blocks<1>(
                mid, mid_twin, in, blocks,
                [](Midpoint& s, const std::array<const double*, 1>& x, double* o, std::size_t n) {
                    return s.next_run(x[0], o, n);
                },
                [](Midpoint& s, const std::array<const double*, 1>& x, double* o, std::size_t n) {
                    return ref::midpoint_next_run(s, x[0], o, n);
                },
                row);
            // NaN in the highs and in the lows on their own.
            const Two hl{walk(40000, seed++, nan_every), walk(40000, seed++, nan_every)};
            Midprice price(period), price_twin(period);
            expect_same_blocks<2>(
                price, price_twin, hl, blocks,
                [](Midprice& s, const std::array<const double*, 2>& x, double* o, std::size_t n) {
                    return s.next_run(x[0], x[1], o, n);
                },
                [](Midprice& s, const std::array<const double*, 2>& x, double* o, std::size_t n) {
                    return ref::midprice_next_run(s, x[0], x[1], o, n);
                },
                [](Midprice& s, const Two& x, std::size_t i) { return s.next(x[0][i], x[1][i]); });
        }
    }
}

// High, low and close around one walk; NaN, infinities and zeros reach
// each of the three inputs on their own.
std::array<std::vector<double>, 3> bar_walk(std::size_t n, unsigned seed, unsigned nan_every) {
    const std::vector<double> mid = walk(n, seed, 0);
    std::array<std::vector<double>, 3> out{mid, mid, mid};
    std::mt19937_64 rng(seed + 1000);
    for (std::size_t i = 0; i < n; ++i) {
        const double spread = static_cast<double>(rng() % 8) * 0.25;
        out[0][i] = mid[i] + spread;
        out[1][i] = mid[i] - spread;
        out[2][i] = mid[i] + (static_cast<double>(rng() % 5) - 2.0) * 0.1 * spread;
        const auto r = rng() % 1000;
        if (nan_every != 0 && rng() % nan_every == 0) out[rng() % 3][i] = kNaN;
        if (r < 8) out[rng() % 3][i] = r % 2 == 0 ? kInf : -kInf;
        if (r >= 990) out[2][i] = r % 2 == 0 ? 0.0 : -0.0;  // a zero close
    }
    return out;
}

TEST(BlockStepDifferential, TrueRangeAndAverages) {
    using Bars = std::array<std::vector<double>, 3>;
    using Ptrs = std::array<const double*, 3>;
    auto row = [](auto& s, const Bars& x, std::size_t i) { return s.next(x[0][i], x[1][i], x[2][i]); };
    unsigned seed = 100;
    for (unsigned nan_every : {60u, 4000u}) {
        const Bars in = bar_walk(30000, seed++, nan_every);
        const auto blocks = splits(in[0].size(), seed++, 6000);
        {
            SCOPED_TRACE("Trange NaN every " + std::to_string(nan_every));
            Trange lib, twin;
            expect_same_blocks<3>(
                lib, twin, in, blocks,
                [](Trange& s, const Ptrs& x, double* o, std::size_t n) { return s.next_run(x[0], x[1], x[2], o, n); },
                [](Trange& s, const Ptrs& x, double* o, std::size_t n) {
                    return ref::trange_next_run(s, x[0], x[1], x[2], o, n);
                },
                row);
        }
        for (std::uint64_t period : {0u, 1u, 2u, 14u, 20u, 3000u}) {
            SCOPED_TRACE("period " + std::to_string(period) + " NaN every " + std::to_string(nan_every));
            Atr atr(period), atr_twin(period);
            expect_same_blocks<3>(
                atr, atr_twin, in, blocks,
                [](Atr& s, const Ptrs& x, double* o, std::size_t n) { return s.next_run(x[0], x[1], x[2], o, n); },
                [](Atr& s, const Ptrs& x, double* o, std::size_t n) {
                    return ref::atr_next_run(s, x[0], x[1], x[2], o, n);
                },
                row);
            Natr natr(period), natr_twin(period);
            expect_same_blocks<3>(
                natr, natr_twin, in, blocks,
                [](Natr& s, const Ptrs& x, double* o, std::size_t n) { return s.next_run(x[0], x[1], x[2], o, n); },
                [](Natr& s, const Ptrs& x, double* o, std::size_t n) {
                    return ref::natr_next_run(s, x[0], x[1], x[2], o, n);
                },
                row);
            // The natr plug-in's value for a zero close (NaN), made in the
            // block step against the earlier second pass; its rows map the
            // same way.
            Natr mapped(period), mapped_twin(period);
            expect_same_blocks<3>(
                mapped, mapped_twin, in, blocks,
                [](Natr& s, const Ptrs& x, double* o, std::size_t n) {
                    return s.next_run(x[0], x[1], x[2], o, n, kNaN);
                },
                [](Natr& s, const Ptrs& x, double* o, std::size_t n) {
                    return ref::natr_zero_close_nan_next_run(s, x[0], x[1], x[2], o, n);
                },
                [](Natr& s, const Bars& x, std::size_t i) {
                    const double r = s.next(x[0][i], x[1][i], x[2][i]);
                    return x[2][i] == 0.0 ? kNaN : r;
                });
        }
    }
}

}  // namespace
}  // namespace trelvan
