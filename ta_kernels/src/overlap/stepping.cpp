#include "ta_kernels/src/overlap/stepping.hpp"

#include <stdexcept>

namespace trelvan {

// Doubles the ring, starting from 16 slots, so the size stays a power of two and size-1 works as
// the index mask.
void HistoryRing::grow() {
    const std::uint64_t old = buf_.size();
    std::uint64_t size = old == 0 ? 16 : old * 2;
    if (old != 0 && size < old) throw std::length_error("history capacity overflow");
    std::vector<double> next(size);
    const std::uint64_t new_mask = size - 1;
    // Only the last `old` indices are still stored; with capacity 16 and count 20, indices 4 to 19
    // are copied.
    const std::uint64_t first = count_ >= old ? count_ - old : 0;
    for (std::uint64_t j = first; j < count_; ++j) next[j & new_mask] = buf_[j & mask_];
    buf_.swap(next);
    mask_ = new_mask;
}

}  // namespace trelvan
