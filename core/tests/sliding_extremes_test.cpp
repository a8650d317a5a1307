// The sliding extreme and the states that take their window extremes from it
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
#include <random>
#include <string>
#include <vector>

#include "core/src/indicators/bounded_oscillators.hpp"
#include "core/src/indicators/incremental/tail_list.hpp"
#include "core/src/indicators/sdo.hpp"
#include "core/tests/filter_test_support.hpp"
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

TEST(SlidingExtreme, EqualsTheScanOfTheWindow) {
    const std::size_t n = 1500;
    for (const auto& s : series(n)) {
        for (std::uint64_t w : windows(n)) {
            for (double start : {kMax, kInf}) {
                SlidingExtreme<true> hi;
                SlidingExtreme<false> lo;
                std::deque<double> window;
                for (std::size_t i = 0; i < s.xs.size(); ++i) {
                    window.push_front(s.xs[i]);
                    if (window.size() > w) window.pop_back();
                    hi.take(s.xs[i]);
                    lo.take(s.xs[i]);
                    const double a = hi.over_last(window.size(), -start);
                    const double b = lo.over_last(window.size(), start);
                    const double ra = scan<true>(window, -start);
                    const double rb = scan<false>(window, start);
                    ASSERT_TRUE(same(a, ra) && same(b, rb))
                        << s.name << ", window " << w << ", start " << start << ", bar " << i << ": " << a << " "
                        << b << " vs " << ra << " " << rb;
                    // Memory follows the candidates in the window.
                    const std::uint64_t held = window.size() + 1;
                    ASSERT_LE(hi.values.size(), 2 * held + 64);
                    ASSERT_LE(lo.values.size(), 2 * held + 64);
                }
            }
        }
    }
}

TEST(SlidingExtreme, TieOfSignedZerosGoesToTheNewest) {
    // Newest first the scan meets -0 before +0 and keeps it.
    SlidingExtreme<true> hi;
    SlidingExtreme<false> lo;
    for (double x : {0.0, -0.0}) {
        hi.take(x);
        lo.take(x);
    }
    EXPECT_TRUE(std::signbit(hi.over_last(2, -kMax)));
    EXPECT_TRUE(std::signbit(lo.over_last(2, kMax)));
    hi.take(0.0);
    lo.take(0.0);
    EXPECT_FALSE(std::signbit(hi.over_last(3, -kMax)));
    EXPECT_FALSE(std::signbit(lo.over_last(3, kMax)));
    // An infinity on the far side of the start does not replace it.
    SlidingExtreme<true> minus_inf;
    minus_inf.take(-kInf);
    minus_inf.take(kNaN);
    EXPECT_EQ(minus_inf.over_last(2, -kMax), -kMax);
    EXPECT_EQ(minus_inf.over_last(2, -kInf), -kInf);
    EXPECT_EQ(minus_inf.over_last(1, -kMax), -kMax);  // only the NaN is left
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
                const std::string what = "Sdo, " + s.name + ", lookback " + std::to_string(w) + ", period " +
                                         std::to_string(period);
                expect_same_as_scan(Sdo(w, period, 3), reference_states::Sdo(w, period, 3), one, s.xs, what);
                expect_same_as_scan(Sdo(period, w, 1), reference_states::Sdo(period, w, 1), one, s.xs,
                                    what + " (swapped)");
            }
        }
    }
}

}  // namespace
}  // namespace trelvan
