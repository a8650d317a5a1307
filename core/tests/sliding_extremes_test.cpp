// The sliding extreme pair and the states that take their window extremes from it
// (the Ehlers and MESA stochastics, the schaff trend cycle, the choppiness
// index, SDO): bit for bit what the scan of the whole window gives, on walks
// with NaN (single and runs), infinities, signed zeros, flat stretches and
// values near the square root of the largest double, over windows 0 to
// longer than the series; also for copies taken mid-stream.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <new>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/src/indicators/bounded_oscillators.hpp"
#include "core/src/indicators/incremental/tracked_extreme_blocks.hpp"
#include "core/src/indicators/sdo.hpp"
#include "core/tests/filter_test_support.hpp"
#include "core/tests/test_support.hpp"
#include "core/tests/reference_states/window_scan_states.hpp"

namespace trelvan {
namespace {

using testing::same;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMax = std::numeric_limits<double>::max();

struct Series {
    std::string name;
    std::vector<double> xs;
};

// Seeded series of `n` bars that exercise the scan's rules.
std::vector<Series> series(std::size_t n) {
    std::vector<Series> out;
    std::mt19937_64 rng(20261215);
    std::normal_distribution<double> g(0.0, 1.0);
    std::uniform_int_distribution<int> pick(0, 99);
    auto walk = [&](double scale) {
        std::vector<double> v(n);
        double p = 0.0;
        for (auto& x : v) x = (p += g(rng)) * scale;
        return v;
    };
    {
        // Single NaNs, NaN runs (some longer than the small windows) and infinities.
        std::vector<double> v = walk(1.0);
        for (std::size_t i = 0; i < n; ++i) {
            const int r = pick(rng);
            if (r < 3) v[i] = kNaN;
            if (r == 3) v[i] = kInf;
            if (r == 4) v[i] = -kInf;
            if (r == 5) {
                for (std::size_t k = i; k < n && k < i + 1 + pick(rng) % 40; ++k) v[k] = kNaN;
            }
        }
        out.push_back({"walk with NaN and infinities", v});
    }
    {
        // Signed zeros, ties and NaN only: which of two equal values the
        // extreme is shows in the sign bit.
        std::vector<double> v(n);
        const double pool[] = {0.0, -0.0, 0.0, -0.0, 1.0, -1.0, kNaN};
        for (auto& x : v) x = pool[pick(rng) % 7];
        out.push_back({"signed zeros", v});
    }
    {
        // Flat stretches of one value, the largest doubles and infinities
        // among them.
        std::vector<double> v(n);
        const double pool[] = {2.5, -2.5, kMax, -kMax, kInf, -kInf, 0.0, -0.0, kNaN};
        for (std::size_t i = 0; i < n;) {
            const double x = pool[pick(rng) % 9];
            for (std::size_t k = 1 + pick(rng) % 30; k-- > 0 && i < n; ++i) v[i] = x;
        }
        out.push_back({"flat stretches", v});
    }
    {
        // Near the square root of the largest double: ranges and their
        // products overflow.
        std::vector<double> v = walk(1e154);
        for (std::size_t i = 0; i < n; i += 97) v[i] = kNaN;
        out.push_back({"1e154 walk", v});
    }
    {
        // Falling then rising: every value is a candidate of one side.
        std::vector<double> v(n);
        for (std::size_t i = 0; i < n; ++i) v[i] = i < n / 2 ? -static_cast<double>(i) : static_cast<double>(i);
        out.push_back({"monotone", v});
    }
    for (const auto& xs : testing::transcription_inputs()) out.push_back({"transcription walk", xs});
    return out;
}

std::vector<std::uint64_t> windows(std::size_t n) {
    return {0, 1, 2, 3, 7, 20, 150, n - 1, n, n + 1, testing::kLargePeriod};
}

// The scan of a front window (newest first) from `start`, replacing only
// when strictly beyond, NaN passed over.
template <bool Upper>
double scan(const std::deque<double>& newest_first, double start) {
    double m = start;
    for (double v : newest_first) {
        if (Upper ? v > m : v < m) m = v;
    }
    return m;
}

TEST(SlidingExtremePair, EqualsTheScanOfTheWindow) {
    const std::size_t n = 1500;
    const std::vector<Series> all = series(n);
    for (std::size_t k = 0; k < all.size(); ++k) {
        const Series& s = all[k];
        // Lows from the next series, so that the two lanes differ.
        const std::vector<double>& lows = all[(k + 1) % all.size()].xs;
        for (std::uint64_t w : windows(n)) {
            for (double start : {kMax, kInf}) {
                SlidingExtremePair pair(w);
                std::deque<double> highs_window, lows_window;
                for (std::size_t i = 0; i < n; ++i) {
                    highs_window.push_front(s.xs[i]);
                    lows_window.push_front(lows[i]);
                    if (highs_window.size() > w) {
                        highs_window.pop_back();
                        lows_window.pop_back();
                    }
                    pair.take(s.xs[i], lows[i], [&](std::uint64_t k) {
                        const std::size_t at = highs_window.size() - 1 - k;
                        return std::pair{highs_window[at], lows_window[at]};
                    });
                    const double a = pair.highest(-start);
                    const double b = pair.lowest(start);
                    const double ra = scan<true>(highs_window, -start);
                    const double rb = scan<false>(lows_window, start);
                    ASSERT_TRUE(same(a, ra) && same(b, rb))
                        << s.name << ", window " << w << ", start " << start << ", bar " << i << ": " << a << " "
                        << b << " vs " << ra << " " << rb;
                    // Storage is taken once the window is full.
                    ASSERT_LE(pair.steady.ring.size() + pair.steady.suffix.size(), 2 * (i + 1));
                }
            }
        }
    }
}

// A pair with the window it reads when it fills.
struct PairOver {
    explicit PairOver(std::uint64_t w) : pair(w), w(w) {}
    void take(double high, double low) {
        highs.push_back(high);
        lows.push_back(low);
        pair.take(high, low, [&](std::uint64_t k) {
            const std::size_t at = highs.size() - w + k;
            return std::pair{highs[at], lows[at]};
        });
    }
    SlidingExtremePair pair;
    std::uint64_t w;
    std::vector<double> highs, lows;
};

TEST(SlidingExtremePair, TiesGoToTheNewestAndInfinitiesBeyondTheStartAreNotTaken) {
    // Newest first the scan meets -0 before +0 and keeps it: while filling
    // and once the window slides.
    for (std::uint64_t w : {2u, 3u, 100u}) {
        PairOver p(w);
        for (double x : {5.0, 0.0, -0.0}) p.take(x, x);
        if (w == 2) {
            EXPECT_TRUE(std::signbit(p.pair.highest(-kMax))) << w;
        } else {
            EXPECT_EQ(p.pair.highest(-kMax), 5.0) << w;
        }
        EXPECT_TRUE(std::signbit(p.pair.lowest(kMax))) << w;
        p.take(0.0, 0.0);
        EXPECT_FALSE(std::signbit(p.pair.lowest(kMax))) << w;
    }
    // A NaN is passed over, an infinity on the inner side of the start is not taken.
    PairOver p(2);
    p.take(-kInf, kInf);
    p.take(kNaN, kNaN);
    EXPECT_EQ(p.pair.highest(-kMax), -kMax);
    EXPECT_EQ(p.pair.lowest(kMax), kMax);
    EXPECT_EQ(p.pair.highest(-kInf), -kInf);
    p.take(kNaN, kNaN);  // only NaN left
    EXPECT_EQ(p.pair.highest(-kMax), -kMax);
    EXPECT_EQ(p.pair.lowest(kInf), kInf);
    // Window 0: always the start.
    PairOver none(0);
    none.take(1.0, 1.0);
    EXPECT_EQ(none.pair.highest(-kMax), -kMax);
    EXPECT_EQ(none.pair.lowest(kMax), kMax);
}

TEST(SlidingExtremePair, AStartThatFailsIsMadeOnTheNextEntry) {
    // The window is read when the w-th entry comes; should that fail (here
    // the reading itself throws, as storage that cannot be had would), the
    // next entry starts the block step from the window as it then is.
    const std::vector<double> xs = testing::random_walk(60, 3);
    const std::uint64_t w = 5;
    SlidingExtremePair pair(w);
    std::deque<double> window;  // newest first
    bool fail = true;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        window.push_front(xs[i]);
        if (window.size() > w) window.pop_back();
        auto read = [&](std::uint64_t k) {
            if (fail) throw std::bad_alloc();
            return std::pair{window[w - 1 - k], window[w - 1 - k]};
        };
        if (i + 1 == w) {
            EXPECT_THROW(pair.take(xs[i], xs[i], read), std::bad_alloc);
            fail = false;
            continue;
        }
        pair.take(xs[i], xs[i], read);
        ASSERT_TRUE(same(pair.highest(-kMax), scan<true>(window, -kMax))) << i;
        ASSERT_TRUE(same(pair.lowest(kMax), scan<false>(window, kMax))) << i;
    }
    EXPECT_TRUE(pair.steady.live);
}

// Runs the state and the earlier scanning form side by side; a copy of the
// state made at a third of the series (and one assigned at two thirds) goes
// on beside it and gives the same bits.
template <class State, class Reference, class Step>
void expect_same_as_scan(State s, Reference r, Step step, const std::vector<double>& xs, const std::string& what) {
    std::vector<State> copies;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        if (i == xs.size() / 3) copies.push_back(s);
        if (i == 2 * xs.size() / 3) {
            copies.push_back(State(s));
            copies.back() = s;
        }
        const double b = step(r, xs, i);
        const double a = step(s, xs, i);
        ASSERT_TRUE(same(a, b)) << what << ", bar " << i << ": " << a << " vs " << b;
        for (std::size_t c = 0; c < copies.size(); ++c) {
            const double v = step(copies[c], xs, i);
            ASSERT_TRUE(same(v, b)) << what << ", copy " << c << ", bar " << i << ": " << v << " vs " << b;
        }
    }
}

const auto one = [](auto& s, const std::vector<double>& xs, std::size_t i) { return s.next(xs[i]); };
// High, low and close from neighbouring bars (either may be the larger).
const auto hlc = [](auto& s, const std::vector<double>& xs, std::size_t i) {
    const double prev = i > 0 ? xs[i - 1] : xs[i];
    return s.next(xs[i], prev, i > 1 ? xs[i - 2] : prev);
};

TEST(WindowScanStates, StochasticsEqualTheScanningForm) {
    const std::size_t n = 1200;
    for (const auto& s : series(n)) {
        for (std::uint64_t w : windows(n)) {
            const std::string what = s.name + ", window " + std::to_string(w);
            expect_same_as_scan(EhlersStochastic(48, 10, w), reference_states::EhlersStochastic(48, 10, w), one, s.xs,
                                "EhlersStochastic, " + what);
            expect_same_as_scan(MesaStochastic(w, 48, 10), reference_states::MesaStochastic(w, 48, 10), one, s.xs,
                                "MesaStochastic, " + what);
            expect_same_as_scan(Stc(w, 23, 50), reference_states::Stc(w, 23, 50), one, s.xs, "Stc, " + what);
            expect_same_as_scan(StcStage(w), reference_states::StcStage(w), one, s.xs, "StcStage, " + what);
            expect_same_as_scan(ChoppinessIndex(w), reference_states::ChoppinessIndex(w), hlc, s.xs,
                                "ChoppinessIndex, " + what);
        }
    }
}

TEST(WindowScanStates, SdoEqualsTheScanningForm) {
    const std::size_t n = 1200;
    for (const auto& s : series(n)) {
        for (std::uint64_t w : windows(n)) {
            for (std::uint64_t period : {0u, 1u, 3u}) {
                auto what = [&](std::uint64_t lookback, std::uint64_t p) {
                    return "Sdo, " + s.name + ", lookback " + std::to_string(lookback) + ", period " +
                           std::to_string(p);
                };
                expect_same_as_scan(Sdo(w, period, 3), reference_states::Sdo(w, period, 3), one, s.xs,
                                    what(w, period));
                expect_same_as_scan(Sdo(period, w, 1), reference_states::Sdo(period, w, 1), one, s.xs,
                                    what(period, w));
            }
        }
    }
}

}  // namespace
}  // namespace trelvan
