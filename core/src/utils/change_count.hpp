// Exact flatness of a rolling window, kept beside its running sums.
#pragma once

#include <cmath>
#include <cstdint>

namespace trelvan {

// Whether every running sum given is finite. A flat count answers for the
// rounding residue of finite sums only: a sum that a NaN or an infinity has
// entered (or that has overflowed) is not a residue, and keeps its owner's
// arithmetic for as long as it lasts (a NaN sum stays NaN for good).
template <class... Sums>
bool finite_sums(Sums... sums) noexcept {
    return (std::isfinite(sums) && ...);
}

// Number of neighbouring pairs in a window whose values differ (compared with
// ==, so a NaN differs from everything, and 0.0 equals -0.0). The window is
// exactly flat while the count is 0, whatever rounding residue its running
// sums carry. The owner reports every value that joins behind the newest and
// every oldest value that leaves ahead of the next one.
struct ChangeCount {
    std::uint64_t changes = 0;

    // x joins the window right after `newest` (not called for the first value).
    void join(double newest, double x) noexcept {
        if (!(x == newest)) ++changes;
    }
    // `oldest` leaves; `next` is the value after it, still in the window (not
    // called when the window becomes empty).
    void leave(double oldest, double next) noexcept {
        if (!(oldest == next) && changes > 0) --changes;
    }
    bool flat() const noexcept { return changes == 0; }
    // Whether the flat answer stands for the running sums kept beside the
    // window: it is flat and every one of them is finite.
    template <class... Sums>
    bool flat_over(Sums... sums) const noexcept {
        return changes == 0 && finite_sums(sums...);
    }
};

}  // namespace trelvan
