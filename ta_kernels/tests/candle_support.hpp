// Helpers shared by the candlestick-pattern tests.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "ta_kernels/src/pattern/mod.hpp"

namespace trelvan::test {

struct Bar {
    double o, h, l, c;
};

using Kernel = CdlResult (*)(std::span<const double>, std::span<const double>,
                             std::span<const double>, std::span<const double>);

// Four price series built bar by bar.
struct Series {
    std::vector<double> o, h, l, c;

    void add(const Bar& b) {
        o.push_back(b.o);
        h.push_back(b.h);
        l.push_back(b.l);
        c.push_back(b.c);
    }
    void add(std::initializer_list<Bar> bars) {
        for (const Bar& b : bars) add(b);
    }
    void repeat(const Bar& b, std::size_t n) {
        for (std::size_t k = 0; k < n; ++k) add(b);
    }
    std::size_t size() const { return o.size(); }

    CdlOutput run(Kernel k) const {
        CdlResult r = k(o, h, l, c);
        EXPECT_TRUE(r.ok());
        if (!r.ok()) return {};
        return *r;
    }
};

// The background candle: body 2, high-low range 10, shadows range 8. Over
// background bars the averages are long_body 2, short_body 2, doji_body 1,
// very_short_shadow 1, short_shadow 4, near 2, far 6, equal 0.5 (all exact).
inline constexpr Bar background{100.0, 105.0, 95.0, 102.0};

// One pattern case: the pattern's candles (oldest first) placed after as many
// background bars as put its last candle on the kernel's first evaluated bar.
struct Case {
    std::string name;
    Kernel kernel;
    std::size_t lookback;
    std::vector<Bar> candles;
    std::int32_t expected;
};

inline void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Runs a case: the last bar gets `expected`, every earlier bar 0 (the bars
// before the lookback by the driver rule, the background by construction).
inline void check_case(const Case& tc) {
    SCOPED_TRACE(tc.name);
    ASSERT_GE(tc.lookback + 1, tc.candles.size());
    Series s;
    s.repeat(background, tc.lookback + 1 - tc.candles.size());
    for (const Bar& b : tc.candles) s.add(b);
    ASSERT_EQ(s.size(), tc.lookback + 1);
    const CdlOutput out = s.run(tc.kernel);
    ASSERT_EQ(out.size(), s.size());
    EXPECT_EQ(out.back(), tc.expected);
    for (std::size_t j = 0; j + 1 < out.size(); ++j) EXPECT_EQ(out[j], 0) << "bar " << j;
}

}  // namespace trelvan::test
