// Windows sized by a caller's period: an unaddressable size fails with
// "capacity overflow"; a large one constructs at once (nothing proportional
// to the period is filled at construction) or fails cleanly.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/src/indicators/deviation_bands.hpp"
#include "core/src/indicators/dmh.hpp"
#include "core/src/indicators/dsma.hpp"
#include "core/src/indicators/ehlers_filter.hpp"
#include "core/src/indicators/frama.hpp"
#include "core/src/indicators/hamming.hpp"
#include "core/src/indicators/hann.hpp"
#include "core/src/indicators/laguerre.hpp"
#include "core/src/indicators/noise_elimination.hpp"
#include "core/src/indicators/transform_oscillators.hpp"
#include "core/src/indicators/triangle.hpp"
#include "core/tests/filter_test_support.hpp"

namespace trelvan {
namespace {

using Build = std::function<double(std::uint64_t)>;

// Each entry builds one state whose window is sized by n and takes one step, labelled by name.
// Some entries pass n as a second size parameter; "Madh cycle" uses 2n.
std::vector<std::pair<std::string, Build>> sized_states() {
    return {
        {"Hann", [](std::uint64_t n) { return Hann(n).next(1.0); }},
        {"Hamming", [](std::uint64_t n) { return Hamming(n, 10.0).next(1.0); }},
        {"TriangleFilter", [](std::uint64_t n) { return TriangleFilter(n).next(1.0); }},
        {"EhlersFilter", [](std::uint64_t n) { return EhlersFilter(n).next(1.0); }},
        {"NoiseElimination", [](std::uint64_t n) { return NoiseElimination(n).next(1.0); }},
        {"Dsma", [](std::uint64_t n) { return Dsma(n).next(1.0); }},
        {"LaguerreOscillator", [](std::uint64_t n) { return LaguerreOscillator(10, 0.5, n).next(1.0); }},
        {"Frama", [](std::uint64_t n) { return Frama(n).next(2.0, 1.0, 1.5); }},
        {"Mad", [](std::uint64_t n) { return Mad(3, n).next(1.0); }},
        {"Madh", [](std::uint64_t n) { return Madh(n, 10).next(1.0); }},
        {"Madh cycle", [](std::uint64_t n) { return Madh(8, 2 * n).next(1.0); }},
        {"Dmh", [](std::uint64_t n) { return Dmh(n).next(2.0, 1.0); }},
        {"UltimateBands", [](std::uint64_t n) { return UltimateBands(n, 2.0).next(1.0).middle; }},
        {"UndersampledDoubleMa", [](std::uint64_t n) { return UndersampledDoubleMa(n, n, 3).next(1.0).fast; }},
        {"FisherHighPass", [](std::uint64_t n) { return FisherHighPass(10, n).next(1.0); }},
        {"AmDetector", [](std::uint64_t n) { return AmDetector(n, n).next(2.0, 1.0); }},
        {"ContinuationIndex", [](std::uint64_t n) { return ContinuationIndex(0.5, 3, n).next(1.0); }},
        {"ReversionIndex", [](std::uint64_t n) { return ReversionIndex(n).next(1.0).trend; }},
    };
}

TEST(FilterSizes, UnaddressableWindowsFail) {
    // The sizes 2^62 and the largest uint64 cannot be addressed.
    for (std::uint64_t n : {std::uint64_t{1} << 62, ~std::uint64_t{0}}) {
        for (const auto& [name, build] : sized_states()) {
            try {
                // A build that succeeds is a failure. Any exception other than length_error
                // propagates out of the test and fails it too.
                build(n);
                ADD_FAILURE() << name << " built with " << n;
            } catch (const std::length_error& e) {
                // The message must be exactly "capacity overflow", not merely some length_error.
                EXPECT_STREQ(e.what(), "capacity overflow") << name;
            }
        }
    }
}

// Builds every state at kLargePeriod and steps it once. Any exception other than bad_alloc
// propagates and fails the test.
TEST(FilterSizes, LargeWindowsConstructAtOnce) {
    for (const auto& [name, build] : sized_states()) {
        try {
            build(testing::kLargePeriod);
        } catch (const std::bad_alloc&) {
            // A clean failure is acceptable where memory is short.
        }
    }
}

}  // namespace
}  // namespace trelvan
