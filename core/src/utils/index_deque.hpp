// Double-ended queue of 64-bit positions, the candidate list of the rolling
// extremes. Storage is a power-of-two ring that doubles when full, so it holds
// at most as many entries as were ever live at once and nothing is allocated
// per step once it has grown.
#pragma once

#include <cstdint>
#include <vector>

namespace trelvan {

struct IndexDeque {
    bool empty() const noexcept { return len_ == 0; }
    std::uint64_t size() const noexcept { return len_; }
    std::uint64_t front() const noexcept { return slots_[start_ & mask_]; }
    std::uint64_t back() const noexcept { return slots_[(start_ + len_ - 1) & mask_]; }
    void pop_front() noexcept {
        ++start_;
        --len_;
    }
    void pop_back() noexcept { --len_; }
    void push_back(std::uint64_t v) {
        if (len_ == slots_.size()) grow();
        slots_[(start_ + len_) & mask_] = v;
        ++len_;
    }

private:
    void grow() {
        std::vector<std::uint64_t> bigger(slots_.empty() ? 8 : slots_.size() * 2);
        for (std::uint64_t i = 0; i < len_; ++i) bigger[i] = slots_[(start_ + i) & mask_];
        slots_.swap(bigger);
        mask_ = slots_.size() - 1;
        start_ = 0;
    }

    std::vector<std::uint64_t> slots_;
    std::uint64_t mask_ = 0;
    std::uint64_t start_ = 0;
    std::uint64_t len_ = 0;
};

}  // namespace trelvan
