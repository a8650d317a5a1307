// Momentum and rate of change against the input `period` bars back.
#pragma once

#include <cstdint>

#include "core/src/utils/ring_buffer.hpp"

namespace trelvan {

enum class MomentumKind { Mom, Roc, Rocp, Rocr, Rocr100 };

// The window is pushed at the back and never popped; its slot count is above
// period + 1, so the value `period` bars back is always still in its slot.
// The first `period` bars give NaN. The four ratio forms give 0.0 when the
// earlier value is exactly zero.
template <MomentumKind Kind>
struct Momentum {
    explicit Momentum(std::uint64_t period);
    double next(double x);
    // Block step: when no x[i] is NaN, n calls of next over x[0..n), result
    // i into out[i] (the same operations on the same values, the rows whose
    // earlier value lies inside x taken two at a time), and true. When one
    // is NaN: false, the state untouched (out may have been written).
    bool next_run(const double* x, double* out, std::uint64_t n);

    RingBuffer window;
    std::uint64_t period;
    std::uint64_t bar_count = 0;
};

using Mom = Momentum<MomentumKind::Mom>;
using Roc = Momentum<MomentumKind::Roc>;
using Rocp = Momentum<MomentumKind::Rocp>;
using Rocr = Momentum<MomentumKind::Rocr>;
using Rocr100 = Momentum<MomentumKind::Rocr100>;

extern template struct Momentum<MomentumKind::Mom>;
extern template struct Momentum<MomentumKind::Roc>;
extern template struct Momentum<MomentumKind::Rocp>;
extern template struct Momentum<MomentumKind::Rocr>;
extern template struct Momentum<MomentumKind::Rocr100>;

}  // namespace trelvan
