// The tracked extreme of Willr and Aroon: its candidate queue gives, bit for
// bit and position for position, what the literal rescan of the window gives,
// on random and monotonic series with ties, infinities, signed zeros and NaN.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "core/src/indicators/incremental/aroon.hpp"
#include "core/src/indicators/incremental/tail_list.hpp"
#include "core/src/indicators/incremental/tracked_extreme_blocks.hpp"
#include "core/src/indicators/incremental/willr.hpp"

namespace {

using trelvan::TailList;
using trelvan::TrackedExtreme;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The literal form: the extreme of the window kept by comparison while it
// stays inside, the window scanned again from its oldest entry once it has
// left. Windows of `w` entries, as Willr slides them.
template <bool Upper>
struct Literal {
    static bool reaches(double v, double e) { return Upper ? v >= e : v <= e; }
    void step(const std::vector<double>& xs, std::uint64_t i, std::uint64_t w) {
        const double v = xs[i];
        if (i == 0 || (i >= w && index < i + 1 - w)) {
            const std::uint64_t from = i == 0 ? 0 : i + 1 - w;
            value = xs[from];
            index = from;
            for (std::uint64_t m = from + 1; m <= i; ++m) {
                if (reaches(xs[m], value)) {
                    value = xs[m];
                    index = m;
                }
            }
        } else if (reaches(v, value)) {
            value = v;
            index = i;
        }
    }
    double value = 0.0;
    std::uint64_t index = 0;
};

template <bool Upper>
void expect_identity(const std::vector<double>& xs, std::uint64_t w, const char* what) {
    Literal<Upper> literal;
    TrackedExtreme<Upper> tracked;
    TailList list;
    for (std::uint64_t i = 0; i < xs.size(); ++i) {
        list.push(xs[i]);
        literal.step(xs, i, w);
        if (i == 0) tracked.first(xs[0]);
        else if (i >= w && tracked.index < i + 1 - w) tracked.slide(list, i + 1 - w, i);
        else tracked.update(xs[i], i);
        if (i >= w) list.drop_before(i + 1 - w);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(tracked.value), std::bit_cast<std::uint64_t>(literal.value))
            << what << " upper=" << Upper << " w=" << w << " i=" << i;
        ASSERT_EQ(tracked.index, literal.index) << what << " upper=" << Upper << " w=" << w << " i=" << i;
    }
    // The queue holds no more than the window (plus entries not yet expired
    // while the extreme stayed inside).
    EXPECT_LE(tracked.queue_values.size() - tracked.queue_front, 2 * w + 64) << what;
}

std::vector<std::vector<double>> series(bool with_nan) {
    std::mt19937_64 rng(42);
    std::vector<std::vector<double>> out;
    const double specials[] = {0.0, -0.0, kInf, -kInf, 1.0, 1.0};
    for (int kind = 0; kind < 6; ++kind) {
        std::vector<double> xs;
        double p = 0.0;
        for (int i = 0; i < 3000; ++i) {
            double v;
            switch (kind) {
                case 0: v = static_cast<double>(static_cast<int>(rng() % 5)) - 2.0; break;  // many ties
                case 1: p += static_cast<double>(static_cast<int>(rng() % 3)) - 1.0; v = p; break;  // walk
                case 2: v = -static_cast<double>(i / 3); break;  // falling, ties in threes
                case 3: v = static_cast<double>(i / 2); break;  // rising, ties in pairs
                case 4: v = (rng() % 2 ? 1.0 : -1.0) * 0.0; break;  // signed zeros only
                default: v = std::ldexp(static_cast<double>(rng() % 1000), -3); break;
            }
            if (kind != 4 && rng() % 13 == 0) v = specials[rng() % 6];
            if (with_nan && rng() % 97 == 0) v = kNaN;
            xs.push_back(v);
        }
        out.push_back(std::move(xs));
    }
    return out;
}

TEST(TrackedExtreme, QueueEqualsTheRescan) {
    for (bool with_nan : {false, true}) {
        for (const auto& xs : series(with_nan)) {
            for (std::uint64_t w : {1u, 2u, 3u, 5u, 17u, 200u, 5000u}) {
                expect_identity<true>(xs, w, with_nan ? "nan" : "plain");
                expect_identity<false>(xs, w, with_nan ? "nan" : "plain");
            }
        }
    }
}

TEST(TrackedExtreme, LongFallingWindowsStayLinear) {
    // At period 1,000 on falling prices the highest leaves the window on every
    // bar: a rescan per bar would be a thousand reads, the queue one step.
    const std::size_t n = 300000;
    trelvan::Willr willr(1000);
    trelvan::Aroonosc osc(1000);
    double last = 0.0, last_osc = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double price = 1e6 - static_cast<double>(i);
        last = willr.next(price + 1.0, price - 1.0, price);
        last_osc = osc.next(price + 1.0, price - 1.0);
    }
    EXPECT_EQ(last, 1000.0 * -100.0 / 1001.0);
    EXPECT_EQ(last_osc, -100.0);
    EXPECT_LE(willr.highest.queue_values.size(), 4096u);
}

// Both sides' literal tracking and lists after the first e entries of hi
// and lo, windows of w entries.
struct Started {
    Started(const std::vector<double>& hi, const std::vector<double>& lo, std::uint64_t e, std::uint64_t w) {
        for (std::uint64_t i = 0; i < e; ++i) {
            lit_hi.step(hi, i, w);
            lit_lo.step(lo, i, w);
            highs.push(hi[i]);
            lows.push(lo[i]);
        }
    }
    Literal<true> lit_hi;
    Literal<false> lit_lo;
    TailList highs, lows;
};

// The block form (the block steps' extremes): a list holding the first e
// entries, the rest as a block taken in chunks of whole segments (series
// repeated three times, for several chunks); every window's value and both
// sides' positions equal the literal tracking's.
TEST(TrackedExtreme, BlocksEqualTheRescan) {
    auto all = series(false);
    for (auto& xs : all) {
        const std::size_t len = xs.size();
        for (int r = 0; r < 2; ++r) xs.insert(xs.end(), xs.begin(), xs.begin() + static_cast<std::ptrdiff_t>(len));
    }
    for (std::size_t s = 0; s < all.size(); ++s) {
        const std::vector<double>& hi = all[s];
        const std::vector<double>& lo = all[(s + 1) % all.size()];
        const std::uint64_t n = hi.size();
        for (std::uint64_t w : {1u, 2u, 3u, 5u, 17u, 200u}) {
            const std::uint64_t e = w + 7;
            Started started(hi, lo, e, w);
            auto& [lit_hi, lit_lo, list_hi, list_lo] = started;
            list_hi.drop_before(e - w + 1);
            list_lo.drop_before(e - w + 1);
            const std::uint64_t k = n - e;
            std::vector<double> got_hi(k), got_lo(k);
            std::vector<std::uint64_t> at_hi(k), at_lo(k);
            const bool whole = trelvan::each_clean_chunk(
                k, w, [](std::uint64_t, std::uint64_t) { return true; },
                [&](std::uint64_t a, std::uint64_t b) {
                    trelvan::block_window_extremes<true>(list_hi, hi.data() + e, a, b, w,
                                                         [&](std::uint64_t j, double v) { got_hi[j] = v; });
                    trelvan::block_window_extremes<false>(list_lo, lo.data() + e, a, b, w,
                                                          [&](std::uint64_t j, double v) { got_lo[j] = v; });
                    trelvan::block_window_extreme_positions(list_hi, list_lo, hi.data() + e, lo.data() + e, a, b, w,
                                                            [&](std::uint64_t j, auto at) {
                                                                at_hi[j] = at[0];
                                                                at_lo[j] = at[1];
                                                            });
                });
            ASSERT_TRUE(whole);
            for (std::uint64_t j = 0; j < k; ++j) {
                lit_hi.step(hi, e + j, w);
                lit_lo.step(lo, e + j, w);
                ASSERT_EQ(std::bit_cast<std::uint64_t>(got_hi[j]), std::bit_cast<std::uint64_t>(lit_hi.value))
                    << "series " << s << " w=" << w << " j=" << j;
                ASSERT_EQ(std::bit_cast<std::uint64_t>(got_lo[j]), std::bit_cast<std::uint64_t>(lit_lo.value))
                    << "series " << s << " w=" << w << " j=" << j;
                ASSERT_EQ(at_hi[j], lit_hi.index) << "series " << s << " w=" << w << " j=" << j;
                ASSERT_EQ(at_lo[j], lit_lo.index) << "series " << s << " w=" << w << " j=" << j;
            }
        }
    }
}

// The per-bar pair: started on lists holding w + 7 entries, stepped one
// entry at a time and ended with `finish` every 997 entries (then started
// again from the lists it refilled), its values and positions equal the
// literal tracking's after every step, and `finish` leaves the lists and
// the tracked extremes as the literal tracking of the window has them.
template <bool Positions>
void expect_pair_identity(const std::vector<double>& hi, const std::vector<double>& lo, std::uint64_t w,
                          std::size_t s) {
    const std::uint64_t n = hi.size();
    const std::uint64_t e = w + 7;
    Started started(hi, lo, e, w);
    auto& [lit_hi, lit_lo, highs, lows] = started;
    trelvan::SteadyExtremePair<Positions> pair;
    TrackedExtreme<true> highest;
    TrackedExtreme<false> lowest;
    pair.start(highs, lows, w);
    for (std::uint64_t j = e; j < n; ++j) {
        pair.step(hi[j], lo[j], j);
        highs.push_unkept();
        lows.push_unkept();
        lit_hi.step(hi, j, w);
        lit_lo.step(lo, j, w);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(pair.highest()), std::bit_cast<std::uint64_t>(lit_hi.value))
            << "series " << s << " w=" << w << " j=" << j;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(pair.lowest()), std::bit_cast<std::uint64_t>(lit_lo.value))
            << "series " << s << " w=" << w << " j=" << j;
        if constexpr (Positions) {
            ASSERT_EQ(pair.best_at[0], lit_hi.index) << "series " << s << " w=" << w << " j=" << j;
            ASSERT_EQ(pair.best_at[1], lit_lo.index) << "series " << s << " w=" << w << " j=" << j;
        }
        if (j % 997 == 0 || j + 1 == n) {
            pair.finish(highs, lows, highest, lowest);
            ASSERT_FALSE(pair.live);
            ASSERT_EQ(highs.size(), j + 1);
            ASSERT_EQ(highs.base, j + 1 - w);
            for (std::uint64_t m = j + 1 - w; m <= j; ++m) {
                ASSERT_EQ(std::bit_cast<std::uint64_t>(highs.at(m)), std::bit_cast<std::uint64_t>(hi[m]));
                ASSERT_EQ(std::bit_cast<std::uint64_t>(lows.at(m)), std::bit_cast<std::uint64_t>(lo[m]));
            }
            ASSERT_EQ(std::bit_cast<std::uint64_t>(highest.value), std::bit_cast<std::uint64_t>(lit_hi.value));
            ASSERT_EQ(highest.index, lit_hi.index);
            ASSERT_EQ(std::bit_cast<std::uint64_t>(lowest.value), std::bit_cast<std::uint64_t>(lit_lo.value));
            ASSERT_EQ(lowest.index, lit_lo.index);
            pair.start(highs, lows, w);
        }
    }
}

TEST(TrackedExtreme, SteadyPairEqualsTheRescan) {
    const auto all = series(false);
    for (std::size_t s = 0; s < all.size(); ++s) {
        for (std::uint64_t w : {1u, 2u, 3u, 5u, 17u, 200u}) {
            expect_pair_identity<true>(all[s], all[(s + 1) % all.size()], w, s);
            expect_pair_identity<false>(all[s], all[(s + 1) % all.size()], w, s);
        }
    }
}

// A start on lists that do not hold the window is refused.
TEST(TrackedExtreme, SteadyPairStartNeedsTheWindow) {
    TailList highs, lows;
    for (int i = 0; i < 3; ++i) {
        highs.push(i);
        lows.push(i);
    }
    trelvan::SteadyExtremePair<true> pair;
    EXPECT_THROW(pair.start(highs, lows, 4), std::out_of_range);
    EXPECT_THROW(pair.start(highs, lows, 0), std::out_of_range);
    lows.push(3.0);
    EXPECT_THROW(pair.start(highs, lows, 2), std::out_of_range);
    EXPECT_FALSE(pair.live);
}

}  // namespace
