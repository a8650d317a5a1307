/*
 * Checks the deviation-band and moving-average indicators against small reference structs written
 * here: each library object and its reference are stepped together bar by bar and their outputs
 * compared with `same`. The references keep their own windows and running sums. BandsRef and
 * ChannelRef build on UsRef, MadRef on MeanRef, MadhRef and UndersampledRef on HannRef, and
 * AlligatorRef on LineRef. each_bar makes high, low and close from each input series and stops at
 * the first bar whose callback returns false. A second test pins edge cases with values worked by
 * hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/src/indicators/deviation_bands.hpp"
#include "core/src/indicators/dmh.hpp"
#include "core/tests/filter_test_support.hpp"
#include "core/tests/test_support.hpp"

namespace trelvan {
namespace {

using testing::same;
using testing::transcription_inputs;

// LineRef returns this on every bar before its line has a value.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---- transcriptions written from the description ----

struct UsRef {
    // The constructor derives c1, c2 and c3 from len. x1 and x2 hold the last two inputs, and y1
    // and y2 the last two outputs.
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0, c1, c2, c3;
    std::uint64_t n = 0;
    explicit UsRef(std::uint64_t len) {
        const double a1 = std::exp(-4.442212012175967 / double(len));
        c2 = 2 * a1 * std::cos(4.442212012175967 / double(len));
        c3 = -(a1 * a1);
        c1 = (1 + c2 - c3) * 0.25;
    }
    double next(double x) {
        ++n;
        // The first three bars pass the input straight through, so the recursion starts only once
        // all four history fields hold real bars.
        const double y = n <= 3 ? x : (1 - c1) * x + (2 * c1 - c2) * x1 - (c1 + c3) * x2 + c2 * y1 + c3 * y2;
        x2 = x1; x1 = x; y2 = y1; y1 = y;
        return y;
    }
};

// Weighted mean of the last n inputs, with weights fixed in the constructor and summed into ws.
struct HannRef {
    std::deque<double> win;
    std::uint64_t n;
    std::vector<double> w;
    double ws = 0;
    explicit HannRef(std::uint64_t n_) : n(n_) {
        for (std::uint64_t i = 0; i < n; ++i) {
            w.push_back(1 - std::cos(double(i + 1) * 6.283185307179586 / double(n + 1)));
            ws += w.back();
        }
    }
    double next(double x) {
        win.push_front(x);
        if (win.size() > n) win.pop_back();
        // Until the window is full the input comes back unchanged.
        if (win.size() < n) return x;
        double s = 0;
        for (std::size_t i = 0; i < w.size(); ++i) s += w[i] * win[i];
        return ws == 0 ? x : s / ws;
    }
};

struct MeanRef {
    std::deque<double> win;
    std::uint64_t n;
    double sum = 0;
    double add(double v) {
        win.push_back(v);
        sum += v;
        if (win.size() > n) {
            sum -= win.front();
            win.pop_front();
        }
        // Before the window fills, this divides by the count seen so far. With n 0 the value is
        // pushed and popped at once, giving 0/0 = NaN, which the edge test expects from Mad(3, 0).
        return sum / double(win.size());
    }
};

struct MadRef {
    MeanRef s, l;
    double next(double x) {
        const double a = s.add(x), b = l.add(x);
        // Percent gap of the short mean over the long one. For example, Mad(3, 5) on bar 4 of 1..4
        // gives short 3 and long 2.5, so (3 - 2.5) * 100 / 2.5 = 20.
        return b == 0 ? 0.0 : (a - b) * 100 / b;
    }
};

struct MadhRef {
    HannRef a, b;
    // The long window is s + dc/2. For example, 8 and 27 give 8 + 13 = 21, as the edge test
    // checks.
    MadhRef(std::uint64_t s, std::uint64_t dc) : a(s), b(s + dc / 2) {}
    double next(double x) {
        const double p = a.next(x), q = b.next(x);
        return std::fabs(q) > 1e-10 ? (p - q) * 100 / q : 0.0;
    }
};

struct DmhRef {
    std::optional<double> ph, pl;
    std::deque<double> win;
    std::uint64_t n, count = 0;
    std::vector<double> w;
    double sf, ema = 0, ws = 0;
    explicit DmhRef(std::uint64_t len) : n(len), sf(1.0 / double(len)) {
        for (std::uint64_t i = 0; i < n; ++i) {
            w.push_back(1 - std::cos(double(i + 1) * 6.283185307179586 / double(n + 1)));
            ws += w.back();
        }
    }
    double next(double h, double l) {
        // old holds the count before this bar, so the first bar seeds ema with its own dm.
        const std::uint64_t old = count++;
        double plus = 0, minus = 0;
        // The first bar has no previous high and low, so its dm is 0.
        if (ph && pl) {
            const double up = h - *ph, down = *pl - l;
            // Equal up and down moves pass neither test and leave dm at 0. For example, 10/9 then
            // 11/8 gives up 1 and down 1.
            if (up > down && up > 0) plus = up;
            else if (down > 0 && down > up) minus = down;
        }
        ph = h; pl = l;
        const double dm = plus - minus;
        ema = old != 0 ? sf * dm + (1 - sf) * ema : dm;
        win.push_front(ema);
        if (win.size() > n) win.pop_back();
        const std::size_t k = win.size();
        double s = 0;
        for (std::size_t i = 0; i < k; ++i) s += w[i] * win[i];
        double div = ws;
        // While the window is short, the division uses only the weights applied so far. With len
        // 0, k stays 0 and div is 0, so every bar returns 0.0.
        if (k < n) {
            div = 0;
            for (std::size_t i = 0; i < k; ++i) div += w[i];
        }
        return div == 0 ? 0.0 : s / div;
    }
};

struct BandsRef {
    MeanRef sq;
    UsRef us;
    double k;
    UltimateBandsOutput next(double x) {
        const double m = us.next(x);
        sq.add((x - m) * (x - m));
        // A zero sum, as on a constant input, gives sd 0, so all three bands sit on the middle.
        const double sd = sq.sum > 0 ? std::sqrt(sq.sum / double(sq.win.size())) : 0.0;
        return {m + sd * k, m, m - sd * k};
    }
};

struct ChannelRef {
    std::optional<double> pc;
    UsRef c, r;
    double k;
    UltimateChannelOutput next(double h, double l, double cl) {
        double th = h, tl = l;
        if (pc) {
            // pc is the previous close. A NaN on either side takes the other value, and the first
            // bar uses the raw high and low.
            th = std::isnan(h) ? *pc : (std::isnan(*pc) ? h : (h > *pc ? h : *pc));
            tl = std::isnan(l) ? *pc : (std::isnan(*pc) ? l : (l < *pc ? l : *pc));
        }
        pc = cl;
        // Example from the edge test: on bar 1, UsRef passes its inputs through, so 12, 9 and 10
        // give a range of 3 and a center of 10. With k 2 the bands are 16 and 4.
        const double s = r.next(th - tl), m = c.next(cl);
        return {m + s * k, m, m - s * k};
    }
};

struct UndersampledRef {
    HannRef f, s;
    std::uint64_t sp, count = 0;
    double held = 0;
    UndersampledDoubleMaOutput next(double x) {
        ++count;
        // With sp 0, k equals count and is never 0, so only bar 1 is sampled. With sp 5, bars 1,
        // 5, 10 and 15 refresh the held value.
        const std::uint64_t k = sp == 0 ? count : count % sp;
        if (count == 1 || k == 0) held = x;
        const double a = f.next(held);
        return {a, s.next(held)};
    }
};

struct LineRef {
    std::optional<double> sm;
    std::deque<double> delay;
    std::uint64_t p, sh, count = 0;
    double next(double x) {
        ++count;
        // The smoothed value is seeded on bar p with that bar's input alone, not with an average.
        if (sm) sm = (x + double(p - 1) * *sm) / double(p);
        else if (count == p) sm = x;
        else return kNaN;
        delay.push_front(*sm);
        if (delay.size() > sh + 1) delay.pop_back();
        // Output starts once sh + 1 smoothed values are queued. For lips (5, 3), bar 8 returns bar
        // 5's seed.
        return delay.size() == sh + 1 ? delay.back() : kNaN;
    }
};

struct AlligatorRef {
    // Jaw, teeth and lips use period 13, 8 and 5 with shift 8, 5 and 3.
    LineRef j{{}, {}, 13, 8}, t{{}, {}, 8, 5}, l{{}, {}, 5, 3};
    AlligatorOutput next(double x) {
        const double a = j.next(x), b = t.next(x);
        return {a, b, l.next(x)};
    }
};

template <class F>
void each_bar(const std::vector<double>& xs, F f) {
    for (std::size_t i = 0; i < xs.size(); ++i) {
        // The high is close + 1 + 0.5·sin(i), always at least 0.5 above the close, and the low is
        // close − 1.
        if (!f(i, xs[i] + 1.0 + 0.5 * std::sin(double(i)), xs[i] - 1.0, xs[i])) {
            ADD_FAILURE() << "bar " << i;
            return;
        }
    }
}

TEST(DeviationBands, AgreeWithTranscription) {
    for (const auto& xs : transcription_inputs()) {
        // The lengths include 0 and 1 to reach the empty and one-bar windows of each reference.
        for (std::uint64_t a : {0, 1, 3, 8, 20}) {
            for (std::uint64_t b : {0, 1, 5, 27}) {
                Mad m(a, b);
                MadRef mr{{{}, a}, {{}, b}};
                Madh mh(a, b);
                MadhRef mhr(a, b);
                UltimateChannel ch(a, b, 1.5);
                ChannelRef chr{{}, UsRef(a), UsRef(b), 1.5};
                UndersampledDoubleMa u(a, b, 5);
                UndersampledRef ur{HannRef(a), HannRef(b), 5};
                each_bar(xs, [&](std::size_t, double h, double l, double c) {
                    // These outputs are taken before the && chain so that every state steps on
                    // each bar, even when an earlier comparison in the chain would cut the chain
                    // short.
                    const auto o1 = ch.next(h, l, c);
                    const auto o2 = chr.next(h, l, c);
                    const auto u1 = u.next(c);
                    const auto u2 = ur.next(c);
                    return same(m.next(c), mr.next(c)) && same(mh.next(c), mhr.next(c)) && same(o1.upper, o2.upper) &&
                           same(o1.center, o2.center) && same(o1.lower, o2.lower) && same(u1.fast, u2.fast) &&
                           same(u1.slow, u2.slow);
                });
            }
            Dmh d(a);
            DmhRef dr(a);
            UltimateBands ub(a, 2.0);
            BandsRef ubr{{{}, a}, UsRef(a), 2.0};
            // A sample period of 0 samples only bar 1, so both averages see a constant.
            UndersampledDoubleMa u0(3, a, 0);
            UndersampledRef u0r{HannRef(3), HannRef(a), 0};
            each_bar(xs, [&](std::size_t, double h, double l, double c) {
                const auto b1 = ub.next(c);
                const auto b2 = ubr.next(c);
                const auto u1 = u0.next(c);
                const auto u2 = u0r.next(c);
                return same(d.next(h, l), dr.next(h, l)) && same(b1.upper, b2.upper) && same(b1.middle, b2.middle) &&
                       same(b1.lower, b2.lower) && same(u1.fast, u2.fast) && same(u1.slow, u2.slow);
            });
        }
        Alligator al;
        AlligatorRef alr;
        each_bar(xs, [&](std::size_t, double, double, double c) {
            const auto a = al.next(c);
            const auto b = alr.next(c);
            return same(a.jaw, b.jaw) && same(a.teeth, b.teeth) && same(a.lips, b.lips);
        });
    }
}

TEST(DeviationBands, EdgeCases) {
    // Mad 3 / 5 over 1, 2, 3, 4.
    {
        Mad m(3, 5);
        EXPECT_EQ(m.next(1), 0.0);
        m.next(2);
        EXPECT_EQ(m.next(3), 0.0);
        EXPECT_EQ(m.next(4), (3.0 - 2.5) * 100 / 2.5);
        EXPECT_TRUE(std::isnan(Mad(3, 0).next(1.0)));
    }
    // Madh periods.
    {
        Madh m(8, 27);
        EXPECT_EQ(m.short_hann.w.n, 8u);
        EXPECT_EQ(m.long_hann.w.n, 21u);
        EXPECT_EQ(m.next(5.0), 0.0);
        // A window length near the uint64 maximum is expected to throw, not to allocate.
        EXPECT_THROW(Madh(~std::uint64_t{0}, 4), std::length_error);
    }
    // Dmh: 0.0 on bar 1; equal up and down moves contribute nothing; length 0 gives 0.0.
    {
        Dmh d(10);
        EXPECT_EQ(d.next(10, 9), 0.0);
        EXPECT_EQ(d.next(11, 8), 0.0);
        Dmh z(0);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(z.next(10.0 + i, 9.0), 0.0);
    }
    // Ultimate bands on a constant: all three equal the input.
    {
        UltimateBands b(10, 2.0);
        for (int i = 0; i < 3; ++i) {
            const auto o = b.next(5.0);
            EXPECT_EQ(o.upper, 5.0);
            EXPECT_EQ(o.middle, 5.0);
            EXPECT_EQ(o.lower, 5.0);
        }
    }
    // Ultimate channel, first bar.
    {
        UltimateChannel c(10, 5, 2.0);
        const auto o = c.next(12.0, 9.0, 10.0);
        EXPECT_EQ(o.center, 10.0);
        EXPECT_EQ(o.upper, 16.0);
        EXPECT_EQ(o.lower, 4.0);
    }
    // Undersampled sampling bars 1, 5, 10, 15 (period-1 averages show the sample).
    {
        UndersampledDoubleMa u(1, 1, 5);
        std::vector<double> got;
        for (int i = 1; i <= 15; ++i) got.push_back(u.next(double(i)).fast);
        // With period 1, fast is the held sample itself.
        EXPECT_EQ(got, (std::vector<double>{1, 1, 1, 1, 5, 5, 5, 5, 5, 10, 10, 10, 10, 10, 15}));
        UndersampledDoubleMa z(1, 1, 0);
        z.next(3.0);
        // With sample period 0, bar 2 still sees bar 1's 3.0.
        EXPECT_EQ(z.next(4.0).slow, 3.0);
    }
    // Alligator: NaN on bars 1-7; lips at bar 8 is bar 5's input.
    {
        Alligator a;
        for (int i = 1; i <= 7; ++i) {
            const auto o = a.next(double(i));
            EXPECT_TRUE(std::isnan(o.jaw) && std::isnan(o.teeth) && std::isnan(o.lips));
        }
        EXPECT_EQ(a.next(8.0).lips, 5.0);
        int first_jaw = 0, first_teeth = 0;
        Alligator b;
        for (int i = 1; i <= 30; ++i) {
            const auto o = b.next(1.0);
            if (!first_jaw && !std::isnan(o.jaw)) first_jaw = i;
            if (!first_teeth && !std::isnan(o.teeth)) first_teeth = i;
        }
        // Each line first yields at period + shift: 13 + 8 = 21 for the jaw and 8 + 5 = 13 for the
        // teeth.
        EXPECT_EQ(first_jaw, 21);
        EXPECT_EQ(first_teeth, 13);
    }
}

}  // namespace
}  // namespace trelvan
