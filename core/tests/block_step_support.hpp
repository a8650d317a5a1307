// Checks of a state's block step (`next_run`, see block_driver.hpp): over any
// split of a series into blocks and single steps it gives, bit for bit, what
// `next` gives row by row and leaves the state where `next` leaves it; a
// block holding a NaN is refused and leaves the state untouched.
//
// `make()` builds a fresh state; `lines(next_result)` gives the M outputs of
// one `next` call in the block step's output order.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "core/src/utils/fma_dispatch.hpp"

namespace trelvan::testing {

template <std::size_t N>
using InputSeries = std::array<std::vector<double>, N>;

namespace block_step_detail {

template <std::size_t N, std::size_t M, class State>
bool run(State& s, const InputSeries<N>& in, std::size_t at, std::array<std::vector<double>, M>& out,
         std::size_t len) {
    return [&]<std::size_t... I, std::size_t... J>(std::index_sequence<I...>, std::index_sequence<J...>) {
        return s.next_run((in[I].data() + at)..., (out[J].data() + at)..., static_cast<std::uint64_t>(len));
    }(std::make_index_sequence<N>{}, std::make_index_sequence<M>{});
}

template <std::size_t N, class State>
auto step(State& s, const InputSeries<N>& in, std::size_t i) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) { return s.next(in[I][i]...); }(
        std::make_index_sequence<N>{});
}

inline std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

}  // namespace block_step_detail

namespace block_step_detail {

// A Gaussian walk from `start` with flat stretches and now and then one of
// `specials`, every value times `scale` (1.0 leaves every value's bits).
template <std::size_t K>
std::vector<double> special_walk(std::size_t n, unsigned seed, double start, const double (&specials)[K],
                                 double scale) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> d(0.0, 1.0);
    std::vector<double> xs;
    double p = start;
    while (xs.size() < n) {
        const auto pick = rng() % 40;
        if (pick == 0) {
            for (auto k = rng() % 30; k > 0 && xs.size() < n; --k) xs.push_back(p * scale);  // flat stretch
        } else if (pick == 1) {
            xs.push_back(specials[rng() % K] * scale);
        } else {
            p += d(rng);
            xs.push_back(p * scale);
        }
    }
    return xs;
}

}  // namespace block_step_detail

// A walk with flat stretches, zeros, signed zeros, +-inf and far values
// (no NaN): the inputs a block step must take exactly as `next` does.
inline std::vector<double> rough_series(std::size_t n, unsigned seed, double start = 100.0) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const double specials[] = {0.0, -0.0, kInf, -kInf, 1e308, -1e-310, 3.0};
    return block_step_detail::special_walk(n, seed, start, specials, 1.0);
}

// A walk like rough_series without its infinities and far values (flat
// stretches, zeros of both signs, a subnormal), every value times `scale`: a
// state's running sums stay finite unless the scale takes squares past the
// largest double (values near 1e154 and above), and then they overflow by
// their own arithmetic.
inline std::vector<double> tame_series(std::size_t n, unsigned seed, double scale = 1.0, double start = 100.0) {
    const double specials[] = {0.0, -0.0, -1e-310, 3.0};
    return block_step_detail::special_walk(n, seed, start, specials, scale);
}

// Block steps over random splits of `in` (no NaN in it) equal row-by-row
// steps; `probe` (no NaN) stepped one by one afterwards agrees as well.
template <std::size_t N, std::size_t M, class Make, class Lines>
void expect_block_step_matches_rows(Make make, Lines lines, const InputSeries<N>& in, const InputSeries<N>& probe,
                                    unsigned seed) {
    using namespace block_step_detail;
    const std::size_t len = in[0].size();
    auto by_row = make();
    auto by_run = make();
    std::array<std::vector<double>, M> want, got;
    for (auto& w : want) w.resize(len);
    for (auto& g : got) g.resize(len);
    for (std::size_t i = 0; i < len; ++i) {
        const std::array<double, M> r = lines(step<N>(by_row, in, i));
        for (std::size_t j = 0; j < M; ++j) want[j][i] = r[j];
    }
    std::mt19937_64 rng(seed);
    std::size_t at = 0;
    while (at < len) {
        std::size_t n = rng() % 3 == 0 ? rng() % 4 : rng() % 700;
        if (n > len - at) n = len - at;
        if (rng() % 4 == 0 && n > 0) {
            const std::array<double, M> r = lines(step<N>(by_run, in, at));
            for (std::size_t j = 0; j < M; ++j) got[j][at] = r[j];
            at += 1;
            continue;
        }
        const bool whole = run<N, M>(by_run, in, at, got, n);
        ASSERT_TRUE(whole) << "block at " << at;
        at += n;
    }
    for (std::size_t j = 0; j < M; ++j) {
        for (std::size_t i = 0; i < len; ++i) {
            ASSERT_EQ(bits(got[j][i]), bits(want[j][i])) << "output " << j << " row " << i;
        }
    }
    for (std::size_t i = 0; i < probe[0].size(); ++i) {
        const std::array<double, M> a = lines(step<N>(by_run, probe, i));
        const std::array<double, M> b = lines(step<N>(by_row, probe, i));
        for (std::size_t j = 0; j < M; ++j) ASSERT_EQ(bits(a[j]), bits(b[j])) << "probe " << j << " row " << i;
    }
}

// After `warm` rows, a block of `in` with a NaN put in input k at each of a
// few places is refused; the state then steps `probe` as a twin that never
// saw the block does.
template <std::size_t N, std::size_t M, class Make, class Lines>
void expect_block_with_nan_refused(Make make, Lines lines, const InputSeries<N>& in, std::size_t warm,
                                   const InputSeries<N>& probe) {
    using namespace block_step_detail;
    const std::size_t len = in[0].size();
    for (std::size_t k = 0; k < N; ++k) {
        for (std::size_t at : {warm, warm + 1, (warm + len) / 2, len - 1}) {
            if (at >= len) continue;
            auto s = make();
            auto twin = make();
            for (std::size_t i = 0; i < warm; ++i) {
                (void)step<N>(s, in, i);
                (void)step<N>(twin, in, i);
            }
            InputSeries<N> spoiled = in;
            spoiled[k][at] = std::numeric_limits<double>::quiet_NaN();
            std::array<std::vector<double>, M> out;
            for (auto& o : out) o.resize(len);
            const bool whole = run<N, M>(s, spoiled, warm, out, len - warm);
            EXPECT_FALSE(whole) << "input " << k << " NaN at " << at;
            for (std::size_t i = 0; i < probe[0].size(); ++i) {
                const std::array<double, M> a = lines(step<N>(s, probe, i));
                const std::array<double, M> b = lines(step<N>(twin, probe, i));
                for (std::size_t j = 0; j < M; ++j) {
                    ASSERT_EQ(bits(a[j]), bits(b[j])) << "input " << k << " NaN at " << at << " probe row " << i;
                }
            }
        }
    }
}

// ---- Block steps against `next` over series with NaN, at any window ----

// The M outputs of one `next` call: the value itself, or the members of the
// output struct in order (the block step's output order).
template <std::size_t M>
struct OutputLines {
    template <class R>
    std::array<double, M> operator()(const R& r) const {
        if constexpr (std::is_arithmetic_v<R>) {
            static_assert(M == 1);
            return {static_cast<double>(r)};
        } else if constexpr (M == 2) {
            const auto& [a, b] = r;
            return {a, b};
        } else if constexpr (M == 3) {
            const auto& [a, b, c] = r;
            return {a, b, c};
        } else {
            static_assert(M == 4);
            const auto& [a, b, c, d] = r;
            return {a, b, c, d};
        }
    }
};

// N inputs of n values around one walk (input 0 above it, input 1 below it,
// the others beside it), with single NaN and runs of NaN (in one input or
// in all) when `holes`; the walk has flat stretches, zeros and infinities.
template <std::size_t N>
InputSeries<N> holed_series(std::size_t n, unsigned seed, bool holes = true) {
    const std::vector<double> mid = rough_series(n, seed);
    std::mt19937_64 rng(seed + 7);
    InputSeries<N> out;
    for (auto& x : out) x = mid;
    for (std::size_t i = 0; i < n; ++i) {
        const double spread = static_cast<double>(rng() % 8) * 0.25;
        for (std::size_t k = 0; k < N; ++k) {
            const double side = k == 0 ? 1.0 : k == 1 ? -1.0 : (static_cast<double>(rng() % 5) - 2.0) * 0.2;
            out[k][i] = mid[i] + side * spread;
        }
    }
    if (!holes || n == 0) return out;
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const std::size_t singles = n / 800 + 1;
    for (std::size_t h = 0; h < singles; ++h) out[rng() % N][rng() % n] = nan;
    const std::size_t runs = n / 2000 + 1;
    for (std::size_t h = 0; h < runs; ++h) {
        const std::size_t at = rng() % n;
        const std::size_t len = rng() % 3 == 0 ? 2 : rng() % 60 + 1;
        const bool all = rng() % 2 == 0;
        const std::size_t k0 = rng() % N;
        for (std::size_t i = at; i < at + len && i < n; ++i) {
            for (std::size_t k = 0; k < N; ++k) {
                if (all || k == k0) out[k][i] = nan;
            }
        }
    }
    return out;
}

// The series a block step is checked over at any window: 1, 2 and 3 values
// without NaN and with a NaN at each row, 40 values with holes, and 5000
// values without NaN and with holes.
template <std::size_t N>
std::vector<InputSeries<N>> degenerate_window_series(unsigned seed) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<InputSeries<N>> all;
    for (std::size_t n : {1u, 2u, 3u}) {
        const InputSeries<N> clean = holed_series<N>(n, seed++, false);
        all.push_back(clean);
        for (std::size_t at = 0; at < n; ++at) {
            InputSeries<N> holed = clean;
            holed[at % N][at] = nan;
            all.push_back(holed);
        }
    }
    all.push_back(holed_series<N>(40, seed++));
    all.push_back(holed_series<N>(5000, seed++, false));
    all.push_back(holed_series<N>(5000, seed++));
    return all;
}

// One piece of a walk over a series: `len` rows through one block step call,
// or one by one through `next` (by_row).
struct BlockPiece {
    std::size_t len;
    bool by_row;
};

// Ways to walk a series of `len` rows: up to 4 rows every split into block
// calls (one of them after an empty block), otherwise `count` random walks
// mixing empty, short and long blocks with single rows stepped by `next`.
inline std::vector<std::vector<BlockPiece>> block_walks(std::size_t len, unsigned seed, std::size_t count) {
    std::vector<std::vector<BlockPiece>> walks;
    if (len <= 4) {
        const std::size_t cuts = len == 0 ? 0 : len - 1;
        for (std::size_t mask = 0; mask < (std::size_t{1} << cuts); ++mask) {
            std::vector<BlockPiece> w;
            std::size_t start = 0;
            for (std::size_t i = 1; i <= len; ++i) {
                if (i == len || (mask >> (i - 1)) & 1) {
                    w.push_back({i - start, false});
                    start = i;
                }
            }
            walks.push_back(std::move(w));
        }
        walks.front().insert(walks.front().begin(), BlockPiece{0, false});
        return walks;
    }
    std::mt19937_64 rng(seed);
    for (std::size_t c = 0; c < count; ++c) {
        std::vector<BlockPiece> w;
        std::size_t at = 0;
        while (at < len) {
            const auto kind = rng() % 6;
            std::size_t n = kind == 0 ? rng() % 4 : kind == 1 ? rng() % 40 : rng() % 900;
            if (n > len - at) n = len - at;
            const bool by_row = kind == 5 && n > 0;
            if (by_row) n = 1;
            w.push_back({n, by_row});
            at += n;
        }
        if (c == 0) w = {{len, false}};  // the whole series in one block
        walks.push_back(std::move(w));
    }
    return walks;
}

namespace block_step_detail {

// A failure of `next` or of the block step: the exception's type and text.
inline std::string failure(const std::exception& e) { return std::string(typeid(e).name()) + ": " + e.what(); }

template <std::size_t N>
bool holds_nan(const InputSeries<N>& in, std::size_t at, std::size_t n) {
    for (std::size_t k = 0; k < N; ++k) {
        for (std::size_t i = at; i < at + n; ++i) {
            if (in[k][i] != in[k][i]) return true;
        }
    }
    return false;
}

}  // namespace block_step_detail

// Which blocks a state's block step takes.
enum class Takes {
    clean,       // exactly the blocks without NaN
    some_clean,  // never one with a NaN, and it may refuse any other
    every,       // every block (its `next` passes a NaN over in the same way)
};

// Over `in` (NaN allowed) and every walk of `walks`: the blocks that
// `takes` names are taken and the others refused, a refused block then goes row by row
// through `next`, and the outputs equal bit for bit those of `next` row by
// row. Where `next` fails (throws) on a row, the walk fails with the same
// exception (type and text) in the call that holds that row, and nowhere
// before. A walk that ends without failure leaves the state as `next` does:
// `probe` (no NaN) stepped afterwards agrees.
template <std::size_t N, std::size_t M, class Make, class Lines>
void expect_walks_match_rows(Make make, Lines lines, const InputSeries<N>& in, const InputSeries<N>& probe,
                             const std::vector<std::vector<BlockPiece>>& walks, Takes takes = Takes::clean) {
    using namespace block_step_detail;
    const std::size_t len = in[0].size();
    auto by_row = make();
    std::array<std::vector<double>, M> want;
    for (auto& w : want) w.resize(len);
    std::size_t fail_row = len;
    std::string fail_what;
    for (std::size_t i = 0; i < len; ++i) {
        try {
            const std::array<double, M> r = lines(step<N>(by_row, in, i));
            for (std::size_t j = 0; j < M; ++j) want[j][i] = r[j];
        } catch (const std::exception& e) {
            fail_row = i;
            fail_what = failure(e);
            break;
        }
    }
    for (std::size_t w = 0; w < walks.size(); ++w) {
        SCOPED_TRACE("walk " + std::to_string(w) + " of " + std::to_string(len) + " rows");
        auto by_run = make();
        std::array<std::vector<double>, M> got;
        for (auto& g : got) g.assign(len, 0.0);
        std::size_t at = 0;
        bool failed = false;
        auto rows = [&](std::size_t from, std::size_t n) {
            for (std::size_t i = from; i < from + n; ++i) {
                try {
                    const std::array<double, M> r = lines(step<N>(by_run, in, i));
                    for (std::size_t j = 0; j < M; ++j) got[j][i] = r[j];
                } catch (const std::exception& e) {
                    EXPECT_EQ(i, fail_row) << "next failed on another row: " << failure(e);
                    EXPECT_EQ(failure(e), fail_what);
                    at = i;
                    failed = true;
                    return;
                }
            }
        };
        for (const BlockPiece& piece : walks[w]) {
            if (piece.by_row) {
                rows(at, piece.len);
                if (failed) break;
                at += piece.len;
                continue;
            }
            bool whole = false;
            try {
                whole = run<N, M>(by_run, in, at, got, piece.len);
            } catch (const std::exception& e) {
                EXPECT_TRUE(fail_row >= at && fail_row < at + piece.len)
                    << "block of " << piece.len << " at " << at << " failed (" << failure(e) << "); "
                    << (fail_row < len ? "next fails on row " + std::to_string(fail_row) : "next does not fail");
                EXPECT_EQ(failure(e), fail_what);
                failed = true;
                break;
            }
            const bool nan = holds_nan<N>(in, at, piece.len);
            if (nan && takes != Takes::every) {
                ASSERT_FALSE(whole) << "block of " << piece.len << " at " << at << " with a NaN taken";
            } else if (takes != Takes::some_clean) {
                ASSERT_TRUE(whole) << "block of " << piece.len << " at " << at << " refused";
            }
            if (!whole) {
                rows(at, piece.len);
                if (failed) break;
            }
            at += piece.len;
        }
        ASSERT_EQ(failed, fail_row < len) << "next fails on row " << fail_row << " (" << fail_what << ")";
        const std::size_t done = failed ? at : len;
        for (std::size_t j = 0; j < M; ++j) {
            for (std::size_t i = 0; i < done; ++i) {
                ASSERT_EQ(bits(got[j][i]), bits(want[j][i])) << "output " << j << " row " << i;
            }
        }
        if (failed) continue;
        auto twin = by_row;
        for (std::size_t i = 0; i < probe[0].size(); ++i) {
            std::optional<std::array<double, M>> a, b;
            std::string fa, fb;
            try {
                a = lines(step<N>(by_run, probe, i));
            } catch (const std::exception& e) {
                fa = failure(e);
            }
            try {
                b = lines(step<N>(twin, probe, i));
            } catch (const std::exception& e) {
                fb = failure(e);
            }
            ASSERT_EQ(fa, fb) << "probe row " << i;
            if (!a) break;
            for (std::size_t j = 0; j < M; ++j) ASSERT_EQ(bits((*a)[j]), bits((*b)[j])) << "probe " << j << " row " << i;
        }
    }
}

// Runs `check()` on the plain arithmetic path and, where the processor has
// it, on the fused-multiply-add one; the path chosen before is restored.
template <class Check>
void on_both_arithmetic_paths(Check&& check) {
    const bool before = use_fma_path(false);
    for (bool fused : {false, true}) {
        if (fused && !fma_path_available()) continue;
        use_fma_path(fused);
        SCOPED_TRACE(fused ? "fused path" : "plain path");
        check();
    }
    use_fma_path(before);
}

}  // namespace trelvan::testing
