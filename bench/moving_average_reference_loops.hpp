// Reference loops shared by the whole-series and the streaming benchmarks of
// the exponential-average cascades (see reference_pair_support.hpp).
#pragma once

#include "bench/reference_pair_support.hpp"

namespace trelvan::reference_bench {

// The sum of p[0 .. n) added in order from the first.
inline double ordered_sum(const double* p, u64 n) {
    double s = 0.0;
    for (u64 i = 0; i < n; ++i) s += p[i];
    return s;
}

// S exponential stages, each seeded with the mean of its first n inputs
// (the first stage's sum given by `seed(p, n)`, the later ones summed in
// order); `combine` turns the stage values into the output.
template <int S, class Seed, class Combine>
Vec ref_cascade(const Vec& x, u64 n, Seed seed, Combine combine) {
    const u64 len = x.size();
    Vec out(len);
    double* o = out.data();
    const double* p = x.data();
    const double k = 2.0 / (1.0 + static_cast<double>(n));
    const double nd = static_cast<double>(n);
    run_reference([&]() REF_BODY {
        double e[S];
        double acc[S + 1];
        const u64 m = n - 1;
        for (u64 i = 0; i < m; ++i) o[i] = kNaN;
        e[0] = seed(p, n) / nd;
        acc[1] = e[0];
        o[m] = kNaN;
        // Stage s (0-based) is seeded at (s + 1) m from its input's values at
        // s m .. (s + 1) m; the earlier stages step meanwhile.
        u64 i = m + 1;
        for (int s = 1; s < S; ++s) {
            const u64 seed_at = static_cast<u64>(s + 1) * m;
            for (; i <= seed_at; ++i) {
                e[0] = std::fma(k, p[i] - e[0], e[0]);
                for (int r = 1; r < s; ++r) e[r] = std::fma(k, e[r - 1] - e[r], e[r]);
                acc[s] = acc[s] + e[s - 1];
                o[i] = kNaN;
            }
            e[s] = acc[s] / nd;
            acc[s + 1] = e[s];
        }
        o[i - 1] = combine(e);
        for (; i < len; ++i) {
            e[0] = std::fma(k, p[i] - e[0], e[0]);
            for (int r = 1; r < S; ++r) e[r] = std::fma(k, e[r - 1] - e[r], e[r]);
            o[i] = combine(e);
        }
    });
    return out;
}

}  // namespace trelvan::reference_bench
