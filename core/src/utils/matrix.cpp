/*
 * Implements the square-matrix routines declared in matrix.hpp: the identity and row-major
 * builders, bounds-checked access, the product, the binary power and the row-vector product. Cell
 * counts come from square_cell_count or mul_overflows, so an n whose n * n wraps throws instead of
 * sizing a wrong list. matrix_product copies b's columns into a scratch list so its inner loop
 * walks both operands in order. matrix_power calls matrix_product, and both products keep the
 * stated order of summation.
 */
#include "core/src/utils/matrix.hpp"

#include <stdexcept>
#include <utility>

#include "core/src/utils/convert.hpp"
#include "core/src/utils/sizes.hpp"

namespace trelvan {

std::uint64_t square_cell_count(std::uint64_t n) { return size_product(n, n); }

SquareMatrix SquareMatrix::identity(std::uint64_t n) {
    SquareMatrix m;
    m.n = n;
    m.cells.assign(square_cell_count(n), 0.0);
    for (std::uint64_t i = 0; i < n; ++i) m.cells[i * n + i] = 1.0;
    return m;
}

SquareMatrix SquareMatrix::from_row_major(std::uint64_t n, std::vector<double> values) {
    std::uint64_t cells = 0;
    if (mul_overflows(n, n, &cells) || values.size() != cells) throw std::invalid_argument("matrix is not square");
    SquareMatrix m;
    m.n = n;
    m.cells = std::move(values);
    return m;
}

double SquareMatrix::at(std::uint64_t i, std::uint64_t j) const {
    // The third test catches a cells list that was shortened after construction. It is reached
    // only when n is nonzero (for n 0, i >= n already holds), so the division is never by zero.
    if (i >= n || j >= n || cells.size() / n <= i) throw std::out_of_range("matrix index out of range");
    return cells[i * n + j];
}

std::span<const double> SquareMatrix::row(std::uint64_t i) const {
    if (i >= n || cells.size() / n <= i) throw std::out_of_range("matrix index out of range");
    return {cells.data() + i * n, static_cast<std::size_t>(n)};
}

SquareMatrix matrix_product(const SquareMatrix& a, const SquareMatrix& b) {
    const std::uint64_t n = a.n;
    const std::uint64_t cells = square_cell_count(n);
    if (b.n != n || a.cells.size() != cells || b.cells.size() != cells)
        throw std::invalid_argument("matrix sizes differ");
    SquareMatrix c;
    c.n = n;
    c.cells.assign(cells, 0.0);
    // b's columns are copied out as rows so that the inner loop reads both
    // operands in sequence; the operations and their order are unchanged.
    std::vector<double> bt(c.cells.size());
    // Row k of bt is column k of b. For n 2, b = [b00 b01; b10 b11] gives bt = [b00 b10; b01 b11].
    for (std::uint64_t j = 0; j < n; ++j)
        for (std::uint64_t k = 0; k < n; ++k) bt[k * n + j] = b.cells[j * n + k];
    const double* pa = a.cells.data();
    const double* pb = bt.data();
    double* pc = c.cells.data();
    for (std::uint64_t i = 0; i < n; ++i) {
        for (std::uint64_t k = 0; k < n; ++k) {
            double sum = 0.0;
            // The sum is a(i, j) * b(j, k) over j in increasing order, because bt[k * n + j] holds
            // b(j, k).
            for (std::uint64_t j = 0; j < n; ++j) sum += pa[i * n + j] * pb[k * n + j];
            pc[i * n + k] = sum;
        }
    }
    return c;
}

SquareMatrix matrix_power(const SquareMatrix& m, std::uint64_t exponent) {
    // Power 0 leaves the loop untouched and returns the identity of m's size.
    SquareMatrix result = SquareMatrix::identity(m.n);
    SquareMatrix base = m;
    std::uint64_t bits = exponent;
    while (bits != 0) {
        if ((bits & 1u) != 0) result = matrix_product(result, base);
        bits >>= 1;
        if (bits != 0) base = matrix_product(base, base);
    }
    return result;
}

std::vector<double> vector_matrix_product(std::span<const double> v, const SquareMatrix& m) {
    const std::uint64_t n = m.n;
    if (v.size() != n || m.cells.size() != square_cell_count(n))
        throw std::invalid_argument("vector and matrix sizes differ");
    std::vector<double> out(n, 0.0);
    const double* pm = m.cells.data();
    for (std::uint64_t k = 0; k < n; ++k) {
        double sum = 0.0;
        // Reads column k of m with stride n, so entry k is v times that column.
        for (std::uint64_t j = 0; j < n; ++j) sum += v[j] * pm[j * n + k];
        out[k] = sum;
    }
    return out;
}

}  // namespace trelvan
