// Dense square matrices of doubles: product, integer power and the
// vector-matrix product, each with a fixed order of operations so that
// results are reproducible to the bit.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace trelvan {

// An n x n matrix stored row-major: entry (i, j) is cells[i * n + j].
struct SquareMatrix {
    // The identity of size n.
    static SquareMatrix identity(std::uint64_t n);
    // A matrix from n * n row-major values; any other count throws
    // std::invalid_argument ("matrix is not square").
    static SquareMatrix from_row_major(std::uint64_t n, std::vector<double> values);

    // Entry (i, j) and row i; an index of n or more throws std::out_of_range.
    double at(std::uint64_t i, std::uint64_t j) const;
    std::span<const double> row(std::uint64_t i) const;

    std::uint64_t n = 0;
    std::vector<double> cells;
};

// The cell count n * n; a count that wraps throws std::length_error
// ("capacity overflow").
std::uint64_t square_cell_count(std::uint64_t n);

// a x b: entry (i, k) is the sum over j = 0, 1, ..., n - 1 of a(i, j) * b(j, k),
// accumulated from 0.0 in that order, each product rounded on its own. Both
// operands must have the same size.
SquareMatrix matrix_product(const SquareMatrix& a, const SquareMatrix& b);

// m raised to `exponent` by binary powering from the lowest bit: result starts
// as the identity; for each bit, result = result x base when the bit is set,
// then base = base x base while higher bits remain (at most 63 squarings).
// Power 0 is the identity.
SquareMatrix matrix_power(const SquareMatrix& m, std::uint64_t exponent);

// The row vector v times m: entry k is the sum over j = 0, 1, ..., n - 1 of
// v[j] * m(j, k), accumulated from 0.0 in that order, unfused. v must hold n
// values (std::invalid_argument otherwise).
std::vector<double> vector_matrix_product(std::span<const double> v, const SquareMatrix& m);

}  // namespace trelvan
