// Test-only transcriptions of the filter stages the cycle indicators embed,
// written from their descriptions with plain lists (newest value first).
#pragma once

#include <cmath>
#include <cstdint>
#include <deque>
#include <vector>

namespace trelvan::testing {

inline constexpr double kRefTwoPi = 6.283185307179586;
inline constexpr double kRefPi1414 = 4.442212012175967;
inline constexpr double kRefRadToDeg = 57.29577951308232;
inline constexpr double kRefDegToRad = 0.017453292519943295;

// A size far beyond what a test touches; smaller under the address
// sanitizer, which maps shadow memory for every allocation.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::uint64_t kLargeCycleSize = 10000000;
#else
inline constexpr std::uint64_t kLargeCycleSize = 1000000000;
#endif

// Front window that always holds n values, zeros at the start.
struct RefZeros {
    std::deque<double> v;
    // Holds n zeros at the start. Each push drops the oldest value and adds the newest at the
    // front, so the size stays n; a zero-size window holds one value from its first push on.
    explicit RefZeros(std::size_t n) : v(n, 0.0) {}
    void push(double x) {
        if (!v.empty()) v.pop_back();
        v.push_front(x);
    }
    double operator[](std::size_t k) const { return v[k]; }
};

// Front window growing to n values.
struct RefGrowing {
    std::deque<double> v;
    std::uint64_t n;
    // A zero n keeps the window empty, because every push is popped at once.
    explicit RefGrowing(std::uint64_t n_) : n(n_) {}
    void push(double x) {
        v.push_front(x);
        if (v.size() > n) v.pop_back();
    }
};

struct RefWma4 {
    RefZeros w{4};
    double next(double x) {
        w.push(x);
        // Weights 4, 3, 2, 1 from newest to oldest, divided by 10. The zero padding makes the
        // first output 0.4x.
        return (4.0 * w[0] + 3.0 * w[1] + 2.0 * w[2] + w[3]) / 10.0;
    }
};

struct RefHilbert {
    RefZeros w{7};
    double next(double v, double p) {
        w.push(v);
        // Taps sit at 0, 2, 4 and 6 bars back and are scaled by 0.075p + 0.54, which is 0.99 at p
        // = 6.
        return (0.0962 * w[0] + 0.5769 * w[2] - 0.5769 * w[4] - 0.0962 * w[6]) * (0.075 * p + 0.54);
    }
};

struct RefPoles {
    double c1, c2, c3;
    RefPoles(std::uint64_t period, bool ultimate) {
        const double p = double(period);
        // Period 0 gives exp(-inf) = 0 and cos(inf) = NaN, so c2 is 0 * NaN = NaN and every filter
        // built on these poles turns NaN once the three-bar start is over.
        const double a1 = std::exp(-kRefPi1414 / p);
        c2 = 2.0 * a1 * std::cos(kRefPi1414 / p);
        c3 = -(a1 * a1);
        // `ultimate` selects the (1 + c2 - c3) / 4 gain used by the high-pass and the ultimate
        // filter; otherwise 1 - c2 - c3 gives the smoother unit gain on a constant.
        c1 = ultimate ? (1.0 + c2 - c3) * 0.25 : 1.0 - c2 - c3;
    }
};

struct RefHighPass {
    RefPoles k;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    std::uint64_t count = 0;
    explicit RefHighPass(std::uint64_t p) : k(p, true) {}
    double next(double x) {
        ++count;
        // The first three bars output 0, but the histories are still shifted, so bar 4 differences
        // real inputs.
        const double r = count <= 3 ? 0.0 : k.c1 * (x - 2.0 * x1 + x2) + k.c2 * y1 + k.c3 * y2;
        x2 = x1, x1 = x, y2 = y1, y1 = r;
        return r;
    }
};

struct RefUltimate {
    RefPoles k;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    std::uint64_t count = 0;
    explicit RefUltimate(std::uint64_t p) : k(p, true) {}
    double next(double x) {
        ++count;
        // The first three bars pass the input through and seed y1 and y2 with it.
        const double r = count <= 3 ? x
                                    : (1.0 - k.c1) * x + (2.0 * k.c1 - k.c2) * x1 - (k.c1 + k.c3) * x2 +
                                          k.c2 * y1 + k.c3 * y2;
        x2 = x1, x1 = x, y2 = y1, y1 = r;
        return r;
    }
};

struct RefSuperSmoother {
    RefPoles k;
    double x1 = 0, y1 = 0, y2 = 0;
    std::uint64_t count = 0;
    explicit RefSuperSmoother(std::uint64_t p) : k(p, false) {}
    double next(double x) {
        ++count;
        // The first three bars pass the input through. After that, the filter works on the average
        // of the current and previous inputs.
        const double r = count <= 3 ? x : k.c1 * (x + x1) / 2.0 + k.c2 * y1 + k.c3 * y2;
        y2 = y1, y1 = r, x1 = x;
        return r;
    }
};

// Band-pass with gamma = 1 / cos(angle), alpha = gamma - sqrt(gamma^2 - 1).
struct RefBandpass {
    double alpha, beta;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    RefBandpass(double angle, double period) {
        const double gamma = 1.0 / std::cos(angle);
        alpha = gamma - std::sqrt(gamma * gamma - 1.0);
        beta = std::cos(kRefTwoPi / period);
    }
    double next(double x) {
        // Uses the inputs from the current bar and two bars back, plus the last two outputs. All
        // history starts at zero.
        const double r = 0.5 * (1.0 - alpha) * (x - x2) + beta * (1.0 + alpha) * y1 - alpha * y2;
        x2 = x1, x1 = x, y2 = y1, y1 = r;
        return r;
    }
};

}  // namespace trelvan::testing
