// The stochastics' window extremes kept in constant time per bar against the
// literal window scans they replace: the high/low window of Stoch and Stochf
// and the RSI window of Stochrsi, bit for bit, on random and monotonic series
// with ties, +/-infinity, +/-0 and NaN.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "core/src/indicators/incremental/stoch.hpp"

using namespace trelvan;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Raw bits separate +0 from -0 and let one NaN equal another; comparing the doubles with == would
// do neither.
std::uint64_t bits(double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// The literal window: the newest `period` bars (the newest one alone for 0),
// scanned from the oldest, a value taken only when strictly beyond the best
// so far, starting at -/+infinity.
struct ScanWindow {
    // At least one bar is kept, so period 0 holds just the newest bar and never withholds a value.
    // A nonzero period gives no value until it has that many bars. The oldest-first scan with
    // strict comparisons keeps the oldest of equal values. NaN never compares, so an all-NaN
    // window yields highest -inf, lowest +inf and range -inf.
    std::optional<StochRange> next(double high, double low) {
        highs.push_back(high);
        lows.push_back(low);
        const std::size_t keep = period == 0 ? 1 : period;
        while (highs.size() > keep) {
            highs.pop_front();
            lows.pop_front();
        }
        if (highs.size() < period) return std::nullopt;
        double h = -kInf;
        double l = kInf;
        for (double v : highs)
            if (v > h) h = v;
        for (double v : lows)
            if (v < l) l = v;
        return StochRange{h, l, h - l};
    }
    std::size_t period;
    std::deque<double> highs, lows;
};

// The stochastic RSI with the literal scan of its newest fastk_period RSI
// values (the Wilder RSI and the rest of the step as the state has them).
struct ScanStochrsi {
    // start is the first bar that can report: tp 14, fk 5 and fd 3 give 3 + 14 + 5 - 2 = 20.
    ScanStochrsi(std::uint64_t tp, std::uint64_t fk, std::uint64_t fd, std::uint8_t type)
        : timeperiod(tp), tf(static_cast<double>(tp)), fastk(fk), fastd(fd), stage(fd, type),
          start(fd + tp + fk - 2) {}
    StochValues next(double x) {
        // t is the index of this bar, counted from 0.
        const std::uint64_t t = bar++;
        // With timeperiod 0 or 1 no RSI is ever made, so rsis stays empty and the output stays NaN
        // whenever fastk is positive.
        if (timeperiod > 1) {
            if (!prev) {
                prev = x;
            } else {
                // A NaN change fails change > 0, so loss becomes NaN. That NaN stays in the Wilder
                // average and every later RSI is NaN and not stored, so the RSI stops for good.
                const double change = x - *prev;
                prev = x;
                double gain = 0.0, loss = 0.0;
                if (change > 0.0) gain = change;
                else loss = -change;
                bool have = true;
                // The first timeperiod changes are summed and their means seed the averages, after
                // which Wilder smoothing runs. With tp 14, bar 0 only sets prev and the first RSI
                // comes on bar 14.
                if (seeds < timeperiod) {
                    ++seeds;
                    sg += gain;
                    sl += loss;
                    if (seeds == timeperiod) {
                        ag = sg / tf;
                        al = sl / tf;
                    } else {
                        have = false;
                    }
                } else {
                    ag = (gain + (tf - 1.0) * ag) / tf;
                    al = (loss + (tf - 1.0) * al) / tf;
                }
                if (have) {
                    // No average loss means no downward moves, and the RSI is 100.
                    const double rsi = al != 0.0 ? 100.0 - 100.0 / (ag / al + 1.0) : 100.0;
                    if (!std::isnan(rsi)) rsis.push_back(rsi);
                }
            }
        }
        const std::uint64_t n = rsis.size();
        if (n < fastk) return {kNaN, kNaN};
        double h = -kInf, l = kInf;
        for (std::uint64_t m = n - fastk; m < n; ++m) {
            if (rsis[m] > h) h = rsis[m];
            if (rsis[m] < l) l = rsis[m];
        }
        const double range = h - l;
        // A flat range of RSIs, including fastk = 1, gives 50.
        const double k = range > 0.0 ? (rsis.back() - l) * 100.0 / range : 50.0;
        ks.push_back(k);
        // The stage is fed k on every bar once fastk RSIs exist, also before start.
        const double d = stage.next(k);
        if (t < start) return {kNaN, kNaN};
        // With tp 2, fk 1 and fd 1, start is 2. On bar 2 the first RSI and the first k are made,
        // and i = 2 - 2 - 1 + 1 = 0 reports ks[0].
        const std::uint64_t i = t - start - 1 + fastd;
        return {i < ks.size() ? ks[i] : kNaN, d};
    }

    std::uint64_t timeperiod;
    double tf;
    std::uint64_t fastk, fastd;
    MaState stage;
    std::uint64_t start;
    std::uint64_t bar = 0, seeds = 0;
    std::optional<double> prev;
    double sg = 0.0, sl = 0.0, ag = 0.0, al = 0.0;
    // Every RSI and k is kept; the scan reads only the newest fastk.
    std::vector<double> rsis, ks;
};

// Series: random values drawn from a small set (ties, +/-0, +/-infinity,
// NaN), rising, falling and flat runs with signed zeros.
std::vector<std::vector<double>> series_set(unsigned seed) {
    std::mt19937_64 rng(seed);
    // 1.0 appears twice so that ties turn up often.
    const double specials[] = {0.0, -0.0, 1.0, 1.0, 2.0, -1.0, kInf, -kInf, kNaN, 3.5};
    std::vector<std::vector<double>> out;
    for (int s = 0; s < 4; ++s) {
        std::vector<double> v;
        for (int i = 0; i < 400; ++i) {
            const auto r = rng() % 100;
            if (r < 50) v.push_back(specials[rng() % 10]);
            else v.push_back(static_cast<double>(static_cast<int>(rng() % 7)) - 3.0);
        }
        out.push_back(v);
    }
    std::vector<double> rising, falling, flat, zeros;
    for (int i = 0; i < 300; ++i) {
        // Integer division repeats each value: 0,0,0,1,1,1,… rising and 0,0,-1,-1,… falling.
        rising.push_back(i / 3);
        falling.push_back(-(i / 2));
        flat.push_back(5.0);
        zeros.push_back(i % 3 == 0 ? 0.0 : -0.0);
    }
    out.push_back(rising);
    out.push_back(falling);
    out.push_back(flat);
    out.push_back(zeros);
    // Walks with NaN and infinite bars.
    std::normal_distribution<double> g(0.0, 1.0);
    std::vector<double> walk;
    double p = 50.0;
    for (int i = 0; i < 600; ++i) {
        p += std::round(g(rng) * 2.0) / 2.0;
        const auto r = rng() % 50;
        // Each of NaN, +inf and -inf appears with chance 1 in 50.
        walk.push_back(r == 0 ? kNaN : r == 1 ? kInf : r == 2 ? -kInf : p);
    }
    out.push_back(walk);
    return out;
}

}  // namespace

TEST(StochasticExtremes, WindowEqualsTheLiteralScan) {
    const auto set = series_set(7);
    for (std::size_t a = 0; a < set.size(); ++a) {
        const auto& highs = set[a];
        // Lows come from another series, so a low can exceed its high. A period of 500 exceeds
        // every n here, so both sides must return no value on every bar.
        const auto& lows = set[(a + 3) % set.size()];
        const std::size_t n = highs.size() < lows.size() ? highs.size() : lows.size();
        for (std::uint64_t period : {0u, 1u, 2u, 3u, 5u, 14u, 64u, 500u}) {
            StochWindow fast(period);
            ScanWindow scan{period, {}, {}};
            for (std::size_t i = 0; i < n; ++i) {
                const auto got = fast.next(highs[i], lows[i]);
                const auto want = scan.next(highs[i], lows[i]);
                ASSERT_EQ(got.has_value(), want.has_value()) << a << " " << period << " " << i;
                if (!got) continue;
                ASSERT_EQ(bits(got->highest), bits(want->highest)) << a << " " << period << " " << i;
                ASSERT_EQ(bits(got->lowest), bits(want->lowest)) << a << " " << period << " " << i;
                ASSERT_EQ(bits(got->range), bits(want->range)) << a << " " << period << " " << i;
            }
        }
    }
}

TEST(StochasticExtremes, EqualValuesKeepTheOldestAndEmptyWindowsGiveInfinity) {
    // Equal values keep the oldest. The high stays +0 over the later -0, and the low stays -0 over
    // the later +0. Two NaN bars then leave a window with no comparable value.
    StochWindow w(2);
    w.next(0.0, -0.0);
    auto r = w.next(-0.0, 0.0);
    ASSERT_TRUE(r);
    EXPECT_EQ(bits(r->highest), bits(0.0));
    EXPECT_EQ(bits(r->lowest), bits(-0.0));
    w.next(kNaN, kNaN);
    r = w.next(kNaN, kNaN);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->highest, -kInf);
    EXPECT_EQ(r->lowest, kInf);
}

TEST(StochasticExtremes, StochrsiEqualsTheLiteralScan) {
    // Each series as it is, then without its NaN and infinite bars (which
    // stop the RSI for good).
    auto set = series_set(11);
    // A copy of each series with only its finite bars is appended, so the state is also checked
    // past the point where the raw series would stop the RSI.
    const std::size_t raw = set.size();
    for (std::size_t a = 0; a < raw; ++a) {
        std::vector<double> clean;
        for (double v : set[a])
            if (std::isfinite(v)) clean.push_back(v);
        set.push_back(clean);
    }
    struct Params {
        std::uint64_t tp, fk, fd;
        std::uint8_t type;
    };
    // The cases include timeperiod 0 (no RSI), fastd 0, fastk 1 and a fastk of 300 that needs more
    // RSIs than the shorter series supply.
    const Params params[] = {{14, 5, 3, 0}, {2, 1, 1, 0}, {3, 4, 2, 1}, {2, 64, 3, 0}, {5, 3, 0, 1}, {0, 3, 2, 0},
                             {2, 300, 2, 1}};
    for (std::size_t a = 0; a < set.size(); ++a) {
        for (const Params& p : params) {
            Stochrsi fast(p.tp, p.fk, p.fd, p.type);
            ScanStochrsi scan(p.tp, p.fk, p.fd, p.type);
            for (std::size_t i = 0; i < set[a].size(); ++i) {
                const StochValues got = fast.next(set[a][i]);
                const StochValues want = scan.next(set[a][i]);
                ASSERT_EQ(bits(got.k), bits(want.k)) << a << " " << p.tp << "/" << p.fk << " " << i;
                ASSERT_EQ(bits(got.d), bits(want.d)) << a << " " << p.tp << "/" << p.fk << " " << i;
            }
        }
    }
}
