#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/src/utils/matrix.hpp"

using namespace trelvan;

namespace {

SquareMatrix square(std::uint64_t n, std::vector<double> values) {
    return SquareMatrix::from_row_major(n, std::move(values));
}

}  // namespace

TEST(Matrix, PowerZeroIsTheIdentity) {
    const SquareMatrix m = square(2, {NAN, INFINITY, 3.0, -1.0});
    const SquareMatrix p = matrix_power(m, 0);
    EXPECT_EQ(p.cells, (std::vector<double>{1.0, 0.0, 0.0, 1.0}));
    EXPECT_EQ(matrix_power(SquareMatrix::identity(0), 5).cells.size(), 0u);
}

TEST(Matrix, ProductSumsAscendingFromZeroUnfused) {
    // Column 0 of b read in index order: (0 + 1) + 1e16 rounds the 1 away,
    // then - 1e16 gives 0 (any other order keeps the 1).
    const SquareMatrix ones = square(3, {1, 1, 1, 0, 0, 0, 0, 0, 0});
    const SquareMatrix b = square(3, {1.0, 0, 0, 1e16, 0, 0, -1e16, 0, 0});
    EXPECT_EQ(matrix_product(ones, b).at(0, 0), 0.0);
    const std::vector<double> one_row{1.0, 1.0, 1.0};
    EXPECT_EQ(vector_matrix_product(one_row, b)[0], 0.0);

    // (1 + 2^-27)(1 - 2^-27) rounds to 1.0 on its own; fused with the
    // preceding -1.0 it would leave -2^-54.
    const double a = 1.0 + std::ldexp(1.0, -27);
    const double c = 1.0 - std::ldexp(1.0, -27);
    const SquareMatrix lhs = square(2, {-1.0, a, 0, 0});
    const SquareMatrix rhs = square(2, {1.0, 0, c, 0});
    EXPECT_EQ(matrix_product(lhs, rhs).at(0, 0), 0.0);
    const std::vector<double> v{-1.0, a};
    EXPECT_EQ(vector_matrix_product(v, rhs)[0], 0.0);
}

TEST(Matrix, PowerWithHighExponentBits) {
    // 0.5^1074 is the smallest subnormal, reached exactly by squaring.
    EXPECT_EQ(matrix_power(square(1, {0.5}), 1074).at(0, 0), std::ldexp(1.0, -1074));
    EXPECT_EQ(matrix_power(square(1, {0.5}), 1075).at(0, 0), 0.0);
    // A swap matrix to an odd power is the swap; to an even power the identity.
    const SquareMatrix swap = square(2, {0.0, 1.0, 1.0, 0.0});
    EXPECT_EQ(matrix_power(swap, std::numeric_limits<std::uint32_t>::max()).cells, swap.cells);
    EXPECT_EQ(matrix_power(swap, 0x80000000u).cells, (std::vector<double>{1.0, 0.0, 0.0, 1.0}));
    // Exponents past 32 bits: a 3-cycle to the power k is the cycle k mod 3
    // times (2^32 and 2^32 + 1 would be the identity and the cycle if the
    // exponent were cut to 32 bits).
    const SquareMatrix cycle = square(3, {0, 1, 0, 0, 0, 1, 1, 0, 0});
    const SquareMatrix twice = matrix_product(cycle, cycle);
    const std::vector<double> identity = SquareMatrix::identity(3).cells;
    EXPECT_EQ(matrix_power(cycle, std::uint64_t{1} << 32).cells, cycle.cells);  // 2^32 = 1 mod 3
    EXPECT_EQ(matrix_power(cycle, (std::uint64_t{1} << 32) + 1).cells, twice.cells);
    EXPECT_EQ(matrix_power(cycle, std::uint64_t{1} << 63).cells, twice.cells);  // 2^63 = 2 mod 3
    EXPECT_EQ(matrix_power(cycle, std::numeric_limits<std::uint64_t>::max()).cells, identity);
    EXPECT_EQ(matrix_power(square(1, {0.5}), std::uint64_t{1} << 40).at(0, 0), 0.0);
}

TEST(Matrix, PowerOfTheWorkedTransitionMatrix) {
    const SquareMatrix m = square(2, {0.9, 0.1, 0.5, 0.5});
    const SquareMatrix p = matrix_power(m, 2);
    EXPECT_EQ(p.at(0, 0), 0.8600000000000001);
    EXPECT_EQ(p.at(0, 1), 0.14);
    EXPECT_EQ(p.at(1, 0), 0.7);
    EXPECT_EQ(p.at(1, 1), 0.3);
}

TEST(Matrix, SizesAreChecked) {
    EXPECT_THROW(SquareMatrix::from_row_major(2, {1.0, 2.0, 3.0}), std::invalid_argument);
    EXPECT_THROW(SquareMatrix::from_row_major(std::uint64_t{1} << 32, {}), std::invalid_argument);
    EXPECT_THROW(square_cell_count(std::uint64_t{1} << 32), std::length_error);
    EXPECT_EQ(square_cell_count(0xFFFFFFFFu), 0xFFFFFFFE00000001u);
    const SquareMatrix m = square(2, {1, 2, 3, 4});
    EXPECT_THROW(m.at(2, 0), std::out_of_range);
    EXPECT_THROW(m.row(2), std::out_of_range);
    EXPECT_THROW(matrix_product(m, SquareMatrix::identity(3)), std::invalid_argument);
    const std::vector<double> three{1, 2, 3};
    EXPECT_THROW(vector_matrix_product(three, m), std::invalid_argument);
}

// Stochastic matrices (n <= 6) raised to powers up to 1000, against the exact
// rational power of the same doubles (fixture written by
// data/matrix_power_exact.py).
TEST(Matrix, PowerAgreesWithExactRationalPowers) {
    const auto path = std::filesystem::path(__FILE__).parent_path() / "data" / "matrix_power_exact.txt";
    std::ifstream in(path);
    ASSERT_TRUE(in) << path;
    std::string line;
    int cases = 0;
    double worst = 0.0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream head(line);
        std::uint64_t n = 0;
        std::uint32_t steps = 0;
        head >> n >> steps;
        auto read_values = [&] {
            std::string text;
            std::getline(in, text);
            std::istringstream row(text);
            std::vector<double> v;
            std::string tok;
            while (row >> tok) v.push_back(std::strtod(tok.c_str(), nullptr));
            return v;
        };
        const std::vector<double> values = read_values();
        const std::vector<double> exact = read_values();
        ASSERT_EQ(values.size(), n * n);
        ASSERT_EQ(exact.size(), n * n);
        const SquareMatrix p = matrix_power(square(n, values), steps);
        for (std::size_t i = 0; i < exact.size(); ++i) {
            const double err = std::fabs(p.cells[i] - exact[i]);
            EXPECT_LE(err, 1e-13) << "n " << n << " steps " << steps << " cell " << i;
            if (err > worst) worst = err;
        }
        ++cases;
    }
    EXPECT_EQ(cases, 90);
    std::ostringstream text;
    text << worst;
    RecordProperty("worst_error", text.str());
}
