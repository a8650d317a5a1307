// Every candlestick-pattern kernel against its recorded outputs: a digest of
// the values each kernel gives over long seeded series off any binary grid
// (prices in cents, so running totals round and drift from fresh sums), with
// flat stretches, runs of equal decimal bodies (where a verdict turns on the
// last bit of an average), gaps, inside bars, signed zeros, infinities and
// NaN. The digests were recorded from the kernels as first written; any
// change to a kernel's arithmetic, its order or its rounding shows here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "ta_kernels/tests/candle_support.hpp"

namespace trelvan::test {
namespace {

// splitmix64: the same numbers on every platform.
struct Rng {
    std::uint64_t s;
    std::uint64_t next() {
        std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    std::uint64_t below(std::uint64_t n) { return next() % n; }
};

double cents(double x) { return std::round(x * 100.0) / 100.0; }

// A walk in cents. `wild` (0: none) is the mean distance between bars with a
// non-finite price, a signed zero or high below low.
Series record_bars(std::size_t n, std::uint64_t seed, std::uint64_t wild) {
    Rng rng{seed};
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    Series s;
    double last = 100.0, dir = 1.0;
    // Equal decimal bodies and shadows for a while (from the first bar on):
    // every average is then a sum of the same inexact value, compared with
    // that value itself.
    double tie_body = 0.1, tie_upper = 0.0, tie_lower = 0.02;
    std::size_t tie_left = 40;
    while (s.size() < n) {
        if (rng.unit() < 0.03 && s.size() > 0) {  // a flat stretch: the last bar repeated
            const Bar b{s.o.back(), s.h.back(), s.l.back(), s.c.back()};
            for (std::uint64_t k = 2 + rng.below(12); k > 0 && s.size() < n; --k) s.add(b);
            continue;
        }
        if (tie_left == 0 && rng.unit() < 0.02) {
            const double bodies[] = {0.1, 0.3, 0.7, 1.1, 0.01};
            const double shadows[] = {0.0, 0.01, 0.02, 0.05, 0.1};
            tie_body = bodies[rng.below(5)];
            tie_upper = shadows[rng.below(5)];
            tie_lower = shadows[rng.below(5)];
            tie_left = 8 + rng.below(20);
        }
        if (rng.unit() < 0.3) dir = -dir;
        double open = last;
        const double g = rng.unit();
        if (g < 0.2) open = last + (rng.unit() < 0.5 ? 1.0 : -1.0) * (0.05 + 3.0 * rng.unit());  // gap
        else if (g < 0.4) open = last + (rng.unit() - 0.5);
        open = cents(open);
        const double k = rng.unit();
        double body = k < 0.3 ? 2.0 + 4.0 * rng.unit() : k < 0.55 ? 0.05 + 0.5 * rng.unit() : k < 0.7 ? 0.0 : 1.5 * rng.unit();
        const bool tie = tie_left > 0;
        if (tie) {
            body = tie_body;
            --tie_left;
        }
        const double close = tie ? open + dir * body : cents(open + dir * body);
        auto shadow = [&] {
            const double u = rng.unit();
            return u < 0.35 ? 0.0 : u < 0.7 ? cents(0.4 * rng.unit()) : cents(0.5 + 5.0 * rng.unit());
        };
        const double upper = tie ? tie_upper : shadow(), lower = tie ? tie_lower : shadow();
        Bar b{open, std::fmax(open, close) + upper, std::fmin(open, close) - lower, close};
        if (k >= 0.6 && k < 0.63 && s.size() > 0) {  // inside the previous bar
            b = Bar{cents((s.o.back() + s.c.back()) / 2), s.h.back() - 0.01, s.l.back() + 0.01,
                    cents((s.o.back() + 3 * s.c.back()) / 4)};
        }
        if (wild > 0 && rng.below(wild) == 0) {
            switch (rng.below(8)) {
                case 0: b.h = inf; break;
                case 1: b.l = -inf; break;
                case 2: b.o = b.c = inf; break;
                case 3: b.c = nan; break;
                case 4: b.o = nan; break;
                case 5: std::swap(b.h, b.l); break;
                case 6: b = Bar{0.0, 0.0, -0.0, -0.0}; break;
                default: b.o = -inf; break;
            }
        }
        s.add(b);
        if (std::isfinite(b.c)) last = b.c;
    }
    return s;
}

// Bars opening at 0 with decimal bodies and shadows of a few sizes: the
// averages of such sums often equal a body or a shadow but for the rounding,
// which then decides the verdict.
Series decimal_bars(std::size_t n, std::uint64_t seed) {
    Rng rng{seed};
    const double sizes[] = {0.0, 0.1, 0.2, 0.3, 0.4};
    Series s;
    while (s.size() < n) {
        const double body = sizes[rng.below(5)];
        const double close = rng.below(2) == 0 ? body : -body;
        const double high = std::fmax(0.0, close) + sizes[rng.below(5)];
        const double low = std::fmin(0.0, close) - sizes[rng.below(5)];
        s.add({0.0, high, low, close});
    }
    return s;
}

// FNV-1a over the values, four bytes each, low byte first.
std::uint64_t digest(const CdlOutput& out) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::int32_t v : out) {
        const auto u = static_cast<std::uint32_t>(v);
        for (int b = 0; b < 4; ++b) {
            h ^= (u >> (8 * b)) & 0xffu;
            h *= 0x100000001b3ull;
        }
    }
    return h;
}

struct Recorded {
    const char* name;
    Kernel kernel;
};

const Recorded kKernels[] = {
#define TRELVAN_CDL(name) {#name, &cdl_##name},
#include "ta_kernels/src/pattern/patterns.def"
#undef TRELVAN_CDL
};

// The digest of each kernel over the four series of the test, in order.
const std::map<std::string, std::uint64_t>& recorded() {
    static const std::map<std::string, std::uint64_t> r = {
        {"2crows", 0x5aff6c54142ca228ull},
        {"hammer", 0xc0fe05fae4bb025ull},
        {"harami", 0xe2ee97fec27d75c0ull},
        {"inneck", 0xd891df2600b45178ull},
        {"onneck", 0x93fed5f4d02c1ce5ull},
        {"takuri", 0xf7f2c9c844bcfe81ull},
        {"3inside", 0x33ecc83606b6873dull},
        {"hikkake", 0x9300f083107e4681ull},
        {"kicking", 0x86657961e0cb7cd4ull},
        {"mathold", 0xe89a97dbc17f74e5ull},
        {"tristar", 0x76ccc7caeef18441ull},
        {"3outside", 0xc04f4e7374965426ull},
        {"belthold", 0x55a99893cba5174dull},
        {"dojistar", 0x410f0327625b952cull},
        {"highwave", 0x19bb2d9a42bf38cull},
        {"longline", 0x879889c2dcec25d3ull},
        {"marubozu", 0x852f21f9d679c1ceull},
        {"piercing", 0xd215bb9667136d65ull},
        {"breakaway", 0x40986a5d5d0dd058ull},
        {"engulfing", 0x67c7dde8676069c4ull},
        {"shortline", 0xfe83ed3a08e7b90dull},
        {"tasukigap", 0xa0b20fc5f167cdcull},
        {"thrusting", 0x7fd1e4d6f75c8adull},
        {"hangingman", 0xd4b9ce32ca54f86aull},
        {"hikkakemod", 0x24798a5d060c0ee9ull},
        {"3blackcrows", 0x3f3c82a514f9d04dull},
        {"3linestrike", 0x40e37fa3a94d1198ull},
        {"eveningstar", 0x203e5a1b26cbd6a5ull},
        {"haramicross", 0xef409486516fa73dull},
        {"matchinglow", 0x8ae3bef3686bb21dull},
        {"morningstar", 0xbcab8532dc221109ull},
        {"rickshawman", 0x40f12bcf27726749ull},
        {"spinningtop", 0x3783b928e6b416daull},
        {"advanceblock", 0x3f6204c566c8aabdull},
        {"homingpigeon", 0xf79ffdcb789f0fe5ull},
        {"ladderbottom", 0x2e293963522f91e5ull},
        {"shootingstar", 0x62da301d4074750ull},
        {"unique3river", 0x3f6a7273d1b99409ull},
        {"3starsinsouth", 0xe89a97dbc17f74e5ull},
        {"abandonedbaby", 0xa390c217d940e281ull},
        {"counterattack", 0xfa11bc0094c72ea5ull},
        {"dragonflydoji", 0x230d25bb715a4781ull},
        {"sticksandwich", 0xde4c24dba60b1dc1ull},
        {"3whitesoldiers", 0xb5258b5972537009ull},
        {"darkcloudcover", 0x137757b888e85285ull},
        {"gravestonedoji", 0x5d9b835914c16d41ull},
        {"invertedhammer", 0xb001fc806d08b949ull},
        {"longleggeddoji", 0x90c5b1ad77b37c81ull},
        {"stalledpattern", 0x3361b139ccbdcf38ull},
        {"closingmarubozu", 0x8b6c66c89c998455ull},
        {"eveningdojistar", 0x16be47a2c1312320ull},
        {"identical3crows", 0xdf7f2726b5c62ea8ull},
        {"kickingbylength", 0x86657961e0cb7cd4ull},
        {"morningdojistar", 0x55afdec4f66f4e49ull},
        {"separatinglines", 0x293ff55ba7782fe2ull},
        {"upsidegap2crows", 0xe89a97dbc17f74e5ull},
        {"concealbabyswall", 0xe89a97dbc17f74e5ull},
        {"gapsidesidewhite", 0xdafc67f301b627edull},
        {"risefall3methods", 0xe89a97dbc17f74e5ull},
        {"xsidegap3methods", 0x2f4c6ab0f1d8f33aull},
    };
    return r;
}

TEST(CandleKernelRecords, EveryKernelGivesItsRecordedValues) {
    const Series series[] = {record_bars(30000, 1, 0), record_bars(20000, 2, 50), record_bars(20000, 3, 7),
                             decimal_bars(20000, 4)};
    std::size_t firing = 0;
    for (const Recorded& k : kKernels) {
        std::uint64_t h = 0xcbf29ce484222325ull;
        std::size_t found = 0;
        for (const Series& s : series) {
            const CdlOutput out = s.run(k.kernel);
            ASSERT_EQ(out.size(), s.size());
            for (std::int32_t v : out) found += v != 0;
            h = h * 31 + digest(out);
        }
        firing += found > 0;
        const auto it = recorded().find(k.name);
        if (it == recorded().end()) {
            ADD_FAILURE() << "not recorded: {\"" << k.name << "\", 0x" << std::hex << h << "ull},";
            continue;
        }
        EXPECT_EQ(it->second, h) << k.name << ": recorded 0x" << std::hex << it->second << ", now 0x" << h;
    }
    // The series exercise the kernels: nearly every pattern is found.
    EXPECT_GE(firing, 55u);
}

}  // namespace
}  // namespace trelvan::test
