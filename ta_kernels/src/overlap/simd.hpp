// Four-lane sums of the moving-average and band kernels.
#pragma once

#include <cstdint>

namespace trelvan {

// Sum of term(0) ... term(n - 1) in four lanes: term 4j + m goes into lane m
// over every complete group of four, the lanes combine as (s0 + s1) + (s2 + s3),
// and the remaining n mod 4 terms are added one at a time in order.
template <class Term>
inline double lane_sum_by(std::uint64_t n, Term&& term) {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    std::uint64_t j = 0;
    for (; n - j >= 4; j += 4) {
        s0 = s0 + term(j);
        s1 = s1 + term(j + 1);
        s2 = s2 + term(j + 2);
        s3 = s3 + term(j + 3);
    }
    double total = (s0 + s1) + (s2 + s3);
    for (; j < n; ++j) total = total + term(j);
    return total;
}

// Four-lane sum of the first n values at p.
double lane_sum(const double* p, std::uint64_t n);

// Four-lane sum of (p[j] - centre)^2 over the first n values at p.
double lane_sum_sq_dev(const double* p, std::uint64_t n, double centre);

}  // namespace trelvan
