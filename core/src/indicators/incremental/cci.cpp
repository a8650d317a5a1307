#include "core/src/indicators/incremental/cci.hpp"

#include <cmath>
#include <cstddef>
#include <limits>

#include "core/src/utils/fma_dispatch.hpp"
#include "core/src/utils/nan_scan.hpp"

namespace trelvan {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The scalar part of the state, held in locals by the block step.
struct CciScalars {
    std::uint64_t write_pos;
    double total;
    ChangeCount changes;
};

// A bar once the store is full (n = period values): tp replaces the oldest
// value at the write position; returns the mean of the store.
TRELVAN_INLINE double cci_slide(double* typ, std::size_t n, CciScalars& s, double tp, double period_f) {
    // The slot at the write position holds the oldest value; the one before
    // it (circularly) the newest.
    const std::size_t w = static_cast<std::size_t>(s.write_pos);
    double& slot = typ[w];
    s.changes.leave(slot, typ[w + 1 == n ? 0 : w + 1]);
    s.changes.join(typ[w == 0 ? n - 1 : w - 1], tp);
    s.total = (tp - slot) + s.total;
    slot = tp;
    s.write_pos = w + 1 == n ? 0 : w + 1;
    return s.total / period_f;
}

// The value over a full store of n values with the given mean.
TRELVAN_INLINE double cci_value(const double* typ, std::size_t n, const ChangeCount& changes, double tp, double mean,
                                double period_f) {
    // No deviation, whatever residue a finite total carries (the mean is
    // finite exactly when the total is; one that is not keeps its arithmetic).
    if (changes.flat_over(mean)) return 0.0;
    double dev = 0.0;
    for (std::size_t k = 0; k < n; ++k) dev += std::fabs(typ[k] - mean);
    const double md = dev / period_f;
    if (md > 0.0) return (tp - mean) / (md * 0.015);
    return 0.0;
}

}  // namespace

Cci::Cci(std::uint64_t p) : period(p) {}

double Cci::next(double high, double low, double close) {
    if (period < 2) return kNaN;
    const double tp = ((high + low) + close) / 3.0;
    const std::uint64_t t = count;
    count += 1;
    const double period_f = static_cast<double>(period);
    double mean;
    if (t < period) {
        if (!typical.empty()) changes.join(typical.back(), tp);
        typical.push_back(tp);
        total += tp;
        if (t < period - 1) return kNaN;
        mean = total / period_f;
    } else {
        CciScalars s{write_pos, total, changes};
        mean = cci_slide(typical.data(), typical.size(), s, tp, period_f);
        write_pos = s.write_pos;
        total = s.total;
        changes = s.changes;
    }
    return cci_value(typical.data(), typical.size(), changes, tp, mean, period_f);
}

bool Cci::next_run(const double* high, const double* low, const double* close, double* out, std::uint64_t n) {
    if (has_nan(high, n) || has_nan(low, n) || has_nan(close, n)) return false;
    std::uint64_t i = 0;
    // Periods below 2 and the warm-up go row by row.
    for (; i < n && (period < 2 || count < period); ++i) out[i] = next(high[i], low[i], close[i]);
    if (i == n) return true;
    const double period_f = static_cast<double>(period);
    double* typ = typical.data();
    const std::size_t len = typical.size();
    CciScalars s{write_pos, total, changes};
    const std::uint64_t from = i;
    for (; i < n; ++i) {
        const double tp = ((high[i] + low[i]) + close[i]) / 3.0;
        const double mean = cci_slide(typ, len, s, tp, period_f);
        out[i] = cci_value(typ, len, s.changes, tp, mean, period_f);
    }
    count += n - from;
    write_pos = s.write_pos;
    total = s.total;
    changes = s.changes;
    return true;
}

}  // namespace trelvan
